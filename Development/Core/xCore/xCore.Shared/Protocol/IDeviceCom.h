#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RequestDescriptor;

// One open board: the request exchange, its identity texts and the lock that
// keeps one exchange at a time on it.
class IDeviceCom {
public:
    explicit IDeviceCom(std::string name) : name_(std::move(name)) {}
    virtual ~IDeviceCom() = default;
    IDeviceCom(const IDeviceCom&) = delete;
    IDeviceCom& operator=(const IDeviceCom&) = delete;

    // One whole exchange: the first `length` bytes of the frame, the data
    // phase of a DMA request, the reply. The caller holds GetUsbLock().
    virtual RequestDescriptor* SendRcvProtocol(RequestDescriptor* descriptor, int length) = 0;
    virtual std::string GetBoardType() = 0;
    virtual std::string GetFccLicense() = 0;
    virtual std::string GetHwVersion() = 0;
    virtual std::vector<std::string> GetDescriptorStrings() = 0;
    // Recursive: a read in the RF banks issues further reads under it.
    virtual std::recursive_mutex& GetUsbLock() { return lock_; }

    const std::string& GetName() const { return name_; }

private:
    std::string name_;
    std::recursive_mutex lock_;
};
