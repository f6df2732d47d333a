#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace TestSupport {

// A folder where writing stops after `bytes` bytes, as on a full disk.
//
// Tmpfs: a file system of that size mounted on the folder, in a mount
// namespace of the calling thread alone, so a test that dies leaves nothing
// mounted; it needs the privilege to mount, which CI may not grant (then
// ready() is false). The space is shared by every file in the folder.
//
// FileSizeLimit: an ordinary folder; while a Hold lives no file of the
// process can grow beyond `bytes` (RLIMIT_FSIZE), and SIGXFSZ is ignored so
// the write fails with EFBIG instead of ending the test. Always ready.
class SmallDisk {
public:
    enum class Kind { Tmpfs, FileSizeLimit };

    SmallDisk(Kind kind, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return ready_; }
    Kind kind() const { return kind_; }
    std::string str() const { return dir_.str(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

    // Held around the writes that must meet the limit; nothing to do on a
    // tmpfs, which is always that small.
    class Hold {
    public:
        explicit Hold(const SmallDisk& disk);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        bool active_ = false;
        unsigned long long oldSoft_ = 0;
        void (*oldHandler_)(int) = nullptr;
    };

private:
    Kind kind_;
    std::size_t bytes_;
    TempDir dir_;
    bool ready_ = false;
};

// A folder in which no file can be made, as on a file system mounted read
// only. Tmpfs mounted read only in the calling thread's own mount namespace
// (threads it starts later see it too) fails with EROFS. Without the privilege
// to mount, the folder's mode stops a process that is not root, with EACCES;
// where neither works (root without the privilege), ready() is false.
class ReadOnlyFolder {
public:
    ReadOnlyFolder();
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ready() const { return refusal_ != 0; }
    // The errno a new file in the folder fails with.
    int refusal() const { return refusal_; }
    std::string str() const { return dir_.str(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    bool mounted_ = false;
    int refusal_ = 0;
};

// Runs `body` on a fresh small disk of each kind (a tmpfs of `tmpfsBytes`,
// then a file size limit of `limitBytes`) under a trace naming the kind; a
// tmpfs that cannot be mounted here is skipped with a word on the console.
void ForEachSmallDisk(std::size_t tmpfsBytes, std::size_t limitBytes, const std::function<void(SmallDisk&)>& body);
inline void ForEachSmallDisk(std::size_t bytes, const std::function<void(SmallDisk&)>& body)
{
    ForEachSmallDisk(bytes, bytes, body);
}

}  // namespace TestSupport
