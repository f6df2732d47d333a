#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/LibraryServices/Services.h"

class IConnectedInstrument;
class IDeviceCom;

namespace Korvat::Device {

class DeviceAccessorImpl;
class IDeviceLocker;

// The device accessor over USB boards: lists the devices the connection
// manager makes of the boards found, opens their boards, starts them (builds
// and binds the instrument, initialises boards and chips) and stops them.
// Every device is named by an id this accessor handed out.
class DeviceAccessor : public Korvat::Interface::IDeviceAccessor {
public:
    // Ownership of the reader, the locker and the board accessor passes to
    // the accessor. Null makes the default: the global database's reader,
    // lock files in the settings folder, libusb. An empty root key trusts the
    // build's key for the databases' certificate.
    DeviceAccessor(Korvat::Interface::Services& services, IDeviceConfigReader* reader = nullptr,
                   IDeviceLocker* locker = nullptr, std::unique_ptr<IBoardAccessor> boardAccessor = nullptr,
                   std::string rootPublicKey = {});
    // Destroys the instruments of devices still started before their links.
    ~DeviceAccessor() override;

    // Without `refresh` the last listing is returned, unless it was empty.
    std::vector<Korvat::Id> GetDevices(bool refresh) override;
    // A connected device's old links are closed first; a started device is
    // refused.
    void Connect(const Korvat::Id& id) override;
    // A device still started is stopped first.
    void Disconnect(const Korvat::Id& id) override;
    Korvat::Interface::DeviceStatus GetStatus(const Korvat::Id& id) override;
    // A failure of the device-init command destroys the new instrument, which
    // unlocks the device, before it propagates.
    void Start(const Korvat::Id& id) override;
    void Stop(const Korvat::Id& id) override;
    // As of the last enumeration; valid until a refresh drops the device.
    const Korvat::Interface::DeviceInfo& GetDeviceInfo(const Korvat::Id& id) const override;
    void SetConfigReader(IDeviceConfigReader* reader) override;

    // Null for an unknown id or a device that is not started.
    IConnectedInstrument* GetInstrument(const Korvat::Id& id) const;
    // The device's links by board UID, still owned by the accessor; empty for
    // an unknown id.
    std::unordered_map<std::string, IDeviceCom*> GetDeviceConnectors(const Korvat::Id& id);
    IBoardAccessor* GetBoardAccessor();
    // Links to the boards of the device's current description, owned by the
    // caller; none for an unknown id. Each is a handle on its board's one
    // open link, which other devices listing the board share; the board
    // closes with the last handle. On a failure the handles made so far go.
    Korvat::Interface::BoardLinkMap BuildDevices(const Korvat::Id& id);
    // Opens, claims and drains the board.
    std::unique_ptr<IDeviceCom> MakeBoardInterface(const Korvat::Interface::BoardDescriptors& board) const;

private:
    Korvat::Interface::Services services_;
    std::unique_ptr<DeviceAccessorImpl> impl_;
};

}  // namespace Korvat::Device
