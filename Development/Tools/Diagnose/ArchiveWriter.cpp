#include "ArchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <climits>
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
constexpr size_t READ_BACK_SIZE = 64 * 1024;

// The fixed text, and what the archive library says of the cause.
std::string FailureText(archive* a, const char* function, int result)
{
    std::string text = std::string("Failed on function: ") + function + " ret_val: " + std::to_string(result);
    const char* message = a ? archive_error_string(a) : nullptr;
    const int error = a ? archive_errno(a) : 0;
    if (message || error > 0) {
        text += " (";
        text += message ? message : "";
        if (error > 0)
            text += std::string(message ? ": " : "") + std::strerror(error);
        text += ")";
    }
    return text;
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

bool SameFile(const struct stat& st, dev_t device, ino_t inode)
{
    return st.st_dev == device && st.st_ino == inode;
}

// The gzip layer as gzip -t checks it: the stream inflates with its checksum
// and length right, and nothing follows it.
std::string GzipFailure(int fd)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return "cannot check its compression";
    std::vector<unsigned char> in(READ_BACK_SIZE), out(READ_BACK_SIZE);
    std::string failure;
    off_t at = 0;
    int status = Z_OK;
    while (failure.empty() && status != Z_STREAM_END) {
        const ssize_t got = ::pread(fd, in.data(), in.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failure = got < 0 ? std::string("cannot read it back: ") + std::strerror(errno)
                              : "it ends before its compressed data do";
            break;
        }
        at += got;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = inflate(&z, Z_NO_FLUSH);
        } while ((status == Z_OK || status == Z_BUF_ERROR) && z.avail_out == 0);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            failure = "its compressed data are damaged";
        else if (status == Z_STREAM_END && z.avail_in > 0)
            failure = "bytes follow its compressed data";
    }
    inflateEnd(&z);
    unsigned char extra;
    if (failure.empty() && ::pread(fd, &extra, 1, at) != 0)
        failure = "bytes follow its compressed data";
    return failure;
}

// The tar layer: every header and every byte of every member.
std::string TarFailure(int fd, uint64_t entries)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::string("cannot read it back: ") + std::strerror(errno);
    archive* a = archive_read_new();
    if (!a)
        return "cannot read it back";
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    std::string failure;
    uint64_t read = 0;
    if (archive_read_open_fd(a, fd, READ_BACK_SIZE) != ARCHIVE_OK) {
        failure = "it does not open as an archive";
    } else {
        std::vector<char> buffer(READ_BACK_SIZE);
        archive_entry* entry = nullptr;
        int result;
        while (failure.empty() && (result = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
            ++read;
            la_ssize_t got;
            while ((got = archive_read_data(a, buffer.data(), buffer.size())) > 0) {
            }
            if (got < 0)
                failure = "member " + std::to_string(read) + " does not read to its end";
        }
        if (failure.empty() && result != ARCHIVE_EOF)
            failure = "member " + std::to_string(read + 1) + " does not read";
    }
    archive_read_free(a);
    if (failure.empty() && read != entries)
        failure = "it holds " + std::to_string(read) + " of its " + std::to_string(entries) + " members";
    return failure;
}

}  // namespace

std::string ReadBackFailure(int fd, uint64_t entries)
{
    std::string failure = GzipFailure(fd);
    if (failure.empty())
        failure = TarFailure(fd, entries);
    return failure.empty() ? failure : "The archive does not read back whole: " + failure;
}

int OpenOwnedArchiveFile(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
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
    struct stat st;
    const int result = ::fstat(fd, &st) == 0 ? archive_write_open_fd(a, fd) : ARCHIVE_FATAL;
    if (result < 0) {
        const std::string text = FailureText(a, "archive_write_open_filename", result);
        archive_write_free(a);
        ::close(fd);
        ::unlink(path.c_str());
        throw std::runtime_error(text);
    }
    archive_ = a;
    fd_ = fd;
    path_ = path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    entries_ = 0;
    failure_.clear();
}

void ArchiveWriter::Failed(const std::string& failure)
{
    if (failure_.empty())
        failure_ = failure;
    throw std::runtime_error(failure);
}

void ArchiveWriter::AddStream(std::istream& stream, std::string name, uint32_t type, uint32_t permissions)
{
    if (!archive_)
        throw std::runtime_error("ArchiveWriter: Trying to add stream before open");
    // Past a failed write the gzip stream has a hole; nothing after it counts.
    if (!failure_.empty())
        throw std::runtime_error("The archive failed earlier: " + failure_);
    const std::string entryName = ArchiveEntryName(name);
    EntryPtr entry = NewEntry(entryName, StreamSize(stream), type, permissions);
    if (!entry)
        throw std::runtime_error("Failed on function: archive_entry_new");
    const int header = archive_write_header(archive_, entry.get());
    if (header < 0)
        Failed(FailureText(archive_, "archive_write_header", header));
    ++entries_;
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
            Failed(FailureText(archive_, "archive_write_data", static_cast<int>(written)));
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
    std::string failure = failure_;
    if (failure.empty() && result < 0)
        failure = FailureText(archive_, "archive_write_close", result);
    archive_write_free(archive_);
    archive_ = nullptr;
    if (failure.empty())
        failure = ReadBackFailure(fd_, entries_);
    // The file may have gone with its folder, or been replaced, while it was
    // written: then there is no archive to name.
    struct stat st;
    const bool named = ::lstat(path_.c_str(), &st) == 0 && SameFile(st, device_, inode_);
    if (failure.empty() && !named)
        failure = "The archive file " + path_ + " was removed or replaced while it was written";
    if (::close(fd_) != 0 && failure.empty())
        failure = FailureText(nullptr, "archive_write_close", ARCHIVE_FATAL) + " (" + std::strerror(errno) + ")";
    fd_ = -1;
    if (!failure.empty() && named)
        ::unlink(path_.c_str());
    failure_.clear();
    if (report && !failure.empty())
        throw std::runtime_error(failure);
}

namespace {

// One open folder of the walk: its entries still to be seen, where its
// names begin in the entry prefix, and its identity for the way back up.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    size_t prefixStart = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// The names in the folder, through a description of its own so that the
// caller's descriptor keeps its place.
bool ListFolder(int dirFd, Level& level)
{
    struct stat st;
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0 || ::fstat(listing, &st) != 0) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    level.device = st.st_dev;
    level.inode = st.st_ino;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item)
            break;
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            level.names.push_back(name);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// Packs one regular file, open at `fd`, counting its entry; false when the
// archive failed.
bool PackFile(archive* a, int fd, const struct stat& opened, const std::string& name, bool& leftOut,
              uint64_t& entries)
{
    using namespace Korvat::Diagnose;
    RedactionPlan plan;
    std::string why;
    try {
        if (!PlanRedaction(fd, static_cast<uint64_t>(opened.st_size), plan, why)) {
            leftOut = true;  // not examined, so not packed
            return true;
        }
    } catch (const std::exception&) {
        leftOut = true;
        return true;
    }
    EntryPtr entry = NewEntry(name, static_cast<int64_t>(plan.size), AE_IFREG, 0644);
    if (!entry || archive_write_header(a, entry.get()) < 0)
        return false;
    ++entries;
    const CopySink sink = [a](const char* data, size_t size) { return archive_write_data(a, data, size) >= 0; };
    try {
        const CopyOutcome outcome = WriteRedacted(fd, plan, sink, why);
        // A file that fell short is padded to its size by libarchive.
        leftOut = leftOut || outcome == CopyOutcome::FileFailed;
        return outcome != CopyOutcome::SinkFailed;
    } catch (const std::exception&) {
        leftOut = true;
        return true;
    }
}

// Packs the tree below `rootFd` (owned here) one folder at a time, holding
// one folder open whatever the depth: the way back up is "..", checked to be
// the folder that was left. Links are never followed; a file is opened before
// its header, so one that cannot be read gets no entry. Counts the entries;
// returns false when the archive failed.
bool PackFolder(archive* a, int rootFd, bool& leftOut, uint64_t& entries)
{
    std::vector<Level> levels(1);
    if (!ListFolder(rootFd, levels.back()))
        leftOut = true;
    int dirFd = rootFd;
    std::string prefix;
    bool ok = true;
    while (ok) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            prefix.resize(level.prefixStart);
            levels.pop_back();
            if (levels.empty())
                break;
            const int parent = ::openat(dirFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            const bool back = parent >= 0 && ::fstat(parent, &st) == 0 &&
                              SameFile(st, levels.back().device, levels.back().inode);
            ::close(dirFd);
            dirFd = parent;
            if (!back) {
                leftOut = true;  // the tree moved under the walk
                break;
            }
            continue;
        }
        const std::string name = level.names[level.next++];
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            leftOut = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (name[0] == '.')
                continue;
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            Level inner;
            inner.prefixStart = prefix.size();
            if (sub < 0 || !ListFolder(sub, inner)) {
                if (sub >= 0)
                    ::close(sub);
                leftOut = true;
                continue;
            }
            ::close(dirFd);
            dirFd = sub;
            prefix += name + "/";
            levels.push_back(std::move(inner));
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;  // links, devices, pipes, sockets
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            leftOut = true;
            continue;
        }
        ok = PackFile(a, fd, opened, prefix + name, leftOut, entries);
        ::close(fd);
    }
    if (dirFd >= 0)
        ::close(dirFd);
    return ok;
}

// What stands at a folder's path that could not be opened for not being
// there, as a user would look for it.
std::string WhyNoFolder(const std::string& folder)
{
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(folder.c_str(), &st) != 0) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(folder.c_str(), target.data(), target.size() - 1);
        if (length >= 0)
            return "is a link to " + std::string(target.data(), static_cast<size_t>(length)) +
                   ", which does not exist";
    }
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return "is not a folder";
    return "does not exist";
}

}  // namespace

int WriteFolderArchive(const std::string& archivePath, const std::string& folder, std::string& why)
{
    std::string failure;
    archive* a = NewArchive(failure);
    const int fd = a ? OpenOwnedArchiveFile(archivePath, failure) : -1;
    if (fd < 0 || archive_write_open_fd(a, fd) < 0) {
        if (a)
            archive_write_free(a);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(archivePath.c_str());
        }
        return WRITE_ARCHIVE_FAILED;
    }

    int result = WRITE_ARCHIVE_NO_FOLDER;
    bool ok = true;
    uint64_t entries = 0;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        std::cout << "Copying files..." << std::endl;
        bool leftOut = false;
        ok = PackFolder(a, dirFd, leftOut, entries);
        result = leftOut ? WRITE_ARCHIVE_FILES_LEFT_OUT : WRITE_ARCHIVE_PACKED;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // Only a folder that is not there counts as none: one the user may
        // not open (or reach) is a folder left out.
        why = std::strerror(errno);
        result = WRITE_ARCHIVE_FOLDER_UNOPENED;
    } else {
        why = WhyNoFolder(folder);
    }
    ok = archive_write_close(a) >= 0 && ok;
    archive_write_free(a);
    ok = ok && ReadBackFailure(fd, entries).empty();
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(archivePath.c_str());
        return WRITE_ARCHIVE_FAILED;
    }
    return result;
}

}  // namespace Korvat::Infra

int write_archive(const char* archivePath, const char* folder)
{
    std::string why;
    return Korvat::Infra::WriteFolderArchive(archivePath, folder, why);
}
