#pragma once

#include <memory>
#include <string>

#include "Libraries/LibraryServices/Id.h"

namespace Korvat {
class RecordingProfile;
}

namespace Korvat::Interface {
class IDeviceAccessor;
}

namespace Korvat::Recording {

class IRecorder;
class IPhasorSaver;

// What a factory hands out; the caller owns it.
struct RecorderObjs {
    std::shared_ptr<IRecorder> recorder;
    // A real recorder's own saver part (sharing its ownership); a separate
    // saver that does nothing for the simulated one.
    std::shared_ptr<IPhasorSaver> phasorSaver;
};

class IRecorderFactory {
public:
    virtual ~IRecorderFactory() = default;

    virtual std::unique_ptr<RecorderObjs> CreateRecorder(
        std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor, const Korvat::Id& deviceId,
        const std::string& profileName) const = 0;
    virtual std::unique_ptr<RecorderObjs> CreateRecorder(
        std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor, const Korvat::Id& deviceId,
        const Korvat::RecordingProfile& profile) const = 0;
};

}  // namespace Korvat::Recording
