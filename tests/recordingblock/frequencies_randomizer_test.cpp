/*
 * Tests the frequency randomizer's three behaviours. Its shuffle follows a fixed generator
 * sequence, so any fresh randomizer gives the same order. The plain road reorders frequencies but
 * keeps those that share an LO next to each other. The gain road groups frequencies by the rows of
 * the gain tables, and only for the gain policies that select it. Two local callbacks provide the
 * LO for each frequency, one by rounding down to a step and one from a fixed table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/FrequenciesRandomizer.h"
#include "recordingblock/SweepBuilderRig.h"

using Korvat::FrequenciesRandomizer;
using SweepBuilderTest::SweepRig;

namespace {

// LO = the frequency rounded down to the given step (MHz).
FrequenciesRandomizer::LoCallback LoOfStep(double stepMhz)
{
    // Worked example: 3150 MHz with a step of 100 gives floor(31.5) = 31, so the LO is 3100 and
    // the NCO is 50. The added 1e-9 stops a quotient that falls just below a whole number from
    // being floored one step too low.
    return [stepMhz](double mhz, double& nco, double& lo) {
        lo = std::floor(mhz / stepMhz + 1e-9) * stepMhz;
        nco = mhz - lo;
    };
}

// LOs given per frequency (GHz) in a table.
FrequenciesRandomizer::LoCallback LoTable(std::vector<std::pair<double, double>> table)
{
    // The table is keyed in GHz and the callback receives MHz, so each key is scaled by 1000 and
    // matched within 1e-6. A frequency missing from the table fails the test and leaves nco and lo
    // unchanged.
    return [table](double mhz, double& nco, double& lo) {
        for (const auto& [f, l] : table)
            if (std::abs(f * 1000 - mhz) < 1e-6) {
                lo = l;
                nco = mhz - l;
                return;
            }
        ADD_FAILURE() << "no LO for " << mhz;
    };
}

}  // namespace

TEST(FrequenciesRandomizer, ShuffleDrawsFromTheMinimalStandardGenerator)
{
    SweepRig rig(1);
    FrequenciesRandomizer r(rig.services, rig.model);
    std::vector<int> items{1, 2, 3, 4};
    r.Shuffle(items);
    // With the fixed seed this exact order is expected. Shuffling four items spends three draws,
    // so the Draw that follows is the fourth.
    EXPECT_EQ(items, (std::vector<int>{1, 4, 2, 3}));
    // The fourth draw: 770 × 48271^4 mod (2^31 − 1).
    EXPECT_EQ(r.Draw(), 1161108648u);

    std::vector<int> one{9};
    // A new randomizer starts again from the seed. A one-item shuffle spends nothing, so this Draw
    // is the first value of the sequence.
    FrequenciesRandomizer fresh(rig.services, rig.model);
    fresh.Shuffle(one);  // draws nothing
    EXPECT_EQ(fresh.Draw(), 37168670u);
}

TEST(FrequenciesRandomizer, PlainRoadKeepsLoGroupsTogether)
{
    SweepRig rig(1);
    struct Case {
        std::vector<double> in;
        FrequenciesRandomizer::LoCallback lo;
        std::vector<double> out;
    };
    // In the first case, 3.0 and 3.1 share LO 2950 and 3.2 and 3.3 share LO 3150. The output keeps
    // each pair adjacent and only reorders within and between the pairs. An empty input gives an
    // empty output.
    const Case cases[] = {
        {{3.0, 3.1, 3.2, 3.3}, LoTable({{3.0, 2950}, {3.1, 2950}, {3.2, 3150}, {3.3, 3150}}), {3.1, 3.0, 3.2, 3.3}},
        {{3.0, 3.1, 3.2, 3.3, 3.4, 3.5},
         LoTable({{3.0, 2950}, {3.1, 2950}, {3.2, 2950}, {3.3, 3250}, {3.4, 3350}, {3.5, 3350}}),
         {3.4, 3.5, 3.3, 3.0, 3.1, 3.2}},
        {{}, LoOfStep(100), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        FrequenciesRandomizer r(rig.services, rig.model);
        // The expected lists are fixed because every randomizer starts from the same seed.
        EXPECT_EQ(r.Randomize(c.in, c.lo), c.out);
        // A second randomizer repeats the order.
        EXPECT_EQ(FrequenciesRandomizer(rig.services, rig.model).Randomize(c.in, c.lo), c.out);
    }
    // One LO for all: only the inner order changes.
    FrequenciesRandomizer r(rig.services, rig.model);
    // LoOfStep(1000) puts 6000 to 6040 MHz under the single LO 6000, so the whole list is one
    // group. Sorting the output must give back the input, which shows nothing was lost or
    // duplicated.
    std::vector<double> in{6.0, 6.01, 6.02, 6.03, 6.04};
    std::vector<double> out = r.Randomize(in, LoOfStep(1000));
    std::vector<double> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, in);
}

TEST(FrequenciesRandomizer, GainRoadGroupsByTheGainTablesRows)
{
    // The tables' bounds are compared with the frequencies as they are.
    SweepRig rig(1, {{"GainPolicy", "1"}}, SweepRig::kDevice);
    FrequenciesRandomizer r(rig.services, rig.model);
    double lowest = 1e300;
    double highest = 0;
    // The bounds start outside any real frequency, so the call narrows them to 2000 and 8000. 8000
    // falls in no row and is filed under the key {-1, -1}.
    r.DivideFreqsIntoGainPerPortGroups({8000, 2500, 7000, 2000}, lowest, highest);
    using Group = std::pair<FrequenciesRandomizer::GainGroupKey, std::vector<double>>;
    // (7000, 7000) got nothing and is gone; three keys shuffle in place.
    EXPECT_EQ(r.GainGroups(),
              (std::vector<Group>{{{-1, -1}, {8000}}, {{2000, 2000}, {2000}}, {{2000, 7000}, {2500, 7000}}}));
    EXPECT_EQ(lowest, 2000);
    EXPECT_EQ(highest, 8000);
}

TEST(FrequenciesRandomizer, OnlyThePerPortGainPoliciesTakeTheGainRoad)
{
    for (const char* policy : {"2", "3", "-1"}) {
        SCOPED_TRACE(policy);
        SweepRig rig(1, {{"GainPolicy", policy}}, SweepRig::kDevice);
        FrequenciesRandomizer r(rig.services, rig.model);
        // Two frequencies under one LO come out swapped on either road, so only the number of gain
        // groups tells the roads apart.
        EXPECT_EQ(r.Randomize({3.0, 3.1}, LoOfStep(1000)), (std::vector<double>{3.1, 3.0}));
        const bool gainRoad = std::string(policy) == "1" || std::string(policy) == "2";
        EXPECT_EQ(r.GainGroups().size(), gainRoad ? 1u : 0u);
    }
}
