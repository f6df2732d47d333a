/*
 * Reads gzip-compressed tar archives back into memory through libarchive, so that diagnose tests
 * can inspect each member's name, metadata and contents, including archives nested as .tar.gz
 * members. ReadArchive and UnpackAll both go through ReadArchiveBytes, which throws on any read
 * error instead of returning a partial list. The file also builds and removes deep chains of
 * folders named "d" with descriptor-relative calls, makes seeded noise data, and runs shell
 * commands, capturing their output and exit status.
 */
#include "ArchiveReading.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "support/TempDir.h"

namespace DiagnoseTest {

// Collects each entry's metadata and data from the bytes held in memory. A failure to open, to
// read a header or to read data frees the reader and then throws. mtime is 0 when an entry sets
// none.
std::vector<ArchiveMember> ReadArchiveBytes(const std::string& bytes)
{
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    std::vector<ArchiveMember> members;
    std::string failure;
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        failure = archive_error_string(a) ? archive_error_string(a) : "open failed";
    } else {
        archive_entry* entry = nullptr;
        int result;
        while ((result = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
            ArchiveMember m;
            m.name = archive_entry_pathname(entry);
            m.size = archive_entry_size(entry);
            m.fileType = archive_entry_filetype(entry);
            m.permissions = archive_entry_perm(entry);
            m.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
            m.uid = archive_entry_uid(entry);
            m.gid = archive_entry_gid(entry);
            char buffer[4096];
            la_ssize_t got;
            // Data is drained in 4096-byte chunks; a negative count stops the whole read with
            // libarchive's error.
            while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
                m.data.append(buffer, static_cast<size_t>(got));
            if (got < 0) {
                failure = archive_error_string(a);
                break;
            }
            members.push_back(std::move(m));
        }
        // Leaving the header loop with anything but ARCHIVE_EOF counts as a failure, and
        // ARCHIVE_WARN is included in that.
        if (failure.empty() && result != ARCHIVE_EOF)
            failure = archive_error_string(a) ? archive_error_string(a) : "bad header";
    }
    archive_read_free(a);
    if (!failure.empty())
        throw std::runtime_error("archive does not read back: " + failure);
    return members;
}

std::vector<ArchiveMember> ReadArchive(const std::string& path)
{
    return ReadArchiveBytes(TestSupport::ReadFile(path));
}

std::vector<std::string> MemberNames(const std::vector<ArchiveMember>& members)
{
    std::vector<std::string> names;
    for (const ArchiveMember& m : members)
        names.push_back(m.name);
    return names;
}

const ArchiveMember* FindMember(const std::vector<ArchiveMember>& members, const std::string& name)
{
    for (const ArchiveMember& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

// The same size and seed always give the same bytes, because mt19937's sequence is fixed by the
// standard; each byte keeps the low 8 bits of one 32-bit draw.
std::string Noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Depth-first in archive order: pending is a stack that holds members reversed, so each nested
// .tar.gz is followed by its own members. For example, [a, b.tar.gz{x, y}, c] gives a, b.tar.gz,
// x, y, c. Nested names are kept as stored.
std::vector<ArchiveMember> UnpackAll(const std::vector<ArchiveMember>& members)
{
    std::vector<ArchiveMember> all;
    std::vector<ArchiveMember> pending(members.rbegin(), members.rend());
    while (!pending.empty()) {
        ArchiveMember m = std::move(pending.back());
        pending.pop_back();
        const std::string suffix = ".tar.gz";
        if (m.name.size() >= suffix.size() && m.name.compare(m.name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const auto inner = ReadArchiveBytes(m.data);
            pending.insert(pending.end(), inner.rbegin(), inner.rend());
        }
        all.push_back(std::move(m));
    }
    return all;
}

// Creates depth nested folders named "d" under root and writes text into leaf in the deepest one.
// Each level is opened relative to the one above, so no full path is ever built. mkdirat's result
// is ignored, so existing folders are reused; if any open fails, nothing is written and the
// function throws.
void MakeFolderChain(const std::string& root, size_t depth, const std::string& leaf, const std::string& text)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t level = 0; fd >= 0 && level < depth; ++level) {
        ::mkdirat(fd, "d", 0755);
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = sub;
    }
    const int file = fd < 0 ? -1 : ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0)
        ::close(file);
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("cannot build the folder chain in " + root);
}

namespace {

// Removes the files of a folder that holds no folder but "d".
void RemoveFilesIn(int dirFd)
{
    DIR* dir = ::fdopendir(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != ".." && name != "d")
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace

// Example, root/d/d/d: a round empties root/d of files, moves root/d/d up to root/d.up, removes
// the now-empty root/d and renames d.up to d. Each round removes one level until root has no d
// left. O_NOFOLLOW makes the walk stop at a d that is a symlink.
void RemoveFolderChain(const std::string& root)
{
    // One level a round: the chain below the first link moves up over it.
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return;
    for (;;) {
        const int first = ::openat(rootFd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (first < 0)
            break;
        RemoveFilesIn(first);
        // At the last level there is no inner d, so the rename fails, deeper is false, and the
        // round only removes root/d.
        const bool deeper = ::renameat(first, "d", rootFd, "d.up") == 0;
        ::close(first);
        if (::unlinkat(rootFd, "d", AT_REMOVEDIR) != 0 || (deeper && ::renameat(rootFd, "d.up", rootFd, "d") != 0))
            break;
    }
    ::close(rootFd);
}

// status holds the shell's exit code, or -1 if it did not exit normally. A failed popen returns
// the default result. Output is read to end of file before pclose.
CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace DiagnoseTest
