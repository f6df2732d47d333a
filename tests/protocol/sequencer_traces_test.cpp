/*
 * Tests how Sequencer reads trace records from chip memory into a SeqPage and writes log records
 * as text. TracedPage points the page's trace label at kTraceStart and its last-trace-pointer
 * parameter at kLastTracePtrAddress, then pokes the record words and an end pointer. Describe
 * registers the TraceMetadata for an id. ReadTraces walks the words from start to end as an id
 * followed by that description's parameters in order and puts filled copies in receivedTraces.
 * OutputLogs formats records that carry format, filename and lineNumber attributes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "softboard/LinkedBoard.h"
#include "support/CodeOf.h"
#include "support/TempDir.h"

using SoftBoard::LinkedBoard;

using TestSupport::CodeOf;

namespace {

constexpr uint32_t kTraceStart = 0x80010;
constexpr uint32_t kLastTracePtrAddress = 0x80003;

// A page whose trace area starts at kTraceStart, with the chip holding
// `words` there and "lastTracePtr" pointing past them.
struct TracedPage {
    TracedPage(LinkedBoard& b, const std::vector<uint16_t>& words, int32_t endShift = 0)
    {
        page.labels.SetLabel(kTracePtrLabel, kTraceStart);
        page.labels.SetParamter(kLastTracePtrParam, kLastTracePtrAddress);
        b.chip().PokeWords(kTraceStart, words);
        // The end pointer is relative to 0x80000: six words from 0x80010 give 0x16, and endShift
        // -1 with no words gives 0x0F, below the start.
        b.chip().Poke(kLastTracePtrAddress,
                      static_cast<uint16_t>(kTraceStart - 0x80000 + words.size() + endShift));
    }

    std::shared_ptr<TraceMetadata> Describe(uint16_t id, const std::string& name)
    {
        auto md = std::make_shared<TraceMetadata>(name);
        page.traces[id] = md;
        return md;
    }

    SeqPage page;
};

}  // namespace

TEST(SequencerTraces, NoRecordsWhenTheEndIsTheStart)
{
    LinkedBoard b;
    TracedPage t(b, {});
    t.page.receivedTraces.push_back(std::make_shared<TraceMetadata>("old"));
    Sequencer(&b.protocol).ReadTraces(t.page);
    // Old records are dropped even when nothing is read, and no DMA read is sent.
    EXPECT_TRUE(t.page.receivedTraces.empty());
    for (const auto& f : b.bus.Frames())
        EXPECT_NE(f[7], OP_MEM_READ_DMA);
}

TEST(SequencerTraces, RecordsAreReadInDescriptionOrderWithLabelsAsTwoWords)
{
    LinkedBoard b;
    // Id 7 reads 10 for first; second names a label, so it takes two words, 0x0001 and 0x2345,
    // read as 0x00012345 with the high word first. Id 8's parameter names a plain parameter and
    // takes one word, 0xBEEF.
    TracedPage t(b, {7, 10, 0x0001, 0x2345, 8, 0xBEEF});
    t.page.labels.SetLabel("aLabel", 0x12345);
    t.page.labels.SetParamter("aParam", 0x80001);
    auto two = t.Describe(7, "two");
    two->SetParam("first", 5u);
    two->SetParam("second", std::string("aLabel"));
    auto one = t.Describe(8, "one");
    one->SetParam("p", std::string("aParam"));

    Sequencer(&b.protocol).ReadTraces(t.page);
    ASSERT_EQ(t.page.receivedTraces.size(), 2u);
    const auto& a = t.page.receivedTraces[0];
    EXPECT_EQ(a->GetName(), "two");
    EXPECT_EQ(a->GetValue("first"), 10u);
    EXPECT_EQ(a->GetValue("second"), 0x00012345u);
    EXPECT_EQ(t.page.receivedTraces[1]->GetValue("p"), 0xBEEFu);
    // The page's own descriptions stay without values.
    EXPECT_THROW(two->GetValue("first"), XException);
}

TEST(SequencerTraces, BrokenTraceAreasRaiseAndKeepWhatWasRead)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        int32_t endShift;
        ErrorsList code;
        size_t kept;
    };
    // Records read before the break stay: {1, 5, 9, 5} keeps id 1's record and fails on id 9, {1,
    // 5, 1} lacks the second record's value, and {2, 0x0001} gives a label only one of its two
    // words.
    const Case cases[] = {
        {"unknown id", {1, 5, 9, 5}, 0, 0xE001F, 1},
        {"record cut", {1, 5, 1}, 0, 0xE0021, 1},
        {"label cut", {2, 0x0001}, 0, 0xE0021, 0},
        {"end below start", {}, -1, 0xE0020, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedBoard b;
        TracedPage t(b, c.words, c.endShift);
        t.page.labels.SetLabel("aLabel", 0x12345);
        t.Describe(1, "one")->SetParam("v", 0u);
        t.Describe(2, "label")->SetParam("l", std::string("aLabel"));
        EXPECT_EQ(CodeOf([&] { Sequencer(&b.protocol).ReadTraces(t.page); }), c.code);
        EXPECT_EQ(t.page.receivedTraces.size(), c.kept);
    }
}

TEST(SequencerTraces, ReadingTracesRefusesARunningSequencer)
{
    LinkedBoard b;
    TracedPage t(b, {1, 5});
    t.Describe(1, "one")->SetParam("v", 0u);
    b.chip().SetRunLength(SoftBoard::Chip::kForever);
    Sequencer sequencer(&b.protocol);
    ASSERT_TRUE(sequencer.Run(0));
    // A running sequencer is refused with the same 0x50014 that LoadFirmware raises.
    EXPECT_EQ(CodeOf([&] { sequencer.ReadTraces(t.page); }), 0x50014);
}

TEST(SequencerTraces, LogRecordsAreWrittenAsText)
{
    struct Case {
        const char* format;
        std::vector<uint32_t> values;
        const char* line;
    };
    // %d prints decimal, %x and %l print lowercase hex, %b prints sixteen binary digits and a b,
    // %q prints nothing and %% prints a percent sign; a specifier with no value left prints
    // nothing, and a lone % at the end stays.
    const Case cases[] = {
        {"x=%d y=%x", {10, 255}, "x=10 y=ff"},
        {"%l|%b|%q|", {0xAB, 5, 1}, "ab|0000000000000101b||"},
        {"100%% done %d", {3}, "100% done 3"},
        {"more %d %d", {1}, "more 1 "},
        {"tail %", {}, "tail %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SeqPage page;
        auto record = std::make_shared<TraceMetadata>("log");
        for (size_t i = 0; i < c.values.size(); ++i) {
            const std::string name = "p" + std::to_string(i);
            record->SetParam(name, 0u);
            record->SetValue(name, c.values[i]);
        }
        record->SetAttribute("format", c.format);
        record->SetAttribute("filename", "a");
        record->SetAttribute("lineNumber", "7");
        // The record with no format attribute adds nothing to the output.
        page.receivedTraces.push_back(std::make_shared<TraceMetadata>("other"));
        page.receivedTraces.push_back(record);
        std::ostringstream out;
        LinkedBoard b;
        Sequencer(&b.protocol).OutputLogs(page, out);
        // Each log line is a newline, filename:lineNumber, two tabs, the text, then a newline.
        EXPECT_EQ(out.str(), std::string("\na:7\t\t") + c.line + "\n");
    }
}

TEST(SequencerTraces, LogsGoToANamedFile)
{
    TestSupport::TempDir dir;
    SeqPage page;
    auto record = std::make_shared<TraceMetadata>("log");
    record->SetAttribute("format", "hello");
    record->SetAttribute("filename", "f.c");
    record->SetAttribute("lineNumber", "1");
    page.receivedTraces.push_back(record);
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    sequencer.OutputLogs(page, dir.file("log.txt"));
    EXPECT_EQ(TestSupport::ReadFile(dir.file("log.txt")), "\nf.c:1\t\thello\n");
    sequencer.OutputLogs(page, dir.file("missing/log.txt"));
    // A path inside a directory that does not exist creates no file and raises nothing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing/log.txt")));
}
