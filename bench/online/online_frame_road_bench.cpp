// The online engine's frame road (stages on stand-ins, no imaging engine) in a
// session that keeps every frame, timed at frame 10 and at frame 1000, against
// one deep copy of a fully filled configuration, which every engine call makes.
// A later frame must not cost much more than an early one.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

    explicit Session(bool purge = false)
    {
        Cfg.ImagingEngine = 0;
        Cfg.Common.PurgeBufferedSignals = purge; // a kept frame drops its phasors
        Cfg.Common.deferImagingToFinal = 1; // every frame is kept
        Cfg.FreqToTime.Oversampling = 1;
        frame.Pairs = XMat<double>(kPairs, 2, 1.0);
        frame.Freqs = XMat<double>(1, kFreqs);
        for (Eigen::Index f = 0; f < kFreqs; ++f)
            frame.Freqs(0, f) = 1e9 + 1e6 * static_cast<double>(f);
        frame.S_mat = XMat<std::complex<double>>(kPairs, kFreqs, std::complex<double>(0.5, -0.5));
        apiKorvatOnlineImaging(state, "reset", frame, Cfg, Cfg, input);
    }

    void run()
    {
        StandIns::calls().clear(); // the stand-ins' call log would grow with the session
        apiKorvatOnlineImaging(state, "imaging", frame, Cfg, Cfg, input);
    }
};

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Times frame n of a session that has stored n - 1 frames.
void frameAt(benchmark::State& st, int n)
{
    double faults = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Session s;
        for (int k = 1; k < n; ++k)
            s.run();
        StandIns::calls().clear();
        const long before = minorFaults();
        st.ResumeTiming();
        s.run();
        st.PauseTiming();
        faults += static_cast<double>(minorFaults() - before);
        benchmark::DoNotOptimize(s.state.Measurements.size());
        s = Session(); // released outside the timing
        st.ResumeTiming();
    }
    st.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

void FrameRoadAt10(benchmark::State& st)
{
    frameAt(st, 10);
}

void FrameRoadAt1000(benchmark::State& st)
{
    frameAt(st, 1000);
}

// Frames 10 to 19 and 1000 to 1009 of one session, per frame, each session in
// a new process of its own. A session that keeps every frame takes new pages
// for each one (page faults): in a process that ran a session before, frame 10
// would find the pages that session gave back, while frame 1000 still needs new
// ones, as both do in a real session. With `purge` a kept frame drops its
// phasors: only the buffer's upkeep remains. The fastest stretch of the
// sessions counts: on a shared machine the others carry other programs' time.
struct Stretches
{
    double at10 = 0, at1000 = 0, faults10 = 0, faults1000 = 0;
};

Stretches oneSession(bool purge)
{
    constexpr int kStretch = 10;
    const auto timed = [](Session& s, double& seconds, double& faults) {
        const long before = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kStretch; ++k)
            s.run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kStretch;
        faults = static_cast<double>(minorFaults() - before) / kStretch;
    };
    Stretches r;
    Session s(purge);
    for (int k = 1; k < 10; ++k)
        s.run();
    timed(s, r.at10, r.faults10);
    for (int k = 10 + kStretch; k < 1000; ++k)
        s.run();
    timed(s, r.at1000, r.faults1000);
    return r;
}

constexpr const char* kChildFlag = "--one-session=";

// The session runs in a new process started from this program, which writes
// the stretches' times to its standard output.
Stretches oneSessionInANewProcess(bool purge)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const std::string flag = std::string(kChildFlag) + (purge ? "purge" : "keep");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, const_cast<char*>(flag.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Stretches r;
    const bool got = spawned == 0 && read(out[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(out[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the session's process failed");
    return r;
}

void FramesOfOneSession(benchmark::State& st, bool purge)
{
    double at10 = 1e9, at1000 = 1e9, faults10 = 0, faults1000 = 0;
    for (auto _ : st) {
        const Stretches r = oneSessionInANewProcess(purge);
        at10 = std::min(at10, r.at10);
        at1000 = std::min(at1000, r.at1000);
        faults10 += r.faults10;
        faults1000 += r.faults1000;
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["frame10_us"] = at10 * 1e6;
    st.counters["frame1000_us"] = at1000 * 1e6;
    st.counters["faults10"] = faults10 / n;
    st.counters["faults1000"] = faults1000 / n;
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
BENCHMARK_CAPTURE(FramesOfOneSession, keeping_phasors, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(FramesOfOneSession, purging_phasors, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CfgDeepCopy)->Unit(benchmark::kMicrosecond);

// The ratio reporter, also keeping the one-session frame times by run.
struct SessionReporter : BenchSupport::RatioReporter
{
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const auto t10 = r.counters.find("frame10_us"), t1000 = r.counters.find("frame1000_us");
            if (t10 != r.counters.end() && t1000 != r.counters.end())
                sessions[r.benchmark_name()] = {t10->second.value, t1000->second.value};
        }
        RatioReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> sessions;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]).rfind(kChildFlag, 0) == 0) {
        const Stretches r = oneSession(std::string(argv[1]) == std::string(kChildFlag) + "purge");
        return write(STDOUT_FILENO, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    SessionReporter reporter;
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
    for (const auto& [name, times] : reporter.sessions)
        if (times.first > 0)
            std::printf("ratio frame 1000 / frame 10, %s: %.2f\n", name.c_str(), times.second / times.first);
    const double at10 = at("FrameRoadAt10/iterations:200");
    if (at10 > 0)
        std::printf("ratio frame 1000 / frame 10, a session each (frame 10 on pages earlier sessions gave back): %.2f\n", at("FrameRoadAt1000/iterations:3") / at10);
    benchmark::Shutdown();
    return 0;
}
