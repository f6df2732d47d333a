#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/OperationalLoggerQueue.h"

namespace Korvat::LibraryServices {

// The operational log: one ring file per severity ("DEBUG.log" ... "FATAL.log"
// in the configured folder) of fixed-size masked records, so the log never
// outgrows its configured size and always holds the newest entries. Entries
// are numbered in one sequence across the five files.
class OperationalLogger : public Korvat::Interface::ILogger {
public:
    struct ConfigPerSeverity {
        uint32_t fileSizeKB = 0;  // units of 1000 bytes
        uint32_t recordSizeBytes = 0;
        uint32_t queueSize = 0;
    };
    struct LogSeverityHash {
        size_t operator()(Korvat::Interface::LogSeverity severity) const
        {
            return static_cast<size_t>(severityToInt(severity));
        }
    };
    struct Config {
        std::string folder;
        std::unordered_map<Korvat::Interface::LogSeverity, ConfigPerSeverity, LogSeverityHash> perSeverity;
    };
    // Milliseconds since the epoch; tests pass their own.
    using Clock = std::function<uint64_t()>;

    // Starts all five files afresh; the previous run's files at the same
    // paths are removed.
    explicit OperationalLogger(const Config& config, Clock clock = getMillisecondsSinceEpoch);
    // Writes what is still queued before the files close.
    ~OperationalLogger() override;

    // The function name is not stored.
    void WriteLog(Korvat::Interface::LogSeverity severity, const std::string& message, const char* file,
                  const char* function, int32_t line) override;
    void flush() override { flush(true); }
    void flush(bool force);

    // Slots of one file: file size x 1000 / record size.
    static uint32_t NumberOfRecords(const ConfigPerSeverity& config);
    static std::string FileName(Korvat::Interface::LogSeverity severity);

private:
    struct State {
        std::recursive_mutex mutex;
        uint32_t sequence = 0;
        std::vector<std::unique_ptr<OperationalLoggerQueue>> queues;
    };
    std::unique_ptr<State> state_;
    Clock clock_;
};

}  // namespace Korvat::LibraryServices
