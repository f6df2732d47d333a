// A sweep of 100 frequencies over two port groups, built and compiled
// through BuildSweep, against the same sweep served from the compiled-code
// cache, on one chip and on two (compiled together, LO chain). Prints the
// ratio of building to loading for each chip count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "recordingblock/SweepBuilderRig.h"
#include "support/RatioMain.h"

namespace {

constexpr int kFrequencies = 100;

// 3.000 to 3.099 GHz by 1 MHz: the test database's LOs tune all of them.
std::vector<double> BenchFrequencies()
{
    std::vector<double> ghz;
    for (int i = 0; i < kFrequencies; ++i) ghz.push_back((3000 + i) / 1000.0);
    return ghz;
}

struct BenchSweep {
    explicit BenchSweep(int chips)
        : rig(chips, {{"usePremadeSweepBuild", "1"}}, SweepBuilderTest::SweepRig::kDevice)
    {
        if (chips == 1)
            mapper.groups = {{{0}, {1, 2}, {}, 0}, {{3}, {4, 5}, {}, 0}};
        else
            mapper.groups = {{{0}, {1, 25}, {}, 0}, {{3}, {5, 27}, {}, 0}};
        rig.settings->SetFrequencyVector(BenchFrequencies());
        rig.settings->SetPower(-10);
        rig.settings->RFSources().SetDefaultRFSources(chips);
    }

    void Build(bool cache)
    {
        rig.builder->generalParameters->SelectAll()["usePremadeSweepBuild"] = cache ? "1" : "0";
        rig.settings->SetDirtyFlag();
        rig.builder->BuildSweep(mapper);
    }

    SweepBuilderTest::SweepRig rig;
    SweepBuilderTest::FixedMapper mapper;
};

// One rig at a time, kept while the chip count stays: building the model is not
// timed. The rigs share the process-wide database, so the former one is
// released before another chip count's is built.
BenchSweep& SweepOf(int chips)
{
    static std::unique_ptr<BenchSweep> sweep;
    static int built = 0;
    if (!sweep || built != chips) {
        sweep.reset();
        sweep = std::make_unique<BenchSweep>(chips);
        built = chips;
        sweep->Build(true);  // fills the cache the loads are served from
    }
    return *sweep;
}

void BM_BuildAndCompile(benchmark::State& state)
{
    BenchSweep& sweep = SweepOf(static_cast<int>(state.range(0)));
    for (auto _ : state) sweep.Build(false);
    // What was built, so a run that builds nothing shows.
    state.counters["records"] = static_cast<double>(sweep.rig.builder->GetRecordingObjects(0).size());
    state.counters["pages"] = static_cast<double>(sweep.rig.builder->GetSweepProgram(0).size());
}

void BM_LoadFromCache(benchmark::State& state)
{
    BenchSweep& sweep = SweepOf(static_cast<int>(state.range(0)));
    for (auto _ : state) sweep.Build(true);
}

BENCHMARK(BM_BuildAndCompile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFromCache)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* chips : {"1", "2"}) {
        const auto build = reporter.perIteration.find(std::string("BM_BuildAndCompile/") + chips + "/iterations:3");
        const auto load = reporter.perIteration.find(std::string("BM_LoadFromCache/") + chips);
        if (build != reporter.perIteration.end() && load != reporter.perIteration.end() && load->second > 0)
            std::printf("ratio build and compile / cache load, %s chip(s): %.2f\n", chips,
                        build->second / load->second);
    }
    benchmark::Shutdown();
    return 0;
}
