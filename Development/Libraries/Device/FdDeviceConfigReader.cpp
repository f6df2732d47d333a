/*
 * Serves a host-opened USB device to device enumeration: it registers no device records and hands
 * out one boards filter carrying the handle and path last set through the constructor or SetFd.
 * Until SetFd is called, the one-argument constructor leaves that filter with handle 0 and an
 * empty path.
 */
#include "Libraries/Device/FdDeviceConfigReader.h"

#include "Libraries/Device/Impl/AliasRecords.h"

namespace Korvat::Device {

FdDeviceConfigReader::FdDeviceConfigReader(Korvat::Interface::Services& services) : services_(services) {}

FdDeviceConfigReader::FdDeviceConfigReader(Korvat::Interface::Services& services,
                                           const Korvat::Interface::DeviceDescriptor& descriptor)
    : services_(services)
{
    SetFd(descriptor);
}

void FdDeviceConfigReader::SetFd(const Korvat::Interface::DeviceDescriptor& descriptor)
{
    // The host passes its handle as a signed number (-1 for none); the filter
    // carries the same bits unsigned.
    fd_ = static_cast<uint64_t>(descriptor.fd);
    path_ = descriptor.path;
}

std::vector<DeviceRecord> FdDeviceConfigReader::GetDeviceRecords() const
{
    // No registered devices: boards are reached only through the filter.
    return {};
}

std::vector<BoardsFilter> FdDeviceConfigReader::GetDevicesFilter() const
{
    BoardsFilter filter;
    filter.fd = fd_;
    filter.path = path_;
    return {filter};
}

std::vector<BoardAliasRecord> FdDeviceConfigReader::GetBoardAliasRecords(const std::string&) const
{
    Impl::RaiseAliasRecordsNotImplemented(services_);
}

}  // namespace Korvat::Device
