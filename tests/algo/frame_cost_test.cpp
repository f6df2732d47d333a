// What a frame of the imaging block costs in memory once the session runs:
// no block of a transform's size is allocated again, and what the block
// keeps between frames never stands in for a fresh computation.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "Core/Algo/Source/ImagingBlock.h"
#include "demo_settings/ImagingFiles.h"
#include "support/TempDir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SENVARO_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SENVARO_SANITIZED_MALLOC 1
#endif

#if !defined(SENVARO_SANITIZED_MALLOC)
// The sanitizers own malloc; elsewhere this binary counts the calls for at
// least `largeFrom` bytes while counting is on.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> largeFrom{0};
std::atomic<int> largeCalls{0};
}  // namespace
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed) && size >= largeFrom.load(std::memory_order_relaxed))
        largeCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#define SENVARO_COUNTS_ALLOCATIONS 1
#endif

namespace Xalgo {
namespace {

using Korvat::Interface::AntennaPair;
using Phasors = ImagingBlock::Phasors;

// Calls of malloc for at least `bytes` while the object lives (none counted
// under the sanitizers, where only the results are checked).
class LargeAllocations {
public:
    explicit LargeAllocations(std::size_t bytes)
    {
#ifdef SENVARO_COUNTS_ALLOCATIONS
        largeFrom = bytes;
        largeCalls = 0;
        counting = true;
#else
        (void)bytes;
#endif
    }
    ~LargeAllocations() { Stop(); }
    int Stop()
    {
#ifdef SENVARO_COUNTS_ALLOCATIONS
        counting = false;
        return largeCalls;
#else
        return 0;
#endif
    }
};

std::vector<double> Frequencies(double first, double step, int count)
{
    std::vector<double> f;
    for (int k = 0; k < count; ++k)
        f.push_back(first + k * step);
    return f;
}

std::vector<Phasors> RandomFrame(std::size_t pairs, std::size_t freqs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<Phasors> rows(pairs, Phasors(freqs));
    for (Phasors& row : rows)
        for (auto& v : row)
            v = {n(rng), n(rng)};
    return rows;
}

// The demo's imaging data and blocks of one profile set up as the session
// does it.
class FrameCost : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
    std::vector<AntennaPair> pairs{{1, 2}, {1, 3}, {2, 3}, {4, 9}};

    void SetUp() override
    {
        DemoSettings::WriteImagingBlockData(dir.str(), {{"Imaging", pairs}, {"WideBand", pairs}});
    }

    std::unique_ptr<ImagingBlock> Block(const std::string& profile, const std::vector<double>& freqs)
    {
        auto block = std::make_unique<ImagingBlock>(dir.str());
        block->Init(dir.str() + "/" + profile, DemoSettings::DEVICE_MODEL);
        block->SetFreqs(freqs, true);
        block->SetAntennaPairs(pairs);
        block->axisToReduce = profile == "Imaging" ? eAxis3 : eAxis1;
        block->PrepareDB();
        if (profile == "Imaging")
            block->ChangeReflModel(true);
        return block;
    }

    void Feed(ImagingBlock& block, const std::vector<Phasors>& frame)
    {
        for (std::size_t q = 0; q < pairs.size(); ++q)
            block.SetRawDataPair(pairs[q].tx, pairs[q].rx, frame[q]);
    }

    static std::vector<std::complex<double>> Image(const ImagingBlock& block)
    {
        const auto& cube = block.get3dImage();
        return std::vector<std::complex<double>>(cube.begin(), cube.end());
    }
};

TEST_F(FrameCost, ADelayAndSumFrameAllocatesNoTransformRowOnceWarmAndImagesAsAFreshBlock)
{
    const std::vector<double> freqs = Frequencies(6e9, 50e6, 41);
    auto block = Block("Imaging", freqs);
    for (unsigned warm = 0; warm < 2; ++warm) {
        Feed(*block, RandomFrame(pairs.size(), freqs.size(), warm));
        block->Generate3DImage();
    }
    const auto row = static_cast<std::size_t>(block->generatedData.FreqToTime.Nfft) * sizeof(std::complex<double>);
    ASSERT_GE(row, 2048u * sizeof(std::complex<double>));
    for (unsigned frame = 10; frame < 13; ++frame) {
        const std::vector<Phasors> data = RandomFrame(pairs.size(), freqs.size(), frame);
        Feed(*block, data);
        LargeAllocations large(row);
        block->Generate3DImage();
        EXPECT_EQ(large.Stop(), 0) << "frame " << frame;

        // Nothing kept from the frames before changes the image.
        auto fresh = Block("Imaging", freqs);
        Feed(*fresh, data);
        fresh->Generate3DImage();
        EXPECT_EQ(Image(*block), Image(*fresh)) << "frame " << frame;
    }

    // New frequencies rebuild the database: the kept values go with it.
    const std::vector<double> other = Frequencies(6.5e9, 25e6, 41);
    block->SetFreqs(other, true);
    const std::vector<Phasors> data = RandomFrame(pairs.size(), other.size(), 99);
    Feed(*block, data);
    block->Generate3DImage();
    auto fresh = Block("Imaging", other);
    Feed(*fresh, data);
    fresh->Generate3DImage();
    EXPECT_EQ(Image(*block), Image(*fresh));
}

TEST_F(FrameCost, AWideBandSignalIsTransformedOncePerChangeOfItsDataOrSettings)
{
    const std::vector<double> freqs = Frequencies(6e9, 1e6, 2001);
    auto block = Block("WideBand", freqs);
    const AntennaPair pair = pairs[1];
    std::vector<double> signal, time, again, againTime;
    Feed(*block, RandomFrame(pairs.size(), freqs.size(), 1));
    block->GetSignalTime(pair.tx, pair.rx, signal, time);
    const auto row = static_cast<std::size_t>(block->generatedData.FreqToTime.Nfft) * sizeof(double);
    ASSERT_GE(row, 32768u * sizeof(double));
    ASSERT_EQ(signal.size(), static_cast<std::size_t>(block->generatedData.FreqToTime.Nfft));
    {
        again.reserve(signal.size());
        againTime.reserve(time.size());
        LargeAllocations large(row);
        block->GetSignalTime(pair.tx, pair.rx, again, againTime);
        EXPECT_EQ(large.Stop(), 0);
    }
    EXPECT_EQ(again, signal);
    EXPECT_EQ(againTime, time);

    // Each change must reach the signal: new data of the pair, another
    // window, another fixed delay. The answer is what a fresh block with
    // the same data and settings gives.
    struct Change {
        const char* what;
        bool newData;
        void (*apply)(ImagingBlock&);
    };
    const Change changes[] = {
        {"data", true, [](ImagingBlock&) {}},
        {"window", false, [](ImagingBlock& b) { b.cfg.FreqToTime.Window.name = "nt4c"; }},
        {"fixed delay", false, [](ImagingBlock& b) { b.cfg.Calib.fix_delay = 1e-9; }},
    };
    std::vector<Phasors> data = RandomFrame(pairs.size(), freqs.size(), 1);
    std::vector<void (*)(ImagingBlock&)> applied;
    unsigned seed = 2;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        if (c.newData)
            data = RandomFrame(pairs.size(), freqs.size(), seed++);
        applied.push_back(c.apply);
        const std::vector<double> before = signal;
        for (auto apply : applied)
            apply(*block);
        Feed(*block, data);
        block->GetSignalTime(pair.tx, pair.rx, signal, time);
        EXPECT_NE(signal, before);
        auto fresh = Block("WideBand", freqs);
        for (auto apply : applied)
            apply(*fresh);
        Feed(*fresh, data);
        fresh->GetSignalTime(pair.tx, pair.rx, again, againTime);
        EXPECT_EQ(signal, again);
        EXPECT_EQ(time, againTime);
    }
}

}  // namespace
}  // namespace Xalgo
