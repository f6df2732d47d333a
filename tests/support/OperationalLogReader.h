#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Decoder of the library's operational log files ("DEBUG.log" ... "FATAL.log"),
// written from the file format alone: a 4-byte little-endian record size, then
// fixed-size slots, each an XOR-masked record text followed by one zero byte.
// The record text is an 8-byte time stamp, a 4-byte sequence number and
// "file:line - message".

constexpr uint8_t kOperationalLogMask = 0xC1;
const std::vector<std::string>& OperationalLogSeverities();  // DEBUG ... FATAL

struct OperationalLogRecord {
    uint32_t slot = 0;
    uint64_t timeStamp = 0;       // ms since the epoch
    uint32_t sequenceNumber = 0;  // unique across the five files of one logger
    std::string text;             // "file:line - message", possibly cut
    // Parsed from text; empty / 0 when the text was cut before them.
    std::string file;
    uint32_t line = 0;
    std::string message;
};

struct OperationalLogFile {
    uint32_t recordSize = 0;
    uint32_t slotsInFile = 0;                  // slots the file reaches into so far
    std::vector<OperationalLogRecord> records;  // oldest first (by sequence number)
};

// Throws std::runtime_error when the file cannot be read or is malformed.
OperationalLogFile ReadOperationalLog(const std::string& path);
// All five files of a folder merged, oldest first; missing files are skipped.
std::vector<OperationalLogRecord> ReadOperationalLogFolder(const std::string& folder);
// Readable dump (one line per record, with its severity file) for golden files.
std::string DumpOperationalLogFolder(const std::string& folder);

}  // namespace TestSupport
