// Phasor set saving and loading, frames of 64 pairs x 201 frequencies, against
// writing the same data straight through an ofstream and straight through matio.
#include <benchmark/benchmark.h>
#include <matio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "Libraries/Recorder/Impl/PhasorLoader.h"
#include "Libraries/Recorder/Impl/PhasorSaver.h"
#include "recorder/FakeRecorder.h"

using namespace Korvat::Recording;
using cd = std::complex<double>;

namespace {

// Each frame is PAIRS lists of FREQUENCIES complex values, 64 x 201 = 12864 phasors. The fixture
// makes FRAMES distinct frames, and the raw writers cycle through them with n % FRAMES.
constexpr int PAIRS = 64;
constexpr int FREQUENCIES = 201;
constexpr int FRAMES = 8;

struct Fixture {
    Fixture()
    {
        // mkdtemp replaces the six X's in this local array in place and returns it, so folder
        // takes a copy of the name before pattern goes out of scope.
        char pattern[] = "/tmp/recorder_bench_XXXXXX";
        folder = mkdtemp(pattern);
        services.config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(Korvat::Infra::PropertyTree());
        services.idGenerator = std::make_shared<Korvat::LibraryServices::IdGenerator>();
        // A fixed seed gives the same phasors in every run, so each benchmark works on identical
        // data.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> value(-2, 2);
        // Frequencies start at 6.00 GHz and rise in 10 MHz steps, so f = 200 gives 8.00 GHz.
        for (int f = 0; f < FREQUENCIES; ++f) frequencies.push_back(6.0e9 + f * 1e7);
        // Pair p joins p / 8 with 8 + p % 8, so the first members run 0 to 7 and the second 8 to
        // 15; for example, p = 13 gives {1, 13}.
        for (int p = 0; p < PAIRS; ++p) pairs.push_back({p / 8, 8 + p % 8});
        for (int n = 0; n < FRAMES; ++n) {
            RecorderTest::Frame frame(PAIRS);
            for (auto& phasors : frame)
                for (int f = 0; f < FREQUENCIES; ++f) phasors.emplace_back(value(random), value(random));
            frames.push_back(frame);
        }
        recorder = std::make_shared<RecorderTest::FakeRecorder>(services, frequencies, pairs, frames);
    }
    // Removes the temporary folder together with every file the benchmarks wrote into it.
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::string folder;
    Korvat::Interface::Services services;
    std::vector<double> frequencies;
    std::vector<Korvat::Interface::AntennaPair> pairs;
    std::vector<RecorderTest::Frame> frames;
    std::shared_ptr<RecorderTest::FakeRecorder> recorder;
};

void SaveFrames(benchmark::State& state, PhasorFileFormat format)
{
    Fixture fx;
    PhasorSaver saver(fx.services, *fx.recorder, "bench");
    saver.Configure({fx.folder, false, format});
    saver.Enable();
    saver.Start();
    // Each iteration takes the fake recorder's next frame and saves it, so items processed counts
    // saved frames.
    for (auto _ : state) saver.Save(fx.recorder->Record(false));
    saver.Stop();
    state.SetItemsProcessed(state.iterations());
}

void BM_SaverText(benchmark::State& state)
{
    SaveFrames(state, PhasorFileFormat::Txt);
}

void BM_SaverMat(benchmark::State& state)
{
    SaveFrames(state, PhasorFileFormat::Mat);
}

// The same text, written directly.
void BM_RawOfstreamText(benchmark::State& state)
{
    Fixture fx;
    std::size_t n = 0;
    for (auto _ : state) {
        const RecorderTest::Frame& frame = fx.frames[n % FRAMES];
        // Each iteration creates a new file numbered by n, so every write is a fresh file rather
        // than an append.
        std::ofstream out(fx.folder + "/Raw_" + std::to_string(n++) + ".txt");
        out << std::fixed << std::setprecision(5);
        for (const auto& phasors : frame) {
            for (std::size_t f = 0; f < phasors.size(); ++f) {
                if (f) out << ' ';
                // The field is built in its own stream because setw applies only to the next
                // insertion. Written straight to out, the width of 25 would pad only the opening
                // parenthesis.
                std::ostringstream field;
                field << std::fixed << std::setprecision(5) << '(' << phasors[f].real() << ',' << phasors[f].imag()
                      << ')';
                out << std::left << std::setw(25) << field.str();
            }
            out << '\n';
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The same matrix as one complex variable, written directly with matio.
void BM_RawMatioMat(benchmark::State& state)
{
    Fixture fx;
    std::vector<double> re(PAIRS * FREQUENCIES), im(PAIRS * FREQUENCIES);
    std::size_t n = 0;
    for (auto _ : state) {
        const RecorderTest::Frame& frame = fx.frames[n % FRAMES];
        // Fills the arrays column-major with the pair index fastest: p = 1, f = 2 lands at 1 + 64
        // * 2 = 129, which matches the PAIRS x FREQUENCIES dims given to Mat_VarCreate.
        for (int p = 0; p < PAIRS; ++p)
            for (int f = 0; f < FREQUENCIES; ++f) {
                re[p + PAIRS * f] = frame[p][f].real();
                im[p + PAIRS * f] = frame[p][f].imag();
            }
        const std::string path = fx.folder + "/Raw_" + std::to_string(n++) + ".mat";
        mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        size_t dims[2] = {PAIRS, FREQUENCIES};
        // With MAT_F_COMPLEX set, the real and imaginary parts come from these two split arrays.
        // The file and the variable are both created and freed inside the loop, so that cost is
        // timed.
        mat_complex_split_t split{re.data(), im.data()};
        matvar_t* var = Mat_VarCreate("Smat", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &split, MAT_F_COMPLEX);
        Mat_VarWrite(file, var, MAT_COMPRESSION_NONE);
        Mat_VarFree(var);
        Mat_Close(file);
    }
    state.SetItemsProcessed(state.iterations());
}

void LoadFrames(benchmark::State& state, PhasorFileFormat format)
{
    Fixture fx;
    {
        PhasorSaver saver(fx.services, *fx.recorder, "bench");
        saver.Configure({fx.folder, false, format});
        saver.Enable();
        saver.Start();
        for (int n = 0; n < FRAMES; ++n) saver.Save(fx.recorder->Record(false));
        saver.Stop();
    }
    PhasorLoader loader(fx.services, *fx.recorder);
    loader.Configure({PhasorLoaderConfig::PhasorFiles, fx.folder, format});
    loader.Start();
    int n = 0;
    for (auto _ : state) {
        // After FRAMES loads, the loader is restarted, untimed, so it reads the files from the
        // start again. n becomes 1 because this iteration's load is the first of the new pass:
        // loads happen at n = 0 to 7, then at n == 8 comes a restart.
        if (n++ == FRAMES) {
            state.PauseTiming();
            loader.Stop();
            loader.Start();
            n = 1;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(loader.Load());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoaderText(benchmark::State& state)
{
    LoadFrames(state, PhasorFileFormat::Txt);
}

void BM_LoaderMat(benchmark::State& state)
{
    LoadFrames(state, PhasorFileFormat::Mat);
}

}  // namespace

BENCHMARK(BM_SaverText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOfstreamText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaverMat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMatioMat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderMat)->Unit(benchmark::kMillisecond);
