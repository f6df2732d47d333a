#pragma once

#include <memory>
#include <vector>

#include "Libraries/Device/DeviceRecords.h"
#include "Libraries/LibraryServices/Id.h"

namespace Korvat::Interface {
struct Services;
}

namespace Korvat::Device {
class IDeviceConfigReader;
}

namespace Korvat::Interface {

// Device access as the session holds it (through a shared pointer): list,
// connect, start, stop and describe devices by id.
class IDeviceAccessor {
public:
    virtual ~IDeviceAccessor() = default;

    virtual std::vector<Korvat::Id> GetDevices(bool refresh) = 0;
    virtual void Connect(const Korvat::Id& id) = 0;
    virtual void Disconnect(const Korvat::Id& id) = 0;
    virtual DeviceStatus GetStatus(const Korvat::Id& id) = 0;
    virtual void Start(const Korvat::Id& id) = 0;
    virtual void Stop(const Korvat::Id& id) = 0;
    virtual const DeviceInfo& GetDeviceInfo(const Korvat::Id& id) const = 0;
    // Ownership of the reader passes to the accessor.
    virtual void SetConfigReader(Korvat::Device::IDeviceConfigReader* reader) = 0;
};

class IDeviceAccessorFactory {
public:
    virtual ~IDeviceAccessorFactory() = default;
    virtual std::unique_ptr<IDeviceAccessor> CreateDeviceAccessor(Services& services) const = 0;
};

}  // namespace Korvat::Interface
