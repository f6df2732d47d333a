#pragma once

#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <QLockFile>

#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// The lock file of one device key, in the format of Qt's QLockFile (lines:
// process id, program file name, host name, machine id, boot id), so that
// files of earlier versions and of other programs using that format are
// honoured and honour ours. A holder keeps an exclusive flock on its file
// from before the file appears at its path until after it is removed from
// it; a stale file is taken over only under its flock and only while the
// path still names the file judged, so no holder's file is ever removed or
// replaced while another holds it.
class LockFile {
public:
    // What one try to take the file came to; `cause` tells more where the
    // file or its folder refused.
    struct Outcome {
        QLockFile::LockError error = QLockFile::NoError;
        std::string cause;
    };

    explicit LockFile(std::string path);
    // Releases a lock still held.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    const std::string& Path() const { return path_; }
    bool Held() const { return held_ >= 0; }

    // One try, without waiting: makes the file, or takes over a stale one.
    Outcome TryLock();
    // Removes the file while its flock still stands, then lets the flock go.
    void Unlock();
    // Whether a holder other than this object stands on the file, judged as
    // the lock judges it but taking nothing.
    bool HeldByAnother();
    // Whether a lock failed only because others look at a stale file.
    bool OnlyLookedAt() const;
    // Removes temporary files of this lock left by a program that crashed
    // while it made the file.
    void RemoveLeftovers() const;

private:
    enum class Made { Taken, Exists, Failed };
    Made Create(Outcome& failure);
    Made CreateInPlace(Outcome& failure);
    void DropSeen();

    std::string path_;
    // The open, flocked file while held, and what it is.
    int held_ = -1;
    struct stat heldStatus_ {};
    // A stale file once found free, kept open so that no other file can take
    // its identity while it is remembered.
    int seen_ = -1;
    struct stat seenStatus_ {};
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
