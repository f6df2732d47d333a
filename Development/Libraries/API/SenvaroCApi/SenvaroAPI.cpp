/*
 * Implements the export frame and the library's lifecycle. Exports serialise on one recursive
 * pthread mutex; Guarded and WrapApiCall turn exceptions into a failure result, a last-error text
 * kept under its own mutex, and a report to the services' error accessor. The services object and
 * the session are each published twice: as plain atomic pointers for locked code, and through
 * SharedWithoutLock, so reports and lock-free queries hold counted references that publishing
 * waits out. Initialisation builds the services, then the recorder factory, then the session, and
 * unwinds on failure; Senvaro_Clean disconnects and frees them in reverse order.
 */
#include <stdexcept>
#include <string>

#include "ApiCallFrame.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Library.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"

// Returns a heap copy of the same dynamic type, so the object stays a SenvaroApiCallError when
// held as a base Error.
std::unique_ptr<Korvat::Interface::Error> SenvaroApiCallError::Clone() const
{
    return std::make_unique<SenvaroApiCallError>(*this);
}

namespace SenvaroApi {

namespace {

// Initialised statically, so the lock works before any constructor runs; the _NP initializer is a
// glibc extension.
pthread_mutex_t g_libraryMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// The last-error text has a small lock of its own: the status query sets it
// without the library lock.
std::mutex& LastErrorMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& LastErrorText()
{
    // A function-local static built on first use, so the text exists before initialisation and
    // survives Senvaro_Clean.
    static std::string text = "No Error";
    return text;
}

Korvat::Interface::ErrorSrcInfo Source(const char* function, int line)
{
    return Korvat::Interface::ErrorSrcInfo::Here(__FILE__, function, line);
}

// Reports reach the services object also from the lock-free exports, while
// another thread may initialise or clean.
SharedWithoutLock<Korvat::Interface::ILibrary>& ReportedServices()
{
    static SharedWithoutLock<Korvat::Interface::ILibrary> services;
    return services;
}

template <class Caught>
void ReportCaught(const char* function, const Caught& caught, const char* reportText)
{
    // Wraps the caught exception's information with a fixed text; the line recorded is this
    // helper's, while the function is the caller's.
    ReportError(Korvat::Interface::ErrorSubclassWithExceptionInfo<SenvaroApiCallError>(
        Source(function, __LINE__), caught, reportText));
}

}  // namespace

std::atomic<Korvat::KorvatLib*> g_korvatApi{nullptr};
std::atomic<Korvat::Interface::ILibrary*> g_library{nullptr};
std::atomic<Korvat::Recording::IRecorderFactory*> g_recorderFactory{nullptr};
std::unordered_map<std::string, std::string> g_extraConfigParams;

SharedWithoutLock<Korvat::KorvatLib>& UnlockedSession()
{
    static SharedWithoutLock<Korvat::KorvatLib> session;
    return session;
}

LibraryLock::LibraryLock()
{
    pthread_mutex_lock(&g_libraryMutex);
}

LibraryLock::~LibraryLock()
{
    pthread_mutex_unlock(&g_libraryMutex);
}

void SetLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(LastErrorMutex());
    LastErrorText() = text;
}

void ReportError(const Korvat::Interface::Error& error)
{
    // The counted reference keeps the services alive for the whole report; PublishServices waits
    // for it before handing the old object back for deletion.
    const std::shared_ptr<Korvat::Interface::ILibrary> library = ReportedServices().Acquire();
    if (!library)
        return;
    try {
        const auto& accessor = library->GetServices().errorAccessor;
        // A services object without an accessor drops the report.
        if (accessor)
            accessor->AddError(error);
    } catch (...) {
    }
}

Korvat::Interface::ILibrary* PublishServices(Korvat::Interface::ILibrary* library)
{
    // Publish allocates before it changes anything: when it throws, nothing
    // was published.
    Korvat::Interface::ILibrary* previous = ReportedServices().Publish(library);
    // The plain atomic is updated after the counted one, and the caller deletes the old object
    // only after both have moved on.
    g_library.store(library);
    return previous;
}

Korvat::KorvatLib* PublishSession(Korvat::KorvatLib* session)
{
    // Same order as PublishServices: the counted path first, then the plain pointer that ApiCall
    // reads.
    Korvat::KorvatLib* previous = UnlockedSession().Publish(session);
    g_korvatApi.store(session);
    return previous;
}

SENVARO_RESULT FailCall(const char* function, const char* text)
{
    // Sets the text first, then reports; returns FAILURE so callers can return the result
    // directly.
    SetLastError(text);
    ReportError(SenvaroApiCallError(Source(function, __LINE__), text));
    return SENVARO_RESULT_FAILURE;
}

SENVARO_RESULT Guarded(const char* function, void (*body)(void*), void* context)
{
    // Handlers are tried top to bottom, so a type listed earlier takes precedence over a later one
    // it derives from; each branch passes its own fixed text to ReportCaught.
    try {
        body(context);
        return SENVARO_RESULT_SUCCESS;
    } catch (const Korvat::KorvatLibUserError& e) {
        ReportCaught(function, e, "std exception has been caught");
        SetLastError(e.what());
    } catch (const XException& e) {
        ReportCaught(function, e, "XSDK exception has been caught");
        // Only the numeric code reaches the caller's text: code 0x50013 gives "Internal error:
        // Type 3, code 327699".
        SetLastError("Internal error: Type 3, code " + std::to_string(static_cast<int32_t>(e.Code())));
    } catch (const Korvat::Device::LibUsbError& e) {
        ReportCaught(function, e, "Library error exception has been caught");
        SetLastError("USB communication error");
    } catch (const Korvat::Interface::Error& e) {
        ReportCaught(function, e, "Library error exception has been caught");
        SetLastError(e.what());
    } catch (const std::exception& e) {
        ReportCaught(function, e, "std exception has been caught");
        SetLastError("Internal error: Type 1");
    } catch (...) {
        ReportError(SenvaroApiCallError(Source(function, __LINE__), "Unknown exception has been caught"));
        SetLastError("Internal error: Type 0");
    }
    // Reached only through one of the catch branches.
    return SENVARO_RESULT_FAILURE;
}

SENVARO_RESULT RethrownCall(const char* function, std::exception_ptr failure)
{
    // Rethrowing inside Guarded sends a failure caught earlier through the same catch ladder,
    // after the caller has released its counted session reference.
    auto body = [&failure] { std::rethrow_exception(failure); };
    return GuardedCall(function, body);
}

namespace {

void LogWrapped(Korvat::Interface::Services& services, const std::string& text)
{
    try {
        // Only std::exception from the logger is swallowed; anything else escapes to the caller.
        KORVAT_LOG(services.logger, Korvat::Interface::LogSeverity::INFO, text);
    } catch (const std::exception&) {
    }
}

}  // namespace

SENVARO_RESULT WrapApiCall(Korvat::Interface::Services& services, const std::string& callName,
                           SENVARO_RESULT (*call)(void*), void* context)
{
    // Reports from this wrapper name WrapApiCall, not the wrapped export; callName appears only in
    // the log lines.
    static const char* const kFunction = "WrapApiCall";
    LogWrapped(services, "<Begin>: " + callName);
    // Stays FAILURE when call throws, and the Finish line is logged either way.
    SENVARO_RESULT result = SENVARO_RESULT_FAILURE;
    try {
        result = call(context);
    } catch (const Korvat::Interface::Error& e) {
        ReportCaught(kFunction, e, "Library error exception has been caught");
        SetLastError(e.what());
    } catch (const std::exception& e) {
        ReportCaught(kFunction, e, "std exception has been caught");
        SetLastError("Internal error: Type 1");
    } catch (...) {
        ReportError(SenvaroApiCallError(Source(kFunction, __LINE__), "Unknown exception has been caught"));
        SetLastError("Internal error: Type 0");
    }
    LogWrapped(services, "<Finish>: " + callName);
    return result;
}

}  // namespace SenvaroApi

using namespace SenvaroApi;

extern "C" {

SENVARO_API const char* Senvaro_GetErrorString(void)
{
    LibraryLock lock;
    // The pointer returned is the static string's, and it is used after both locks are released.
    std::lock_guard<std::mutex> textLock(LastErrorMutex());
    return LastErrorText().c_str();
}

SENVARO_API int32_t Senvaro_GetExtendedError(void)
{
    return 0;
}

SENVARO_API SENVARO_RESULT Senvaro_Initialize_(bool isConfigFile, const char* text)
{
    LibraryLock lock;
    auto body = [isConfigFile, text] {
        // Any one of the three globals still set refuses the call, so a partly built earlier state
        // also blocks re-initialisation.
        if (g_korvatApi.load() || g_library.load() || g_recorderFactory.load())
            throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(),
                                             "Senvaro_Initialize was called twice without Senvaro_Clean");
        Korvat::Infra::PropertyTree tree;
        if (isConfigFile) {
            // A parse error and a missing file name both become one user error, prefixed with
            // "Failed to parse config file ".
            try {
                if (text == nullptr)
                    throw std::invalid_argument("no configuration file given");
                tree.Parse(text);
            } catch (const std::exception& e) {
                throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(),
                                                 std::string("Failed to parse config file ") + e.what());
            }
        } else {
            if (text == nullptr)
                throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Failed to set settings folder: no folder given");
            tree.AddValue("Setting.path", std::string(text));
        }
        // The extra pairs are added after the file or folder setting.
        for (const auto& [key, value] : g_extraConfigParams)
            tree.AddValue(key, value);

        ReserveResultBuffers();
        auto library = std::make_unique<Korvat::LibraryServices::Library>(tree);
        // The services are published before the factory and session that take them are built. On
        // failure, factory and session are destroyed on leaving the try block, and the library is
        // destroyed when the rethrow leaves the lambda, after PublishServices(nullptr) has waited
        // out its readers.
        PublishServices(library.get());
        try {
            auto factory = std::make_unique<Korvat::Recording::RecorderFactory>(library->GetServices());
            g_recorderFactory.store(factory.get());
            auto session = std::make_unique<Korvat::KorvatLib>(*library, *factory);
            PublishSession(session.get());
            // Ownership passes to the globals only once all three objects exist; Senvaro_Clean
            // deletes them.
            session.release();
            library.release();
            factory.release();
        } catch (...) {
            // Nothing half made stays behind: a later initialisation starts
            // from scratch.
            g_recorderFactory.store(nullptr);
            PublishServices(nullptr);
            throw;
        }
    };
    return GuardedCall("Senvaro_Initialize_", body);
}

SENVARO_API SENVARO_RESULT Senvaro_Initialize(const char* configFile)
{
    return Senvaro_Initialize_(true, configFile);
}

SENVARO_API SENVARO_RESULT Senvaro_SetSettingsFolder(const char* folder)
{
    return Senvaro_Initialize_(false, folder);
}

SENVARO_API SENVARO_RESULT Senvaro_Clean(void)
{
    LibraryLock lock;
    // The recursive lock lets this nested export take it again; if disconnecting fails, nothing is
    // released and the library stays initialised.
    if (Senvaro_Disconnect() != SENVARO_RESULT_SUCCESS)
        return SENVARO_RESULT_FAILURE;
    // Withdrawing waits for lock-free readers still holding the session, so the delete below
    // cannot pull the session out from under them.
    Korvat::KorvatLib* session = PublishSession(nullptr);
    // Users of the services go first: the library's data accessor closes the
    // process database.
    delete session;
    // The factory goes after the session built on it, and the services go last.
    delete g_recorderFactory.exchange(nullptr);
    delete PublishServices(nullptr);
    return SENVARO_RESULT_SUCCESS;
}

}  // extern "C"
