#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <string>

struct archive;

namespace Korvat::Infra {

// Regular-file type of libarchive's file-type codes.
constexpr uint32_t ARCHIVE_REGULAR_FILE = 0100000;

// Writes one gzip-compressed tar archive (restricted pax) entry by entry.
// Every libarchive failure, warnings included, becomes a std::runtime_error.
// Once a write has failed the archive is failed: later additions are refused,
// closing reports the first failure, and the file is removed. Closing also
// reads the archive back whole and checks that its path still names it.
class ArchiveWriter {
public:
    ArchiveWriter() = default;
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The file is created 0600, or reused only when it is a regular file of
    // the effective user (never through a link), and emptied.
    void Open(std::string path);
    // A leading "/" of the name is dropped; an empty name, a NUL or a ".."
    // component is refused.
    void AddStream(std::istream& stream, std::string name, uint32_t type, uint32_t permissions);
    // An empty name stands for the path.
    void AddFile(std::string path, std::string name, uint32_t type, uint32_t permissions);
    void Close(bool report);

    bool IsOpen() const { return archive_ != nullptr; }

private:
    [[noreturn]] void Failed(const std::string& failure);

    archive* archive_ = nullptr;
    int fd_ = -1;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t entries_ = 0;
    std::string failure_;
};

// The stream's length: its position at its end, in 64 bits.
int64_t StreamSize(std::istream& stream);

// The entry name a caller's name becomes; throws on a refused name.
std::string ArchiveEntryName(const std::string& name);

// Opens (creating with 0600) a file that must be a regular file owned by the
// effective user, never following a link at its last component, and empties
// it. Returns the descriptor, open for reading and writing, or -1 with the
// reason in `why`.
int OpenOwnedArchiveFile(const std::string& path, std::string& why);

// Why the archive in the open file does not read back whole (empty when it
// does): its gzip stream must check out and end at the file's end, and the
// tar inside must hold `entries` members that all read to their ends.
std::string ReadBackFailure(int fd, uint64_t entries);

// Results of write_archive.
constexpr int WRITE_ARCHIVE_PACKED = 1;
constexpr int WRITE_ARCHIVE_NO_FOLDER = 0;
constexpr int WRITE_ARCHIVE_FILES_LEFT_OUT = -1;
constexpr int WRITE_ARCHIVE_FAILED = -2;
constexpr int WRITE_ARCHIVE_FOLDER_UNOPENED = -3;

// write_archive, with the reason when the folder is not there ("does not
// exist", "is not a folder", ...) or could not be opened.
int WriteFolderArchive(const std::string& archivePath, const std::string& folder, std::string& why);

}  // namespace Korvat::Infra

// Packs every regular file below folder (links are never followed, sub-folders
// whose names begin with "." are left out) into a new archive at archivePath,
// settings files redacted as ConfigRedaction.h tells.
// 1: every file went in whole; 0: no such folder (an empty archive is left);
// -1: some files were left out of a complete archive (a file that could not
// be read, so not examined, has no entry); -2: the archive itself failed or
// did not read back whole, and its file was removed; -3: the folder is
// there, or may be, but could not be opened (an empty archive is left).
int write_archive(const char* archivePath, const char* folder);
