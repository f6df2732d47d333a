#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace Korvat::Device {

// One selection of USB boards by vendor and product id; fd and path describe
// a device that the host application opened itself.
struct BoardsFilter {
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    boost::optional<uint64_t> fd;
    boost::optional<std::string> path;
};

// One registered device and the boards it is made of.
struct DeviceRecord {
    std::string uid;
    std::string name;
    std::string capabilities;
    std::vector<std::string> usbUids;
    bool isTemplate = false;
};

// Alias records of a board: no reader provides them.
struct BoardAliasRecord {
    std::string alias;
    std::string value;
};

// Tells the connection manager which boards to look for and which devices
// are registered. The device accessor owns its reader.
class IDeviceConfigReader {
public:
    virtual ~IDeviceConfigReader() = default;
    virtual std::vector<DeviceRecord> GetDeviceRecords() const = 0;
    virtual std::vector<BoardsFilter> GetDevicesFilter() const = 0;
    virtual std::vector<BoardAliasRecord> GetBoardAliasRecords(const std::string& boardUid) const = 0;
};

}  // namespace Korvat::Device
