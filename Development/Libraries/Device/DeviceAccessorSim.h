#pragma once

#include <vector>

#include "Libraries/Device/IDeviceAccessor.h"

namespace Korvat::Device {

// One made-up device that needs no hardware: listed, connected, started and
// described without touching USB, the database or the device lock. Its model
// ("DeviceAccessor.SimModel", default "kHome", letters, digits and "_") names
// its instrument database, which the process database accepts without a
// signature while this accessor lives.
class DeviceAccessorSim : public Korvat::Interface::IDeviceAccessor {
public:
    explicit DeviceAccessorSim(Korvat::Interface::Services& services);
    ~DeviceAccessorSim() override;

    std::vector<Korvat::Id> GetDevices(bool refresh) override;
    void Connect(const Korvat::Id& id) override;
    void Disconnect(const Korvat::Id& id) override;
    Korvat::Interface::DeviceStatus GetStatus(const Korvat::Id& id) override;
    void Start(const Korvat::Id& id) override;
    void Stop(const Korvat::Id& id) override;
    const Korvat::Interface::DeviceInfo& GetDeviceInfo(const Korvat::Id& id) const override;
    // Nothing reads the reader; it is released at once.
    void SetConfigReader(IDeviceConfigReader* reader) override;

private:
    // std::runtime_error "Wrong device ID" for any id but the one device's.
    void CheckId(const Korvat::Id& id) const;

    Korvat::Interface::Services& services_;
    Korvat::Id id_;
    Korvat::Interface::DeviceInfo info_;
};

}  // namespace Korvat::Device
