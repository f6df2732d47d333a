/*
 * Tests the analog synthesizer module: LO tuning by table lookup, PLL divider arithmetic,
 * configuration errors, and the DC and image-calibration tables whose entries tuning writes to
 * registers. SynthRig adds the synthesizer to a ChipRig but leaves Build to each test, so SQL
 * edits and IQ rows can be set first. Tune prints the IL of SetLoFrequency, and Body strips its
 * tag line so that register writes can be matched as prefixes.
 */
#include <gtest/gtest.h>

#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"

using ChipTest::ChipRig;
using ChipTest::ModuleRow;
using TestSupport::CodeOf;

namespace {

// Without SynthMode the builder refuses the row with 0xD, as ConfigurationErrors checks.
const std::string kSynthParams = "RFSource=1;SynthMode=0";

// A rig whose model holds the chip and its analog synthesizer.
struct SynthRig : ChipRig {
    explicit SynthRig(const std::string& params = kSynthParams)
    {
        rows.modules.push_back(ModuleRow("M0_synth", "MedusanAnalogSynthModule", params));
    }
    MedusanAnalogSynthModule& synth() { return Module<MedusanAnalogSynthModule>("M0_synth"); }
    void Set(const std::string& key, const std::string& value)
    {
        // Adds an UPDATE of one GeneralParametersTable key; tests call it before Build so that the
        // model reads the new value.
        sql.push_back("UPDATE GeneralParametersTable SET ParamValue = '" + value + "' WHERE ParamKey = '" + key + "'");
    }
};

std::string Tune(MedusanAnalogSynthModule& synth, double mhz, bool* above = nullptr)
{
    // Callers that ignore whether PLL 1 is above the LO get a local flag, so SetLoFrequency always
    // receives a non-null pointer here.
    bool flag = false;
    return PrintIl(*synth.SetLoFrequency(mhz, above ? above : &flag, false));
}

// The commands of an IL listing, without its tag line.
std::string Body(const std::string& printed)
{
    // With no newline, find returns npos and npos + 1 wraps to 0, so the whole string comes back.
    return printed.substr(printed.find('\n') + 1);
}

std::array<double, 13> IqRow(double mhz, double first)
{
    // Column 0 is the frequency in MHz and columns 1 to 12 hold first + 1 to first + 12, so
    // IqRow(8001, 100) holds 101 to 112.
    std::array<double, 13> row{};
    row[0] = mhz;
    for (int i = 1; i < 13; ++i)
        row[static_cast<std::size_t>(i)] = first + i;
    return row;
}

}  // namespace

TEST(AnalogSynth, LoFrequenciesAreLookedUpToTheNearestMhzHalfGoingDown)
{
    SynthRig rig;
    rig.Build();
    const std::string at77012 = Tune(rig.synth(), 77012);
    const std::string at77013 = Tune(rig.synth(), 77013);
    EXPECT_NE(at77012, at77013);
    EXPECT_EQ(Tune(rig.synth(), 77012.4), at77012);
    EXPECT_EQ(Tune(rig.synth(), 77012.5), at77012);
    EXPECT_EQ(Tune(rig.synth(), 77012.6), at77013);
    // 1000 MHz has no entry to look up and fails with 0x3000E.
    EXPECT_EQ(CodeOf([&] { rig.synth().SetLoFrequency(1000, nullptr, false); }), 0x3000Eu);
}

TEST(AnalogSynth, Pll1AboveLoNeedsPll1EnabledExactly)
{
    struct Case {
        double mhz;
        const char* pll1Enable;
        bool above;
    };
    for (const Case& c : {Case{20000, "1", true}, Case{20000, "0.5", false}, Case{77012, "1", false}}) {
        SCOPED_TRACE(std::to_string(c.mhz) + " " + c.pll1Enable);
        SynthRig rig;
        // The value is set on every LOGEN row; 1 counts as enabled and 0.5 does not.
        rig.sql = {std::string("UPDATE Chip_LOGEN_TABLE SET pll1_enable = ") + c.pll1Enable};
        rig.Build();
        // Starting from the opposite value shows that SetLoFrequency really writes the flag.
        bool above = !c.above;
        Tune(rig.synth(), c.mhz, &above);
        EXPECT_EQ(above, c.above);
    }
}

TEST(AnalogSynth, DividerOfAPllFrequency)
{
    struct Case {
        double ghz;
        int integer, low, high;
        bool fractional;
    };
    // x = f / (2 ref) - 64, fraction = 21 bits of x's fractional part.
    for (const Case& c : {Case{20.48, 192, 0, 0, false}, Case{28.266, 289, 0x6666, 0x0A, true},
                          Case{5.12 + 0.08 * (0x1ABCDE / 2097152.0), 0, 0xBCDE, 0x1A, true}}) {
        SCOPED_TRACE(c.ghz);
        int integer = -1, low = -1, high = -1;
        bool fractional = !c.fractional;
        // 28.266 / 0.08 = 353.325, and minus 64 gives 289.325. That is integer 289 and a fraction
        // of 0.325 x 2^21 = 681574.4, truncated to 0xA6666 and split into high 0x0A and low
        // 0x6666. 20.48 gives exactly 192 and no fraction.
        MedusanAnalogSynthModule::ExtPll_calculateDivider(c.ghz, 0.04, &integer, &low, &high, &fractional);
        EXPECT_EQ(integer, c.integer);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(fractional, c.fractional);
    }
}

TEST(AnalogSynth, SynthModeOtherThanZeroKeepsTheFractionalBitClear)
{
    SynthRig rig("RFSource=1;SynthMode=1");
    rig.Build();
    const std::string il = Tune(rig.synth(), 77012);
    // PLL 1 at 28.266 GHz is fractional, yet its CFG1 has bit 7 clear; its
    // fraction registers are still written.
    EXPECT_NE(il.find("writebit 0x40D1 mask 0x8087 value 0x8005\n"), std::string::npos) << il;
    EXPECT_NE(il.find("write 0x40C2 0x6666\n"), std::string::npos) << il;
}

TEST(AnalogSynth, ConfigurationErrors)
{
    {
        SCOPED_TRACE("missing module parameter");
        HWModuleInfo row{"M0_synth", "MedusanAnalogSynthModule", "RFSource=1", "Medusan:Chip:0", ""};
        // A row missing SynthMode is refused by the builder with 0xD.
        EXPECT_EQ(CodeOf([&] { HWModulesBuilder().Build(row); }), 0xDu);
    }
    {
        SCOPED_TRACE("IL before the model phase");
        HWModuleInfo row{"M0_synth", "MedusanAnalogSynthModule", kSynthParams, "Medusan:Chip:0", ""};
        // Built alone, outside a model, the module refuses IL with 0xD0002 and a lock-status read
        // with 0xE006D.
        auto module = HWModulesBuilder().Build(row);
        auto& synth = dynamic_cast<MedusanAnalogSynthModule&>(*module);
        EXPECT_EQ(CodeOf([&] { synth.SetLoFrequency(77012, nullptr, false); }), 0xD0002u);
        EXPECT_EQ(CodeOf([&] { synth.Initialize(); }), 0xD0002u);
        ILParamShort status;
        EXPECT_EQ(CodeOf([&] { synth.IsLocked(status); }), 0xE006Du);
    }
    for (const char* key : {"DigitalPllCloclInMhz", "ReferenceClockInGHz", "PllStabilizationTimeInUs"}) {
        SCOPED_TRACE(key);
        SynthRig rig;
        // Each of these general parameters is read at Build, and deleting any one of them fails
        // Build with 0x3000F.
        rig.sql = {std::string("DELETE FROM GeneralParametersTable WHERE ParamKey = '") + key + "'"};
        EXPECT_EQ(CodeOf([&] { rig.Build(); }), 0x3000Fu);
    }
    {
        SCOPED_TRACE("negative VCO value");
        SynthRig rig;
        rig.sql = {"UPDATE Chip_PLL_TABLE SET ldoCtrl = -1 WHERE pll = 1"};
        rig.Build();
        // PLL 1's ldoCtrl is read when the LO uses PLL 1, and a value of -1 fails with 0x80009.
        EXPECT_EQ(CodeOf([&] { rig.synth().SetLoFrequency(77012, nullptr, false); }), 0x80009u);
        // PLL 1 is off at 77.013 GHz: its row is not read.
        EXPECT_EQ(CodeOf([&] { rig.synth().SetLoFrequency(77013, nullptr, false); }), 0u);
    }
}

TEST(AnalogSynthCalibration, DcRegistersOfEachLineup)
{
    SynthRig rig;
    rig.Build();
    auto& synth = rig.synth();
    // DC values are written as 16-bit two's complement: -3277 gives 0xF333 and 0x12345 keeps its
    // low 16 bits. Lineup 0 uses 0x2046/0x2047, lineup 1 uses 0x2056/0x2057, and any other lineup
    // writes nothing.
    EXPECT_EQ(Body(PrintIl(*synth.SetDC_I(-3277, 0))), "write 0x2046 0xF333\n");
    EXPECT_EQ(Body(PrintIl(*synth.SetDC_Q(0x12345, 1))), "write 0x2057 0x2345\n");
    EXPECT_EQ(Body(PrintIl(*synth.SetDC_I(5, 2))), "");
    EXPECT_EQ(Body(PrintIl(*synth.SetDC_Q(5, -1))), "");

    // The last argument picks one of four slots, 0 to 3; 4 and -1 store nothing, so only 9000 MHz
    // gets an entry, with 0.25 in its last slot.
    synth.SetFreqTable(9000, 0.25, 3);
    synth.SetFreqTable(9001, 0.5, 4);
    synth.SetFreqTable(9002, 0.5, -1);
    const auto table = synth.GetFreqTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(9000), std::make_tuple(0.0, 0.0, 0.0, 0.25));
    EXPECT_FALSE(synth.GetDciDcqFlag());
    synth.SetDciDcqFlag(true);
    EXPECT_TRUE(synth.GetDciDcqFlag());
}

TEST(AnalogSynthCalibration, TuningWritesTheDcEntryOfItsLo)
{
    SynthRig rig;
    rig.Set("cal_enable", "1");
    rig.Build();
    auto& synth = rig.synth();
    // The slots go to 0x2046, 0x2047, 0x2056 and 0x2057 as value x 32768 truncated: 0.1 gives
    // 0x0CCC, -0.1 gives 0xF334 and 1.0 gives 0x8000.
    synth.SetFreqTable({77012, {0.1, -0.1, 0.0, 1.0}});
    // As the LO-leakage calibration stores it: 8.001 GHz truncated from
    // 8001 x 1000 gives 8000 there, rounded here gives 8001.
    synth.SetFreqTable(8001, 0.5, 0);

    const std::string tuned = Body(Tune(synth, 77012));
    EXPECT_EQ(tuned.rfind("write 0x2046 0x0CCC\nwrite 0x2047 0xF334\nwrite 0x2056 0x0000\nwrite 0x2057 0x8000\n", 0),
              0u)
        << tuned;
    EXPECT_EQ(Body(Tune(synth, 8001)).rfind("write 0x2046 0x4000\nwrite 0x2047 0x0000\n", 0), 0u);
    // No entry: zeros, and no entry is added.
    EXPECT_EQ(Body(Tune(synth, 77013))
                  .rfind("write 0x2046 0x0000\nwrite 0x2047 0x0000\nwrite 0x2056 0x0000\nwrite 0x2057 0x0000\n", 0),
              0u);
    EXPECT_EQ(synth.GetFreqTable().size(), 2u);
}

TEST(AnalogSynthCalibration, TuningWritesTheImageCoefficientsOfPll0)
{
    SynthRig rig;
    rig.Set("enableIqCalibration", "1");
    auto coefficients = IqRow(20480, 0);
    // Columns 1 to 12 go to 0x2041, 0x2040, 0x2042, 0x2044, 0x2043, 0x2045 and then the same order
    // from 0x2051, each kept to its low 12 bits: 4096 gives 0x000, and both 0x1FFF and -1.7 give
    // 0xFFF.
    coefficients[1] = -1.7;
    coefficients[2] = 4096.0;
    coefficients[3] = 0x1FFF;
    rig.iqRows = {coefficients, IqRow(8001, 100), IqRow(8001.4, 200)};
    rig.Build();
    auto& synth = rig.synth();

    // 77012 MHz puts PLL 0 at 20.48 GHz, so the 20480 row supplies the coefficients.
    const std::string tuned = Body(Tune(synth, 77012));
    const std::string expected =
        "write 0x2041 0x0FFF\nwrite 0x2040 0x0000\nwrite 0x2042 0x0FFF\nwrite 0x2044 0x0004\n"
        "write 0x2043 0x0005\nwrite 0x2045 0x0006\nwrite 0x2051 0x0007\nwrite 0x2050 0x0008\n"
        "write 0x2052 0x0009\nwrite 0x2054 0x000A\nwrite 0x2053 0x000B\nwrite 0x2055 0x000C\n";
    EXPECT_EQ(tuned.rfind(expected, 0), 0u) << tuned;

    // 8.001 GHz is 8000.999999999999 MHz: whole MHz find the row, the later
    // row of the same whole MHz replacing the earlier.
    EXPECT_EQ(synth.GetImageCalibrationTable().size(), 2u);
    EXPECT_EQ(Body(Tune(synth, 8001)).rfind("write 0x2041 0x00C9\nwrite 0x2040 0x00CA\n", 0), 0u);

    // PLL 0 at 20.5 GHz has no row: zeros, and a zero entry is added.
    EXPECT_EQ(Body(Tune(synth, 77013)).rfind("write 0x2041 0x0000\nwrite 0x2040 0x0000\n", 0), 0u);
    // Unlike the DC table, a miss adds a zero entry, so the table grows to three.
    EXPECT_EQ(synth.GetImageCalibrationTable().size(), 3u);
}

TEST(AnalogSynth, TheDeviceParametersOfTwoChipsHaveNamesOfTheirOwn)
{
    SynthRig rig;
    rig.rows.modules.push_back(ModuleRow("M1_synth", "MedusanAnalogSynthModule", kSynthParams, "Medusan:Chip:1"));
    rig.Build();
    auto labelOf = [&](const std::string& appId) {
        PILFunc il = rig.Module<MedusanAnalogSynthModule>(appId).Sub_TestOkToSkipRecalibration();
        // The first command of each module's IL writes a device parameter, and the test compares
        // its label rather than its address.
        return static_cast<ILWrite*>(il->GetCommands()[0])->GetWriteAddrLabel();
    };
    const std::string first = labelOf("M0_synth");
    const std::string second = labelOf("M1_synth");
    EXPECT_EQ(first.rfind("skipCalibrationResult_", 0), 0u);
    EXPECT_EQ(second.rfind("skipCalibrationResult_", 0), 0u);
    // The labels share a prefix but differ per chip, so the two synthesizers' parameters have
    // separate names.
    EXPECT_NE(first, second);
}
