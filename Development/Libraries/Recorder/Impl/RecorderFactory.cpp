#include "Libraries/Recorder/Impl/RecorderFactory.h"

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/KorvatUtils/Impl/ProfileReader.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"
#include "Libraries/Recorder/Impl/RecorderSim.h"

namespace Korvat::Recording {

std::unique_ptr<RecorderObjs> RecorderFactory::CreateRecorder(
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor, const Korvat::Id& deviceId,
    const std::string& profileName) const
{
    const bool simulate = services_.config && services_.config->getValue("Recorder.Simulate", false);
    if (simulate) {
        auto objs = std::make_unique<RecorderObjs>();
        objs->recorder = std::make_shared<RecorderSim>(services_, deviceAccessor, deviceId, profileName);
        objs->phasorSaver = std::make_shared<DummyPhasorSaver>();
        return objs;
    }
    if (!deviceAccessor) throw std::invalid_argument("No device accessor");
    const std::string dbName = deviceAccessor->GetDeviceInfo(deviceId).uniqueId.model;
    const Korvat::RecordingProfile profile =
        Korvat::DbProfileReader(services_, dbName, profileName).GetRecordingProfile();
    return CreateRecorder(std::move(deviceAccessor), deviceId, profile);
}

std::unique_ptr<RecorderObjs> RecorderFactory::CreateRecorder(std::shared_ptr<Korvat::Interface::IDeviceAccessor>,
                                                              const Korvat::Id&,
                                                              const Korvat::RecordingProfile&) const
{
    // The device recorder records through the recording block, which this
    // build does not contain yet.
    Korvat::Interface::RaiseError(
        services_, Korvat::Interface::NotImplementedError(
                       KORVAT_ERROR_SRC_INFO(),
                       "Device recorder is not available: the recording block is not part of this build; "
                       "set Recorder.Simulate to record from the simulated recorder"));
}

}  // namespace Korvat::Recording
