#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries/Device/DeviceDescriptor.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// The reader of a host application that opened the USB device itself: one
// filter carrying the host's handle and path, no registered device. The
// filter names no vendor or product id, so it selects no board of an
// ordinary bus enumeration.
class FdDeviceConfigReader : public IDeviceConfigReader {
public:
    explicit FdDeviceConfigReader(Korvat::Interface::Services& services);
    FdDeviceConfigReader(Korvat::Interface::Services& services, const Korvat::Interface::DeviceDescriptor& descriptor);

    void SetFd(const Korvat::Interface::DeviceDescriptor& descriptor);

    std::vector<DeviceRecord> GetDeviceRecords() const override;
    std::vector<BoardsFilter> GetDevicesFilter() const override;
    std::vector<BoardAliasRecord> GetBoardAliasRecords(const std::string& boardUid) const override;

private:
    Korvat::Interface::Services services_;
    uint64_t fd_ = 0;
    std::string path_;
    EmptyLocker locker_;
};

}  // namespace Korvat::Device
