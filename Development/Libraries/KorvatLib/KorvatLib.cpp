/*
 * Creates and tears down the session object and defines the guard helpers its calls share. The
 * constructor builds the implementation, gets the device accessor from the session seams, lets an
 * optional hook see the accessor, and reads debug flags from the developer config. The destructor
 * stops, disconnects and flushes, and no exception leaves it. Guarded calls check the connection
 * first, then call Enter to log and time the call, then check the state. Wrong usage is raised as
 * a KorvatLibUserError; a missing internal object is raised as a plain library Error.
 */
#include "Libraries/KorvatLib/KorvatLib.h"

#include <cstdio>

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat {

using Korvat::Interface::LogSeverity;

namespace {

// RequireConnected appends the function name, giving e.g. "Device must be connected before calling
// GetArenaX".
constexpr char kMustBeConnected[] = "Device must be connected before calling ";
constexpr char kOnlyConfigured[] = "This function works only in configured state";
constexpr char kOnlyWorkingState[] = "This function works only in configured/calibrating/scanning state";
constexpr char kOnlyRunning[] = "State must be calibrating or scanning before calling this function";
constexpr char kNotInTracker[] = "This function can not be called in Tracker Profile";

}  // namespace

// seams is taken once from GetSessionSeams; the constructor gets its device accessor factory and
// hook from it.
KorvatLibImpl::KorvatLibImpl(KorvatLib& owner_, Korvat::Interface::ILibrary& library_,
                             Korvat::Recording::IRecorderFactory& recorderFactory_)
    : owner(owner_), library(library_), recorderFactory(recorderFactory_), seams(GetSessionSeams())
{
}

void KorvatLibImpl::FailUser(const char* function, const std::string& message)
{
    // The source info records this helper's file and line together with the caller's function
    // name.
    Korvat::Interface::RaiseError(Services(), KorvatLibUserError(
        Korvat::Interface::ErrorSrcInfo::Here(__FILE__, function, __LINE__), message));
}

void KorvatLibImpl::FailLibrary(const char* function, const std::string& message)
{
    // Same as FailUser, but raises a plain Error; it is used where an internal object is missing
    // rather than where the caller misused the API.
    Korvat::Interface::RaiseError(Services(), Korvat::Interface::Error(
        Korvat::Interface::ErrorSrcInfo::Here(__FILE__, function, __LINE__), message));
}

void KorvatLibImpl::LogInfo(const std::string& message)
{
    KORVAT_LOG(Services().logger, LogSeverity::INFO, message);
}

std::unique_ptr<Korvat::ProjectUtils::BlockTimer> KorvatLibImpl::Enter(const std::string& callText)
{
    // With profiling on, the entry is not logged here; the text goes to the BlockTimer together
    // with the flag. The timer lives as long as the caller keeps the returned pointer.
    if (!profiling)
        LogInfo(callText);
    return std::make_unique<Korvat::ProjectUtils::BlockTimer>(Services(), callText, profiling);
}

void KorvatLibImpl::LogExit(const std::string& callText)
{
    LogInfo("Finish: " + callText);
}

void KorvatLibImpl::RequireConnected(const char* function)
{
    if (!IsConnected())
        FailUser(function, std::string(kMustBeConnected) + function);
}

void KorvatLibImpl::RequireConfigured(const char* function)
{
    if (CurrentState() != KorvatLib::Configured)
        FailUser(function, kOnlyConfigured);
}

void KorvatLibImpl::RequireWorkingState(const char* function)
{
    // Passes in Configured or whenever IsRunning is true.
    if (CurrentState() != KorvatLib::Configured && !IsRunning())
        FailUser(function, kOnlyWorkingState);
}

void KorvatLibImpl::RequireScanningOrCalibrating(const char* function)
{
    if (!IsRunning())
        FailUser(function, kOnlyRunning);
}

void KorvatLibImpl::RefuseTracker(const char* function)
{
    if (IsTracker())
        FailUser(function, kNotInTracker);
}

std::unique_ptr<Korvat::ProjectUtils::BlockTimer> KorvatLibImpl::EnterImagingCall(const char* function,
                                                                                 const std::string& callText)
{
    // Order matters for the log: connection and tracker-profile failures are raised before the
    // call is logged and timed, a wrong state only after.
    RequireConnected(function);
    RefuseTracker(function);
    auto timer = Enter(callText);
    RequireWorkingState(function);
    return timer;
}

IImagingBlock& KorvatLibImpl::Block(const char* function)
{
    // A missing block is reported as caller misuse, because it depends on which profile the caller
    // set.
    if (!imagingBlock)
        FailUser(function, std::string(function) +
                               " needs an imaging profile; the current profile has no imaging block (set an "
                               "imaging or sensor profile first)");
    return *imagingBlock;
}

ITrackerAlgorithm& KorvatLibImpl::TrackerAlgo(const char* function)
{
    if (!trackerAlgorithm)
        FailLibrary(function, "The tracker algorithm has not been set up");
    return *trackerAlgorithm;
}

Korvat::Recording::IRecorder& KorvatLibImpl::Recorder(const char* function)
{
    // Both the recorder objects and their recorder must exist; if either is missing, it is a
    // library error.
    if (!recorderObjs || !recorderObjs->recorder)
        FailLibrary(function, "No recorder: set a profile first");
    return *recorderObjs->recorder;
}

std::string KorvatLibImpl::ModelName()
{
    // deviceId is dereferenced, so it must hold a value; the model comes from the accessor's info
    // for that device.
    return deviceAccessor->GetDeviceInfo(*deviceId).uniqueId.model;
}

// Doubles with 17 significant digits, so that a logged call repeats exactly.
std::string FormatArgument(double value)
{
    // For example, 0.1 prints as 0.10000000000000001, and 64 bytes is enough for the longest %.17g
    // output.
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

KorvatLib::KorvatLib(Korvat::Interface::ILibrary& library, Korvat::Recording::IRecorderFactory& recorderFactory)
    : impl_(std::make_unique<KorvatLibImpl>(*this, library, recorderFactory))
{
    KorvatLibImpl& d = *impl_;
    // The factory's unique_ptr is released into a shared_ptr, so the accessor can be shared, as it
    // is with the hook below.
    d.deviceAccessor = std::shared_ptr<Korvat::Interface::IDeviceAccessor>(
        d.seams.deviceAccessorFactory->CreateDeviceAccessor(d.Services()).release());
    // The hook is optional; it sees the accessor before any config is read or anything is logged.
    if (d.seams.deviceAccessorHook)
        d.seams.deviceAccessorHook(d.deviceAccessor);

    const Korvat::Interface::IConfig& config = *d.Services().config;
    // The third argument of each read is its default: every flag defaults to off and every folder
    // to ".".
    d.profiling = config.getDevValue<bool>("Debug_profiling", "korvat_api", false);
    d.savePhasors = config.getDevValue<bool>("DebugPhasors", "SavePhasors", false);
    d.loadPhasors = config.getDevValue<bool>("DebugPhasors", "LoadPhasors", false);
    d.savePhasorsFolder = config.getDevValue<std::string>("DebugPhasors", "SavePhasorsFolder", ".");
    d.loadPhasorsFolder = config.getDevValue<std::string>("DebugPhasors", "LoadPhasorsFolder", ".");
    d.saveOutput = config.getDevValue<bool>("DebugOutput", "SaveOutput", false);
    d.saveOutputFolder = config.getDevValue<std::string>("DebugOutput", "SaveOutputFolder", ".");

    d.LogInfo("KorvatLib object created");
}

KorvatLib::~KorvatLib()
{
    KorvatLibImpl& d = *impl_;
    // Nothing may leave a destructor; a failed stop still lets the members go,
    // the recording thread first.
    try {
        d.LogInfo("KorvatLib object destroyed");
        // Stop runs only while scanning or calibrating; if anything in this block throws,
        // AbandonStart is called instead.
        if (IsScanningOrCalibrating())
            Stop();
    } catch (...) {
        d.AbandonStart();
    }
    try {
        // Disconnect failures are ignored, so the logger flush and the thread reset still happen.
        if (IsDeviceConnected())
            Disconnect();
    } catch (...) {
    }
    try {
        if (d.Services().logger)
            d.Services().logger->flush();
    } catch (...) {
    }
    d.recordingThread.reset();
}

KorvatLib::State KorvatLib::GetState()
{
    // Logged and timed, but with no connection or state guard, so it works in any state.
    auto timer = impl_->Enter("KorvatLib: GetState()");
    return impl_->CurrentState();
}

bool KorvatLib::IsDeviceConnected() const
{
    return impl_->IsConnected();
}

bool KorvatLib::IsScanningOrCalibrating() const
{
    return impl_->IsRunning();
}

int32_t KorvatLib::GetCalibratingPercents() const
{
    // Atomic load with no logging or guards, so it can be polled without the library lock.
    return impl_->calibrationPercent.load();
}

double KorvatLib::GetCalibrationMode()
{
    auto timer = impl_->Enter("KorvatLib: GetCalibrationMode()");
    return impl_->calibrationMode.load();
}

const std::vector<Korvat::Interface::AntennaPair>& KorvatLib::GetAntennaPairs()
{
    KorvatLibImpl& d = *impl_;
    // The returned reference points at the implementation's antennaPairs, so it reflects any later
    // change to that vector and is valid only while this object lives.
    d.RequireConnected("GetAntennaPairs");
    auto timer = d.Enter("KorvatLib: GetAntennaPairs()");
    d.RequireWorkingState("GetAntennaPairs");
    return d.antennaPairs;
}

}  // namespace Korvat
