#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include "SenvaroAPI.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"

namespace Korvat {
class KorvatLib;
namespace Interface {
class ILibrary;
struct Services;
}
namespace Recording {
class IRecorderFactory;
}
}  // namespace Korvat

// The failures the exported interface detects itself.
class SenvaroApiCallError : public Korvat::Interface::Error {
public:
    using Error::Error;
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

namespace SenvaroApi {

// A result buffer's first element for the caller, null while it is empty.
template <class T>
T* FirstElement(std::vector<T>& buffer)
{
    return buffer.empty() ? nullptr : buffer.data();
}

// The one library lock, a recursive mutex built at load time: exports may
// call exports on the same thread (Senvaro_Clean calls Senvaro_Disconnect).
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

// An object that threads without the library lock use, published and
// withdrawn under that lock. A reader takes a counted reference that keeps
// the object alive while it uses it; publishing never waits for readers, and
// withdrawing waits only for those that took the old object before it went:
// later readers get the new one, so polling threads cannot hold it off.
template <class T>
class SharedWithoutLock {
public:
    std::shared_ptr<T> Acquire() const { return current_.load(); }

    // Under the library lock. Returns the previous object, no longer used by
    // any reader, for the caller to delete.
    T* Publish(T* next)
    {
        std::shared_ptr<T> lease;
        std::future<void> released;
        if (next != nullptr) {
            auto done = std::make_shared<std::promise<void>>();
            released = done->get_future();
            lease = std::shared_ptr<T>(next, [done](T*) { done->set_value(); });
        }
        std::shared_ptr<T> previous = current_.exchange(std::move(lease));
        T* const previousObject = previous.get();
        previous.reset();
        if (released_.valid())
            released_.wait();
        released_ = std::move(released);
        return previousObject;
    }

private:
    std::atomic<std::shared_ptr<T>> current_;
    std::future<void> released_;
};

// Process-wide state. The owning pointers are set only by initialisation and
// cleared only by Senvaro_Clean. The lock-free queries reach the session and
// the services object only through the counted references below.
extern std::atomic<Korvat::KorvatLib*> g_korvatApi;
extern std::atomic<Korvat::Interface::ILibrary*> g_library;
extern std::atomic<Korvat::Recording::IRecorderFactory*> g_recorderFactory;
extern std::unordered_map<std::string, std::string> g_extraConfigParams;
SharedWithoutLock<Korvat::KorvatLib>& UnlockedSession();

// Stored sizes of the knock-knock image; every start clears them.
extern int32_t g_rawKnockKnockImageSizeX;
extern int32_t g_rawKnockKnockImageSizeY;
// Room kept for sensor targets from initialisation on, so that small
// results keep one address.
constexpr std::size_t kSensorTargetsReserved = 10;
void ReserveResultBuffers();

void SetLastError(const std::string& text);
// Hands the error to the services' error accessor; never throws. Safe on any
// thread at any time: with no services object, the report is dropped.
void ReportError(const Korvat::Interface::Error& error);
// Sets g_library (initialisation, clean-up) once no report is using the
// object it held; returns that object for the caller to delete.
Korvat::Interface::ILibrary* PublishServices(Korvat::Interface::ILibrary* library);
// Sets g_korvatApi the same way for the lock-free queries.
Korvat::KorvatLib* PublishSession(Korvat::KorvatLib* session);
// Reports a failure found by the frame itself and sets the text.
SENVARO_RESULT FailCall(const char* function, const char* text);

// Runs body, turning whatever it throws into the result 1, a last-error text
// and a record for the error accessor.
SENVARO_RESULT Guarded(const char* function, void (*body)(void*), void* context);

// The catch ladder for a failure caught earlier, once nothing is held.
SENVARO_RESULT RethrownCall(const char* function, std::exception_ptr failure);

template <class Body>
SENVARO_RESULT GuardedCall(const char* function, Body& body)
{
    return Guarded(function, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// The frame's steps 4 and 5 for the exports that log their call around the
// work: "<Begin>: " and "<Finish>: " with the call name, and a shorter catch
// ladder. It takes no lock and checks nothing itself.
SENVARO_RESULT WrapApiCall(Korvat::Interface::Services& services, const std::string& callName,
                           SENVARO_RESULT (*call)(void*), void* context);

template <class Call>
SENVARO_RESULT WrapApiCall(Korvat::Interface::Services& services, const std::string& callName, Call& call)
{
    return WrapApiCall(services, callName, [](void* context) { return (*static_cast<Call*>(context))(); }, &call);
}

constexpr char kNotInitialized[] = "Senvaro library is not initialized";
constexpr char kNullOutput[] = "Output parameter can't be null";

// The frame of every export: lock, initialised check, required outputs in
// argument order, guarded call of the session.
template <class Body>
SENVARO_RESULT ApiCall(const char* function, std::initializer_list<const void*> requiredOutputs, Body&& body)
{
    LibraryLock lock;
    Korvat::KorvatLib* session = g_korvatApi.load();
    if (session == nullptr)
        return FailCall(function, kNotInitialized);
    for (const void* output : requiredOutputs)
        if (output == nullptr)
            return FailCall(function, kNullOutput);
    auto call = [&body, session] { body(*session); };
    return GuardedCall(function, call);
}

// The frame of the exports that take no lock: body gets the session (null
// before initialisation) through a counted reference and returns the text of
// a failure it finds itself, or null. Any failure is reported only once the
// reference is let go, so that clean-up never waits on a log write.
template <class Body>
SENVARO_RESULT UnlockedCall(const char* function, Body&& body)
{
    const char* refusal = nullptr;
    std::exception_ptr failure;
    {
        const std::shared_ptr<Korvat::KorvatLib> session = UnlockedSession().Acquire();
        try {
            refusal = body(session.get());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        return RethrownCall(function, failure);
    return refusal != nullptr ? FailCall(function, refusal) : SENVARO_RESULT_SUCCESS;
}

}  // namespace SenvaroApi
