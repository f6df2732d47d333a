/*
 * Tests ExternalSynthSTModule, a synthesizer programmed through writes to SPI parameter cells
 * alongside the chip and a GPIO module. The tests cover its ten-register image built from StReg
 * and field parameters, the register words computed for a frequency, and the IL of initialization,
 * tuning and RF-band selection. They also check that this IL compiles after the chip and GPIO init
 * code on the same compiler. ExtRig adds the neighbouring modules, the synth row and its init
 * table to a ChipRig and builds it. The helpers print IL and filter it: SpiWrites rebuilds
 * (address, data) pairs, and WriteBits keeps writebit lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/ExternalSynthSTModule.h"
#include "Core/xCore/xCore.Shared/Modules/GpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"

using TestSupport::CodeOf;

namespace {

// Register values with every 21-bit FRAC/MOD and divider field at 0, so the
// tuning's additions are the words themselves, and the other bits varied.
const char* const kImage[10] = {"4000007", "5000000", "3000000", "7FFFFFF", "1234567",
                                "2ABCDEF", "0FEDCBA", "1082004", "5555555", "7654321"};

// Emits the wiring and timing keys, then StRegN=kImage[N] for each N from 0 to 9 unless extra
// already contains StRegN=, and appends extra last. extra must therefore start with a semicolon,
// because p does not end with one.
std::string SynthParams(const std::string& extra = "")
{
    std::string p = "RFSource=2;PostInitDelayInUs=10;SynRFOEGpioName=SYN_RF_OE;ChipEnableGpioNumber=10;"
                    "ClockGpioNumber=11;DataOutGpioNumber=12;DataInGpioNumber=13;ClockWaitTimeHighInCycles=2;"
                    "ClockWaitTimeLowInCycles=3;ClockWaitTimeRecoveryInCycles=5";
    for (int n = 0; n < 10; ++n)
        if (extra.find("StReg" + std::to_string(n) + "=") == std::string::npos)
            p += ";StReg" + std::to_string(n) + "=" + kImage[n];
    return p + extra;
}

// The chip, its lineup and GPIO module, and the external synthesizer.
struct ExtRig : ChipTest::ChipRig {
    // The constructor builds the rig at once, so a model error from Build propagates out of it.
    explicit ExtRig(const std::string& extra = "")
    {
        DbFixtures::AddExternalSynthNeighbours(rows);
        rows.modules.push_back(ChipTest::ModuleRow("M0_esynth", "ExternalSynthSTModule", SynthParams(extra)));
        sql.push_back(DbFixtures::ExternalSynthInitTableSql());
        Build();
    }
    ExternalSynthSTModule& synth() { return Module<ExternalSynthSTModule>("M0_esynth"); }
};

// Splits the printed listing at newlines; SmallPieces skips the first line when it compares two
// listings.
std::vector<std::string> Lines(const ILFunction& f)
{
    std::vector<std::string> lines;
    std::istringstream in(PrintIl(f));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The (address, data) of each SPI register write in the listing.
std::vector<std::pair<unsigned, unsigned>> SpiWrites(const ILFunction& f)
{
    std::vector<std::pair<unsigned, unsigned>> writes;
    // address and hi persist across lines, and a pair is emitted only on the write to the Lo cell.
    // Each pair combines the last address and high half written before it, so Hi 0x0400 then Lo
    // 0x0007 gives 0x04000007.
    unsigned address = 0, hi = 0;
    for (const std::string& line : Lines(f)) {
        std::istringstream in(line);
        std::string op, target, value;
        in >> op >> target >> value;
        // Lines are split into op, target and value. Non-write lines, writebit among them, are
        // skipped, and value is parsed as hex with or without a 0x prefix.
        if (op != "write")
            continue;
        const unsigned v = static_cast<unsigned>(std::stoul(value, nullptr, 16));
        if (target == "@gIlParamSpiAddr")
            address = v;
        else if (target == "@gIlParamSpiDataHi")
            hi = v;
        else if (target == "@gIlParamSpiDataLo")
            writes.emplace_back(address, (hi << 16) | v);
    }
    return writes;
}

std::vector<std::string> WriteBits(const ILFunction& f)
{
    std::vector<std::string> lines;
    for (const std::string& line : Lines(f))
        if (line.rfind("writebit ", 0) == 0)
            lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ExternalSynth, TheImageIsTheStRegValuesUnlessAFieldKeyOverridesIt)
{
    {
        // Without overrides, each register holds its StReg hex value, and the output-enable pin
        // comes out as 4 with the SynRFOEGpioName in SynthParams.
        ExtRig rig;
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(rig.synth().Register(n).value, std::stoul(kImage[n], nullptr, 16)) << n;
        EXPECT_EQ(rig.synth().RFOutputEnablePin(), 4);
    }

    // St3_R clears bit 13, then REF_PATH_SEL, set after it, owns that bit.
    ExtRig custom(";StReg3=0;St3_R=0;St3_REF_PATH_SEL=1;St1_FRAC=3FFFFF;St9_UNKNOWN=1");
    EXPECT_EQ(custom.synth().Register(3).value, 0x2000u);
    // St1_FRAC=3FFFFF is one bit wider than the 21-bit field, so only 0x1FFFFF is added over
    // register 1's 0x5000000. The unknown St9_UNKNOWN key leaves register 9 at its image value.
    EXPECT_EQ(custom.synth().Register(1).value, 0x5000000u | 0x1FFFFFu) << "the key keeps the field's width";
    EXPECT_EQ(custom.synth().Register(9).value, 0x7654321u);
}

TEST(ExternalSynth, WordsForAFrequency)
{
    ExtRig rig;
    // The images' FRAC/MOD and divider fields are 0, so subtracting them isolates the computed
    // fields: the bits from 21 up hold k, and the low 21 bits hold FRAC in register 1 and MOD in
    // register 2.
    const unsigned img0 = rig.synth().Register(0).value, img1 = rig.synth().Register(1).value,
                   img2 = rig.synth().Register(2).value;
    struct Case {
        double ghz;
        unsigned n, k, frac, mod;
    };
    // mod 2 with frac 0 is the integer mode's modulus.
    for (const Case& c : {Case{2.45, 122, 1, 1, 2}, Case{5.0, 125, 0, 0, 2}, Case{5.01, 125, 0, 1, 4},
                          Case{5.0399999999996, 125, 0, 2, 2}, Case{6.0, 150, 0, 0, 2}, Case{3.0, 75, 0, 0, 2},
                          Case{2.999999, 149, 1, 0, 0}, Case{0.046875, 75, 6, 0, 2}, Case{0.1, 80, 5, 0, 2}}) {
        SCOPED_TRACE(c.ghz);
        unsigned r0 = 0, r1 = 0, r2 = 0;
        rig.synth().CalculateExtSynthParams(c.ghz, r0, r1, r2);
        EXPECT_EQ(r0, c.n + 0x3E00000u);
        EXPECT_EQ((r1 - img1) >> 21, c.k);
        EXPECT_EQ((r2 - img2) >> 21, c.k);
        // A case mod of 0 leaves the fraction unpinned, so 2.999999 GHz is checked only against
        // the frequency formula within 1e-9 MHz.
        if (c.mod != 0) {
            EXPECT_EQ((r1 - img1) & 0x1FFFFF, c.frac);
            EXPECT_EQ((r2 - img2) & 0x1FFFFF, c.mod);
        } else {  // the output frequency is met within the tolerance
            const double frac = (r1 - img1) & 0x1FFFFF, mod = (r2 - img2) & 0x1FFFFF;
            EXPECT_NEAR((c.n + frac / mod) * 40 / (1 << c.k), c.ghz * 1000, 1e-9);
        }
    }
    EXPECT_EQ(rig.synth().Register(0).value, img0) << "tuning never writes the image back";

    // Values above 6 GHz, 0.04 GHz (below the 0.046875 that works), zero, negative and NaN all
    // fail with one code.
    int32_t reason = -1;
    for (double ghz : {6.000001, 0.04, 0.0, -0.001, std::nan("")}) {
        SCOPED_TRACE(ghz);
        unsigned r0 = 0, r1 = 0, r2 = 0;
        EXPECT_EQ(CodeOf([&] { rig.synth().CalculateExtSynthParams(ghz, r0, r1, r2); }, &reason), 0xE0031u);
    }
}

TEST(ExternalSynth, TuningWritesRegisterZeroLastAfterTheRfBand)
{
    ExtRig rig;
    ExternalSynthSTModule& s = rig.synth();
    PILFunc init = s.Initialize();
    // SetLoFrequency takes MHz: 2450 yields the 2.45 GHz words above. Registers 1 and 2 get k=1 as
    // 0x200000 plus frac 1 or mod 2 over their images, and register 0 is written last.
    PILFunc tune = s.SetLoFrequency(2450, nullptr, false);
    EXPECT_EQ(tune->GetFuncTag(), "virtual PILFunc ExternalSynthSTModule::SetLoFrequency(double, bool*, bool)");
    const unsigned reg0 = 122 + 0x3E00000u, reg1 = s.Register(1).value + 0x200000u + 1,
                   reg2 = s.Register(2).value + 0x200000u + 2;
    EXPECT_EQ(SpiWrites(*tune), (std::vector<std::pair<unsigned, unsigned>>{{1, reg1}, {2, reg2}, {0, reg0}}));
    // Tuning's writebit lines equal those of RF-band selection for source 2, the RFSource that
    // SynthParams sets.
    EXPECT_EQ(WriteBits(*tune), WriteBits(*s.ExtSetRFBandForExternal(Korvat::RF_SOURCE_2)));

    EXPECT_EQ(CodeOf([&] { s.SetLoFrequency(6000.001, nullptr, false); }), 0xE0031u);
    EXPECT_EQ(CodeOf([&] { s.SetLoFrequency(40, nullptr, false); }), 0xE0031u) << "no integer word below 25";
    // 6000 MHz, the top of the accepted range, still yields IL.
    EXPECT_NE(s.SetLoFrequency(6000, nullptr, false), nullptr);
    // The write frame handed to the init code belongs to the compile.
    SeqCompiler compiler;
    // The chip, GPIO and synth init code are compiled first on the same compiler, and only after
    // them does the tuning IL compile without error.
    compiler.Compile(rig.Module<MedusanModule>("M0_chip").Initialize(), 0x80000);
    compiler.Compile(rig.Module<GpioModule>("M0_gpio").Initialize(), 0x80000);
    compiler.Compile(std::move(init), 0x80000);
    EXPECT_EQ(CodeOf([&] { compiler.Compile(std::move(tune), 0x80000); }), 0u);
}

TEST(ExternalSynth, RfBandForAnExternalSource)
{
    ExtRig rig;
    // Six writebits are shared by all sources. After them come one each for 0x40E1, 0x40E2 and
    // 0x40E0, with a mask and value that depend on the source; source 3 masks fewer bits than
    // sources 0 to 2.
    const std::vector<std::string> common{
        "writebit 0x5101 mask 0x1009 value 0x0000", "writebit 0x5102 mask 0x0249 value 0x0240",
        "writebit 0x5100 mask 0x2400 value 0x2000", "writebit 0x4101 mask 0x1009 value 0x0000",
        "writebit 0x4102 mask 0x0249 value 0x0240", "writebit 0x4100 mask 0x2400 value 0x2000"};
    struct Case {
        int source;
        const char *lpf, *dac, *logen;
    };
    for (const Case& c : {Case{0, "mask 0xFFFF value 0x481A", "mask 0xF940 value 0x0800", "mask 0xAA03 value 0x0000"},
                          Case{1, "mask 0xFFFF value 0x481A", "mask 0xF680 value 0x0400", "mask 0x5503 value 0x0000"},
                          Case{2, "mask 0xFFFF value 0x481A", "mask 0xFFC0 value 0x0C00", "mask 0xFF03 value 0x0000"},
                          Case{3, "mask 0x0001 value 0x0000", "mask 0xF000 value 0x0000", "mask 0x0003 value 0x0000"}}) {
        SCOPED_TRACE(c.source);
        std::vector<std::string> expected = common;
        expected.push_back(std::string("writebit 0x40E1 ") + c.lpf);
        expected.push_back(std::string("writebit 0x40E2 ") + c.dac);
        expected.push_back(std::string("writebit 0x40E0 ") + c.logen);
        EXPECT_EQ(WriteBits(*rig.synth().ExtSetRFBandForExternal(static_cast<Korvat::RFSource>(c.source))), expected);
    }
}

TEST(ExternalSynth, InitializeSetsThePinAndWritesRegistersNineToZero)
{
    ExtRig rig;
    PILFunc init = rig.synth().Initialize();
    std::vector<std::pair<unsigned, unsigned>> expected;
    // Init writes the registers from 9 down to 0 with their image values, so register 0 goes last
    // here as it does in tuning.
    for (int n = 9; n >= 0; --n)
        expected.emplace_back(n, rig.synth().Register(n).value);
    EXPECT_EQ(SpiWrites(*init), expected);
    const std::string listing = PrintIl(*init);
    // Pin 4 an output, driven high, then low.
    const auto dir = listing.find("writebit 0x0033 mask 0x0010 value 0x0010");
    const auto high = listing.find("write 0x0030 0x1010");
    // The low write is searched for from the high write's position, so the test checks the
    // high-then-low order and not only that both are present.
    const auto low = listing.find("write 0x0030 0x1000", high);
    EXPECT_TRUE(dir != std::string::npos && high != std::string::npos && low != std::string::npos) << listing;
    EXPECT_LT(dir, high);
    EXPECT_LT(high, low);
    EXPECT_NE(listing.find("wait 1600"), std::string::npos) << "10 us at 160 MHz";
    SeqCompiler compiler;  // owns the write frame handed to the init code
    compiler.Compile(rig.Module<MedusanModule>("M0_chip").Initialize(), 0x80000);
    compiler.Compile(rig.Module<GpioModule>("M0_gpio").Initialize(), 0x80000);
    EXPECT_EQ(CodeOf([&] { compiler.Compile(std::move(init), 0x80000); }), 0u);
}

TEST(ExternalSynth, ChipGpioAndSynthesizerCodeCompileOnOneCompiler)
{
    ExtRig rig;
    {
        // The chip, GPIO and synth init code plus one tuning, added into one function, compile to
        // a single page.
        SeqCompiler compiler;
        PILFunc init = rig.Module<MedusanModule>("M0_chip").Initialize();
        init->Add(rig.Module<GpioModule>("M0_gpio").Initialize());
        init->Add(rig.synth().Initialize());
        init->Add(rig.synth().SetLoFrequency(2450, nullptr, false));
        std::vector<CompilerOutput> pages;
        ASSERT_EQ(CodeOf([&] { pages = compiler.Compile(std::move(init), 0x80000); }), 0u);
        EXPECT_EQ(pages.size(), 1u);
    }
    // A new sweep build: its first write carries the frame to the new compile.
    rig.synth().OnBuildSweepBegin();
    SeqCompiler compiler;
    PILFunc init = rig.Module<MedusanModule>("M0_chip").Initialize();
    init->Add(rig.Module<GpioModule>("M0_gpio").Initialize());
    compiler.Compile(std::move(init), 0x80000);
    // 5010 MHz is the 5.01 GHz case above. After OnBuildSweepBegin, the tuning compiles on a fresh
    // compiler that never compiled the synth's init code.
    EXPECT_EQ(CodeOf([&] { compiler.Compile(rig.synth().SetLoFrequency(5010, nullptr, false), 0x80000); }), 0u);
}

TEST(ExternalSynth, SmallPieces)
{
    // my_gcd returns the other argument when one argument is zero.
    EXPECT_EQ(my_gcd(12, 18), 6);
    EXPECT_EQ(my_gcd(7, 0), 7);
    EXPECT_EQ(my_gcd(0, 5), 5);

    ExtRig rig;
    ILParamShort status;
    PILFunc locked = rig.synth().IsLocked(status);
    EXPECT_EQ(locked->GetFuncTag(), "virtual PILFunc ExternalSynthSTModule::IsLocked(ILParamShort&)");
    // IsLocked returns a tagged IL function that holds no commands.
    EXPECT_EQ(locked->GetCommands().Count(), 0);
    PILFunc table = rig.synth().InitializeParametersFromMedusanInitTable();
    EXPECT_EQ(table->GetFuncTag(), "PILFunc ExternalSynthSTModule::InitializeParametersFromMedusanInitTable()");
    // The chip's init rows under this module's own tag.
    std::vector<std::string> own = Lines(*table);
    std::vector<std::string> chip = Lines(*rig.Module<MedusanModule>("M0_chip").InitializeParametersFromMedusanInitTable());
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(chip.empty());
    EXPECT_GT(own.size(), 1u);
    // Apart from their first lines the two listings match; the size check above ensures there is
    // at least one row to compare.
    EXPECT_EQ(std::vector<std::string>(own.begin() + 1, own.end()), std::vector<std::string>(chip.begin() + 1, chip.end()));
}
