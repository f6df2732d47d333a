#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <boost/variant/get.hpp>

#include "support/ErrorOf.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/KorvatUtils/Impl/ProfileReader.h"
#include "recorder/RecorderTestSupport.h"

using TestSupport::ErrorOf;
using namespace Korvat;
using RecordingTest::TestServices;

namespace {

const char* const DEVICE = "devA";

// The profile rows as SQL values; every test builds its own database.
void OpenProfiles(const TestSupport::TempDir& dir, const std::string& rows)
{
    RecordingTest::OpenDeviceDb(dir, DEVICE,
                               "CREATE TABLE ConfigParameters (Parameter TEXT PRIMARY KEY, Value TEXT);"
                               "INSERT INTO ConfigParameters VALUES " +
                                   rows + ";");
}

std::string StepCwRows(const std::string& profile, const std::string& groups = "[{1,2}{3}]")
{
    return "('" + profile + "_freqStartGHz','62'),('" + profile + "_freqStopGHz','69'),('" + profile +
           "_numSamples','3'),('" + profile + "_rbwKHz','80'),('" + profile + "_powerDBm','-2.5'),('" + profile +
           "_antennaGroups','" + groups + "'),('" + profile + "_algoMatFile','" + profile + "Algo')";
}

}  // namespace

TEST(ProfileReader, StepCwProfileWithoutSamplingModeIsFastStepCw)
{
    TestSupport::TempDir dir;
    OpenProfiles(dir, StepCwRows("P"));
    TestServices s;
    DbProfileReader reader(s.services, DEVICE, "P");
    const RecordingProfile profile = reader.GetRecordingProfile();
    EXPECT_EQ(profile.samplingPolicy, FAST_STEP_CW);
    const StepCwProfile& stepCw = boost::get<StepCwProfile>(profile.sweepProfile);
    EXPECT_EQ(std::vector<double>(stepCw.frequencyVector), (std::vector<double>{62, 65.5, 69}));
    EXPECT_EQ(stepCw.rbw_Khz, 80);
    EXPECT_EQ(stepCw.commonProfile.powerOut_Dbm, -2.5);
    EXPECT_EQ(stepCw.commonProfile.txRxGroupType, Antennas);
    EXPECT_FALSE(stepCw.commonProfile.rfSources);
    ASSERT_EQ(stepCw.commonProfile.txRxGroups.size(), 1u);
    EXPECT_EQ(stepCw.commonProfile.txRxGroups[0].txList, (std::vector<int>{1, 2}));
    EXPECT_EQ(stepCw.commonProfile.txRxGroups[0].rxList, (std::vector<int>{3}));
    EXPECT_FALSE(stepCw.commonProfile.txRxGroups[0].masterChip);

    const ProcessingProfile processing = reader.GetProcessingProfile();
    EXPECT_EQ(processing.algoMatFile, "PAlgo");
    EXPECT_FALSE(processing.thresholdFactor);
    EXPECT_FALSE(processing.timeDomainMethod);
    EXPECT_EQ(s.ReportedCount(), 0);
}

TEST(ProfileReader, ChirpNeedsNoStepCwRows)
{
    TestSupport::TempDir dir;
    OpenProfiles(dir, "('C_SamplingMode','CHIRP'),('C_freqStartGHz','62'),('C_freqStopGHz','63'),"
                      "('C_sweepTimeUs','-1'),('C_maxDelayUs','0.5'),('C_powerDBm','1'),('C_antennaGroups','')");
    TestServices s;
    const RecordingProfile profile = DbProfileReader(s.services, DEVICE, "C").GetRecordingProfile();
    ASSERT_EQ(profile.samplingPolicy, CHIRP);
    const ChirpProfile& chirp = boost::get<ChirpProfile>(profile.sweepProfile);
    EXPECT_EQ(chirp.frequencyRange.startFreq, 62);
    EXPECT_EQ(chirp.frequencyRange.stopFreq, 63);
    // A minus sign is accepted for unsigned and wraps.
    EXPECT_EQ(chirp.maxSweepTime_us, 4294967295u);
    EXPECT_EQ(chirp.maxDelay_us, 0.5);
    EXPECT_TRUE(chirp.commonProfile.txRxGroups.empty());
}

TEST(ProfileReader, FailuresAreWrappedAndReported)
{
    struct Case {
        std::string rows;
        const char* inner;  // text of the cause inside the wrapped error
    };
    const std::string base = "('P_powerDBm','0'),('P_antennaGroups','[{1}{2}]'),('P_rbwKHz','1')";
    for (const Case& c : {
             Case{base + ",('P_numSamples','3')", "No freqStopGHz in profile P in device devA"},
             Case{base + ",('P_numSamples','3'),('P_freqStopGHz','1')", "No freqStartGHz in profile P in device devA"},
             Case{base + ",('P_SamplingMode','chirp')", "Unsupported sampling policy: chirp"},
             Case{base + ",('P_numSamples','1.5'),('P_freqStopGHz','1'),('P_freqStartGHz','1')", "bad lexical cast"},
             Case{base + ",('P_numSamples',' 3'),('P_freqStopGHz','1'),('P_freqStartGHz','1')", "bad lexical cast"},
         }) {
        SCOPED_TRACE(c.rows);
        TestSupport::TempDir dir;
        OpenProfiles(dir, c.rows);
        TestServices s;
        DbProfileReader reader(s.services, DEVICE, "P");
        const std::string what = ErrorOf([&] { reader.GetRecordingProfile(); });
        EXPECT_EQ(what.rfind("Error in profile reading", 0), 0u) << what;
        EXPECT_NE(what.find(c.inner), std::string::npos) << what;
        EXPECT_NE(s.ReportedErrors().find("Error in profile reading"), std::string::npos);
        Database::GetInstance()->Fini();
    }
}

TEST(ProfileReader, AntennaGroupsField)
{
    struct Case {
        const char* text;
        std::vector<std::pair<std::vector<int>, std::vector<int>>> want;
        const char* error;  // nullptr when it parses
    };
    for (const Case& c : {
             Case{"[{1, 2}{ 3 }]", {{{1, 2}, {3}}}, nullptr},
             Case{"[{1,2,}{3}]", {{{1, 2}, {3}}}, nullptr},
             Case{"[{}{5}]", {{{}, {5}}}, nullptr},
             Case{"[{1,2,3},{4,5,6}],[{7},{8,9}]", {{{1, 2, 3}, {4, 5, 6}}, {{7}, {8, 9}}}, nullptr},
             Case{"[{1}{2}{3}{4}]", {{{1}, {2}}}, nullptr},
             Case{"", {}, nullptr},
             Case{"{1}{2}", {}, nullptr},
             Case{"[{-1,4}{5,-1}]", {{{-1, 4}, {5, -1}}}, nullptr},
             Case{"[{1}]", {}, "Parse error in antenna-groups field parameter"},
             Case{"[{ }{5}]", {}, "bad lexical cast"},
             Case{"[{1,,2}{3}]", {}, "bad lexical cast"},
         }) {
        SCOPED_TRACE(c.text);
        TestSupport::TempDir dir;
        OpenProfiles(dir, StepCwRows("P", c.text));
        TestServices s;
        DbProfileReader reader(s.services, DEVICE, "P");
        if (c.error) {
            const std::string what = ErrorOf([&] { reader.GetRecordingProfile(); });
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        } else {
            const std::vector<TxRxGroup> groups = reader.GetRecordingProfile().Common().txRxGroups;
            ASSERT_EQ(groups.size(), c.want.size());
            for (std::size_t i = 0; i < groups.size(); ++i) {
                EXPECT_EQ(groups[i].txList, c.want[i].first);
                EXPECT_EQ(groups[i].rxList, c.want[i].second);
            }
        }
        Database::GetInstance()->Fini();
    }
}

TEST(ProfileReader, SampleCountsZeroAndOne)
{
    TestSupport::TempDir dir;
    OpenProfiles(dir, "('A_freqStartGHz','6'),('A_freqStopGHz','8'),('A_numSamples','1'),('A_rbwKHz','1'),"
                      "('A_powerDBm','0'),('A_antennaGroups',''),"
                      "('B_freqStartGHz','6'),('B_freqStopGHz','8'),('B_numSamples','0'),('B_rbwKHz','1'),"
                      "('B_powerDBm','0'),('B_antennaGroups','')");
    TestServices s;
    EXPECT_EQ(boost::get<StepCwProfile>(DbProfileReader(s.services, DEVICE, "A").GetRecordingProfile().sweepProfile)
                  .frequencyVector,
              FrequencyVector({6.0}));
    EXPECT_TRUE(boost::get<StepCwProfile>(DbProfileReader(s.services, DEVICE, "B").GetRecordingProfile().sweepProfile)
                    .frequencyVector.empty());
}

TEST(ProfileReader, ProfilesSharingAPrefixStayApart)
{
    TestSupport::TempDir dir;
    OpenProfiles(dir, StepCwRows("Imaging", "[{1}{2}]") + "," + StepCwRows("ImagingSmallPairs", "[{3}{4}]") +
                          ",('ImagingSmallPairs_SamplingMode','SLOW_STEP_CW')");
    TestServices s;
    const RecordingProfile imaging = DbProfileReader(s.services, DEVICE, "Imaging").GetRecordingProfile();
    const RecordingProfile small = DbProfileReader(s.services, DEVICE, "ImagingSmallPairs").GetRecordingProfile();
    EXPECT_EQ(imaging.samplingPolicy, FAST_STEP_CW);
    EXPECT_EQ(imaging.Common().txRxGroups[0].txList, std::vector<int>{1});
    EXPECT_EQ(small.samplingPolicy, SLOW_STEP_CW);
    EXPECT_EQ(small.Common().txRxGroups[0].txList, std::vector<int>{3});
    // Names are compared exactly.
    EXPECT_NE(ErrorOf([&] { DbProfileReader(s.services, DEVICE, "imaging").GetRecordingProfile(); })
                  .find("No freqStopGHz in profile imaging"),
              std::string::npos);
}

TEST(ProfileReader, OptionalProcessingParameters)
{
    TestSupport::TempDir dir;
    OpenProfiles(dir, "('A_algoMatFile','a'),('A_thresholdFactor','1.5'),('A_timeDomainMethod','2'),"
                      "('B_algoMatFile','b'),('B_thresholdFactor','high')");
    TestServices s;
    const ProcessingProfile a = DbProfileReader(s.services, DEVICE, "A").GetProcessingProfile();
    EXPECT_EQ(a.thresholdFactor, 1.5);
    EXPECT_EQ(a.timeDomainMethod, 2.0);
    const std::string what = ErrorOf([&] { DbProfileReader(s.services, DEVICE, "B").GetProcessingProfile(); });
    EXPECT_EQ(what.rfind("Error in profile reading", 0), 0u) << what;
}

TEST(ProfileReader, UnreadableTableFailsAtConstruction)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, DEVICE, "CREATE TABLE Other (a TEXT);");
    TestServices s;
    const std::string what = ErrorOf([&] { DbProfileReader(s.services, DEVICE, "P"); });
    EXPECT_EQ(what.rfind("Exception in profile DB reading", 0), 0u) << what;
    EXPECT_EQ(s.ReportedCount(), 1);
}
