/*
 * Decodes operational log files for tests. ReadOperationalLog splits the body after the 4-byte
 * record size into slots and unmasks each slot up to its terminating zero. It reads the 12-byte
 * head as time stamp and sequence number, and parses the rest as file, line and message when the
 * text has that shape. Records are sorted by sequence number. ReadOperationalLogFolder merges the
 * severity files present in that same order, and DumpOperationalLogFolder prints each file's sizes
 * and records as text for golden comparison.
 */
#include "support/OperationalLogReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

constexpr size_t kHeadSize = 12;

uint64_t LittleEndian(const std::string& bytes, size_t offset, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint64_t{static_cast<uint8_t>(bytes[offset + i])} << (8 * i);
    return value;
}

void ParseText(OperationalLogRecord& record)
{
    const size_t colon = record.text.find(':');
    // The dash is searched for only after the colon, so " - " inside the file part is not taken.
    const size_t dash = record.text.find(" - ", colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || dash == std::string::npos)
        return;
    const std::string digits = record.text.substr(colon + 1, dash - colon - 1);
    // Any non-digit, or more than 10 digits, leaves file, line and message empty. Ten digits stay
    // within stoull's range, and the cast keeps the low 32 bits.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return;
    record.file = record.text.substr(0, colon);
    record.line = static_cast<uint32_t>(std::stoull(digits));
    record.message = record.text.substr(dash + 3);
}

}  // namespace

const std::vector<std::string>& OperationalLogSeverities()
{
    static const std::vector<std::string> names = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    return names;
}

OperationalLogFile ReadOperationalLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open operational log " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4)
        throw std::runtime_error("operational log without header: " + path);

    OperationalLogFile log;
    log.recordSize = static_cast<uint32_t>(LittleEndian(bytes, 0, 4));
    if (log.recordSize == 0)
        throw std::runtime_error("operational log with record size 0: " + path);
    const size_t body = bytes.size() - 4;
    // Rounds up so a partly written last slot counts: a record size of 100 with 250 body bytes
    // gives 3 slots, the last holding 50 bytes.
    log.slotsInFile = static_cast<uint32_t>((body + log.recordSize - 1) / log.recordSize);

    for (uint32_t slot = 0; slot < log.slotsInFile; ++slot) {
        const size_t start = 4 + size_t{slot} * log.recordSize;
        const size_t end = std::min(bytes.size(), start + log.recordSize);
        std::string masked = bytes.substr(start, end - start);
        // The binary head has a fixed size (a masked head byte may be zero);
        // the text ends at the first zero byte after it.
        const size_t headSize = std::min(kHeadSize, size_t{log.recordSize} - 1);
        // Capping the head at recordSize - 1 leaves room for the terminator: with a record size of
        // 8, the zero is searched from byte 7. A cut last slot shorter than the head starts the
        // search at its end, finds nothing and throws.
        const size_t terminator = masked.find('\0', std::min(headSize, masked.size()));
        if (terminator == std::string::npos)
            throw std::runtime_error("operational log slot " + std::to_string(slot) + " has no terminator: " + path);
        std::string plain = masked.substr(0, terminator);
        for (char& c : plain)
            c = static_cast<char>(static_cast<uint8_t>(c) ^ kOperationalLogMask);

        OperationalLogRecord record;
        record.slot = slot;
        std::string head = plain.substr(0, std::min(kHeadSize, plain.size()));
        // A text cut inside the head is zero-filled to 12 bytes after unmasking, so its missing
        // time stamp and sequence bytes read as 0.
        head.resize(kHeadSize, '\0');
        record.timeStamp = LittleEndian(head, 0, 8);
        record.sequenceNumber = static_cast<uint32_t>(LittleEndian(head, 8, 4));
        if (plain.size() > kHeadSize)
            record.text = plain.substr(kHeadSize);
        ParseText(record);
        log.records.push_back(record);
    }
    // stable_sort keeps slot order among records with equal sequence numbers.
    std::stable_sort(log.records.begin(), log.records.end(),
                     [](const auto& a, const auto& b) { return a.sequenceNumber < b.sequenceNumber; });
    return log;
}

std::vector<OperationalLogRecord> ReadOperationalLogFolder(const std::string& folder)
{
    std::vector<OperationalLogRecord> all;
    for (const std::string& name : OperationalLogSeverities()) {
        const std::string path = (std::filesystem::path(folder) / (name + ".log")).string();
        if (!std::filesystem::exists(path))
            continue;
        const OperationalLogFile log = ReadOperationalLog(path);
        all.insert(all.end(), log.records.begin(), log.records.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.sequenceNumber < b.sequenceNumber; });
    return all;
}

std::string DumpOperationalLogFolder(const std::string& folder)
{
    std::ostringstream out;
    for (const std::string& name : OperationalLogSeverities()) {
        const std::string path = (std::filesystem::path(folder) / (name + ".log")).string();
        if (!std::filesystem::exists(path)) {
            out << name << ".log: missing\n";
            continue;
        }
        const OperationalLogFile log = ReadOperationalLog(path);
        // file_size is the byte size on disk, including the 4-byte header and any partial slot.
        out << name << ".log: record size " << log.recordSize << ", " << log.slotsInFile << " slots used, "
            << std::filesystem::file_size(path) << " bytes\n";
        for (const OperationalLogRecord& r : log.records)
            out << "  #" << r.sequenceNumber << " slot " << r.slot << " t=" << r.timeStamp << " " << r.text << "\n";
    }
    return out.str();
}

}  // namespace TestSupport
