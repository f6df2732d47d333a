#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Libraries/Device/DeviceRecords.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

class IBoardAccessor;
class IDeviceConfigReader;
class IDeviceLocker;

// One board found on USB.
struct KorvatDeviceId_struct {
    std::string uid;
    std::string type;
    Korvat::Id boardId;
};

// Groups the boards found on USB into devices, by the registered device
// records or one board per device, gives each an identity and a status, and
// locks a device's boards, each by its UID, between processes while it is
// started. A device this manager has locked keeps its entry, in use, across
// enumerations until it is unlocked, even when its boards have gone.
class ConnectionManager {
public:
    struct Device_ {
        uint32_t index = 0;
        std::string model;
        std::string name;
        std::vector<std::string> usbUids;
        Korvat::Interface::DeviceStatus status = Korvat::Interface::Available;
        std::vector<Korvat::Interface::BoardDescriptors> boards;
    };

    // Nothing is owned: the reader, the locker and the board accessor
    // outlive the manager.
    ConnectionManager(Korvat::Interface::Services& services, IDeviceConfigReader* reader, IDeviceLocker* locker,
                      IBoardAccessor& boards);
    virtual ~ConnectionManager();

    void SetConfigReader(IDeviceConfigReader* reader);

    std::vector<KorvatDeviceId_struct> FindKorvatBoards();
    std::vector<Korvat::Interface::DeviceInfo> GetDeviceInfoVector();
    Korvat::Interface::DeviceInfo GetDeviceInfo(const Korvat::Interface::DeviceUniqueId& id);
    Korvat::Interface::DeviceStatus GetDeviceStatus(const Korvat::Interface::DeviceUniqueId& id);
    void Lock(const Korvat::Interface::DeviceUniqueId& id);
    void Unlock(const Korvat::Interface::DeviceUniqueId& id);

private:
    Device_& Find(const Korvat::Interface::DeviceUniqueId& id);
    bool AnyBoardLocked(const Device_& device);

    Korvat::Interface::Services services_;
    IDeviceConfigReader* reader_;
    IDeviceLocker* locker_;
    IBoardAccessor& boards_;
    std::vector<Device_> devices_;
    // Lock key of each board a device in use holds, and how many such
    // devices share it: the board's lock goes with the last of them.
    std::map<std::string, int> held_;
    std::recursive_mutex mutex_;
};

}  // namespace Korvat::Device
