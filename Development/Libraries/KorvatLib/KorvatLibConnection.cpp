/*
 * Connects this library session to a device, disconnects it, and reports the device's feature
 * mask. Each public call works on the shared KorvatLibImpl through impl_, starts an entry timer
 * with Enter, and refuses a call the session state forbids with FailUser, which throws. Connect
 * lists the devices, asks the device accessor to Connect and then Start the matching one, and sets
 * the Connected state only after both succeed. ConnectAny and ConnectWithDeviceDescriptor both end
 * in Connect. Disconnect stops any running operation before the device itself is stopped and
 * disconnected.
 */
#include <string>

#include "Libraries/Device/FdDeviceConfigReader.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Libraries/LibraryServices/ILogger.h"

namespace Korvat {

using Korvat::Interface::LogSeverity;

namespace {

constexpr char kMustDisconnect[] = "You must disconnect from device before calling this function";
constexpr char kNoDevices[] = "No available devices have been found";

// The decimal id text is the UID: GetInstruments reports it and Connect matches against it, so
// both must build it the same way.
std::string IdText(const Korvat::Id& id)
{
    return std::to_string(id.Value());
}

}  // namespace

std::vector<KorvatLib::Instrument> KorvatLib::GetInstruments()
{
    KorvatLibImpl& d = *impl_;
    std::vector<Instrument> instruments;
    // Each listed device becomes one instrument, with its UID text and the name from
    // GetDeviceInfo; no devices gives an empty vector.
    for (const Korvat::Id& id : d.deviceAccessor->GetDevices(false))
        instruments.push_back(Instrument{IdText(id), d.deviceAccessor->GetDeviceInfo(id).name});
    return instruments;
}

void KorvatLib::Connect(const std::string& uidArgument)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: Connect(" + uidArgument + ")");
    // FailUser throws, so a connected session never reaches the device calls below.
    if (d.IsConnected())
        d.FailUser("Connect", kMustDisconnect);
    const std::vector<Korvat::Id> ids = d.deviceAccessor->GetDevices(false);
    if (ids.empty())
        d.FailUser("Connect", kNoDevices);
    // An empty UID picks the first listed device; for example, ids {7, 12} and "" connect "7".
    const std::string uid = uidArgument.empty() ? IdText(ids.front()) : uidArgument;
    for (const Korvat::Id& id : ids) {
        if (IdText(id) != uid)
            continue;
        d.deviceAccessor->Connect(id);
        // deviceId is recorded only after the accessor's Connect returns, so a failed Connect
        // leaves the session without an id.
        d.deviceId = id;
        try {
            d.deviceAccessor->Start(id);
        } catch (...) {
            // A device that could not be started is left closed, as the
            // session's state says.
            try {
                d.deviceAccessor->Disconnect(id);
            } catch (...) {
            }
            d.deviceId.reset();
            // The start's own error is rethrown; an error from the disconnect is swallowed so it
            // cannot replace it.
            throw;
        }
        d.SetState(Connected);
        return;
    }
    // Reached when no listed id's text equals the UID; for example, "99" with devices 7 and 12.
    d.FailUser("Connect", "No available devices have been found that match to the UID");
}

void KorvatLib::ConnectAny()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: connectAny()");
    if (d.IsConnected())
        d.FailUser("ConnectAny", kMustDisconnect);
    for (const Korvat::Id& id : d.deviceAccessor->GetDevices(false)) {
        // Only a device whose status is Available is taken, and the first such device goes through
        // Connect, which checks the state and lists the devices again.
        if (d.deviceAccessor->GetStatus(id) == Korvat::Interface::Available) {
            Connect(IdText(id));
            return;
        }
    }
    d.FailUser("ConnectAny", kNoDevices);
}

void KorvatLib::ConnectWithDeviceDescriptor(const Korvat::Interface::DeviceDescriptor& descriptor)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: ConnectOnAndroid()");
    if (d.IsConnected())
        d.FailUser("ConnectWithDeviceDescriptor", kMustDisconnect);
    // The reader is installed before ConnectAny lists devices, so the listing and the connection
    // both go through the descriptor.
    d.deviceAccessor->SetConfigReader(new Korvat::Device::FdDeviceConfigReader(d.Services(), descriptor));
    ConnectAny();
}

void KorvatLib::Disconnect()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: Disconnect()");
    // Stop comes first so that a scan or calibration is ended before its device.
    if (d.IsRunning())
        Stop();
    if (d.IsConnected() && d.deviceId) {
        try {
            d.deviceAccessor->Stop(*d.deviceId);
        } catch (const Korvat::Device::BoardConnectError& e) {
            KORVAT_LOG(d.Services().logger, LogSeverity::WARNING,
                       std::string("error during disconnect: ") + e.what() + ". Disconnecting anyway");
        }
        d.deviceAccessor->Disconnect(*d.deviceId);
    }
    // Cleared in every case, so Disconnect on a disconnected session resets the fields without
    // calling the device.
    d.deviceId.reset();
    // A thread left by a start that failed must end before its recorder goes.
    d.recordingThread.reset();
    d.recorderObjs.reset();
    d.SetState(Disconnected);
    d.calibrationCountdown = -2;
    d.calibrationRequested = false;
}

int32_t KorvatLib::GetSupportedFeatures()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetSupportedFeatures");
    auto timer = d.Enter("KorvatLib: GetSupportedFeatures()");
    const std::string model = d.ModelName();
    // Only these three models get the low four bits; for example, kHome with all features enabled
    // gives 0xF, and after DisableFeature(2) it gives 0xD; any other model gives 0.
    const int32_t boardMask = (model == "kPro15" || model == "kHome" || model == "kHomeEU") ? 0xF : 0;
    return boardMask & d.enabledFeatures.load();
}

void KorvatLib::DisableFeature(int32_t mask)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("DisableFeature");
    auto timer = d.Enter("KorvatLib: DisableFeature(" + std::to_string(mask) + ")");
    // The atomic AND clears the masked bits; no call shown here sets them again, and
    // enabledFeatures starts as -1, with every bit set.
    d.enabledFeatures.fetch_and(~mask);
}

std::string KorvatLib::profileToProfileName(RecordingProfile profile)
{
    switch (profile) {
    case Imaging: return "Imaging";
    case ImagingSmallPairs: return "ImagingSmallPairs";
    case DorodEruvo: return "DorodEruvo";
    case Sensor: return "Sensor";
    case SensorNarrow: return "SensorNarrow";
    case Tracker: return "Tracker";
    case WideBand: return "WideBand";
    }
    // FailUser throws, so a value outside the enum ends here and no string is returned.
    impl_->FailUser("profileToProfileName", "Invalid profile");
}

}  // namespace Korvat
