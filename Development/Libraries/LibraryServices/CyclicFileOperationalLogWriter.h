#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "Libraries/LibraryServices/IOperationalLogWriter.h"

namespace Korvat::LibraryServices {

// One ring file of fixed-size records: a 4-byte record-size header, then the
// slots. Each record is the masked record text and one zero byte; when the
// slots are used up, writing wraps to slot 0 over the oldest record.
class CyclicFileOperationalLogWriter : public IOperationalLogWriter {
public:
    static constexpr uint32_t kHeaderSize = 4;

    // Starts a fresh file, replacing one left at the path by an earlier run
    // or by another program on the same folder.
    CyclicFileOperationalLogWriter(const std::string& path, uint32_t numberOfRecords, uint32_t recordSize);
    ~CyclicFileOperationalLogWriter() override;

    // Write and seek failures are not reported: a broken file loses records.
    void write(const std::vector<OperationalLogEntry>& entries) override;

private:
    struct State {
        uint32_t nextSlot = 0;
        uint32_t numberOfRecords = 0;
        uint32_t recordSize = 0;
        std::ofstream file;
    };
    std::unique_ptr<State> state_;
};

}  // namespace Korvat::LibraryServices
