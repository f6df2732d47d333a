// The online engine's frame road (stages on stand-ins, no imaging engine) in a
// session that keeps every frame, timed at frame 10 and at frame 1000, against
// one deep copy of a fully filled configuration, which every engine call makes.
// A later frame must not cost much more than an early one.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "Algorithms/Online/Driver.h"
#include "online/standins/StandIns.h"
#include "records/RecordTestValues.h"
#include "support/RatioMain.h"

namespace {

constexpr Eigen::Index kPairs = 64, kFreqs = 256;

struct Session
{
    struct_iState state;
    struct_Cfg Cfg;
    struct_avgMeasurements frame;
    struct_online_imaging_input input;

    Session()
    {
        Cfg.ImagingEngine = 0;
        Cfg.Common.deferImagingToFinal = 1; // every frame is kept
        Cfg.FreqToTime.Oversampling = 1;
        frame.Pairs = XMat<double>(kPairs, 2, 1.0);
        frame.Freqs = XMat<double>(1, kFreqs);
        for (Eigen::Index f = 0; f < kFreqs; ++f)
            frame.Freqs(0, f) = 1e9 + 1e6 * static_cast<double>(f);
        frame.S_mat = XMat<std::complex<double>>(kPairs, kFreqs, std::complex<double>(0.5, -0.5));
        apiKorvatOnlineImaging(state, "reset", frame, Cfg, Cfg, input);
    }

    void run() { apiKorvatOnlineImaging(state, "imaging", frame, Cfg, Cfg, input); }
};

// Times frame n of a session that has stored n - 1 frames.
void frameAt(benchmark::State& st, int n)
{
    for (auto _ : st) {
        st.PauseTiming();
        Session s;
        for (int k = 1; k < n; ++k)
            s.run();
        StandIns::calls().clear();
        st.ResumeTiming();
        s.run();
        st.PauseTiming();
        benchmark::DoNotOptimize(s.state.Measurements.size());
        s = Session(); // released outside the timing
        st.ResumeTiming();
    }
    st.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

void FrameRoadAt10(benchmark::State& st)
{
    frameAt(st, 10);
}

void FrameRoadAt1000(benchmark::State& st)
{
    frameAt(st, 1000);
}

void CfgDeepCopy(benchmark::State& st)
{
    struct_Cfg filled;
    RecordTest::fillRecord(filled);
    for (auto _ : st) {
        struct_Cfg copy = filled;
        benchmark::DoNotOptimize(copy.Arena.axis.data());
    }
}

BENCHMARK(FrameRoadAt10)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(FrameRoadAt1000)->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(CfgDeepCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.perIteration;
    const auto at = [&](const char* name) {
        const auto it = t.find(name);
        return it == t.end() ? 0.0 : it->second;
    };
    if (at("CfgDeepCopy") > 0) {
        std::printf("ratio frame 10 / configuration copy: %.2f\n", at("FrameRoadAt10/iterations:200") / at("CfgDeepCopy"));
        std::printf("ratio frame 1000 / configuration copy: %.2f\n",
                    at("FrameRoadAt1000/iterations:3") / at("CfgDeepCopy"));
    }
    benchmark::Shutdown();
    return 0;
}
