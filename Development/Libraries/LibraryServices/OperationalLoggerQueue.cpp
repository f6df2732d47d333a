/*
 * Buffers the entries of one severity and hands them to its writer in batches. log writes as soon
 * as the count reaches queueSize, and flush writes earlier when forced or when more than half
 * full.
 */
#include "Libraries/LibraryServices/OperationalLoggerQueue.h"

#include <algorithm>

namespace Korvat::LibraryServices {

namespace {

// A mistyped queue size must not reserve gigabytes up front.
constexpr uint32_t kMaxReserve = 4096;

}  // namespace

OperationalLoggerQueue::OperationalLoggerQueue(std::unique_ptr<IOperationalLogWriter> writer, uint32_t queueSize)
    : writer_(std::move(writer))
{
    state_.queueSize = queueSize;
    // The reservation is capped: a queueSize of 1000000 reserves only 4096 entries and the vector
    // grows past that on demand.
    state_.pending.reserve(std::min(queueSize, kMaxReserve));
}

OperationalLoggerQueue::~OperationalLoggerQueue() = default;

void OperationalLoggerQueue::log(uint64_t timeStamp, const std::string& message, const char* file, uint32_t line,
                                 uint32_t sequenceNumber)
{
    state_.pending.emplace_back(timeStamp, message, file, line, sequenceNumber);
    // A queueSize of 0 or 1 writes every entry immediately.
    if (state_.pending.size() >= state_.queueSize)
        flush(true);
}

void OperationalLoggerQueue::flush(bool force)
{
    // Without force, more than half must be pending. With queueSize 10, 5 pending entries wait and
    // 6 are written. With force, write is called even when nothing is pending.
    if (!force && state_.pending.size() <= state_.queueSize / 2)
        return;
    writer_->write(state_.pending);
    // The entries are cleared only after write returns, so a write that throws leaves them pending
    // for the next attempt.
    state_.pending.clear();
}

}  // namespace Korvat::LibraryServices
