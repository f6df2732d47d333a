/*
 * Loads a file through the runtime MatFileHandler and keeps its namedItems count from being
 * optimized away.
 */
#include "MatWalkBench.h"

#include <benchmark/benchmark.h>

#include "Algorithms/Runtime/MatFileHandler.h"

namespace MatWalkBench {

void LoadThroughOnlineReader(const std::string& path)
{
    MatFileHandler h;
    h.Load(path);
    benchmark::DoNotOptimize(h.container.namedItems.size());
}

}  // namespace MatWalkBench
