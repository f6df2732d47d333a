// Receive recordings on the software board: compiled pages that set up the
// lineup and record, the scene's tones in receive memory, read by the host.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "protocol/Interpreted.h"
#include "softboard/SceneMap.h"

namespace {

constexpr uint32_t kStreamWords = 116;
constexpr double kNu = 0.125;

// Lineup registers, as the lineup module writes them.
std::string W(uint32_t address, uint32_t value)
{
    return "write " + std::to_string(address) + " " + std::to_string(value) + "\n";
}

// Decimated ADC0 set-up: address increment 1, the memory unit's mode and shift.
std::string Lineup(uint32_t mode = 0, uint32_t shift = 0)
{
    return W(0x1062, 1) + W(0x1063, 0) + W(0x1068, mode) + W(0x1069, shift);
}

// The port selection of the lineup: ports to stream bits, the middle two of
// every four swapped.
std::string Ports(const std::vector<int>& ports)
{
    uint32_t mask = 0;
    for (int p : ports)
        mask |= 1u << (p % 4 == 1 ? p + 1 : p % 4 == 2 ? p - 1 : p);
    return W(0x1050, ports.size()) + W(0x1040, mask & 0xFFFF) + W(0x1041, mask >> 16) + W(0x106A, ports.size());
}

// One record: start address, words per stream, then the trigger and its wait.
std::string Record(uint32_t start, uint32_t words = kStreamWords, uint32_t samples = 5568)
{
    return W(0x1060, start & 0xFFFF) + W(0x1061, start >> 16) + W(0x1064, words) + W(0x1065, 0) +
           W(0x1000, 0x3F) + W(0x1000, 0) + W(0x1004, samples & 0xFFFF) + W(0x1005, samples >> 16) +
           W(0x1012, 1) + "wait " + std::to_string(samples) + "\nwait 61\n" + W(0x1012, 0);
}

// The lineup's abort: a record of no samples.
std::string Abort()
{
    return W(0x1012, 0) + W(0x1004, 0) + W(0x1005, 0) + W(0x1012, 1) + "wait 6\n" + W(0x1012, 0) +
           "wait 3\n" + W(0x1000, 0xFFBF) + W(0x1000, 0);
}

// Distinct per port, so a stream in the wrong place shows.
std::complex<double> Amplitude(int port)
{
    return std::polar(1000.0 + 500.0 * port, 0.3 + 0.7 * port);
}

int16_t Sample(std::complex<double> a, double nu, uint32_t i, int shift = 0)
{
    return static_cast<int16_t>(
        std::lround(std::abs(a) * std::cos(2 * std::numbers::pi * nu * i + std::arg(a)) / (1 << shift)));
}

std::vector<int16_t> Signed(const std::vector<uint16_t>& words)
{
    return std::vector<int16_t>(words.begin(), words.end());
}

std::vector<int16_t> Stream(std::complex<double> a, uint32_t count = kStreamWords, int shift = 0, int passes = 1)
{
    std::vector<int16_t> words;
    for (uint32_t i = 0; i < count; ++i)
        words.push_back(static_cast<int16_t>(passes * Sample(a, kNu, i, shift)));
    return words;
}

struct Recording : Interpreted {
    Recording()
    {
        b.chip().SetScene([this](const SoftBoard::RecordingContext& at) {
            asked.push_back(at.localPort);
            // The trigger is the program's last write of its register, made
            // by the instruction running now.
            EXPECT_EQ(at.LastWrite(0x1012), std::optional<uint32_t>(at.chip.Peek(0x3003)));
            return SoftBoard::Tone{Amplitude(at.localPort), kNu};
        });
    }

    std::vector<int16_t> Memory(uint32_t offset, uint32_t count)
    {
        std::vector<uint16_t> words;
        b.protocol.MemReadDma(kRxMemory + offset, count, words);
        return Signed(words);
    }

    std::vector<int> asked;
};

TEST_F(Recording, StreamsLieInStreamOrderEachFromItsFirstWord)
{
    b.chip().Poke(kRxMemory + 3 * kStreamWords, 0x5A5A);
    RunToEnd(Compile(Lineup() + Ports({5, 0, 2}) + Record(0) + "stop\n"));
    EXPECT_EQ(asked, (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(Memory(0, kStreamWords), Stream(Amplitude(0)));
    EXPECT_EQ(Memory(kStreamWords, kStreamWords), Stream(Amplitude(2)));
    EXPECT_EQ(Memory(2 * kStreamWords, kStreamWords), Stream(Amplitude(5)));
    EXPECT_EQ(b.chip().Peek(kRxMemory + 3 * kStreamWords), 0x5A5A);
    SEQ_RUN_ERROR error = SEQ_RUN_ERROR_NONE;
    EXPECT_FALSE(sequencer.GetStatus(error));
    EXPECT_EQ(error, SEQ_RUN_ERROR_NONE);
}

TEST_F(Recording, TheAbortRecordsNothing)
{
    const std::vector<uint16_t> before{1, 2, 3, 4};
    b.chip().PokeWords(kRxMemory, before);
    RunToEnd(Compile(Lineup() + Ports({0, 1}) + W(0x1064, kStreamWords) + Abort() + "stop\n"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(b.chip().PeekWords(kRxMemory, 4), before);
}

// The averaging loop of a sweep: the mode cleared before the first pass, its
// adding bit set after each. Every pass adds its samples shifted right.
TEST_F(Recording, LaterPassesAddTheirShiftedSamples)
{
    RunToEnd(Compile(Lineup(0, 2) + Ports({3}) +
                     "write @n 0\n"
                     "while @n != 3\n" +
                     Record(0) +
                     "writebit 0x1068 2 2\n"
                     "add @n 1\n"
                     "endwhile\n"));
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(Memory(0, kStreamWords), Stream(Amplitude(3), kStreamWords, 2, 3));
}

TEST_F(Recording, ARecordPastReceiveMemoryIsAnOverflow)
{
    CaptureErrorTraces();
    RunToEnd(Compile(Lineup() + Ports({0, 1}) + Record(0x80000 - kStreamWords - 10) + "stop\n"));
    EXPECT_EQ(Memory(0x80000 - kStreamWords - 10, kStreamWords), Stream(Amplitude(0)));
    EXPECT_EQ(Memory(0x80000 - 10, 10), Stream(Amplitude(1), 10));
    SEQ_RUN_ERROR error = SEQ_RUN_ERROR_NONE;
    EXPECT_FALSE(sequencer.GetStatus(error));
    EXPECT_EQ(error, SEQ_RUN_ERROR_CALLSTACK_OVERFLOW);
    EXPECT_EQ(traced, std::vector<std::string>{"checkErrors: RX digital lineup memory unit (RX_MIU) overflow"});
}

// Only decimated ADC0 records are modelled; anything else is the board's
// failure, not a silent memory image.
TEST_F(Recording, RecordsThatAreNotModelledStopTheRun)
{
    struct Case {
        const char* name;
        std::string setup;
    };
    const Case cases[] = {
        {"ADCW", Lineup(1) + Ports({0})},
        {"RAW", Lineup() + W(0x1062, 4) + Ports({0})},
        {"stream count", Lineup() + Ports({0, 1}) + W(0x106A, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqCompiler compiler;
        IlScript il(c.setup + Record(0) + W(0x2000, 1) + "stop\n");
        compiler.Compile(il.TakeProgram(), kParamMemory);
        b.protocol.MemWrite(0x2000, 0);
        sequencer.LoadFirmware(*compiler.Pages().at(0));
        ASSERT_TRUE(sequencer.Run(0));
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        EXPECT_EQ(b.chip().Failure().rfind("recording: ", 0), 0u) << b.chip().Failure();
        EXPECT_EQ(b.protocol.MemRead(0x2000), 0);
    }
    EXPECT_TRUE(asked.empty());
}

// The page hands no block to the host and is still waiting: the recorded
// words are there for the host's DMA all the same.
TEST_F(Recording, RecordedWordsCanBeReadWhileThePageRuns)
{
    std::string owners;
    for (uint32_t block = 0; block < 4; ++block)
        owners += W(0x10C0 + block, 0);
    sequencer.LoadFirmware(Compile(Lineup() + owners + Ports({4}) + Record(0) + "wait 100000\nstop\n"));
    ASSERT_TRUE(sequencer.Run(0));
    int polls = 0;
    while (b.protocol.MemRead(0x1012) != 1 && polls < 100)
        ++polls;
    ASSERT_LT(polls, 100);
    EXPECT_TRUE(sequencer.IsActive());
    EXPECT_EQ(Memory(0, kStreamWords), Stream(Amplitude(4)));
    EXPECT_TRUE(sequencer.IsActive());
}

// The sweep's step-CW tone: intermediate frequency over the receive-memory
// sample rate, one cycle in eight stored samples.
constexpr double kIfFrequency_Mhz = 2.5;
constexpr double kRxSampleRate_Mhz = 20.0;

Korvat::Recording::SamplingParams Sampling()
{
    Korvat::Recording::SamplingParams sampling;
    sampling.ifFrequency_Mhz = kIfFrequency_Mhz;
    return sampling;
}

// Per port an amplitude and a delay; per group a different loss.
std::complex<double> PairScene(int freqIndex, int group, int globalPort)
{
    const double amplitude = (1500.0 + 40.0 * globalPort) / (1 + group);
    const double delay_us = 0.0013 * (globalPort + 1);
    const double frequency_Mhz = 60000.0 + 250.0 * freqIndex;
    return std::polar(amplitude, -2 * std::numbers::pi * frequency_Mhz * delay_us);
}

void DescribeRecord(RecordObject& record, const std::vector<int>& ports)
{
    record.SetRecordingPorts(ports);
    record.SetRecordingParameters(MedusanRxLineupParameters{0, kRxSampleRate_Mhz}, 100, kStreamWords);
}

// Pages split where the receive memory of a page is full: two records of one
// program land on two pages, and the second page selects no ports of its own.
TEST_F(Recording, EachPageOfAProgramRecordsIntoItsStreams)
{
    const std::vector<int> ports{5, 0, 2};
    IlScript il(Lineup() + Ports(ports) + Record(0) + "record 300000\nbreakable\n" + Record(0) +
                "record 300000\nbreakable\n");
    compiler.Compile(il.TakeProgram(), kParamMemory);
    ASSERT_EQ(compiler.Pages().size(), 2u);
    std::vector<SoftBoard::ScenePage> pages;
    for (const auto& page : compiler.Pages()) {
        ASSERT_EQ(page->records.size(), 1u);
        DescribeRecord(*page->records[0], ports);
        pages.push_back(SoftBoard::PageOf(*page));
    }
    const SoftBoard::Scene mapped = SoftBoard::MapScene(pages, Sampling(), [](int p) { return 24 + p; }, PairScene);
    std::vector<bool> portsWritten;
    b.chip().SetScene([&](const SoftBoard::RecordingContext& at) {
        portsWritten.push_back(at.LastWrite(0x1040).has_value());
        return mapped(at);
    });
    const double nu = kIfFrequency_Mhz / kRxSampleRate_Mhz;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        RunToEnd(*compiler.Pages()[f]);
        // Streams in port order 0, 2, 5.
        for (const auto& [rank, port] : {std::pair{0, 0}, {1, 2}, {2, 5}}) {
            std::vector<int16_t> want;
            for (uint32_t i = 0; i < kStreamWords; ++i)
                want.push_back(Sample(PairScene(f, 0, 24 + port), nu, i));
            EXPECT_EQ(Memory(rank * kStreamWords, kStreamWords), want) << port;
        }
    }
    // The second page records with the port selection of the first.
    EXPECT_EQ(portsWritten, (std::vector<bool>{true, true, true, false, false, false}));
}

// Hand-made records of frequency indexes 0 and 1 in group 1, on two boards of
// one chip each: every stream, correlated at the scene's tone over whole
// cycles, gives half the phasor of its global port.
TEST(SceneMap, EveryStreamCorrelatesToHalfItsPortsPhasor)
{
    SoftBoard::ManualClock clock;
    const std::vector<int> ports{3, 1};
    const std::map<int, uint32_t> rank{{1, 0}, {3, 1}};  // streams 2 and 3
    const uint32_t segment = 2 * kStreamWords;
    const double nu = kIfFrequency_Mhz / kRxSampleRate_Mhz;
    const uint32_t cycles = static_cast<uint32_t>(kStreamWords * nu);
    const uint32_t n = static_cast<uint32_t>(cycles / nu);
    for (int board = 0; board < 2; ++board) {
        SCOPED_TRACE(board);
        std::vector<std::unique_ptr<RecordObject>> records;
        for (int f = 0; f < 2; ++f) {
            records.push_back(std::make_unique<RecordObject>(new RecBlockSweepIndex(f, 60000.0 + 250.0 * f, 1)));
            DescribeRecord(*records.back(), ports);
        }
        SeqCompiler compiler;
        IlScript il(Lineup() + Ports(ports) + Record(0) + Record(segment) + "stop\n");
        compiler.Compile(il.TakeProgram(), 0x80000);
        SeqPage& page = *compiler.Pages().at(0);

        LinkedBoard b;
        b.chip().Interpret();
        b.chip().SetScene(SoftBoard::MapScene({{page.codeWords, {records[0].get(), records[1].get()}}}, Sampling(),
                                              [board](int p) { return 24 * board + p; }, PairScene));
        Sequencer sequencer(&b.protocol);
        sequencer.LoadFirmware(page);
        ASSERT_TRUE(sequencer.Run(0));
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        ASSERT_EQ(b.chip().Failure(), "");
        for (int f = 0; f < 2; ++f) {
            for (int port : ports) {
                std::vector<uint16_t> words;
                b.protocol.MemReadDma(0x100000 + f * segment + rank.at(port) * kStreamWords, n, words);
                std::complex<double> c;
                for (uint32_t i = 0; i < n; ++i)
                    c += static_cast<double>(static_cast<int16_t>(words[i])) * std::polar(1.0, -2 * std::numbers::pi * nu * i);
                c /= n;
                const std::complex<double> want = PairScene(f, 1, 24 * board + port) / 2.0;
                EXPECT_LT(std::abs(c - want), 1e-3 * std::abs(want)) << f << " " << port << " " << c << " " << want;
            }
        }
    }
}

}  // namespace
