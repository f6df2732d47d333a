#include "ArchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ConfigRedaction.h"

namespace Korvat::Infra {

namespace {

constexpr size_t CHUNK_SIZE = 8192;

[[noreturn]] void FailedOn(const char* function, int result)
{
    throw std::runtime_error(std::string("Failed on function: ") + function + " ret_val: " + std::to_string(result));
}

// A new archive handle with the gzip filter and the restricted pax format,
// or null with the failing step's text.
archive* NewArchive(std::string& failure)
{
    archive* a = archive_write_new();
    if (!a) {
        failure = "Failed on function: archive_write_new";
        return nullptr;
    }
    int result = archive_write_add_filter_gzip(a);
    const char* step = "archive_write_add_filter_gzip";
    if (result >= 0) {
        result = archive_write_set_format_pax_restricted(a);
        step = "archive_write_set_format_pax_restricted";
    }
    if (result < 0) {
        archive_write_free(a);
        failure = std::string("Failed on function: ") + step + " ret_val: " + std::to_string(result);
        return nullptr;
    }
    return a;
}

struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

EntryPtr NewEntry(const std::string& name, int64_t size, uint32_t type, uint32_t permissions)
{
    EntryPtr entry(archive_entry_new());
    if (entry) {
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_size(entry.get(), size);
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), permissions);
    }
    return entry;
}

}  // namespace

int OpenOwnedArchiveFile(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = "not a regular file of this user";
        ::close(fd);
        return -1;
    }
    // Only now that the file is known to be ours is it emptied.
    if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int64_t StreamSize(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    return end < 0 ? 0 : static_cast<int64_t>(end);
}

std::string ArchiveEntryName(const std::string& name)
{
    size_t start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    std::string stripped = name.substr(start);
    bool refused = stripped.empty() || stripped.find('\0') != std::string::npos;
    for (size_t at = 0; !refused && at <= stripped.size();) {
        size_t end = stripped.find('/', at);
        if (end == std::string::npos)
            end = stripped.size();
        refused = stripped.compare(at, end - at, "..") == 0;
        at = end + 1;
    }
    if (refused)
        throw std::runtime_error("ArchiveWriter: Refused entry name: " + name);
    return stripped;
}

ArchiveWriter::~ArchiveWriter()
{
    // A failure here cannot reach anyone; the caller closes with reporting.
    Close(false);
}

void ArchiveWriter::Open(std::string path)
{
    // Reopening finishes the archive written so far, as closing would.
    Close(false);
    std::string failure;
    archive* a = NewArchive(failure);
    if (!a)
        throw std::runtime_error(failure);
    std::string why;
    const int fd = OpenOwnedArchiveFile(path, why);
    if (fd < 0) {
        archive_write_free(a);
        throw std::runtime_error("Cannot use archive file " + path + ": " + why);
    }
    const int result = archive_write_open_fd(a, fd);
    if (result < 0) {
        archive_write_free(a);
        ::close(fd);
        FailedOn("archive_write_open_filename", result);
    }
    archive_ = a;
    fd_ = fd;
}

void ArchiveWriter::AddStream(std::istream& stream, std::string name, uint32_t type, uint32_t permissions)
{
    if (!archive_)
        throw std::runtime_error("ArchiveWriter: Trying to add stream before open");
    const std::string entryName = ArchiveEntryName(name);
    EntryPtr entry = NewEntry(entryName, StreamSize(stream), type, permissions);
    if (!entry)
        throw std::runtime_error("Failed on function: archive_entry_new");
    const int header = archive_write_header(archive_, entry.get());
    if (header < 0)
        FailedOn("archive_write_header", header);
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::array<char, CHUNK_SIZE> buffer;
    for (;;) {
        stream.read(buffer.data(), buffer.size());
        const std::streamsize got = stream.gcount();
        if (got <= 0)
            break;
        // A short count is no failure: libarchive never writes past the size.
        const la_ssize_t written = archive_write_data(archive_, buffer.data(), static_cast<size_t>(got));
        if (written < 0)
            FailedOn("archive_write_data", static_cast<int>(written));
    }
}

void ArchiveWriter::AddFile(std::string path, std::string name, uint32_t type, uint32_t permissions)
{
    if (!archive_)
        throw std::runtime_error("ArchiveWriter: Trying to add file before open");
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw std::runtime_error("Failed to open file to write to archive: " + path);
    AddStream(file, name.empty() ? path : name, type, permissions);
}

void ArchiveWriter::Close(bool report)
{
    if (!archive_)
        return;
    const int result = archive_write_close(archive_);
    archive_write_free(archive_);
    archive_ = nullptr;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (report && result < 0)
        FailedOn("archive_write_close", result);
    if (report && closed != 0)
        FailedOn("archive_write_close", ARCHIVE_FATAL);
}

namespace {

// Library configurations are small; larger files are not read as one.
constexpr off_t MAX_CONFIGURATION_SIZE = 1 << 20;

// A configuration with a developer password goes in redacted, wherever it
// lies in the folder and whatever its name: the file is read through its
// open descriptor, so what is checked is what would be packed.
bool PackRedactedConfiguration(archive* a, int fd, const struct stat& opened, const std::string& name, bool& packed)
{
    if (opened.st_size > MAX_CONFIGURATION_SIZE)
        return false;
    std::string copy;
    if (!Korvat::Diagnose::RedactedConfiguration("/proc/self/fd/" + std::to_string(fd), copy, false))
        return false;
    EntryPtr entry = NewEntry(name, static_cast<int64_t>(copy.size()), AE_IFREG, 0644);
    packed = entry && archive_write_header(a, entry.get()) >= 0 &&
             (copy.empty() || archive_write_data(a, copy.data(), copy.size()) == static_cast<la_ssize_t>(copy.size()));
    return true;
}

// Packs the folder behind `dirFd` (owned here) under the entry prefix.
// Links are never followed; a file is opened before its header, so one that
// cannot be read gets no entry. Returns false when the archive failed.
bool PackFolder(archive* a, int dirFd, const std::string& prefix, bool& leftOut)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        leftOut = true;
        return true;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item)
            break;
        const std::string name = item->d_name;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            leftOut = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (name[0] == '.')
                continue;
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                leftOut = true;
                continue;
            }
            ok = PackFolder(a, sub, prefix + name + "/", leftOut);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;  // links, devices, pipes, sockets
        const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            leftOut = true;
            continue;
        }
        if (PackRedactedConfiguration(a, fd, opened, prefix + name, ok)) {
            ::close(fd);
            continue;
        }
        EntryPtr entry = NewEntry(prefix + name, opened.st_size, AE_IFREG, 0644);
        ok = entry && archive_write_header(a, entry.get()) >= 0;
        std::array<char, CHUNK_SIZE> buffer;
        int64_t copied = 0;
        while (ok) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got < 0 || copied != opened.st_size)
                    leftOut = true;  // libarchive pads the entry to its size
                break;
            }
            copied += got;
            ok = archive_write_data(a, buffer.data(), static_cast<size_t>(got)) >= 0;
        }
        ::close(fd);
    }
    if (errno != 0)
        leftOut = true;
    ::closedir(dir);
    return ok;
}

}  // namespace

}  // namespace Korvat::Infra

int write_archive(const char* archivePath, const char* folder)
{
    using namespace Korvat::Infra;
    std::string failure;
    archive* a = NewArchive(failure);
    std::string why;
    const int fd = a ? OpenOwnedArchiveFile(archivePath, why) : -1;
    if (fd < 0 || archive_write_open_fd(a, fd) < 0) {
        if (a)
            archive_write_free(a);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(archivePath);
        }
        return WRITE_ARCHIVE_FAILED;
    }

    int result = WRITE_ARCHIVE_NO_FOLDER;
    bool ok = true;
    const int dirFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        std::cout << "Copying files..." << std::endl;
        bool leftOut = false;
        ok = PackFolder(a, dirFd, "", leftOut);
        result = leftOut ? WRITE_ARCHIVE_FILES_LEFT_OUT : WRITE_ARCHIVE_PACKED;
    }
    ok = archive_write_close(a) >= 0 && ok;
    archive_write_free(a);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(archivePath);
        return WRITE_ARCHIVE_FAILED;
    }
    return result;
}
