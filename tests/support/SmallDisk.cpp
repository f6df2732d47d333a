/*
 * Gives tests a folder that runs out of space or refuses writes. SmallDisk either mounts a
 * size-limited tmpfs in a private mount namespace or, as FileSizeLimit, relies on its Hold. Hold
 * lowers the soft RLIMIT_FSIZE for its lifetime with SIGXFSZ ignored, so oversized writes fail
 * with an error instead of a signal. ReadOnlyFolder mounts a read-only tmpfs, falls back to chmod
 * 0555 when not root, and records the errno a write should meet. ForEachSmallDisk runs a body
 * under each kind that could be set up.
 */
#include "support/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

namespace TestSupport {

namespace {

// A tmpfs on `folder`, seen by the calling thread alone: private propagation,
// so the mount is never seen outside this namespace.
bool MountPrivateTmpfs(const std::string& folder, unsigned long flags, const std::string& options)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags, options.c_str()) == 0;
}

}  // namespace

SmallDisk::SmallDisk(Kind kind, std::size_t bytes) : kind_(kind), bytes_(bytes)
{
    if (kind_ == Kind::FileSizeLimit) {
        ready_ = true;
        return;
    }
    ready_ = MountPrivateTmpfs(dir_.str(), 0, "size=" + std::to_string(bytes_) + ",mode=0700");
}

ReadOnlyFolder::ReadOnlyFolder()
{
    mounted_ = MountPrivateTmpfs(dir_.str(), MS_RDONLY, "mode=0755");
    // Root ignores mode bits, so chmod only yields a refusal for other users; when neither method
    // works, refusal_ is left untouched.
    if (mounted_) {
        refusal_ = EROFS;
    } else if (::geteuid() != 0 && ::chmod(dir_.str().c_str(), 0555) == 0) {
        refusal_ = EACCES;
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (mounted_)
        ::umount2(dir_.str().c_str(), MNT_DETACH);
    else if (refusal_ != 0)
        ::chmod(dir_.str().c_str(), 0700);  // so the folder can be removed
}

SmallDisk::~SmallDisk()
{
    if (kind_ == Kind::Tmpfs && ready_)
        ::umount2(dir_.str().c_str(), MNT_DETACH);
}

std::vector<std::string> SmallDisk::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SmallDisk::Hold::Hold(const SmallDisk& disk)
{
    if (disk.kind_ != Kind::FileSizeLimit)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // The old soft limit and handler are saved first so the destructor can restore both; if
    // setrlimit fails, the handler is put back at once and the destructor does nothing.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes, so the destructor can raise it back to oldSoft_ without
    // privileges.
    limit.rlim_cur = disk.bytes_;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active_)
        std::signal(SIGXFSZ, oldHandler_);
}

SmallDisk::Hold::~Hold()
{
    if (!active_)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

void ForEachSmallDisk(std::size_t tmpfsBytes, std::size_t limitBytes, const std::function<void(SmallDisk&)>& body)
{
    for (const SmallDisk::Kind kind : {SmallDisk::Kind::Tmpfs, SmallDisk::Kind::FileSizeLimit}) {
        SCOPED_TRACE(kind == SmallDisk::Kind::Tmpfs ? "tmpfs" : "file size limit");
        SmallDisk disk(kind, kind == SmallDisk::Kind::Tmpfs ? tmpfsBytes : limitBytes);
        if (!disk.ready()) {
            std::cout << "no tmpfs can be mounted here; the file size limit alone\n";
            continue;
        }
        body(disk);
    }
}

}  // namespace TestSupport
