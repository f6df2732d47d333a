#pragma once

#include <string>

namespace Korvat::Ipc {

// Text values under text keys that other processes of the machine can see.
// Never deleted through the interface.
class IIpcDictionary {
public:
    virtual void setData(const std::string& key, const std::string& value) = 0;
    virtual std::string getData(const std::string& key) = 0;
    virtual bool isExists(const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;

protected:
    ~IIpcDictionary() = default;
};

// One POSIX shared-memory object per key ("/" + key), holding the value and a
// terminating zero. Entries are private to their owner (mode 0600) and only an
// entry owned by this user with no group or other access is read: a value
// anyone could plant or read must not unlock anything. Failures raise
// boost::interprocess::interprocess_exception with the system error number.
class IpcSharedMemoryDictionary final : public IIpcDictionary {
public:
    void setData(const std::string& key, const std::string& value) override;
    std::string getData(const std::string& key) override;
    bool isExists(const std::string& key) override;
    void remove(const std::string& key) override;
};

}  // namespace Korvat::Ipc
