#pragma once

#include <cstdint>
#include <functional>

namespace Korvat::Infra::Parallel {

// Calls body(i) for every first <= i < last on worker threads and returns
// when all of them have finished. The worker count is
// min(max(D, minimum), maximum) * factor, D being the hardware thread count
// (8 when unknown) taken at the first call; the range is cut into chunks of
// round((last - first + 1) / count), the last worker taking what remains.
//
// body is called concurrently with different indices. If a body call throws,
// that worker stops, the others run to their end, and the first exception
// thrown is raised again here once every worker has been joined. Failing to
// start a worker is raised the same way.
void For(int first, int last, const std::function<void(int)>& body, uint32_t minimum,
         uint32_t maximum, uint32_t factor);

}  // namespace Korvat::Infra::Parallel
