// One frame of the demo's "Imaging" and "WideBand" profiles through the
// imaging block, set up as the session sets it up, against the frame's
// essential work in the same run on buffers allocated once:
//   Imaging   the pairs' phasors times one precomputed factor per pair and
//             frequency (calibration and window), placed in a zeroed row of
//             Nfft, one kissfft<double> inverse per pair, then the
//             delay-and-sum over the block's own delay and gain tables.
//   WideBand  one pair's time signal: its phasors times the factors, placed
//             with their mirror in a row of Nfft, one inverse, twice the real
//             part over Nfft, the time axis copied out.
// Every frame brings new phasors (a few frames in turn), so nothing of the
// previous frame can be reused. Also times the inverse transforms alone, to
// show what share of the frame they are. Prints the two ratios and shares.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <kissfft.hh>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/Algo/Source/ImagingBlock.h"
#include "demo_settings/DemoSettings.h"
#include "support/RatioMain.h"
#include "support/TempDir.h"

namespace {

using Phasors = Xalgo::ImagingBlock::Phasors;
constexpr int kFrames = 4;

struct Profile {
    std::unique_ptr<Xalgo::ImagingBlock> block;
    DemoSettings::ProfileAxes axes;
    std::vector<std::vector<Phasors>> frames;  // frame, pair
};

void Feed(Profile& p, int frame)
{
    const auto& rows = p.frames[static_cast<std::size_t>(frame % kFrames)];
    for (std::size_t q = 0; q < p.axes.pairs.size(); ++q)
        p.block->SetRawDataPair(p.axes.pairs[q].tx, p.axes.pairs[q].rx, rows[q]);
}

// One frame of the profile's main result: the 3-D image, or the first
// pair's time signal (kept across frames: their first touch is not the
// block's).
void Frame(Profile& p, int frame, bool imagingProfile)
{
    Feed(p, frame);
    if (imagingProfile) {
        p.block->Generate3DImage();
        benchmark::DoNotOptimize(p.block->get3dImage().data());
        return;
    }
    static std::vector<double> signal, time;
    const auto pair = p.axes.pairs.front();
    p.block->GetSignalTime(pair.tx, pair.rx, signal, time);
    benchmark::DoNotOptimize(signal.data());
}

struct Demo {
    TestSupport::TempDir dir;
    Profile imaging, wideBand;

    Demo()
    {
        DemoSettings::Write(dir.str(), 2);
        imaging = Make("Imaging", true);
        wideBand = Make("WideBand", false);
    }

    Profile Make(const std::string& name, bool imagingProfile)
    {
        Profile p;
        p.axes = DemoSettings::ReadProfileAxes(dir.str(), name);
        p.block = std::make_unique<Xalgo::ImagingBlock>(dir.str());
        p.block->Init(dir.str() + "/" + name, DemoSettings::DEVICE_MODEL);
        p.block->SetFreqs(p.axes.frequencies_Hz, true);
        p.block->SetAntennaPairs(p.axes.pairs);
        p.block->axisToReduce = imagingProfile ? Xalgo::eAxis3 : Xalgo::eAxis1;
        p.block->PrepareDB();
        if (imagingProfile)
            p.block->ChangeReflModel(true);
        p.block->setThreshold(0);
        std::mt19937 rng(56);
        std::normal_distribution<double> n(0.0, 1.0);
        p.frames.resize(kFrames);
        for (auto& frame : p.frames)
            for (std::size_t q = 0; q < p.axes.pairs.size(); ++q) {
                Phasors row(p.axes.frequencies_Hz.size());
                for (auto& v : row)
                    v = {n(rng), n(rng)};
                frame.push_back(std::move(row));
            }
        // The references read the transform length and delay tables that a
        // frame builds: make one here, so that no benchmark depends on
        // another having run before it.
        Frame(p, 0, imagingProfile);
        return p;
    }
};

long PageFaults()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt + r.ru_majflt;
}

// Page faults per frame of a benchmark's loop.
struct FaultCounter {
    benchmark::State& state;
    long start = PageFaults();
    ~FaultCounter()
    {
        state.counters["faults/frame"] = benchmark::Counter(static_cast<double>(PageFaults() - start),
                                                            benchmark::Counter::kAvgIterations);
    }
};

Demo& TheDemo()
{
    static Demo demo;
    return demo;
}

// What the essential work of a profile needs, made once.
struct Essential {
    std::size_t pairs = 0, band = 0, first = 0, nfft = 0;
    std::vector<std::complex<double>> factors;  // pair-major, pairs x band
    std::unique_ptr<kissfft<double>> plan;
    std::vector<std::complex<double>> row, out;

    Essential(const Profile& p, std::size_t usedPairs)
    {
        pairs = usedPairs;
        band = p.axes.frequencies_Hz.size();
        const double df = p.axes.frequencies_Hz[1] - p.axes.frequencies_Hz[0];
        first = static_cast<std::size_t>(std::llround(p.axes.frequencies_Hz[0] / df));
        nfft = static_cast<std::size_t>(p.block->generatedData.FreqToTime.Nfft);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.5, 1.5);
        factors.resize(pairs * band);
        for (auto& f : factors)
            f = std::polar(u(rng), u(rng));
        plan = std::make_unique<kissfft<double>>(nfft, true);
        row.assign(nfft, {});
        out.assign(nfft, {});
    }

    // Places pair q's weighted band (and its mirror) in the zeroed row and
    // transforms it into `out`.
    void Transform(std::size_t q, const Phasors& s, bool mirror)
    {
        const std::complex<double>* f = factors.data() + q * band;
        for (std::size_t k = 0; k < band; ++k) {
            const std::complex<double> v = s[k] * f[k];
            row[first + k] = v;
            if (mirror)
                row[nfft - first - k] = std::conj(v);
        }
        plan->transform(row.data(), out.data());
    }
};

void ImagingFrame(benchmark::State& state)
{
    Profile& p = TheDemo().imaging;
    int frame = 0;
    FaultCounter faults{state};
    for (auto _ : state)
        Frame(p, frame++, true);
}

void ImagingEssential(benchmark::State& state)
{
    Profile& p = TheDemo().imaging;
    const std::size_t P = p.axes.pairs.size();
    Essential e(p, P);
    const auto n = static_cast<Eigen::Index>(e.nfft);
    const Xalgo::struct_DASArena& arena = p.block->generatedData.DASArena;
    const Xalgo::XMatD& delays = arena.pair_to_voxel_path.Ts_pair_to_voxel;
    const Xalgo::XMatD& gains = arena.pair_to_voxel_path.est_gain_to_point;
    const Eigen::Index V = delays.cols();
    if (delays.rows() != static_cast<Eigen::Index>(P) || gains.rows() != delays.rows() || gains.cols() != V) {
        state.SkipWithError("the imaging block holds no delay tables of the frame's size");
        return;
    }
    Xalgo::XMatC T(static_cast<std::uint64_t>(P), static_cast<std::uint64_t>(n));
    std::vector<std::complex<double>> image(static_cast<std::size_t>(V));
    const double inverse = 1.0 / static_cast<double>(e.nfft);
    int frame = 0;
    for (auto _ : state) {
        const auto& rows = p.frames[static_cast<std::size_t>(frame++ % kFrames)];
        for (std::size_t q = 0; q < P; ++q) {
            e.Transform(q, rows[q], false);
            for (Eigen::Index k = 0; k < n; ++k)
                T(static_cast<Eigen::Index>(q), k) = e.out[static_cast<std::size_t>(k)] * inverse;
        }
        for (Eigen::Index v = 0; v < V; ++v) {
            std::complex<double> a{0.0, 0.0};
            double d = 0.0;
            for (Eigen::Index q = 0; q < static_cast<Eigen::Index>(P); ++q) {
                d += gains(q, v);
                const double t = delays(q, v);
                if (!(t >= 1.0 && t <= static_cast<double>(n - 1)))
                    continue;
                const double pos = t + 1.0, lo = std::floor(pos), w = pos - lo;
                const auto l = static_cast<Eigen::Index>(lo) - 1;
                a += T(q, std::min(l + 1, n - 1)) * w + T(q, l) * (1.0 - w);
            }
            image[static_cast<std::size_t>(v)] = static_cast<double>(P) * a / d;
        }
        benchmark::DoNotOptimize(image.data());
    }
}

void ImagingTransformsOnly(benchmark::State& state)
{
    Profile& p = TheDemo().imaging;
    Essential e(p, p.axes.pairs.size());
    for (auto _ : state)
        for (std::size_t q = 0; q < e.pairs; ++q) {
            e.plan->transform(e.row.data(), e.out.data());
            benchmark::DoNotOptimize(e.out.data());
        }
}

void WideBandFrame(benchmark::State& state)
{
    Profile& p = TheDemo().wideBand;
    int frame = 0;
    FaultCounter faults{state};
    for (auto _ : state)
        Frame(p, frame++, false);
}

void WideBandEssential(benchmark::State& state)
{
    Profile& p = TheDemo().wideBand;
    Essential e(p, 1);
    std::vector<double> signal(e.nfft), axis(e.nfft), time;
    const double dt = 1.0 / (static_cast<double>(e.nfft) * (p.axes.frequencies_Hz[1] - p.axes.frequencies_Hz[0]));
    for (std::size_t k = 0; k < e.nfft; ++k)
        axis[k] = static_cast<double>(k) * dt;
    const double scale = 2.0 / static_cast<double>(e.nfft);
    int frame = 0;
    for (auto _ : state) {
        const auto& rows = p.frames[static_cast<std::size_t>(frame++ % kFrames)];
        e.Transform(0, rows[0], true);
        for (std::size_t k = 0; k < e.nfft; ++k)
            signal[k] = e.out[k].real() * scale;
        time.assign(axis.begin(), axis.end());
        benchmark::DoNotOptimize(signal.data());
        benchmark::DoNotOptimize(time.data());
    }
}

void WideBandTransformOnly(benchmark::State& state)
{
    Profile& p = TheDemo().wideBand;
    Essential e(p, 1);
    for (auto _ : state) {
        e.plan->transform(e.row.data(), e.out.data());
        benchmark::DoNotOptimize(e.out.data());
    }
}

BENCHMARK(ImagingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImagingEssential)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImagingTransformsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(WideBandFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(WideBandEssential)->Unit(benchmark::kMicrosecond);
BENCHMARK(WideBandTransformOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* profile : {"Imaging", "WideBand"}) {
        const std::string name = profile;
        const double frame = reporter.Time(name + "Frame"), essential = reporter.Time(name + "Essential");
        const double transforms = reporter.Time(name + (name == "Imaging" ? "TransformsOnly" : "TransformOnly"));
        if (frame > 0 && essential > 0)
            std::printf("ratio %s frame / essential work: %.2f\n", profile, frame / essential);
        if (frame > 0 && transforms > 0)
            std::printf("share of the %s frame in the inverse transforms: %.0f %%\n", profile,
                        100.0 * transforms / frame);
    }
    benchmark::Shutdown();
    return 0;
}
