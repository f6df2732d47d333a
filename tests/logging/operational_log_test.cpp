/*
 * Tests OperationalLogger, which writes each severity to its own file, SEVERITY.log, in one
 * folder: a four-byte little-endian record-size header, then fixed-size slots used in a cycle.
 * Each record holds an 8-byte time stamp and a 4-byte sequence number, both little-endian, then
 * "basename:line - message", masked with 0xC1, and ends with an unmasked zero byte. Entries wait
 * in a per-severity queue until it fills, a flush, or the logger's destruction. One sequence
 * counter is shared by all severities and threads, and the injected Clock is read only for entries
 * that pass the minimum. Config gives the folder and, per severity, file size in KB, record size
 * and queue size. Tests check bytes on disk, wrap-around, batching, truncation, ordering,
 * construction errors and separate processes on one folder.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Libraries/LibraryServices/OperationalLogger.h"
#include "support/ForkedRounds.h"
#include "support/OperationalLogReader.h"
#include "support/TempDir.h"

using Korvat::Interface::LogSeverity;
using Korvat::LibraryServices::OperationalLogger;
using TestSupport::ForkedRounds;
using TestSupport::ReadFile;
using TestSupport::ReadOperationalLog;
using TestSupport::ReadOperationalLogFolder;
using TestSupport::TempDir;

namespace {

// Ascending order; the thread test picks a severity by index modulo 5.
const LogSeverity kAll[] = {LogSeverity::DEBUG, LogSeverity::INFO, LogSeverity::WARNING, LogSeverity::ERROR,
                            LogSeverity::FATAL};

// Gives every severity the same sizes; tests then change single entries.
OperationalLogger::Config MakeConfig(const std::string& folder, uint32_t fileSizeKB, uint32_t recordSize,
                                     uint32_t queueSize)
{
    OperationalLogger::Config config;
    config.folder = folder;
    for (LogSeverity s : kAll)
        config.perSeverity[s] = {fileSizeKB, recordSize, queueSize};
    return config;
}

// A clock that moves one millisecond per entry, from a fixed start.
OperationalLogger::Clock SteppingClock(uint64_t start)
{
    // Held in a shared_ptr so every copy of the returned function shares one counter; each call
    // returns the current value and then increments it, so a start of 1000 gives 1000, 1001, 1002.
    auto now = std::make_shared<uint64_t>(start);
    return [now] { return (*now)++; };
}

std::string LogPath(const TempDir& dir, const char* severity)
{
    return dir.file(std::string(severity) + ".log");
}

uintmax_t FileSize(const std::string& path)
{
    return std::filesystem::file_size(path);
}

}  // namespace

TEST(OperationalLog, RecordBytesOnDisk)
{
    TempDir dir;
    // A fixed time stamp makes the expected bytes exact.
    OperationalLogger logger(MakeConfig(dir.str(), 1, 64, 1), [] { return uint64_t{0x0102030405060708}; });
    logger.setMinimumSeverity(LogSeverity::DEBUG);
    // The function name is not stored, and the path is cut to "b.cpp".
    logger.WriteLog(LogSeverity::WARNING, "hi", "/src/a/b.cpp", "ignored", 42);

    // Mask 0xC1 over: time stamp LE, sequence 0 LE, "b.cpp:42 - hi"; then an unmasked zero.
    std::string want = {64, 0, 0, 0};
    // The clock value 0x0102030405060708 in little-endian order, followed by sequence number 0.
    std::string text = {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};
    text += "b.cpp:42 - hi";
    for (char c : text)
        want.push_back(static_cast<char>(static_cast<uint8_t>(c) ^ 0xC1));
    // The file ends right after the terminator: a record shorter than its slot is not padded.
    want.push_back('\0');
    EXPECT_EQ(ReadFile(LogPath(dir, "WARNING")), want);
    // The other severities had no entries, so each file is just the 64 header.
    for (const char* other : {"DEBUG", "INFO", "ERROR", "FATAL"})
        EXPECT_EQ(ReadFile(LogPath(dir, other)), std::string({64, 0, 0, 0})) << other;
}

TEST(OperationalLog, WrapsOverTheOldestAndReadsBackTheNewestInOrder)
{
    TempDir dir;
    OperationalLogger logger(MakeConfig(dir.str(), 1000, 256, 1));
    logger.setMinimumSeverity(LogSeverity::DEBUG);
    const uint32_t slots = OperationalLogger::NumberOfRecords({1000, 256, 1});
    ASSERT_EQ(slots, 3906u);
    // 3911 entries into 3906 slots: entry i goes to slot i % 3906, so entries 3906 to 3910
    // overwrite slots 0 to 4, and the newest ends up in slot 4.
    const uint32_t total = slots + 5;
    for (uint32_t i = 0; i < total; ++i)
        logger.WriteLog(LogSeverity::ERROR, "entry " + std::to_string(i), "x.cpp", "f", static_cast<int32_t>(i));

    // Short records: the last slot ends right after its record's zero byte.
    EXPECT_GT(FileSize(LogPath(dir, "ERROR")), 4u + 3905u * 256u);
    // The last slot ends at its record's zero byte, so the size lies between 3905 and 3906 full
    // slots after the header.
    EXPECT_LE(FileSize(LogPath(dir, "ERROR")), 4u + 3906u * 256u);
    const auto log = ReadOperationalLog(LogPath(dir, "ERROR"));
    EXPECT_EQ(log.recordSize, 256u);
    EXPECT_EQ(log.slotsInFile, slots);
    ASSERT_EQ(log.records.size(), slots);
    for (uint32_t k = 0; k < slots; ++k) {
        // The reader returns records oldest first, by sequence, starting at entry 5.
        const uint32_t i = total - slots + k;
        ASSERT_EQ(log.records[k].sequenceNumber, i);
        ASSERT_EQ(log.records[k].message, "entry " + std::to_string(i));
        ASSERT_EQ(log.records[k].line, i);
        ASSERT_EQ(log.records[k].file, "x.cpp");
    }
    // The newest entry went to slot 4 after the wrap.
    EXPECT_EQ(log.records.back().slot, 4u);
}

TEST(OperationalLog, QueueWritesInBatches)
{
    TempDir dir;
    // 10 KB of 100-byte records is 100 slots, so no wrap occurs in this test.
    OperationalLogger logger(MakeConfig(dir.str(), 10, 100, 30));
    logger.setMinimumSeverity(LogSeverity::DEBUG);
    const std::string path = LogPath(dir, "INFO");
    for (int i = 0; i < 29; ++i)
        logger.WriteLog(LogSeverity::INFO, "m", "a.cpp", "f", i);
    // 29 entries stay in the queue of 30; the thirtieth triggers writing all of them.
    EXPECT_EQ(FileSize(path), 4u);
    logger.WriteLog(LogSeverity::INFO, "m", "a.cpp", "f", 29);
    EXPECT_EQ(ReadOperationalLog(path).records.size(), 30u);

    // An unforced flush writes only when more than half the queue is pending.
    for (int i = 0; i < 15; ++i)
        logger.WriteLog(LogSeverity::INFO, "m", "a.cpp", "f", i);
    // 15 pending is not more than half of 30, so nothing is written; with 16 pending the next
    // unforced flush writes them, giving 46.
    logger.flush(false);
    EXPECT_EQ(ReadOperationalLog(path).records.size(), 30u);
    logger.WriteLog(LogSeverity::INFO, "m", "a.cpp", "f", 15);
    logger.flush(false);
    EXPECT_EQ(ReadOperationalLog(path).records.size(), 46u);
    logger.WriteLog(LogSeverity::INFO, "m", "a.cpp", "f", 16);
    // The forced flush writes the single pending entry.
    logger.flush();
    EXPECT_EQ(ReadOperationalLog(path).records.size(), 47u);
}

TEST(OperationalLog, PendingEntriesAreWrittenWhenTheLoggerGoes)
{
    TempDir dir;
    {
        OperationalLogger logger(MakeConfig(dir.str(), 10, 100, 30));
        logger.setMinimumSeverity(LogSeverity::DEBUG);
        logger.WriteLog(LogSeverity::FATAL, "last words", "a.cpp", "f", 1);
        // The queue of 30 still holds the entry; leaving the scope must write it.
        EXPECT_EQ(FileSize(LogPath(dir, "FATAL")), 4u);
    }
    const auto records = ReadOperationalLogFolder(dir.str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "last words");
}

// 1000 bytes of 500-byte slots give two slots, and a 600-character message cannot fit.
TEST(OperationalLog, LongRecordsAreCutAndShortOnesLeaveTheOldTail)
{
    TempDir dir;
    // 1 KB of 500-byte records: two slots.
    OperationalLogger logger(MakeConfig(dir.str(), 1, 500, 1), SteppingClock(1000));
    logger.setMinimumSeverity(LogSeverity::DEBUG);
    const std::string path = LogPath(dir, "DEBUG");
    const std::string longMessage(600, 'L');
    logger.WriteLog(LogSeverity::DEBUG, longMessage, "a.cpp", "f", 1);
    logger.WriteLog(LogSeverity::DEBUG, longMessage, "a.cpp", "f", 2);
    const std::string full = ReadFile(path);
    ASSERT_EQ(full.size(), 4u + 2u * 500u);
    // The cut record fills its slot: 12 header bytes, 487 text bytes and the zero byte at the
    // slot's last position.
    EXPECT_EQ(full[4 + 499], '\0');

    auto log = ReadOperationalLog(path);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text.size(), 499u - 12u);
    // Of the 487 text bytes, 10 are "a.cpp:1 - ", leaving 477 message characters.
    EXPECT_EQ(log.records[0].message, longMessage.substr(0, 499 - 12 - std::string("a.cpp:1 - ").size()));

    // The third entry wraps into slot 0 and only overwrites as far as its zero byte at offset 4 +
    // 12 + 15 = 31.
    logger.WriteLog(LogSeverity::DEBUG, "short", "a.cpp", "f", 3);
    const std::string after = ReadFile(path);
    ASSERT_EQ(after.size(), full.size());
    const size_t recordEnd = 4 + 12 + std::string("a.cpp:3 - short").size();
    EXPECT_EQ(after[recordEnd], '\0');
    // The rest of slot 0 still holds the older long record's bytes; the reader stops at the zero
    // byte.
    EXPECT_EQ(after.substr(recordEnd + 1, 504 - recordEnd - 1), full.substr(recordEnd + 1, 504 - recordEnd - 1));

    log = ReadOperationalLog(path);
    ASSERT_EQ(log.records.size(), 2u);
    // Slot 1 now holds the oldest entry, so it is read first.
    EXPECT_EQ(log.records[0].sequenceNumber, 1u);
    EXPECT_EQ(log.records[1].sequenceNumber, 2u);
    EXPECT_EQ(log.records[1].message, "short");
    EXPECT_EQ(log.records[1].slot, 0u);
    // The third clock read from 1000.
    EXPECT_EQ(log.records[1].timeStamp, 1002u);
}

// Entries of different severities land in different files but share one sequence, and the folder
// reader merges them by it.
TEST(OperationalLog, OneSequenceAcrossSeverities)
{
    TempDir dir;
    OperationalLogger logger(MakeConfig(dir.str(), 1, 100, 1), SteppingClock(5));
    logger.setMinimumSeverity(LogSeverity::INFO);
    logger.WriteLog(LogSeverity::INFO, "a", "s.cpp", "f", 1);
    logger.WriteLog(LogSeverity::DEBUG, "dropped", "s.cpp", "f", 2);
    logger.WriteLog(LogSeverity::WARNING, "b", "s.cpp", "f", 3);
    logger.WriteLog(LogSeverity::INFO, "c", "s.cpp", "f", 4);
    logger.WriteLog(LogSeverity::ERROR, "d", "s.cpp", "f", 5);

    // The dropped DEBUG entry got no slot and no sequence number, so the rest number 0 to 3.
    EXPECT_EQ(FileSize(LogPath(dir, "DEBUG")), 4u);
    const auto records = ReadOperationalLogFolder(dir.str());
    ASSERT_EQ(records.size(), 4u);
    const char* messages[] = {"a", "b", "c", "d"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].sequenceNumber, i);
        EXPECT_EQ(records[i].message, messages[i]);
    }
    // The dropped entry took no time stamp either: the clock is read only for logged entries.
    EXPECT_EQ(records[3].timeStamp, 8u);
}

// Compares a text dump of the folder with a stored golden file found under
// SENVARO_TEST_SOURCE_DIR; setting UPDATE_GOLDEN rewrites that file and skips the comparison.
TEST(OperationalLog, GoldenDump)
{
    TempDir dir;
    {
        // 1 KB of 100-byte records: ten slots per file.
        OperationalLogger logger(MakeConfig(dir.str(), 1, 100, 1), SteppingClock(1700000000000));
        logger.setMinimumSeverity(LogSeverity::DEBUG);
        for (int i = 0; i < 12; ++i)
            logger.WriteLog(LogSeverity::INFO, "frame " + std::to_string(i), "/src/KorvatLib/RecordingThread.cpp",
                            "Run", 100 + i);
        logger.WriteLog(LogSeverity::ERROR, std::string(120, 'E'), "Device.cpp", "Start", 7);
        logger.WriteLog(LogSeverity::DEBUG, "", "", nullptr, -1);
        logger.WriteLog(LogSeverity::FATAL, "multi\nline", nullptr, "f", 3);
    }
    // The logger's scope has ended, so every queue has been written before the dump.
    const std::string got = TestSupport::DumpOperationalLogFolder(dir.str());
    const char* sourceDir = std::getenv("SENVARO_TEST_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr);
    const std::string golden = std::string(sourceDir) + "/tests/logging/golden/operational_log_dump.txt";
    if (std::getenv("UPDATE_GOLDEN")) {
        TestSupport::WriteFile(golden, got);
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(got, ReadFile(golden));
}

TEST(OperationalLog, ThreadsShareOneSequence)
{
    TempDir dir;
    // 100 KB of 100-byte records is 1000 slots per file, and each severity gets 160 entries, so
    // nothing wraps; the queue of 7 makes writes happen in batches.
    OperationalLogger logger(MakeConfig(dir.str(), 100, 100, 7));
    logger.setMinimumSeverity(LogSeverity::DEBUG);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kEach; ++i)
                logger.WriteLog(kAll[(t + i) % 5], "t" + std::to_string(t) + " " + std::to_string(i), "th.cpp", "f",
                                t);
        });
    for (auto& thread : threads)
        thread.join();
    // Writes whatever is still queued before the files are read.
    logger.flush();

    const auto records = ReadOperationalLogFolder(dir.str());
    ASSERT_EQ(records.size(), size_t{kThreads * kEach});
    std::vector<int> next(kThreads, 0);
    for (uint32_t k = 0; k < records.size(); ++k) {
        // Sequence numbers must run 0 to 799 without gaps across all five files.
        ASSERT_EQ(records[k].sequenceNumber, k);
        // The line field carries the thread index, and each thread's messages must appear in the
        // order it wrote them.
        const int t = static_cast<int>(records[k].line);
        ASSERT_EQ(records[k].message, "t" + std::to_string(t) + " " + std::to_string(next[t]));
        ++next[t];
    }
}

TEST(OperationalLog, ConstructionErrors)
{
    TempDir dir;
    struct Case {
        const char* name;
        OperationalLogger::Config config;
        const char* message;
    };
    // Each config breaks one rule: a severity with no settings, a folder that does not exist, a
    // record of 0 bytes, a 1001-byte record in a 1000-byte file, and a file of 5,000,000 KB, which
    // is 5e9 bytes and more than 32-bit offsets reach.
    OperationalLogger::Config missing = MakeConfig(dir.str(), 1, 100, 1);
    missing.perSeverity.erase(LogSeverity::FATAL);
    OperationalLogger::Config zeroRecord = MakeConfig(dir.str(), 1, 100, 1);
    zeroRecord.perSeverity[LogSeverity::INFO].recordSizeBytes = 0;
    OperationalLogger::Config tooSmall = MakeConfig(dir.str(), 1, 100, 1);
    tooSmall.perSeverity[LogSeverity::WARNING] = {1, 1001, 1};
    OperationalLogger::Config tooBig = MakeConfig(dir.str(), 1, 100, 1);
    tooBig.perSeverity[LogSeverity::ERROR] = {5000000, 1000, 1};
    const Case cases[] = {
        {"missing severity", missing, "OperationalLogger: Missing log configuration"},
        {"missing folder", MakeConfig(dir.file("absent"), 1, 100, 1),
         "CyclicFileOperationalLogWriter: Can't create new log file"},
        {"record size 0", zeroRecord, "OperationalLogger: INFO file of 1 KB cannot hold a record of 0 bytes"},
        {"file below one record", tooSmall,
         "OperationalLogger: WARNING file of 1 KB cannot hold a record of 1001 bytes"},
        {"file beyond 32-bit offsets", tooBig, "CyclicFileOperationalLogWriter: Invalid record size or number of records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OperationalLogger logger(c.config);
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            // rfind at position 0 checks only that the message starts with the expected text, so
            // longer messages still pass.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(OperationalLog, ANewLoggerStartsTheFilesAfresh)
{
    TempDir dir;
    // Leaves a record in INFO.log so the next logger has something to discard.
    OperationalLogger first(MakeConfig(dir.str(), 1, 100, 1));
    first.setMinimumSeverity(LogSeverity::DEBUG);
    first.WriteLog(LogSeverity::INFO, "old run", "a.cpp", "f", 1);
    ASSERT_GT(FileSize(LogPath(dir, "INFO")), 4u);

    // Building a logger on the same folder resets every file to its header, even while the first
    // logger still exists.
    OperationalLogger second(MakeConfig(dir.str(), 1, 100, 1));
    for (const char* name : {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"})
        EXPECT_EQ(FileSize(LogPath(dir, name)), 4u) << name;
}

// Programs on one folder each start their logs at the same moment, many
// times over. Whatever order their replacements take, each file left at a
// log's path is one logger's alone: its header, its records and nothing
// else, readable by the decoder; and no logger fails to start.
TEST(OperationalLog, LoggersOfSeveralProcessesOnOneFolderNeverShareAFile)
{
    TempDir dir;
    // Each process its own record size, so a file two of them wrote shows.
    const uint32_t recordSizes[] = {40, 64, 100, 136};
    constexpr int kProcesses = 4, kRounds = 60, kEach = 3;
    ForkedRounds processes(kProcesses, [&](ForkedRounds::Turn& turn) {
        try {
            // 8 KB holds at least 58 records at the largest size, so the three entries per
            // severity never wrap; with a queue of 1 each entry is on disk when its call returns.
            OperationalLogger logger(MakeConfig(dir.str(), 8, recordSizes[turn.child()], 1));
            logger.setMinimumSeverity(LogSeverity::DEBUG);
            for (LogSeverity s : kAll)
                for (int i = 0; i < kEach; ++i)
                    logger.WriteLog(s, "p" + std::to_string(turn.child()) + " r" + std::to_string(turn.round()),
                                    "w.cpp", "f", i);
            // Held open until the parent has read the files.
            turn.AnswerAndHold("y");
        } catch (const std::exception&) {
            // Any exception while starting or writing is reported as "n", and the round then
            // counts fewer than four starts.
            turn.AnswerAndHold("n");
        }
    });

    // What the file at `path` holds when it is not one logger's alone.
    const auto fault = [&](const std::string& path, int round) -> std::string {
        try {
            const auto log = ReadOperationalLog(path);
            const auto writer = std::find(std::begin(recordSizes), std::end(recordSizes), log.recordSize);
            if (writer == std::end(recordSizes))
                return "record size " + std::to_string(log.recordSize);
            const std::string tag = "p" + std::to_string(writer - std::begin(recordSizes)) + " r" + std::to_string(round);
            if (log.records.size() != size_t{kEach})
                return std::to_string(log.records.size()) + " records";
            for (const auto& record : log.records)
                if (record.message != tag)
                    return "record \"" + record.text + "\" in a file of " + tag;
            return "";
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    };
    // Stops at the first failing round rather than repeating the same report.
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each child's answer, "y" when its logger started and wrote all entries.
        const std::vector<std::string> answers = processes.Round();
        const int started = static_cast<int>(std::count(answers.begin(), answers.end(), "y"));
        EXPECT_EQ(started, kProcesses);
        for (const LogSeverity s : kAll) {
            const std::string path = dir.file(Korvat::Interface::ILogger::severityToString(s) + ".log");
            EXPECT_EQ(fault(path, round), "") << path;
        }
        // Ends the hold on the children's loggers before the next round starts new ones.
        processes.Release();
    }
}
