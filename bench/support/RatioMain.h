#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

// Console output plus the time per iteration of each benchmark run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time per iteration of `name`, its median when it was repeated; 0
    // when it did not run.
    double Time(const std::string& name) const
    {
        auto it = perIteration.find(name + "_median");
        if (it == perIteration.end())
            it = perIteration.find(name);
        return it == perIteration.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> perIteration;
};

// Runs the benchmarks and prints the ratio of `subject` to `reference`
// (their medians with --benchmark_repetitions). The body of a bench's main.
inline int RunAndPrintRatio(int argc, char** argv, const std::string& subject, const std::string& reference,
                            const char* label)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double s = reporter.Time(subject), r = reporter.Time(reference);
    if (s > 0 && r > 0)
        std::printf("ratio %s: %.2f\n", label, s / r);
    benchmark::Shutdown();
    return 0;
}

}  // namespace BenchSupport
