#pragma once

#include <cstdint>
#include <istream>
#include <string>

struct archive;

namespace Korvat::Infra {

// Regular-file type of libarchive's file-type codes.
constexpr uint32_t ARCHIVE_REGULAR_FILE = 0100000;

// Writes one gzip-compressed tar archive (restricted pax) entry by entry.
// Every libarchive failure, warnings included, becomes a std::runtime_error.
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
    archive* archive_ = nullptr;
    int fd_ = -1;
};

// The stream's length: its position at its end, in 64 bits.
int64_t StreamSize(std::istream& stream);

// The entry name a caller's name becomes; throws on a refused name.
std::string ArchiveEntryName(const std::string& name);

// Opens (creating with 0600) a file that must be a regular file owned by the
// effective user, never following a link at its last component, and empties
// it. Returns the descriptor, or -1 with the reason in `why`.
int OpenOwnedArchiveFile(const std::string& path, std::string& why);

// Results of write_archive.
constexpr int WRITE_ARCHIVE_PACKED = 1;
constexpr int WRITE_ARCHIVE_NO_FOLDER = 0;
constexpr int WRITE_ARCHIVE_FILES_LEFT_OUT = -1;
constexpr int WRITE_ARCHIVE_FAILED = -2;

}  // namespace Korvat::Infra

// Packs every regular file below folder (links are never followed, sub-folders
// whose names begin with "." are left out) into a new archive at archivePath.
// 1: every file went in whole; 0: no such folder (an empty archive is left);
// -1: some files were left out of a complete archive; -2: the archive itself
// failed and its file was removed.
int write_archive(const char* archivePath, const char* folder);
