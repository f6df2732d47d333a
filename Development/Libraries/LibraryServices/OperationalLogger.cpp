/*
 * Runs the operational log. The constructor builds, for each of five severities, a cyclic file
 * writer sized from that severity's configuration and wraps it in a queue. WriteLog stamps each
 * entry with the clock and a sequence number shared by all files, then hands it to its severity's
 * queue under one mutex. flush drains the queues, and the destructor forces a final flush.
 */
#include "Libraries/LibraryServices/OperationalLogger.h"

#include <stdexcept>

#include "Libraries/Infra/FileSystem.h"
#include "Libraries/LibraryServices/CyclicFileOperationalLogWriter.h"

namespace Korvat::LibraryServices {

using Korvat::Interface::LogSeverity;

namespace {

constexpr int kSeverityCount = 5;
const char* const kLogFileExtension = ".log";

}  // namespace

uint32_t OperationalLogger::NumberOfRecords(const ConfigPerSeverity& config)
{
    // A zero record size would divide by zero. Returning 0 lets the constructor reject it with its
    // own message.
    if (config.recordSizeBytes == 0)
        return 0;
    // The product is widened to 64 bits so that fileSizeKB times 1000 cannot overflow. For
    // example, 1000 KB with 256-byte records gives 1000000 / 256 = 3906 slots after integer
    // division.
    return static_cast<uint32_t>(uint64_t{config.fileSizeKB} * 1000 / config.recordSizeBytes);
}

std::string OperationalLogger::FileName(LogSeverity severity)
{
    return severityToString(severity) + kLogFileExtension;
}

OperationalLogger::OperationalLogger(const Config& config, Clock clock)
    : state_(std::make_unique<State>()), clock_(std::move(clock))
{
    // Queues are pushed in integer order 0 to 4, so a queue's index equals severityToInt of its
    // severity, which WriteLog relies on.
    for (int i = 0; i < kSeverityCount; ++i) {
        const LogSeverity severity = intToSeverity(i);
        const std::string path = Korvat::Infra::FileSystem::join_path(config.folder, FileName(severity));
        const auto found = config.perSeverity.find(severity);
        // The map must hold an entry for each of the five severities. A missing one stops
        // construction.
        if (found == config.perSeverity.end())
            throw std::runtime_error("OperationalLogger: Missing log configuration");
        const ConfigPerSeverity& perSeverity = found->second;
        const uint32_t records = NumberOfRecords(perSeverity);
        // A record larger than the file, such as 2000 bytes in a 1 KB file, gives 0 slots and
        // throws instead of making a ring with no room.
        if (records == 0)
            throw std::runtime_error("OperationalLogger: " + severityToString(severity) + " file of " +
                                     std::to_string(perSeverity.fileSizeKB) + " KB cannot hold a record of " +
                                     std::to_string(perSeverity.recordSizeBytes) + " bytes");
        auto writer = std::make_unique<CyclicFileOperationalLogWriter>(path, records, perSeverity.recordSizeBytes);
        state_->queues.push_back(std::make_unique<OperationalLoggerQueue>(std::move(writer), perSeverity.queueSize));
    }
}

OperationalLogger::~OperationalLogger()
{
    try {
        // flush can throw from a writer. Letting that escape a destructor would terminate the
        // program, so it is swallowed.
        flush(true);
    } catch (...) {
        // Nothing can be reported from here; the files close regardless.
    }
}

void OperationalLogger::WriteLog(LogSeverity severity, const std::string& message, const char* file,
                                 const char* /*function*/, int32_t line)
{
    // The lock spans the severity check, the queue write and the increment, so concurrent callers
    // get distinct numbers in the order their entries were queued.
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    if (!ShouldLogSeverity(severity))
        return;
    const int index = severityToInt(severity);
    // A severity whose integer has no queue is dropped silently.
    if (index < 0 || index >= static_cast<int>(state_->queues.size()))
        return;
    state_->queues[static_cast<size_t>(index)]->log(clock_(), message, file, static_cast<uint32_t>(line),
                                                    state_->sequence);
    // Only queued entries consume a number, so filtered severities leave no gaps. The uint32_t
    // counter wraps to 0 after 2^32 entries.
    ++state_->sequence;
}

void OperationalLogger::flush(bool force)
{
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    for (auto& queue : state_->queues)
        queue->flush(force);
}

}  // namespace Korvat::LibraryServices
