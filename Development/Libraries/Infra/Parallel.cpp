/*
 * Runs a loop body over an integer range on several threads and rethrows the first failure once
 * all threads are joined. For sizes the worker count from a cached hardware count, starts one
 * thread per contiguous chunk, then joins them all. Failures in body and failures to start a
 * thread go into one exception_ptr guarded by a mutex.
 */
#include "Libraries/Infra/Parallel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Korvat::Infra::Parallel {

namespace {

uint32_t DefaultWorkerCount()
{
    static const uint32_t count = [] {
        const unsigned hw = std::thread::hardware_concurrency();
        return hw == 0 ? 8u : static_cast<uint32_t>(hw);
    }();
    return count;
}

}  // namespace

void For(int first, int last, const std::function<void(int)>& body, uint32_t minimum,
         uint32_t maximum, uint32_t factor)
{
    const uint64_t workers =
        static_cast<uint64_t>(std::min(std::max(DefaultWorkerCount(), minimum), maximum)) * factor;
    if (first >= last)
        return;

    std::mutex failureMutex;
    std::exception_ptr failure;
    auto run = [&](int begin, int end) {
        try {
            for (int i = begin; i < end; ++i)
                body(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    try {
        // A product of 0 or 1, a factor of 0 included, runs the whole range on one thread.
        if (workers <= 1) {
            threads.emplace_back(run, first, last);
        } else {
            // The range is counted with both ends, as the chunking always was.
            const double span = static_cast<double>(last) - static_cast<double>(first) + 1.0;
            // E.g. first 0, last 10, 4 workers: 11 / 4 = 2.75 rounds to 3, giving [0,3), [3,6),
            // [6,9) and [9,10) for the fourth worker.
            const int64_t chunk = std::max<int64_t>(
                1, static_cast<int64_t>(std::round(span / static_cast<double>(workers))));
            int64_t begin = first;
            while (begin < last) {
                // Chunks may cover the range before the worker count is reached: 0..3 with 8
                // workers gives chunk 1 and only three threads.
                const bool lastWorker = threads.size() + 1 == workers;
                const int64_t end = lastWorker ? last : std::min<int64_t>(begin + chunk, last);
                threads.emplace_back(run, static_cast<int>(begin), static_cast<int>(end));
                begin = end;
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
    }

    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace Korvat::Infra::Parallel
