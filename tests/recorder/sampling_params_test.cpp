/*
 * Tests of SamplingParamsCalculator against small device databases that each test creates in a
 * temporary directory under the name devS. Worked examples pin the derived fields for the slow
 * step-CW, fast step-CW and chirp policies. Other tests cover refusals by XException code, a
 * missing key or database, RAW recording mode and how copies read the parameters table. Changes to
 * GeneralParametersTable go through the shared Database instance between calculator constructions,
 * because a calculator's results follow the table as it stood when that calculator was made or
 * copied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/ProjectUtils/XException.h"
#include "recorder/RecorderTestSupport.h"

using namespace Korvat;
using namespace Korvat::Recording;
using RecordingTest::TestServices;

namespace {

const char* const SAMPLING_DEVICE = "devS";

// Two tune points 0.5 GHz apart, in GHz as tuneFrequencies_Hz 62.0e9 shows; rbw_Khz is the
// resolution bandwidth that the window is sized for.
StepCwProfile ExampleStepCw(double rbw_Khz = 80)
{
    StepCwProfile profile;
    profile.frequencyVector = std::vector<double>{62.0, 62.5};
    profile.rbw_Khz = rbw_Khz;
    return profile;
}

// The string ends in a comma so that each test appends the final chirp_txRate_Mhzus row with its
// own sign and closing semicolon. The 100 MHz sub band and the guards here drive the chirp worked
// example.
const std::string CHIRP_LIMITS =
    "CREATE TABLE GeneralParametersTable (ParamKey TEXT PRIMARY KEY, ParamValue TEXT);"
    "INSERT INTO GeneralParametersTable VALUES"
    "('DigitalPllCloclInMhz','1200'),('m_cicDecimationRatio_max','32'),('PllStabilizationTimeInUs','20'),"
    "('N_averaging_max','16'),('chirp_subBand_Mhz','100'),('chirp_maxNco_Mhz','60'),('chirp_minNco_Mhz','-60'),"
    "('chirp_samplesPrefixGuard','8'),('chirp_samplesSuffixGuard','8'),";

// A 1 GHz chirp range from 62 to 63 GHz. maxDelay_us times the tx rate gives the beat frequency
// that the tests check.
ChirpProfile ExampleChirp(unsigned int maxSweepTime_us = 5000, double maxDelay_us = 0.5)
{
    ChirpProfile profile;
    profile.frequencyRange.Set(62.0, 63.0);
    profile.maxSweepTime_us = maxSweepTime_us;
    profile.maxDelay_us = maxDelay_us;
    return profile;
}

// Returns the XException code, or 0 when f returns normally; any other exception passes through to
// the test.
int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XException& e) {
        return e.Code();
    }
    return 0;
}

}  // namespace

TEST(SamplingParams, SlowStepCwWorkedExample)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, RecorderTest::ExampleLimitsSql());
    TestServices s;
    const SamplingParamsCalculator calculator(s.services, SAMPLING_DEVICE);
    // With the last argument -1 the calculator picks the IF index; passing 9 below fixes it
    // instead.
    const SamplingParams p = calculator.Calculate(ExampleStepCw(), SLOW_STEP_CW, -1, -1);
    EXPECT_EQ(p.samplingPolicy, SLOW_STEP_CW);
    // The numbers keep these relations: decimatedSampleFreq 2.0 MHz over N_window 25 gives the
    // 0.08 MHz bin spacing, which matches the 80 kHz rbw, and ifFrequency is ifIndex 7 × 0.08 =
    // 0.56 MHz.
    EXPECT_EQ(p.sampleFreq_Mhz, 100);
    EXPECT_EQ(p.cicDecimationRatio, 25);
    EXPECT_EQ(p.N_averaging_int, 1);
    EXPECT_EQ(p.N_window, 25u);
    EXPECT_EQ(p.N_averaging_ext, 1);
    EXPECT_EQ(p.ifIndexMin, 6u);
    EXPECT_EQ(p.ifIndexMax, 10);
    EXPECT_EQ(p.ifIndex, 7);
    EXPECT_DOUBLE_EQ(p.binSpacing_Mhz, 0.08);
    EXPECT_DOUBLE_EQ(p.ifFrequency_Mhz, 0.56);
    EXPECT_DOUBLE_EQ(p.gainIfFrequency_Mhz, 0.56);
    EXPECT_DOUBLE_EQ(p.decimatedSampleFreq_Mhz, 2.0);
    EXPECT_DOUBLE_EQ(p.effectiveRbw_Mhz, 0.08);
    EXPECT_EQ(p.lowSpectralSignatureMode, 1u);
    EXPECT_EQ(p.parserConstant, 1024u);
    // Step-CW tunes exactly to the profile's points, converted from GHz to Hz, and outputs at
    // those same frequencies.
    EXPECT_EQ(p.tuneFrequencies_Hz, (std::vector<double>{62.0e9, 62.5e9}));
    EXPECT_EQ(p.outputFrequencies_Hz, p.tuneFrequencies_Hz);

    // A fixed IF index keeps the window.
    const SamplingParams fixed = calculator.Calculate(ExampleStepCw(), SLOW_STEP_CW, -1, 9);
    // The fixed index 9 lies inside the computed range 6..10, which stays unchanged.
    EXPECT_EQ(fixed.ifIndex, 9);
    EXPECT_EQ(fixed.ifIndexMin, 6u);
    EXPECT_EQ(fixed.ifIndexMax, 10);
}

TEST(SamplingParams, FastStepCwWorkedExampleDecimatedAndRaw)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, RecorderTest::ExampleLimitsSql());
    TestServices s;
    RecordingProfile profile;
    profile.samplingPolicy = FAST_STEP_CW;
    profile.sweepProfile = ExampleStepCw();
    // This overload takes the policy and the step-CW alternative from the profile.
    const SamplingParams p = SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(profile);
    EXPECT_EQ(p.cicDecimationRatio, 8);
    EXPECT_EQ(p.N_window, 24u);
    EXPECT_EQ(p.N_averaging_ext, 1);
    EXPECT_EQ(p.N_averaging_int, 4);
    EXPECT_EQ(p.ifIndex, 7);
    EXPECT_EQ(p.ifIndexMin, 6u);
    EXPECT_EQ(p.ifIndexMax, 10);
    // In decimated mode ifFrequency is 7 bins of 100/384 MHz, and effectiveRbw divides one bin by
    // N_averaging_int 4: 100/384/4 = 100/1536.
    EXPECT_DOUBLE_EQ(p.binSpacing_Mhz, 100.0 / 384);
    EXPECT_DOUBLE_EQ(p.ifFrequency_Mhz, 7 * 100.0 / 384);
    EXPECT_DOUBLE_EQ(p.effectiveRbw_Mhz, 100.0 / 1536);

    // The row is inserted after the first calculator was made, so only the new calculator below
    // sees RAW.
    Database::GetInstance()->ExecuteNonQuery(
        "INSERT INTO \"devS\".GeneralParametersTable VALUES ('RecordingMode','RAW')");
    const SamplingParams raw = SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(profile);
    // RAW drops internal averaging to 1 and spreads the 24-sample window over the full 100 MHz
    // rate, giving bins of 100/24 MHz, while the CIC ratio stays 8.
    EXPECT_EQ(raw.N_averaging_int, 1);
    EXPECT_EQ(raw.N_averaging_ext, 1);
    EXPECT_DOUBLE_EQ(raw.binSpacing_Mhz, 100.0 / 24);
    EXPECT_EQ(raw.cicDecimationRatio, 8);
    EXPECT_DOUBLE_EQ(raw.effectiveRbw_Mhz, 100.0 / 384);
}

TEST(SamplingParams, SlowStepCwWindowBounds)
{
    TestSupport::TempDir dir;
    // The database is in RAW mode from the start.
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE,
                               RecorderTest::ExampleLimitsSql() +
                                   "INSERT INTO GeneralParametersTable VALUES ('RecordingMode','RAW');");
    TestServices s;
    const SamplingParams clamped =
        SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleStepCw(8000), SLOW_STEP_CW, -1, -1);
    // An 8000 kHz rbw fits and gives a 108-sample window.
    EXPECT_EQ(clamped.N_window, 108u);
    // 80 kHz raw needs a 1260-sample window.
    EXPECT_EQ(CodeOf([&] {
                  SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleStepCw(80), SLOW_STEP_CW, -1, -1);
              }),
              0xE0042);
    // Lowering N_window_max_absolute below 108 makes the same request fail with the same code.
    Database::GetInstance()->ExecuteNonQuery(
        "UPDATE \"devS\".GeneralParametersTable SET ParamValue = '100' WHERE ParamKey = 'N_window_max_absolute'");
    EXPECT_EQ(CodeOf([&] {
                  SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleStepCw(8000), SLOW_STEP_CW, -1, -1);
              }),
              0xE0042);
    // Policy 0 is refused with its own code instead of being computed.
    EXPECT_EQ(CodeOf([&] {
                  SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleStepCw(), SamplingPolicy(0), -1, -1);
              }),
              0xE0043);
}

TEST(SamplingParams, MissingKeyAndMissingTable)
{
    TestSupport::TempDir dir;
    // Only the PLL clock key is present, and ParamKey has no primary key.
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE,
                               "CREATE TABLE GeneralParametersTable (ParamKey TEXT, ParamValue TEXT);"
                               "INSERT INTO GeneralParametersTable VALUES ('DigitalPllCloclInMhz','1200');");
    TestServices s;
    try {
        // Construction succeeds on this database; the missing keys surface only in Calculate, as
        // 0x3000F.
        SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleStepCw(), SLOW_STEP_CW, -1, -1);
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x3000F);
    }
    try {
        // A database name that was never opened fails in the constructor with a std::exception
        // rather than an XException code.
        SamplingParamsCalculator calculator(s.services, "noSuchDb");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // rfind at position 0 checks only that the message starts with the prefix, so detail after
        // it is allowed.
        EXPECT_EQ(std::string(e.what()).rfind("Exception in general params DB reading", 0), 0u) << e.what();
    }
    // Across both failures, exactly one report reaches the test services.
    EXPECT_EQ(s.ReportedCount(), 1);
}

TEST(SamplingParams, ChirpWorkedExample)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, CHIRP_LIMITS + "('chirp_txRate_Mhzus','2');");
    TestServices s;
    const SamplingParamsCalculator calculator(s.services, SAMPLING_DEVICE);
    const SamplingParams p = calculator.Calculate(ExampleChirp());
    // The 100 MHz sub band over 104 samples gives a step of about 0.961538 MHz. The 108 samples of
    // total are the 104 plus 2 + 2 guard samples.
    const double step = 100.0 / 104;
    const double total = 108 * step;
    EXPECT_EQ(p.samplingPolicy, CHIRP);
    EXPECT_EQ(p.cicDecimationRatio, 6);
    EXPECT_EQ(p.hostDecimationRatio, 4u);
    // 432 = 108 samples × hostDecimationRatio 4.
    EXPECT_EQ(p.N_window, 432u);
    EXPECT_EQ(p.ifIndex, 104);
    EXPECT_EQ(p.ifIndexMin, 104u);
    EXPECT_EQ(p.ifIndexMax, 104);
    EXPECT_EQ(p.N_averaging_int, 7);
    EXPECT_EQ(p.N_averaging_ext, 1);
    EXPECT_EQ(p.subBandSamples, 104u);
    EXPECT_EQ(p.prefixGuardSamples, 2u);
    EXPECT_EQ(p.suffixGuardSamples, 2u);
    // chirp_txRate 2 MHz/µs × maxDelay 0.5 µs = 1 MHz.
    EXPECT_DOUBLE_EQ(p.maxBeatFreq_Mhz, 1.0);
    EXPECT_DOUBLE_EQ(p.chirpRate_MhzPerUs, 100 * (1200.0 / 576) / 104);
    EXPECT_DOUBLE_EQ(p.chirpRate2_MhzPerUs, p.chirpRate_MhzPerUs);
    EXPECT_DOUBLE_EQ(p.chipOutputSampleFreq_Mhz, 1200.0 / 144);
    EXPECT_DOUBLE_EQ(p.sampleFreq_Mhz, 100);
    EXPECT_DOUBLE_EQ(p.decimatedSampleFreq_Mhz, 100.0 / 12);
    EXPECT_DOUBLE_EQ(p.binSpacing_Mhz, 100.0 / (12 * 432));
    // ceil((62100 - 43.846...) / 0.961538) x 0.961538 - 62100
    EXPECT_NEAR(p.ncoStart_Mhz, 64539 * 0.961538 - 62100, 1e-6);
    const double stepR = 0.961538;
    EXPECT_NEAR(std::fmod(p.ncoStart_Mhz + 62100, stepR), 0.0, 1e-6);
    // Nine LOs at 100 MHz steps from 62.1 to 62.9 GHz each contribute 104 output bins: 9 × 104 =
    // 936.
    ASSERT_EQ(p.tuneFrequencies_Hz.size(), 9u);
    EXPECT_DOUBLE_EQ(p.tuneFrequencies_Hz.front(), 62.1e9);
    EXPECT_DOUBLE_EQ(p.tuneFrequencies_Hz.back(), 62.9e9);
    ASSERT_EQ(p.outputFrequencies_Hz.size(), 936u);
    EXPECT_DOUBLE_EQ(p.outputFrequencies_Hz[0], 62.1e9 + p.ncoStart_Mhz * 1e6);
    EXPECT_DOUBLE_EQ(p.outputFrequencies_Hz[1], 62.1e9 + p.ncoStart_Mhz * 1e6 + stepR * 1e6);
    // Index 104 is the first bin of the second LO, offset by the same NCO start.
    EXPECT_DOUBLE_EQ(p.outputFrequencies_Hz[104], 62.2e9 + p.ncoStart_Mhz * 1e6);
    // 9 LOs of total / rate + 20 us each: 646.56 us, 7 of them in 5000 us.
    EXPECT_NEAR(9 * (total / p.chirpRate_MhzPerUs + 20), 646.56, 0.01);
    EXPECT_DOUBLE_EQ(p.effectiveRbw_Mhz, 432 * p.chirpRate_MhzPerUs / (7 * 4 * total));
}

TEST(SamplingParams, ChirpRefusals)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, CHIRP_LIMITS + "('chirp_txRate_Mhzus','2');");
    TestServices s;
    const SamplingParamsCalculator calculator(s.services, SAMPLING_DEVICE);
    // A 2 µs delay gives a 4 MHz beat at rate 2, refused with 0xE0062. A 600 µs sweep is shorter
    // than the 646.56 µs that one pass of 9 LOs takes, refused with 0xE0064. Zero delay is refused
    // with 0xE0063.
    EXPECT_EQ(CodeOf([&] { calculator.Calculate(ExampleChirp(5000, 2)); }), 0xE0062);
    EXPECT_EQ(CodeOf([&] { calculator.Calculate(ExampleChirp(600)); }), 0xE0064);
    EXPECT_EQ(CodeOf([&] { calculator.Calculate(ExampleChirp(5000, 0)); }), 0xE0063);

    // The CHIRP policy with the default step-CW sweep profile fails at the variant access with
    // boost::bad_get, not with an XException.
    RecordingProfile mismatched;
    mismatched.samplingPolicy = CHIRP;
    EXPECT_THROW(calculator.Calculate(mismatched), boost::bad_get);
}

TEST(SamplingParams, FallingChirpUsesTheMagnitudeOfItsBeat)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, CHIRP_LIMITS + "('chirp_txRate_Mhzus','-2');");
    TestServices s;
    // beat -4 passes the limit and takes |beat| for the bandwidth.
    const SamplingParams p = SamplingParamsCalculator(s.services, SAMPLING_DEVICE).Calculate(ExampleChirp(50000, 2));
    // The sign is kept in the reported value: rate -2 × delay 2.
    EXPECT_DOUBLE_EQ(p.maxBeatFreq_Mhz, -4);
    EXPECT_EQ(p.cicDecimationRatio, 1);  // D = 2 x floor(1200 / 768)
    EXPECT_GT(p.hostDecimationRatio, 0u);
}

TEST(SamplingParams, CopiesTakeTheirOwnSnapshot)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, SAMPLING_DEVICE, RecorderTest::ExampleLimitsSql());
    TestServices s;
    // first reads the table before RAW is inserted.
    SamplingParamsCalculator first(s.services, SAMPLING_DEVICE);
    Database::GetInstance()->ExecuteNonQuery(
        "INSERT INTO \"devS\".GeneralParametersTable VALUES ('RecordingMode','RAW')");
    // Copy construction reads the table again, so copy sees RAW while first keeps its earlier
    // values.
    SamplingParamsCalculator copy(first);
    EXPECT_EQ(first.Calculate(ExampleStepCw(), FAST_STEP_CW, -1, -1).N_averaging_int, 4);
    EXPECT_EQ(copy.Calculate(ExampleStepCw(), FAST_STEP_CW, -1, -1).N_averaging_int, 1);
    // Assignment gives first the copy's RAW results.
    first = copy;
    EXPECT_EQ(first.Calculate(ExampleStepCw(), FAST_STEP_CW, -1, -1).N_averaging_int, 1);
}
