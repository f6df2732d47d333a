#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/LibraryServices/Id.h"

class IDeviceCom;

namespace Korvat::Interface {

// The identity of one device, stable across enumerations. The model text also
// names the device's instrument database.
struct DeviceUniqueId {
    std::string model;
    // Tells apart devices that share one model text.
    uint32_t index = 0;

    bool operator==(const DeviceUniqueId& other) const
    {
        return model == other.model && index == other.index;
    }
    bool operator!=(const DeviceUniqueId& other) const { return !(*this == other); }
};

// One USB board of a device.
struct BoardDescriptors {
    // The key under which the device keeps the board's link.
    std::string uid;
    // Given by the USB board accessor when it enumerated the board.
    Korvat::Id boardId;
};

// Device status as the connection manager assigns it; passed on unchanged.
enum DeviceStatus : uint32_t {
    InUse = 0,          // locked by this process (reached through Start)
    Available = 1,      // every board found and the lock free
    Locked = 2,         // another process holds the lock
    MissingBoards = 3,  // some, not all, boards found
    NoBoards = 4,       // none of the boards found
};

// The description of one device.
struct DeviceInfo {
    DeviceUniqueId uniqueId;
    // Display name; the simulated device leaves it empty.
    std::string name;
    // In the order the connection manager found them.
    std::vector<BoardDescriptors> boards;
    // As of the enumeration that produced the record.
    DeviceStatus status = Available;
};

// A device's open board links by board uid. The map owns its links: erasing
// an entry or dropping the map closes the link.
using BoardLinkMap = std::unordered_map<std::string, std::unique_ptr<IDeviceCom>>;

}  // namespace Korvat::Interface
