/*
 * Lets several devices share one board link: every call forwards to the wrapped link, and
 * SendRcvProtocol also holds the link's recursive lock for the whole exchange.
 */
#include "Libraries/Device/Impl/SharedBoardLink.h"

#include <utility>

namespace Korvat::Device {

// The base takes its name from `link` before link_ is initialized, because base classes initialize
// first; after the move, `link` is empty.
SharedBoardLink::SharedBoardLink(std::shared_ptr<IDeviceCom> link)
    : IDeviceCom(link->GetName()), link_(std::move(link))
{
}

RequestDescriptor* SharedBoardLink::SendRcvProtocol(RequestDescriptor* descriptor, int length)
{
    // Callers hold GetUsbLock() already; taken again (it is recursive) for a
    // caller that did not.
    std::lock_guard<std::recursive_mutex> lock(link_->GetUsbLock());
    return link_->SendRcvProtocol(descriptor, length);
}

std::string SharedBoardLink::GetBoardType()
{
    return link_->GetBoardType();
}

std::string SharedBoardLink::GetFccLicense()
{
    return link_->GetFccLicense();
}

std::string SharedBoardLink::GetHwVersion()
{
    return link_->GetHwVersion();
}

std::vector<std::string> SharedBoardLink::GetDescriptorStrings()
{
    return link_->GetDescriptorStrings();
}

std::recursive_mutex& SharedBoardLink::GetUsbLock()
{
    return link_->GetUsbLock();
}

}  // namespace Korvat::Device
