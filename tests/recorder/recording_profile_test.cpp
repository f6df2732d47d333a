/*
 * Unit tests for the recording profile value types. They cover evenly spaced frequency vectors,
 * default RF source lists and per-port exceptions with their error reports, the policy-driven
 * Common() accessor over the sweep profile variant, copying of a common profile whose RF source
 * list is optional, and frequency ranges. Each test builds its objects locally, so the tests share
 * no state.
 */
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <boost/variant/get.hpp>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/ProjectUtils/XException.h"

using namespace Korvat;

// Set replaces the old five values with count points from start to stop inclusive. For example, 3
// points over 62..69 step by (69 - 62) / 2 = 3.5, one point gives only the start, zero gives an
// empty vector, and equal ends repeat the value.
TEST(FrequencyVector, SetSpacesCountValuesFromStartToStop)
{
    struct Case {
        unsigned long count;
        double start, stop;
        std::vector<double> want;
    };
    for (const Case& c : {Case{1, 62.0, 69.0, {62.0}}, Case{3, 62.0, 69.0, {62.0, 65.5, 69.0}},
                          Case{0, 62.0, 69.0, {}}, Case{2, 5.0, 5.0, {5.0, 5.0}}}) {
        SCOPED_TRACE(c.count);
        FrequencyVector v{1, 2, 3, 4, 5};
        v.Set(c.count, c.start, c.stop);
        EXPECT_EQ(std::vector<double>(v), c.want);
    }
}

TEST(RFSourceList, DefaultsResizeAndRewriteBothLists)
{
    RFSourceList list;
    // Each count stands for 24 ports, so 2 gives 48 entries, with Tx all RFSource(0) and Rx all
    // RFSource(1).
    list.SetDefaultRFSources(2);
    EXPECT_EQ(list.txSources, std::vector<RFSource>(48, RFSource(0)));
    EXPECT_EQ(list.rxSources, std::vector<RFSource>(48, RFSource(1)));
    // The edited port must not survive, because a later default call rewrites both lists instead
    // of only resizing them.
    list.txSources[3] = RFSource(1);
    list.SetDefaultRFSources(1);
    EXPECT_EQ(list.txSources, std::vector<RFSource>(24, RFSource(0)));
    EXPECT_EQ(list.rxSources, std::vector<RFSource>(24, RFSource(1)));
    list.SetDefaultRFSources(0);
    EXPECT_TRUE(list.txSources.empty());
}

TEST(RFSourceList, ExceptionOutOfRangeKeepsEarlierPortsAndReportsThePort)
{
    RFSourceList list;
    list.SetDefaultRFSources(1);
    try {
        // With 24 ports, port 3 is valid and is applied before port 30 throws. The failing port
        // becomes the reason, and ports handled earlier stay changed.
        list.SetTxRFSourceExceptions({3, 30});
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x1);
        EXPECT_EQ(e.Reason(), 30);
        EXPECT_EQ(e.ReasonDescription(), "Port ID for Tx RF Source exception is out of bounds");
    }
    EXPECT_EQ(list.txSources[3], RFSource(1));

    const std::vector<RFSource> before = list.rxSources;
    try {
        // A negative port is refused too, and because it comes first the Rx list is left exactly
        // as before.
        list.SetRxRFSourceExceptions({-1});
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Reason(), -1);
        EXPECT_EQ(e.ReasonDescription(), "Port ID for Rx RF Source exception is out of bounds");
    }
    EXPECT_EQ(list.rxSources, before);

    // Rx exceptions switch a port from RFSource(1) to RFSource(0). Ports 0 and 23 are the
    // inclusive bounds, and untouched ports keep the default.
    list.SetRxRFSourceExceptions({0, 23});
    EXPECT_EQ(list.rxSources[0], RFSource(0));
    EXPECT_EQ(list.rxSources[23], RFSource(0));
    EXPECT_EQ(list.rxSources[1], RFSource(1));
}

TEST(RecordingProfile, CommonFollowsThePolicyAndRefusesTheOtherAlternative)
{
    RecordingProfile profile;
    // A default profile holds a StepCwProfile in its variant; boost::get would reject any other
    // alternative.
    boost::get<StepCwProfile>(profile.sweepProfile).commonProfile.powerOut_Dbm = 3;
    // Policy 0 and both step-CW policies read the step-CW alternative.
    for (SamplingPolicy policy : {SamplingPolicy(0), SLOW_STEP_CW, FAST_STEP_CW}) {
        profile.samplingPolicy = policy;
        EXPECT_EQ(profile.Common().powerOut_Dbm, 3);
    }
    // CHIRP asks for the ChirpProfile alternative, which the variant does not hold, so both the
    // const and non-const overloads throw.
    profile.samplingPolicy = CHIRP;
    EXPECT_THROW(profile.Common(), boost::bad_get);
    const RecordingProfile& constProfile = profile;
    EXPECT_THROW(constProfile.Common(), boost::bad_get);

    ChirpProfile chirp;
    chirp.commonProfile.powerOut_Dbm = 7;
    // Once the variant holds a chirp, the same policy succeeds.
    profile.sweepProfile = chirp;
    EXPECT_EQ(profile.Common().powerOut_Dbm, 7);
}

TEST(RecordingProfile, CopyCarriesOptionalMembersWithTheirPresence)
{
    RecordingCommonProfile with;
    with.rfSources = RFSourceList();
    with.rfSources->SetDefaultRFSources(1);
    RecordingCommonProfile without;
    without.txRxGroups.push_back({{1}, {2}, 4});

    // A copy of a profile without RF sources stays without them and keeps the group list.
    RecordingCommonProfile copy(without);
    EXPECT_FALSE(copy.rfSources);
    EXPECT_EQ(copy.txRxGroups[0].masterChip, 4);

    RecordingCommonProfile target(with);
    ASSERT_TRUE(target.rfSources);
    // Assigning from a profile without RF sources clears the target's list, and assigning back
    // restores it with 24 Tx entries.
    target = without;
    EXPECT_FALSE(target.rfSources);
    target = with;
    ASSERT_TRUE(target.rfSources);
    EXPECT_EQ(target.rfSources->txSources.size(), 24u);
}

TEST(FrequencyRange, SetStoresStartAndStop)
{
    FrequencyRange range;
    range.Set(2.0, 8.0);
    EXPECT_EQ(range.startFreq, 2.0);
    EXPECT_EQ(range.stopFreq, 8.0);
}
