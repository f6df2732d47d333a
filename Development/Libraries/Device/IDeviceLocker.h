#pragma once

#include <string>

namespace Korvat::Device {

// Marks a device, named by its key, as taken between processes.
class IDeviceLocker {
public:
    virtual ~IDeviceLocker() = default;
    // A key this locker holds itself does not count as locked.
    virtual bool IsLocked(const std::string& key) = 0;
    virtual void Lock(const std::string& key) = 0;
    virtual void Unlock(const std::string& key) = 0;
};

// Locks nothing: for a device the host application handed over itself.
class EmptyLocker : public IDeviceLocker {
public:
    bool IsLocked(const std::string&) override { return false; }
    void Lock(const std::string&) override {}
    void Unlock(const std::string&) override {}
};

}  // namespace Korvat::Device
