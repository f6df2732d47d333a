/*
 * Checks that parsing the chips of a frame in parallel fills a parser's buffers bit for bit like
 * parsing them one after the other, for both the step-CW and the chirp parser. Each frame builds
 * random pages for every chip and feeds the same pages to two parsers of one kind. One parser gets
 * the chips serially and the other through Parallel::For, each in two passes where the second
 * accumulates onto the first. Both write buffers are then unlocked and the read buffers compared.
 * Comparing raw bytes means any difference in rounding or summation order fails the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepChirpDataParser.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "Libraries/Infra/Parallel.h"
#include "recordingblock/RecordingBlockTestSupport.h"

using Korvat::SlotId;
using RecordingBlockTest::MapperFixture;
using RecordingBlockTest::Page;

namespace {

constexpr int CHIPS = 4;
constexpr int GROUPS = 2;
constexpr int FREQS = 24;
constexpr int CHIRPS = 6;
constexpr int FRAMES = 8;

template <class T>
bool BitEqual(const std::vector<T>& a, const std::vector<T>& b)
{
    // memcmp is skipped for empty vectors, whose data pointers may be null. Bytewise equality is
    // stricter than ==, since it tells +0 from -0.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Where the two buffers first differ, or "" when they hold the same bits.
std::string FirstDifference(const RecordingBuffer& a, const RecordingBuffer& b)
{
    // Shapes are checked before contents, so a size mismatch is reported as such rather than as a
    // data difference.
    if (a.phasors.size() != b.phasors.size() || a.rawSamples.size() != b.rawSamples.size()) return "group count";
    for (size_t g = 0; g < a.phasors.size(); ++g) {
        if (a.phasors[g].size() != b.phasors[g].size()) return "columns of group " + std::to_string(g);
        for (size_t c = 0; c < a.phasors[g].size(); ++c) {
            if (!BitEqual(a.phasors[g][c], b.phasors[g][c]))
                return "phasors " + std::to_string(g) + "/" + std::to_string(c);
            if (!BitEqual(a.rawSamples[g][c], b.rawSamples[g][c]))
                return "raw " + std::to_string(g) + "/" + std::to_string(c);
        }
    }
    return "";
}

using Parse = std::function<void(RecordingSweepDataParser&, std::vector<Page>&, bool accumulate)>;

void OneAfterTheOther(RecordingSweepDataParser& parser, std::vector<Page>& chips, bool accumulate)
{
    // The chip index is passed to Parse, so each chip writes into its own part of the shared
    // buffer.
    for (int chip = 0; chip < CHIPS; ++chip) parser.Parse(chips[chip].Objects(), accumulate, chip);
}

// As the all-chips executor does with parallel USB transactions.
void InParallel(RecordingSweepDataParser& parser, std::vector<Page>& chips, bool accumulate)
{
    // Every chip's Parse runs as a separate task on one shared parser, so this exercises
    // concurrent Parse calls for different chips on the same write buffer.
    Korvat::Infra::Parallel::For(
        0, CHIPS, [&](int chip) { parser.Parse(chips[chip].Objects(), accumulate, chip); }, 1, 1000, 2);
}

// Every chip records every frequency of both groups on ports 0..5; the
// chips differ in segment length and sample rate, so that parsing them
// side by side switches the step-CW coefficients back and forth.
std::vector<Page> Pages(std::mt19937& random, int baseSamples, int freqs)
{
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<Page> chips(CHIPS);
    for (int chip = 0; chip < CHIPS; ++chip) {
        // Segment lengths grow by 4 per chip: a base of 24 gives 24, 28, 32 and 36 samples, at
        // rates 4, 5, 6 and 7.
        const int n = baseSamples + 4 * chip;
        const double fs = 4.0 + chip;
        for (int g = 0; g < GROUPS; ++g)
            for (int f = 0; f < freqs; ++f)
                chips[chip].Add(g, f, {0, 1, 2, 3, 4, 5}, n, fs,
                                [&](int, int, int) { return static_cast<int16_t>(sample(random)); });
    }
    return chips;
}

struct Kind {
    const char* name;
    int baseSamples;
    int freqs;
    // The factory lets both parsers of a kind be built with the same arguments over the same
    // mapper.
    std::function<std::unique_ptr<RecordingSweepDataParser>(const Korvat::Recording::IPortAntennaMapper&)> make;
};

TEST(ParallelParse, GivesTheBufferOfParsingOneChipAfterTheOther)
{
    Korvat::Recording::SamplingParams chirp;
    chirp.N_averaging_ext = 1;
    chirp.digitalLineupGain = 2;
    chirp.parserConstant = 1024;
    chirp.N_window = 40;
    chirp.hostDecimationRatio = 4;
    chirp.subBandSamples = 6;
    chirp.prefixGuardSamples = 2;
    chirp.suffixGuardSamples = 1;
    chirp.chirpRotationFreq_Mhz = 1.5;
    chirp.chipOutputSampleFreq_Mhz = 10;
    chirp.maxBeatFreq_Mhz = 2;
    chirp.chirpRate_MhzPerUs = 0.8;
    const Kind kinds[] = {
        {"step CW", 24, FREQS,
         [](const auto& mapper) {
             return std::make_unique<RecordingSweepStepCWDataParser>(1.0, 2, 2.0, 1024, CHIPS, GROUPS, FREQS, mapper);
         }},
        {"chirp", 40, CHIRPS,
         [&](const auto& mapper) {
             return std::make_unique<RecordingSweepChirpDataParser>(chirp, CHIPS, GROUPS, CHIRPS, mapper);
         }},
    };
    MapperFixture fixture(GROUPS);
    // The seed is fixed and named in the trace, so a failing frame can be reproduced.
    const unsigned seed = 777;
    std::mt19937 random(seed);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(::testing::Message() << kind.name << " seed " << seed);
        auto serial = kind.make(fixture.mapper());
        auto parallel = kind.make(fixture.mapper());
        // Raw data fetching is on for both, so rawSamples are compared as well as phasors.
        serial->EnableRawDataFetching(true);
        parallel->EnableRawDataFetching(true);
        for (int frame = 0; frame < FRAMES; ++frame) {
            SCOPED_TRACE(frame);
            // Each frame draws fresh pages from the continuing generator, so every frame has
            // different data.
            std::vector<Page> chips = Pages(random, kind.baseSamples, kind.freqs);
            // Each parser returns the slot of its write buffer, which is needed to read that
            // buffer back after unlocking.
            const SlotId a = serial->InitWriteBuffer();
            const SlotId b = parallel->InitWriteBuffer();
            // Two repetitions: the second adds to the first.
            for (bool accumulate : {false, true}) {
                OneAfterTheOther(*serial, chips, accumulate);
                InParallel(*parallel, chips, accumulate);
            }
            // The write buffer must be unlocked for reading before GetReadBuffer. The read buffer
            // is unlocked again after the comparison so the next frame's InitWriteBuffer can
            // proceed.
            serial->UnlockWriteBufferForRead();
            parallel->UnlockWriteBufferForRead();
            EXPECT_EQ(FirstDifference(serial->GetReadBuffer(a), parallel->GetReadBuffer(b)), "");
            serial->UnlockReadBuffer(a);
            parallel->UnlockReadBuffer(b);
        }
    }
}

}  // namespace
