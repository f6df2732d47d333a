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
    auto pick = [&](const std::string& name) {
        auto it = reporter.perIteration.find(name + "_median");
        return it != reporter.perIteration.end() ? it : reporter.perIteration.find(name);
    };
    const auto s = pick(subject);
    const auto r = pick(reference);
    if (s != reporter.perIteration.end() && r != reporter.perIteration.end() && r->second > 0)
        std::printf("ratio %s: %.2f\n", label, s->second / r->second);
    benchmark::Shutdown();
    return 0;
}

}  // namespace BenchSupport
