#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"

namespace Korvat::Device {

// One device's handle on a board's link. A board listed by several devices
// has one open link: each device holds a handle, the link closes with the
// last handle, and every exchange takes the link's own lock, so requests of
// different devices never interleave on the board.
class SharedBoardLink : public IDeviceCom {
public:
    explicit SharedBoardLink(std::shared_ptr<IDeviceCom> link);

    RequestDescriptor* SendRcvProtocol(RequestDescriptor* descriptor, int length) override;
    std::string GetBoardType() override;
    std::string GetFccLicense() override;
    std::string GetHwVersion() override;
    std::vector<std::string> GetDescriptorStrings() override;
    std::recursive_mutex& GetUsbLock() override;

private:
    std::shared_ptr<IDeviceCom> link_;
};

}  // namespace Korvat::Device
