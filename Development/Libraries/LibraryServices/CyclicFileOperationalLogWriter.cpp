#include "Libraries/LibraryServices/CyclicFileOperationalLogWriter.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

#include <unistd.h>

#include "Libraries/Infra/FileSystem.h"

namespace Korvat::LibraryServices {

CyclicFileOperationalLogWriter::CyclicFileOperationalLogWriter(const std::string& path, uint32_t numberOfRecords,
                                                               uint32_t recordSize)
    : state_(std::make_unique<State>())
{
    // Slot offsets are 32-bit; an empty ring or slot could never hold a record.
    if (recordSize == 0 || numberOfRecords == 0 ||
        uint64_t{numberOfRecords} * recordSize > std::numeric_limits<uint32_t>::max() - kHeaderSize)
        throw std::runtime_error("CyclicFileOperationalLogWriter: Invalid record size or number of records for " +
                                 path);
    state_->numberOfRecords = numberOfRecords;
    state_->recordSize = recordSize;

    // Another program on the same folder may be replacing this log at the
    // same moment: the new file is made whole under a name of its own and
    // then renamed over the old one, so a log already gone is no error, no
    // two writers ever share a file, and the path never shows a file
    // without its header.
    std::string fresh;
    const int fd = Korvat::Infra::FileSystem::create_fresh_beside(path, fresh);
    if (fd < 0)
        throw std::runtime_error("CyclicFileOperationalLogWriter: Can't create new log file");
    ::close(fd);
    state_->file.open(fresh, std::ios::binary | std::ios::out | std::ios::trunc);
    const char header[kHeaderSize] = {
        static_cast<char>(recordSize & 0xFF), static_cast<char>((recordSize >> 8) & 0xFF),
        static_cast<char>((recordSize >> 16) & 0xFF), static_cast<char>((recordSize >> 24) & 0xFF)};
    state_->file.write(header, kHeaderSize);
    state_->file.flush();
    const bool made = state_->file.good();
    if (!made || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        throw std::runtime_error(made ? "CyclicFileOperationalLogWriter: Can't remove previous log file"
                                      : "CyclicFileOperationalLogWriter: Can't create new log file");
    }
}

CyclicFileOperationalLogWriter::~CyclicFileOperationalLogWriter() = default;

void CyclicFileOperationalLogWriter::write(const std::vector<OperationalLogEntry>& entries)
{
    State& s = *state_;
    for (const OperationalLogEntry& entry : entries) {
        s.file.seekp(static_cast<std::streamoff>(kHeaderSize + s.nextSlot * s.recordSize));
        const std::string record = entry.toEncryptedString(s.recordSize - 1);
        s.file.write(record.data(), static_cast<std::streamsize>(record.size()));
        s.file.put('\0');
        // Kept below the slot count so the ring order survives any run length.
        s.nextSlot = (s.nextSlot + 1) % s.numberOfRecords;
    }
    s.file.flush();
}

}  // namespace Korvat::LibraryServices
