/*
 * Unit tests for SweepParameters and for filling it from a recording profile. The tests cover the
 * defaults, which setters raise the dirty flag, how sampling parameters are computed and cached,
 * and the port or antenna calls a profile sends to an IPortAntennaSetter. Each test gets a fresh
 * device database in a temporary folder through the fixture, and builds its own SweepParameters
 * over the shared TestServices. RecordingSetter logs the setter calls as strings, so a whole call
 * sequence can be compared in one assertion.
 */
#include <gtest/gtest.h>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/RecordingProfileToSweepParams.h"
#include "dbfixtures/SweepDb.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "support/CodeOf.h"
#include "support/ErrorOf.h"

using Korvat::Recording::SamplingParamsCalculator;

namespace {

// Device name shared by the database file the fixture creates and every SamplingParamsCalculator
// and PortAntennaMapper built here, so they all read the same tables.
const char* const kDevice = "sweepDev";

struct SweepSettingsTest : ::testing::Test {
    // Runs before each test, so every test opens its own database with the general parameters and
    // the sweep tables.
    void SetUp() override
    {
        RecordingTest::OpenDeviceDb(dir, kDevice,
                                    DbFixtures::GeneralParametersSql(DbFixtures::SweepGeneralParameters(1)) +
                                        DbFixtures::SweepTablesSql());
    }
    TestSupport::TempDir dir;
    RecordingTest::TestServices s;
};

// Records what the mapper is asked to do, in order.
struct RecordingSetter : Korvat::Recording::IPortAntennaSetter {
    // The third list (bypass ports) is ignored, so bypass ports never show in the logged calls.
    void AddPorts(const std::vector<int>& tx, const std::vector<int>& rx, const std::vector<int>&) override
    {
        calls.push_back("ports " + Text(tx) + Text(rx));
    }
    void AddPorts(int master, const std::vector<int>& tx, const std::vector<int>& rx,
                  const std::vector<int>&) override
    {
        calls.push_back("ports@" + std::to_string(master) + " " + Text(tx) + Text(rx));
    }
    void AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx) override
    {
        calls.push_back("antennas " + Text(tx) + Text(rx));
    }
    void AddAntennas(int master, const std::vector<int>& tx, const std::vector<int>& rx) override
    {
        calls.push_back("antennas@" + std::to_string(master) + " " + Text(tx) + Text(rx));
    }
    void Commit() override { calls.push_back("commit"); }
    // Formats a list with a trailing comma inside braces: {1,25,26} gives "{1,25,26,}", and an
    // empty list gives "{}".
    static std::string Text(const std::vector<int>& v)
    {
        std::string t = "{";
        for (int p : v) t += std::to_string(p) + ",";
        return t + "}";
    }
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(SweepSettingsTest, NewSettingsHoldTheDefaultsAndNeedACalculator)
{
    SweepParameters sweep(s.services, dir.str());
    EXPECT_TRUE(sweep.IsDirty());
    EXPECT_EQ(sweep.GetSamplingPolicy(), Korvat::FAST_STEP_CW);
    EXPECT_EQ(sweep.GetPower(), -10);
    EXPECT_EQ(sweep.GetRBW(), 0.001);
    EXPECT_EQ(sweep.GetStartFrequency(), 3.0);
    EXPECT_EQ(sweep.GetStopFrequency(), 3.0);
    EXPECT_EQ(sweep.GetNumFrequencies(), 1);
    EXPECT_TRUE(sweep.GetFrequencyList().empty());
    EXPECT_EQ(sweep.GetFrameLockWaitTime(), 0u);
    EXPECT_EQ(sweep.ConstRFSources().txSources.size(), 24u);
    EXPECT_EQ(sweep.GetSweepName(), "");

    // A default-built object has no calculator yet, so this must throw; the check covers the error
    // code, the reason text and the reporting function name.
    try {
        sweep.GetSamplingParams();
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xD0004);
        EXPECT_EQ(e.ReasonDescription(), "No sampling calculator set for sweep parameters");
        EXPECT_EQ(e.Function(), "GetSamplingParams");
    }
}

TEST_F(SweepSettingsTest, OnlyTheSettersThatChangeTheProgramMarkDirty)
{
    SweepParameters sweep(s.services, dir.str());
    const SamplingParamsCalculator calculator(s.services, kDevice);
    struct Case {
        const char* what;
        std::function<void(SweepParameters&)> call;
        bool marks;
    };
    // Each case clears the flag first, so a flag raised by one case cannot leak into the next.
    // RFSources marks dirty on access alone, while ConstRFSources does not, and neither do the
    // bounds, policy, timing or calculator setters.
    const Case cases[] = {
        {"SetFrequencyBounds", [](SweepParameters& p) { p.SetFrequencyBounds(2, 3); }, false},
        {"ConstRFSources", [](SweepParameters& p) { p.ConstRFSources(); }, false},
        {"SetSamplingPolicy", [](SweepParameters& p) { p.SetSamplingPolicy(Korvat::CHIRP); }, false},
        {"SetMaxSweepTime", [](SweepParameters& p) { p.SetMaxSweepTime(5); }, false},
        {"SetMaxDelay", [](SweepParameters& p) { p.SetMaxDelay(0.5); }, false},
        {"SetSamplingCalculator", [&](SweepParameters& p) { p.SetSamplingCalculator(calculator); }, false},
        {"RFSources", [](SweepParameters& p) { p.RFSources(); }, true},
        {"SetFrequency", [](SweepParameters& p) { p.SetFrequency(5.8); }, true},
        {"SetFrequencyRange", [](SweepParameters& p) { p.SetFrequencyRange(3, 1, 2); }, true},
        {"SetFrequencyVector", [](SweepParameters& p) { p.SetFrequencyVector({3.0}); }, true},
        {"SetRBW", [](SweepParameters& p) { p.SetRBW(1); }, true},
        {"SetPower", [](SweepParameters& p) { p.SetPower(0); }, true},
        {"SetFrameLockWaitTime", [](SweepParameters& p) { p.SetFrameLockWaitTime(5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sweep.ClearDirtyFlag();
        c.call(sweep);
        EXPECT_EQ(sweep.IsDirty(), c.marks);
    }
    // SetFrequencyBounds after SetFrequency replaces start and stop (2 and 3) but leaves the
    // frequency count at 1.
    sweep.SetFrequency(5.8);
    sweep.SetFrequencyBounds(2, 3);
    EXPECT_EQ(sweep.GetStartFrequency(), 2);
    EXPECT_EQ(sweep.GetStopFrequency(), 3);
    EXPECT_EQ(sweep.GetNumFrequencies(), 1);
}

TEST_F(SweepSettingsTest, SamplingParamsComeFromTheListOrTheRangeAndAreComputedOnce)
{
    const SamplingParamsCalculator calculator(s.services, kDevice);
    SweepParameters ranged(s.services, dir.str());
    ranged.SetSamplingCalculator(calculator);
    ranged.SetFrequencyRange(3, 3.0, 4.0);
    // Three points from 3.0 to 4.0 GHz are evenly spaced and converted to Hz: 3.0e9, 3.5e9, 4.0e9.
    EXPECT_EQ(ranged.GetSamplingParams().tuneFrequencies_Hz, (std::vector<double>{3.0e9, 3.5e9, 4.0e9}));

    SweepParameters listed(s.services, dir.str());
    listed.SetSamplingCalculator(calculator);
    listed.SetFrequencyRange(3, 3.0, 4.0);
    // A frequency vector set after a range takes precedence, and its order is kept (6.5 before
    // 5.0).
    listed.SetFrequencyVector({6.5, 5.0});
    const Korvat::Recording::SamplingParams first = listed.GetSamplingParams();
    EXPECT_EQ(first.tuneFrequencies_Hz, (std::vector<double>{6.5e9, 5.0e9}));

    // Kept, not recomputed: a copy carries them too.
    listed.SetFrequency(5.8);
    // SetFrequency after the first computation does not change the result; the cached parameters
    // are returned.
    EXPECT_EQ(listed.GetSamplingParams().tuneFrequencies_Hz, first.tuneFrequencies_Hz);
    SweepParameters copy = listed;
    EXPECT_EQ(copy.GetSamplingParams().tuneFrequencies_Hz, first.tuneFrequencies_Hz);
    EXPECT_TRUE(copy.IsDirty());
}

TEST_F(SweepSettingsTest, AFailingCalculationCachesNothing)
{
    SweepParameters sweep(s.services, dir.str());
    sweep.SetSamplingCalculator(SamplingParamsCalculator(s.services, kDevice));
    // A policy value outside the named ones makes the calculator throw.
    sweep.SetSamplingPolicy(static_cast<Korvat::SamplingPolicy>(7));
    EXPECT_NE(TestSupport::ErrorOf([&] { sweep.GetSamplingParams(); }), "no error");
    sweep.SetSamplingPolicy(Korvat::FAST_STEP_CW);
    // The retry computes from the default 3.0 GHz, which shows that the failed call left nothing
    // cached.
    EXPECT_EQ(sweep.GetSamplingParams().tuneFrequencies_Hz, (std::vector<double>{3.0e9}));
}

TEST_F(SweepSettingsTest, StepCwProfileFillsTheSettingsAndCommitsTheGroups)
{
    SweepParameters sweep(s.services, dir.str());
    sweep.SetMaxSweepTime(7);
    RecordingSetter setter;
    Korvat::RecordingProfile profile = DbFixtures::StepCwProfileTwoChips();
    // Adds a second group with only tx and rx lists, so it takes the setter overload without a
    // master chip.
    auto& stepCw = boost::get<Korvat::StepCwProfile>(profile.sweepProfile);
    Korvat::TxRxGroup second;
    second.txList = {2};
    second.rxList = {3};
    stepCw.commonProfile.txRxGroups.push_back(second);
    // Cleared here so that IsDirty further down reflects only what the profile applied.
    sweep.ClearDirtyFlag();
    Korvat::Recording::SetSweepParametersFromRecordingProfile(sweep, setter, profile,
                                                              SamplingParamsCalculator(s.services, kDevice),
                                                              s.services);
    // The fixture's group goes through the master-chip overload at chip 0, the appended group
    // through the plain one, and Commit comes last, once.
    EXPECT_EQ(setter.calls, (std::vector<std::string>{"ports@0 {0,}{1,25,26,}", "ports {2,}{3,}", "commit"}));
    EXPECT_EQ(sweep.GetFrequencyList(), (std::vector<double>{3.0, 6.5}));
    EXPECT_EQ(sweep.GetRBW(), 80);
    EXPECT_EQ(sweep.GetPower(), -10);
    EXPECT_EQ(sweep.GetMaxSweepTime(), 7u);  // chirp values untouched
    EXPECT_TRUE(sweep.IsDirty());
    EXPECT_EQ(sweep.ConstRFSources().rxSources.size(), 24u);  // no sources in the profile
    EXPECT_EQ(sweep.GetSamplingParams().tuneFrequencies_Hz, (std::vector<double>{3.0e9, 6.5e9}));
}

TEST_F(SweepSettingsTest, ChirpProfileSetsTheBandAndTheSources)
{
    SweepParameters sweep(s.services, dir.str());
    // Set before applying the profile, to show that a chirp profile leaves the frequency list
    // alone.
    sweep.SetFrequencyVector({9.0});
    RecordingSetter setter;
    Korvat::RecordingProfile profile = DbFixtures::ChirpProfileInternalTuner();
    auto& common = boost::get<Korvat::ChirpProfile>(profile.sweepProfile).commonProfile;
    // The Antennas group type routes the group through AddAntennas instead of AddPorts.
    common.txRxGroupType = Korvat::Antennas;
    Korvat::RFSourceList sources;
    sources.SetDefaultRFSources(2);
    common.rfSources = sources;
    Korvat::Recording::SetSweepParametersFromRecordingProfile(sweep, setter, profile,
                                                              SamplingParamsCalculator(s.services, kDevice),
                                                              s.services);
    EXPECT_EQ(setter.calls, (std::vector<std::string>{"antennas {0,}{1,2,}", "commit"}));
    EXPECT_EQ(sweep.GetSamplingPolicy(), Korvat::CHIRP);
    EXPECT_EQ(sweep.GetStartFrequency(), 62.0);
    EXPECT_EQ(sweep.GetStopFrequency(), 63.0);
    EXPECT_EQ(sweep.GetMaxSweepTime(), 5000u);
    EXPECT_EQ(sweep.GetMaxDelay(), 0.5);
    EXPECT_EQ(sweep.GetFrequencyList(), (std::vector<double>{9.0}));
    // The profile's sources replace the settings' sources, here the defaults for two chips.
    EXPECT_EQ(sweep.ConstRFSources().txSources.size(), 48u);
}

TEST_F(SweepSettingsTest, UnknownPolicyIsRefusedAfterPolicyAndCalculatorBeforeAnyGroup)
{
    SweepParameters sweep(s.services, dir.str());
    RecordingSetter setter;
    Korvat::RecordingProfile profile = DbFixtures::StepCwProfileOneChip();
    profile.samplingPolicy = static_cast<Korvat::SamplingPolicy>(7);
    // Cleared so that IsDirty below shows that the refused profile marked nothing.
    sweep.ClearDirtyFlag();
    const std::string error = TestSupport::ErrorOf([&] {
        Korvat::Recording::SetSweepParametersFromRecordingProfile(
            sweep, setter, profile, SamplingParamsCalculator(s.services, kDevice), s.services);
    });
    // The thrown message names the unsupported policy, and the same text is also reported through
    // the services' error accessor.
    EXPECT_NE(error.find("Unsupported sampling policy"), std::string::npos) << error;
    EXPECT_NE(s.ReportedErrors().find("Unsupported sampling policy"), std::string::npos);
    EXPECT_TRUE(setter.calls.empty());
    // The policy and the calculator are stored before the refusal, but no group reaches the
    // setter.
    EXPECT_EQ(sweep.GetSamplingPolicy(), 7);
    EXPECT_FALSE(sweep.IsDirty());
    // Only shows that this is not the missing-calculator code from the first test; any other error
    // or success passes.
    EXPECT_EQ(TestSupport::CodeOf([&] { sweep.GetSamplingParams(); }) == 0xD0004, false);  // calculator set
}

TEST_F(SweepSettingsTest, ProfileGroupsWithoutMasterChipLandOnChipZero)
{
    SweepParameters sweep(s.services, dir.str());
    // A real PortAntennaMapper in place of the logging setter, to see where a group with no master
    // chip is placed.
    Korvat::Recording::PortAntennaMapper mapper(s.services, kDevice);
    Korvat::Recording::SetSweepParametersFromRecordingProfile(sweep, mapper, DbFixtures::StepCwProfileOneChip(),
                                                              SamplingParamsCalculator(s.services, kDevice),
                                                              s.services);
    ASSERT_EQ(mapper.GetGroupsCount(), 1u);
    EXPECT_EQ(mapper.GetGroupMasterChip(0), 0);
    EXPECT_EQ(mapper.GetGroupRxPorts(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(mapper.GetGroupIndex(0, 2), 0);  // committed
}
