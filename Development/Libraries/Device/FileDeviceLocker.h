#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <QLockFile>

#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// One lock file of a device key.
class LockFile : public QLockFile {
public:
    explicit LockFile(const QString& path) : QLockFile(path), path_(path) {}
    const QString& Path() const { return path_; }
    // A stale file once found free, by device, inode, change time and text.
    const std::string& FreeWhenSeen() const { return freeWhenSeen_; }
    void SetFreeWhenSeen(std::string seen) { freeWhenSeen_ = std::move(seen); }

private:
    QString path_;
    std::string freeWhenSeen_;
};

// The name of a lock-file error value.
std::string TreanslateLockError(QLockFile::LockError error);

// One lock file per key, "<folder>/<key>.lck"; an empty folder means the
// settings folder ("Setting.path"). The key can come from a board's USB
// descriptor, so only keys of letters, digits and "_" name a file: any other
// key reads as locked and cannot be locked. IsLocked reads the file and the
// kernel's lock table; where the table cannot tell at one reading, it asks
// the file's flock for a moment, and Lock tries again for a moment when only
// such askers stand in its way, so asking never makes another process's Lock
// fail. Locks still held are released when the locker goes.
class FileDeviceLocker : public IDeviceLocker {
public:
    FileDeviceLocker(Korvat::Interface::Services& services, const std::string& folder);
    ~FileDeviceLocker() override;

    bool IsLocked(const std::string& key) override;
    void Lock(const std::string& key) override;
    void Unlock(const std::string& key) override;

private:
    // Null for a key that names no file.
    LockFile* Entry(const std::string& key);

    Korvat::Interface::Services services_;
    std::string folder_;
    std::map<std::string, std::unique_ptr<LockFile>> lockFiles_;
};

}  // namespace Korvat::Device
