#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/IOperationalLogWriter.h"

namespace Korvat::LibraryServices {

// Entries of one severity waiting for their writer. No lock of its own: the
// operational logger reaches it only under its mutex.
class OperationalLoggerQueue {
public:
    OperationalLoggerQueue(std::unique_ptr<IOperationalLogWriter> writer, uint32_t queueSize);
    virtual ~OperationalLoggerQueue();

    // Queues the entry; a full queue is written at once.
    void log(uint64_t timeStamp, const std::string& message, const char* file, uint32_t line,
             uint32_t sequenceNumber);
    // Writes the pending entries when forced or when more than half the queue
    // is pending.
    void flush(bool force);

    size_t pendingCount() const { return state_.pending.size(); }

private:
    struct State {
        uint32_t queueSize = 0;
        std::vector<OperationalLogEntry> pending;
    };
    std::unique_ptr<IOperationalLogWriter> writer_;
    State state_;
};

}  // namespace Korvat::LibraryServices
