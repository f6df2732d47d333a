#pragma once

#include <memory>
#include <string>

#include "Libraries/Recorder/Impl/IRecorderFactory.h"

namespace Korvat::Interface {
struct Services;
}

namespace Korvat::Recording {

// Makes the recorder of a connected device for a profile: the simulated one
// when "Recorder.Simulate" is set, else the device recorder. The services
// must outlive the factory and every recorder it makes.
class RecorderFactory : public IRecorderFactory {
public:
    explicit RecorderFactory(Korvat::Interface::Services& services) : services_(services) {}
    ~RecorderFactory() override = default;

    std::unique_ptr<RecorderObjs> CreateRecorder(std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor,
                                                 const Korvat::Id& deviceId,
                                                 const std::string& profileName) const override;
    // Always the device recorder; "Simulate" is not consulted.
    std::unique_ptr<RecorderObjs> CreateRecorder(std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor,
                                                 const Korvat::Id& deviceId,
                                                 const Korvat::RecordingProfile& profile) const override;

private:
    Korvat::Interface::Services& services_;
};

}  // namespace Korvat::Recording
