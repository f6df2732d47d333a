/*
 * Stamps operational log entries with wall-clock milliseconds and serializes them as records: a
 * little-endian binary prefix followed by text, cut to the slot size. A masked form of the same
 * record is also produced.
 */
#include "Libraries/LibraryServices/OperationalLogEntry.h"

#include <chrono>

#include "Libraries/Infra/FileSystem.h"

namespace Korvat::LibraryServices {

namespace {

template <typename T>
void AppendLittleEndian(std::string& out, T value)
{
    // Byte i takes bits 8i to 8i+7, least significant first. For example, a uint32_t of 0x01020304
    // appends 04 03 02 01.
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

uint64_t getMillisecondsSinceEpoch()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

OperationalLogEntry::OperationalLogEntry(uint64_t timeStamp_, std::string message_, const char* file_, uint32_t line_,
                                         uint32_t sequenceNumber_)
    : timeStamp(timeStamp_),
      message(std::move(message_)),
      file(Korvat::Infra::FileSystem::get_filename(file_ ? file_ : "")),
      line(line_),
      sequenceNumber(sequenceNumber_)
{
}

std::string OperationalLogEntry::toString(uint32_t maxLength) const
{
    std::string text;
    // The 12 covers the 8-byte time stamp and the 4-byte sequence number. The 16 leaves room for
    // ":", the line digits and " - ".
    text.reserve(12 + file.size() + 16 + message.size());
    AppendLittleEndian(text, timeStamp);
    AppendLittleEndian(text, sequenceNumber);
    // std::to_string: the line never picks up a locale's digit grouping.
    text += file + ":" + std::to_string(line) + " - " + message;
    // The cut is made after assembly, so the text is lost first and the 12-byte prefix survives
    // whenever maxLength is at least 12.
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

std::string OperationalLogEntry::toEncryptedString(uint32_t maxLength) const
{
    std::string text = toString(maxLength);
    // XOR with the same mask is its own inverse, so applying it again restores the record text.
    for (char& c : text)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ kOperationalLogMask);
    return text;
}

}  // namespace Korvat::LibraryServices
