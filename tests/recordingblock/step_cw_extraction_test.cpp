/*
 * Checks the step-CW parser's conversion of int16 samples into phasors against a long-double
 * correlation computed here. Pages go through Parse between InitWriteBuffer and
 * UnlockWriteBufferForRead and are read back by slot, or a raw buffer goes straight through
 * ToPhasor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "recordingblock/RecordingBlockTestSupport.h"

using Korvat::SlotId;
using RecordingBlockTest::MapperFixture;
using RecordingBlockTest::Page;
using PhasorList = RecordingSweepDataParser::PhasorList;

namespace {

// The correlation by its definition, in long double.
std::complex<double> Reference(const std::vector<int16_t>& x, double fs, double fw, double scale)
{
    // Radians per sample, with fw and fs in the same unit: fw 1 and fs 4 give pi/2.
    const long double omega = 2 * 3.14159265358979323846264338327950288L * fw / fs;
    long double si = 0;
    long double sq = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        si += x[i] * std::cos(omega * i);
        // Subtracting the sine makes si + j·sq the sum of x[i]·e^(-j·omega·i).
        sq -= x[i] * std::sin(omega * i);
    }
    const long double n = x.size();
    return {static_cast<double>(si / n * scale), static_cast<double>(sq / n * scale)};
}

TEST(StepCwExtraction, WorkedExampleScaledWrittenThenAdded)
{
    MapperFixture fixture(1);
    // Gain 2, 4 repetitions, normalisation 1024: scale 1/4096.
    RecordingSweepStepCWDataParser parser(1.0, 4, 2.0, 1024, 1, 1, 3, fixture.mapper());
    // With omega pi/2 the cosines run 1, 0, -1, 0, so si = 1000 + 1000 = 2000 and sq = 0. The mean
    // of 500 times 1/4096 gives the expected 500/4096.
    const std::vector<int16_t> example{1000, 0, -1000, 0};
    Page other;
    other.Add(0, 2, {5}, 4, 4.0, [](int, int, int i) { return static_cast<int16_t>(7 * i + 1); });
    Page page;
    page.Add(0, 2, {5}, 4, 4.0, [&](int, int, int i) { return example[i]; });

    // Written over what was there, then added by the repetitions.
    const SlotId first = parser.InitWriteBuffer();
    // The samples of other (1, 8, 15, 22) would show if they were kept. The non-accumulating parse
    // of page after it must leave page's value alone.
    parser.Parse(other.Objects(), false, 0);
    parser.Parse(page.Objects(), false, 0);
    parser.UnlockWriteBufferForRead();
    const std::complex<double> once = parser.GetRecordingResultByGroupIndex(first, 0, 5)[2];
    EXPECT_NEAR(once.real(), 500.0 / 4096, 1e-15);
    EXPECT_NEAR(once.imag(), 0.0, 1e-15);

    const SlotId id = parser.InitWriteBuffer();
    // The first pass writes and the two accumulating passes add, so entry 2 is three times
    // 500/4096.
    for (bool accumulate : {false, true, true}) parser.Parse(page.Objects(), accumulate, 0);
    parser.UnlockWriteBufferForRead();
    const PhasorList& list = parser.GetRecordingResultByGroupIndex(id, 0, 5);
    EXPECT_NEAR(list[2].real(), 3 * 500.0 / 4096, 1e-15);
    EXPECT_NEAR(list[2].imag(), 0.0, 1e-15);
    EXPECT_EQ(list[0], std::complex<double>(0, 0));
}

// Consecutive rows differ in one of n, fs and the IF, so a coefficient table
// kept for the wrong key shows.
TEST(StepCwExtraction, MatchesTheCorrelationWhateverTheTableBefore)
{
    struct Case {
        int n;
        double fs;
        double ifMhz;
    };
    const Case cases[] = {{16, 4.0, 1.0}, {16, 4.0, 1.0}, {24, 4.0, 1.0}, {24, 6.0, 1.0},
                          {24, 6.0, 0.75}, {24, 6.0, 0.0}, {16, 4.0, 1.0}, {1, 4.0, 1.0}};
    MapperFixture fixture(1);
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " fs " << c.fs << " if " << c.ifMhz << " seed " << seed);
        RecordingSweepStepCWDataParser parser(c.ifMhz, 3, 1.5, 1024, 1, 1, 1, fixture.mapper());
        std::vector<int16_t> x(c.n);
        for (int16_t& v : x) v = static_cast<int16_t>(sample(random));
        PhasorList out(1);
        parser.ToPhasor(x.data(), c.n, c.fs, false, 0, out);
        // The scale 1/(0.75·3·1024) pairs with gain 1.5, 3 repetitions and 1024, just as 1/4096
        // pairs with gain 2, 4 and 1024 above.
        const std::complex<double> want = Reference(x, c.fs, c.ifMhz, 1.0 / (0.75 * 3 * 1024));
        EXPECT_NEAR(out[0].real(), want.real(), 1e-12 * (1 + std::abs(want)));
        EXPECT_NEAR(out[0].imag(), want.imag(), 1e-12 * (1 + std::abs(want)));
    }
}

TEST(StepCwExtraction, AnIndexOutsideTheListIsRefused)
{
    MapperFixture fixture(1);
    RecordingSweepStepCWDataParser parser(1.0, 1, 2.0, 1, 1, 1, 2, fixture.mapper());
    const int16_t x[4] = {1, 2, 3, 4};
    PhasorList out(2);
    // With a two-entry list, -1 and 2 sit just outside the valid 0 and 1.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(RecordingBlockTest::CodeOf([&] { parser.ToPhasor(x, 4, 4.0, false, index, out); }), 0xE);
    }
}

}  // namespace
