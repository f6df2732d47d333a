/*
 * Tests the SPI master that sends sequencer IL to an external synthesizer over GPIO pins 10 to 13.
 * SpiRig builds a chip with its GPIO module and fills SpiProtocolParameters, and each test makes a
 * SpiProtocol from them; a WriteData before the protocol's Initialize has run is refused. A write
 * sets five IL parameters and calls one shared frame function. The first write of a build carries
 * that frame, and later writes reach it by tag alone. BitsOnTheWire replays a frame's pin writes
 * to recover the bits a slave clocks in, and Compile links init and program on one SeqCompiler.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/GpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"
#include "Core/xCore/xCore.Shared/Modules/SpiProtocol.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"

using TestSupport::CodeOf;

namespace {

// All four lie in the 8 to 14 range that a write to 0x0031 can select and BitsOnTheWire models, so
// pin n is level[n - 8] there.
constexpr int kCe = 10, kClk = 11, kDo = 12, kDi = 13;

// A chip with its GPIO module, and the SPI pins and timing the external
// synthesizer uses.
struct SpiRig : ChipTest::ChipRig {
    SpiRig()
    {
        // Added before Build so that the built model holds the GPIO module whose address goes into
        // params below.
        rows.modules.push_back(ChipTest::ModuleRow("M0_gpio", "GpioModule"));
        Build();
        // params keep a pointer into the model built above, so the rig stays alive while any
        // protocol made from them is used. The waits are 2 cycles high, 3 low and 5 for recovery,
        // exactly as PinBlocksFollowTheFrameTiming expects them.
        params.gpioHWModule = &gpio();
        params.chipEnableGpioNumber = kCe;
        params.clockGpioNumber = kClk;
        params.dataOutGpioNumber = kDo;
        params.dataInGpioNumber = kDi;
        params.clockWaitTimeHighInCycles = 2;
        params.clockWaitTimeLowInCycles = 3;
        params.clockWaitTimeRecoveryInCycles = 5;
    }
    GpioModule& gpio() { return Module<GpioModule>("M0_gpio"); }
    // The chip's and the GPIO block's init, then the SPI master's.
    PILFunc InitCode(SpiProtocol& spi)
    {
        // Chip, GPIO and SPI init are joined in one IL function so that Compile can compile it
        // ahead of the program on the same compiler.
        PILFunc init = Module<MedusanModule>("M0_chip").Initialize();
        init->Add(gpio().Initialize());
        init->Add(spi.Initialize());
        return init;
    }
    SpiProtocolParameters params;
};

std::vector<std::string> SpiLines(const ILFunction& f)
{
    std::vector<std::string> lines;
    std::istringstream in(PrintIl(f));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs a frame's commands on pins 8-14 with the given parameter values and
// returns the data-out level at each rising clock edge: the bits the slave
// reads. Conditions are the bit tests the write frame uses, never nested.
std::vector<int> BitsOnTheWire(const ILFunction& frame, const std::map<std::string, uint16_t>& values)
{
    std::vector<int> bits;
    // Every pin starts low, so the first write that raises pin 11 counts as a rising clock edge.
    int level[7] = {};
    bool skipping = false;
    for (int i = 0; i < frame.GetCommands().Count(); ++i) {
        IILCmd* cmd = frame.GetCommands()[i];
        if (cmd->cmdType == IL_COND_AND) {
            auto* c = static_cast<ILCondition*>(cmd);
            // values.at throws std::out_of_range for a label not in the map, so a frame replayed
            // with an empty map must contain no bit tests.
            const uint16_t value = values.at(c->paramLabel);
            // A test passes when every bit of immediate is set in the parameter; a plain condition
            // skips on a fail and an inverted one skips on a pass. E.g. value 5 with immediate 4
            // passes, so a plain condition keeps its writes until IL_END_IF.
            skipping = ((value & c->immediate) == c->immediate) == c->inverted;
        } else if (cmd->cmdType == IL_END_IF) {
            skipping = false;
        } else if (!skipping && cmd->cmdType == IL_WRITE) {
            auto* w = static_cast<ILWrite*>(cmd);
            // Only immediate writes to output register 0x0031 move pins; copies from parameters,
            // such as SpiCommandStart's chip-enable copies, are passed over, so CE never changes
            // in this model.
            if (!w->IsDestWrite() || !w->IsWriteVal() || w->GetWriteAddr() != 0x0031)
                continue;
            const int clockBefore = level[kClk - 8];
            // Bit n + 8 selects pin n + 8 and bit n is its new level, while unselected pins keep
            // theirs: 0x0808 raises pin 11 (the clock) and 0x1000 lowers pin 12.
            for (int n = 0; n < 7; ++n)
                if (w->GetWriteVal() & (0x100u << n))
                    level[n] = (w->GetWriteVal() >> n) & 1;
            // Data out is read after the clock-raising write has been applied, as a slave latching
            // on the rising edge would see it.
            if (clockBefore == 0 && level[kClk - 8] == 1)
                bits.push_back(level[kDo - 8]);
        }
    }
    return bits;
}

// Takes the count low bits, most significant first, so Msb(5, 4) is {0, 1, 0, 1}; higher bits are
// dropped.
std::vector<int> Msb(unsigned value, int count)
{
    std::vector<int> bits;
    for (int b = count - 1; b >= 0; --b)
        bits.push_back((value >> b) & 1);
    return bits;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The program links against what init defined on the same compiler. Instructions are code words
// summed over all pages and divided by four, and an XException becomes "error " followed by its
// code in decimal.
std::string Compile(PILFunc init, PILFunc program, std::size_t* instructions = nullptr)
{
    try {
        SeqCompiler compiler;
        compiler.Compile(std::move(init), 0x80000);
        std::size_t words = 0;
        for (const CompilerOutput& page : compiler.Compile(std::move(program), 0x80000))
            words += page.codeWords.size();
        if (instructions != nullptr)
            *instructions = words / 4;
        return "ok";
    } catch (const XException& e) {
        return "error " + std::to_string(e.Code());
    }
}

}  // namespace

TEST(SpiProtocol, AWriteSetsTheFiveParametersAndCallsTheSharedFrame)
{
    struct Case {
        int ce;
        bool activeHigh;
        const char* enable;
        const char* disable;
    };
    // enable and disable are the CE pin's select bit with its level bit clear or set. Pin 10
    // active low enables with 0x0400 and disables with 0x0404, and pin 14 pairs select 0x4000 with
    // level 0x0040.
    for (const Case& c : {Case{10, false, "0x0400", "0x0404"}, Case{10, true, "0x0404", "0x0400"},
                          Case{8, false, "0x0100", "0x0101"}, Case{14, false, "0x4000", "0x4040"}}) {
        SCOPED_TRACE(c.ce);
        SpiRig rig;
        rig.params.chipEnableGpioNumber = c.ce;
        rig.params.chipEnableActiveHigh = c.activeHigh;
        SpiProtocol spi(&rig.params);
        PILFunc init = rig.InitCode(spi);
        // 0x12345 is split into the high word 0x0001 and the low word 0x2345, each written to its
        // own parameter after the address 5.
        PILFunc first = spi.WriteData(5, 0x12345);
        const std::vector<std::string> lines = SpiLines(*first);
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[1], "calls PILFunc SpiProtocol::WriteCommandInternal()");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 8),
                  (std::vector<std::string>{std::string("write @gIlParamLenable ") + c.enable,
                                            std::string("write @gIlParamLdisable ") + c.disable,
                                            "write @gIlParamSpiAddr 0x0005", "write @gIlParamSpiDataHi 0x0001",
                                            "write @gIlParamSpiDataLo 0x2345",
                                            "call PILFunc SpiProtocol::WriteCommandInternal()"}));
        // Only the build's first write carries the frame body.
        EXPECT_EQ(first->GetCalledFuncs().size(), 1u);
        // Later writes of the build call the frame by its tag only.
        PILFunc second = spi.WriteData(6, 7);
        EXPECT_TRUE(second->GetCalledFuncs().empty());
        EXPECT_EQ(SpiLines(*second).back(), "call PILFunc SpiProtocol::WriteCommandInternal()");
        EXPECT_EQ(Compile(std::move(init), std::move(first)), "ok");
        // second holds just the call by tag, so without the first write's frame it has nothing to
        // link to and fails with 0xE0017.
        EXPECT_EQ(Compile(rig.InitCode(spi), std::move(second)), "error " + std::to_string(0xE0017)) << "no frame";
    }
}

TEST(SpiProtocol, TheWriteFrameSendsTheWriteBitAddressAndDataMostSignificantFirst)
{
    SpiRig rig;
    for (bool writeBitLevel : {false, true}) {
        SCOPED_TRACE(writeBitLevel);
        rig.params.writeBitLevel = writeBitLevel;
        SpiProtocol spi(&rig.params);
        // Initialize runs before the frame is built, as it does before writes elsewhere.
        PILFunc init = spi.Initialize();
        PILFunc frame = spi.WriteCommandInternal();
        const std::map<std::string, uint16_t> values{
            {"gIlParamSpiAddr", 5}, {"gIlParamSpiDataHi", 0x0001}, {"gIlParamSpiDataLo", 0x2345}};
        // The default widths give 32 clocked bits: the write bit, four address bits, then the high
        // word's 11 bits and the low word's 16.
        EXPECT_EQ(BitsOnTheWire(*frame, values),
                  Join({{writeBitLevel ? 1 : 0}, Msb(5, 4), Msb(0x0001, 11), Msb(0x2345, 16)}));
        const std::map<std::string, uint16_t> ones{
            {"gIlParamSpiAddr", 0xFFFF}, {"gIlParamSpiDataHi", 0xFFFF}, {"gIlParamSpiDataLo", 0xFFFF}};
        // With all-ones parameters exactly 31 ones follow the write bit, so bits beyond the
        // address and data widths are never sent.
        EXPECT_EQ(BitsOnTheWire(*frame, ones), Join({{writeBitLevel ? 1 : 0}, std::vector<int>(31, 1)}));
    }
    // Sixteen data bits: nothing from the high word.
    rig.params.writeBitLevel = false;
    // With 16 data bits and 2 address bits the frame clocks 19 bits, and the 0xFFFF high word adds
    // none.
    rig.params.dataBits = 16;
    rig.params.addressBits = 2;
    SpiProtocol spi(&rig.params);
    PILFunc init = spi.Initialize();
    PILFunc frame = spi.WriteCommandInternal();
    EXPECT_EQ(BitsOnTheWire(*frame, {{"gIlParamSpiAddr", 2}, {"gIlParamSpiDataHi", 0xFFFF}, {"gIlParamSpiDataLo", 0x8001}}),
              Join({{0}, Msb(2, 2), Msb(0x8001, 16)}));
}

TEST(SpiProtocol, PinBlocksFollowTheFrameTiming)
{
    SpiRig rig;
    SpiProtocol spi(&rig.params);
    // Directions of CE, CLK, DO out and DI in, then CE inactive.
    const std::vector<std::string> init = SpiLines(*spi.Initialize());
    // After the tag line, the direction bits in 0x0033 are set for CE, CLK and DO and cleared for
    // DI. The last write puts the active-low CE at its inactive high level.
    EXPECT_EQ(std::vector<std::string>(init.begin() + 1, init.end()),
              (std::vector<std::string>{"writebit 0x0033 mask 0x0400 value 0x0400",
                                        "writebit 0x0033 mask 0x0800 value 0x0800",
                                        "writebit 0x0033 mask 0x1000 value 0x1000",
                                        "writebit 0x0033 mask 0x2000 value 0x0000", "write 0x0031 0x0404"}));
    // Pin writes of Config.GPIO_out_write_hi: select bit n + 8, level bit n.
    EXPECT_EQ(SpiLines(*spi.SetClock(true)), (std::vector<std::string>{"tag PILFunc SpiProtocol::SetClock(bool)",
                                                                     "write 0x0031 0x0808", "wait 2"}));
    // CE goes inactive for the high time, then active, then waits the recovery time before
    // clocking.
    EXPECT_EQ(SpiLines(*spi.ChipEnableOn()),
              (std::vector<std::string>{"tag PILFunc SpiProtocol::ChipEnableOn()", "write 0x0031 0x0404", "wait 2",
                                        "write 0x0031 0x0400", "wait 5"}));
    EXPECT_EQ(SpiLines(*spi.ChipEnableOff()), (std::vector<std::string>{"tag PILFunc SpiProtocol::ChipEnableOff()",
                                                                      "write 0x0031 0x0404", "wait 5"}));
    // The shared frame takes its CE levels from the two parameters each write sets, so one body
    // serves any CE pin and polarity.
    EXPECT_EQ(SpiLines(*spi.SpiCommandStart()),
              (std::vector<std::string>{"tag PILFunc SpiProtocol::SpiCommandStart()",
                                        "copy 0x0031 <- @gIlParamLdisable", "wait 5", "copy 0x0031 <- @gIlParamLenable",
                                        "wait 5"}));
    // For one bit, DO is set and held for the recovery time, the clock is high for 2 cycles and
    // low for 3, and then DO goes back low.
    EXPECT_EQ(SpiLines(*spi.SetData(true)),
              (std::vector<std::string>{"tag PILFunc SpiProtocol::SetData(bool)", "write 0x0031 0x1010", "wait 5",
                                        "write 0x0031 0x0808", "wait 2", "write 0x0031 0x0800", "wait 3",
                                        "write 0x0031 0x1000"}));
}

TEST(SpiProtocol, AReadSendsTheReadBitAndAddressThenSamplesEveryDataBit)
{
    SpiRig rig;
    SpiProtocol spi(&rig.params);
    PILFunc read = spi.ReadData(10);
    // The read bit is 1 and the four address bits follow; DO stays low for all 27 data clocks.
    EXPECT_EQ(BitsOnTheWire(*read, {}), Join({{1}, Msb(10, 4), std::vector<int>(27, 0)}));
    // Each data bit is copied from input register 0x0032 into its own element, SpiArr0 to
    // SpiArr26.
    std::vector<std::string> samples;
    for (const std::string& line : SpiLines(*read))
        if (line.find("<- 0x0032") != std::string::npos)
            samples.push_back(line);
    ASSERT_EQ(samples.size(), 27u);
    EXPECT_EQ(samples.front(), "copy @SpiArr0 <- 0x0032");
    EXPECT_EQ(samples.back(), "copy @SpiArr26 <- 0x0032");
    EXPECT_EQ(Compile(rig.InitCode(spi), std::move(read)), "ok");
}

TEST(SpiProtocol, BadParametersAndPinsAreRefused)
{
    SpiRig rig;
    // The constructor checks parameters: null parameters, a null GPIO module and 15 data bits all
    // fail with 0xE002F.
    EXPECT_EQ(CodeOf([] { SpiProtocol spi(nullptr); }), 0xE002F);
    SpiProtocolParameters noGpio = rig.params;
    noGpio.gpioHWModule = nullptr;
    EXPECT_EQ(CodeOf([&] { SpiProtocol spi(&noGpio); }), 0xE002F);
    SpiProtocolParameters narrow = rig.params;
    narrow.dataBits = 15;
    EXPECT_EQ(CodeOf([&] { SpiProtocol spi(&narrow); }), 0xE002F);

    // Built but never initialized, so the write fails with 0xD0002.
    SpiProtocol notReady(&rig.params);
    EXPECT_EQ(CodeOf([&] { notReady.WriteData(1, 2); }), 0xD0002);

    // CE pins 5 and 7 make Initialize fail with 0xE006D, and pin 8 passes; CodeOf gives 0 when
    // nothing is thrown.
    for (int ce : {5, 7, 8}) {
        SpiProtocolParameters p = rig.params;
        p.chipEnableGpioNumber = ce;
        SpiProtocol spi(&p);
        EXPECT_EQ(CodeOf([&] { spi.Initialize(); }), ce < 8 ? 0xE006D : 0) << ce;
    }
}

// Each build's first write hands its compile a frame of its own; compilers
// and then the model are destroyed, each frame freed once (sanitizer build).
TEST(SpiProtocol, EachBuildCompilesItsWritesWithOneFrameOfItsOwn)
{
    SpiRig rig;
    auto spi = std::make_unique<SpiProtocol>(&rig.params);
    // two counts a build with two writes and one a build with one. Both hold one frame, so their
    // difference is what a write costs outside the frame.
    std::size_t one = 0, two = 0;
    {
        SeqCompiler first;
        first.Compile(rig.InitCode(*spi), 0x80000);
        PILFunc build(new ILFunction(__FILE__, "build 1", __LINE__, "ANY"));
        build->Add(spi->WriteData(1, 0x10));
        build->Add(spi->WriteData(2, 0x20));
        for (const CompilerOutput& page : first.Compile(std::move(build), 0x80000))
            two += page.codeWords.size() / 4;

        // The next build, on a compiler of its own, while the first lives on.
        spi->OnBuildSweepBegin();
        SeqCompiler second;
        second.Compile(rig.InitCode(*spi), 0x80000);
        PILFunc next(new ILFunction(__FILE__, "build 2", __LINE__, "ANY"));
        next->Add(spi->WriteData(3, 0x30));
        for (const CompilerOutput& page : second.Compile(std::move(next), 0x80000))
            one += page.codeWords.size() / 4;
    }
    // A second write costs its five parameter writes and one call, not a frame.
    EXPECT_EQ(two - one, 6u);

    // IL built before a second Initialize still links once the protocol is gone.
    spi->OnBuildSweepBegin();
    // The write comes before InitCode calls Initialize again, and the protocol is destroyed before
    // compiling; linking still succeeds, so early's frame does not depend on the SpiProtocol
    // object.
    PILFunc early = spi->WriteData(4, 0x40);
    PILFunc init = rig.InitCode(*spi);
    spi.reset();
    EXPECT_EQ(Compile(std::move(init), std::move(early)), "ok");
}
