/*
 * Builds the recorder and phasor saver pair for a device. The profile-name overload picks between
 * two results. One is the simulated recorder with a saver that does nothing. The other reads the
 * profile from the database named by the device's model and hands it to the profile overload. That
 * overload builds the device recorder and also exposes it as the saver, both under one shared
 * ownership.
 */
#include "Libraries/Recorder/Impl/RecorderFactory.h"

#include <stdexcept>

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/KorvatUtils/Impl/ProfileReader.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"
#include "Libraries/Recorder/Impl/Recorder.h"
#include "Libraries/Recorder/Impl/RecorderSim.h"

namespace Korvat::Recording {

std::unique_ptr<RecorderObjs> RecorderFactory::CreateRecorder(
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor, const Korvat::Id& deviceId,
    const std::string& profileName) const
{
    // A missing config object counts as not simulating, so the device recorder is built.
    const bool simulate = services_.config && services_.config->getValue("Recorder.Simulate", false);
    if (simulate) {
        auto objs = std::make_unique<RecorderObjs>();
        objs->recorder = std::make_shared<RecorderSim>(services_, deviceAccessor, deviceId, profileName);
        objs->phasorSaver = std::make_shared<DummyPhasorSaver>();
        return objs;
    }
    // Only the device path checks here; on the simulated path the RecorderSim constructor does its
    // own check.
    if (!deviceAccessor) throw std::invalid_argument("No device accessor");
    const std::string dbName = deviceAccessor->GetDeviceInfo(deviceId).uniqueId.model;
    const Korvat::RecordingProfile profile =
        Korvat::DbProfileReader(services_, dbName, profileName).GetRecordingProfile();
    // Delegates with the profile already read, so the database lookup happens only once.
    return CreateRecorder(std::move(deviceAccessor), deviceId, profile);
}

std::unique_ptr<RecorderObjs> RecorderFactory::CreateRecorder(
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor, const Korvat::Id& deviceId,
    const Korvat::RecordingProfile& profile) const
{
    if (!deviceAccessor) throw std::invalid_argument("No device accessor");
    auto objs = std::make_unique<RecorderObjs>();
    // Read before the accessor is moved into the recorder on the next line, since the move empties
    // deviceAccessor.
    const std::string deviceName = deviceAccessor->GetDeviceInfo(deviceId).uniqueId.model;
    // The aliasing shared_ptr below holds this same control block, so the recorder stays alive
    // while either pointer is held.
    auto recorder = std::make_shared<Recorder>(services_, std::move(deviceAccessor), deviceId, profile, deviceName);
    // The saver is the recorder's own part: one ownership for both.
    objs->phasorSaver = std::shared_ptr<IPhasorSaver>(recorder, static_cast<PhasorSaver*>(recorder.get()));
    objs->recorder = std::move(recorder);
    return objs;
}

}  // namespace Korvat::Recording
