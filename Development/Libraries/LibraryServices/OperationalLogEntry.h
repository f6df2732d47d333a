#pragma once

#include <cstdint>
#include <string>

namespace Korvat::LibraryServices {

// Every byte of an operational log record is XOR-ed with this value. It only
// keeps the files from being read as plain text; it protects nothing, so
// secrets never go to the log.
constexpr uint8_t kOperationalLogMask = 0xC1;

// System clock, whole milliseconds since 1970-01-01 00:00 UTC.
uint64_t getMillisecondsSinceEpoch();

// One queued entry of the operational log.
struct OperationalLogEntry {
    OperationalLogEntry(uint64_t timeStamp, std::string message, const char* file, uint32_t line,
                        uint32_t sequenceNumber);

    // The record text: time stamp (8 bytes LE), sequence number (4 bytes LE),
    // then "file:line - message"; cut to at most maxLength bytes.
    std::string toString(uint32_t maxLength) const;
    // toString with every byte masked.
    std::string toEncryptedString(uint32_t maxLength) const;

    uint64_t timeStamp;
    std::string message;
    std::string file;  // last path component only
    uint32_t line;
    uint32_t sequenceNumber;
};

}  // namespace Korvat::LibraryServices
