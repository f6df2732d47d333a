/*
 * Tests a sweep-step CW parser through its frame cycle: InitWriteBuffer opens a slot, Parse fills
 * it one chip's page at a time, UnlockWriteBufferForRead hands it to the reader, and
 * UnlockReadBuffer frees it. Results are phasor lists addressed by group and column. A column is
 * chip times 24 plus port, so they run from 0 to 47 here. Refusals are checked by code through
 * CodeOf and by message through ErrorOf. The tests also cover slot reuse, stale ids and raw
 * samples.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "recordingblock/RecordingBlockTestSupport.h"
#include "support/ErrorOf.h"

using Korvat::SlotId;
using RecordingBlockTest::CodeOf;
using RecordingBlockTest::MapperFixture;
using RecordingBlockTest::Page;
using TestSupport::ErrorOf;
using PhasorList = RecordingSweepDataParser::PhasorList;

namespace {

constexpr int PARSER_CHIPS = 2;
constexpr int PARSER_FREQS = 2;
// N is the sample count per phasor; GetRawRecordingNumSamplesPerPhasor reports it back.
constexpr int N = 3;

// Each port, frequency and index gets its own value, e.g. Ramp(2, 1, 1) = 200 + 10 + 1 - 150 = 61.
// Port 1 gives negatives: Ramp(1, 0, 0) = -50.
int16_t Ramp(int port, int f, int i)
{
    return static_cast<int16_t>(100 * port + 10 * f + i - 150);
}

// Two groups, two chips, two frequencies; gain 2, one repetition and
// normalisation 1 make the scale 1.
struct ParserTest : ::testing::Test {
    MapperFixture fixture{2};
    // Declared after fixture, so fixture exists when Make reads its mapper; swapping the two
    // members would hand the parser a mapper not yet built.
    std::unique_ptr<RecordingSweepStepCWDataParser> parser = Make();

    std::unique_ptr<RecordingSweepStepCWDataParser> Make()
    {
        return std::make_unique<RecordingSweepStepCWDataParser>(1.0, 1, 2.0, 1, PARSER_CHIPS, 2, PARSER_FREQS, fixture.mapper());
    }

    // Group 0 on chip 0's port 1, group 1 on chip 0's port 3 and on chip 1's
    // port 2, both frequencies; the frame is closed and held by its reader.
    SlotId Frame()
    {
        Page page0;
        Page page1;
        for (int f = 0; f < PARSER_FREQS; ++f) {
            page0.Add(0, f, {1}, N, 4.0, Ramp).Add(1, f, {3}, N, 4.0, Ramp);
            page1.Add(1, f, {2}, N, 4.0, Ramp);
        }
        SlotId id = parser->InitWriteBuffer();
        // The last argument is the chip, so page1's port 2 lands in column 24 + 2.
        parser->Parse(page0.Objects(), false, 0);
        parser->Parse(page1.Objects(), false, 1);
        parser->UnlockWriteBufferForRead();
        return id;
    }
};

// Numbering restarts at 1 in a fresh parser, so ids are counted per instance, not globally.
TEST_F(ParserTest, FramesAreNumberedFromOneInEveryParser)
{
    std::vector<int> ids;
    for (int frame = 0; frame < 4; ++frame) {
        const SlotId id = Frame();
        ids.push_back(id.Value());
        parser->UnlockReadBuffer(id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    parser = Make();
    EXPECT_EQ(Frame().Value(), 1);
}

TEST_F(ParserTest, APoolOfTwoSlotsIsRefused)
{
    // N_SLOTS is shared by every parser, so it is put back to 3 or later tests would build pools
    // of two.
    RecordingSweepDataParser::N_SLOTS = 2;
    EXPECT_EQ(ErrorOf([&] { Make(); }), "Incorrect number of slots");
    RecordingSweepDataParser::N_SLOTS = 3;
}

TEST_F(ParserTest, ChecksOfResultAccess)
{
    const SlotId id = Frame();
    // A released frame whose slot is written again: its id names nothing.
    const SlotId stale = Frame();
    // The next two frames pass through the free slots, so stale's slot is rewritten.
    parser->UnlockReadBuffer(stale);
    parser->UnlockReadBuffer(Frame());
    parser->UnlockReadBuffer(Frame());

    struct Case {
        const char* what;
        // A reference is safe here because id and stale outlive the loop.
        const SlotId& id;
        int group;
        int column;
        int code;
    };
    const Case cases[] = {
        {"group -1", id, -1, 1, 9},
        {"group = group count", id, 2, 1, 9},
        {"column -1", id, 0, -1, 10},
        {"column = chips x 24", id, 0, PARSER_CHIPS * 24, 10},
        {"untouched column", id, 0, 2, 11},
        {"column of the other group", id, 0, 24 + 2, 11},
        {"old id of a reused slot", stale, 0, 1, 14},
        {"valid", id, 1, 24 + 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodeOf([&] { parser->GetRecordingResultByGroupIndex(c.id, c.group, c.column); }), c.code);
        EXPECT_EQ(CodeOf([&] { parser->ModifyRecordingResultByGroupIndex(c.id, c.group, c.column, [](PhasorList&) {}); }),
                  c.code);
        EXPECT_EQ(CodeOf([&] { parser->SetRecordingResultByGroupIndex(c.id, c.group, c.column, {1.0}); }),
                  c.code == 14 ? -2 : c.code)
            << "the set takes its lock from the pool, whose own refusal passes through";
    }
    EXPECT_EQ(ErrorOf([&] { parser->SetRecordingResultByGroupIndex(stale, 0, 1, {}); }), "Invalid id");
    // The pair form takes the mapper's group of the pair.
    EXPECT_EQ(&parser->GetRecordingResult(id, 2, 3), &parser->GetRecordingResultByGroupIndex(id, 1, 3));
    // No group is mapped to pair (0, 3).
    EXPECT_EQ(ErrorOf([&] { parser->GetRecordingResult(id, 0, 3); }), "Invalid TxRx pair");
}

TEST_F(ParserTest, ARefusedSetKeepsTheFramesLocks)
{
    const SlotId id = Frame();
    const PhasorList before = parser->GetRecordingResultByGroupIndex(id, 0, 1);
    // Column 2 is not in group 0, so the set is refused before it changes anything.
    EXPECT_EQ(CodeOf([&] { parser->SetRecordingResultByGroupIndex(id, 0, 2, {1.0}); }), 11);
    EXPECT_EQ(parser->GetRecordingResultByGroupIndex(id, 0, 1), before);
    // The reader's one lock is all that holds the frame: releasing it lets
    // the third frame after it take the slot.
    id.Unlock();
    // Two slots are free already, so the third frame is the one that takes id's slot.
    for (int frame = 0; frame < 3; ++frame) parser->UnlockReadBuffer(Frame());
    EXPECT_EQ(CodeOf([&] { parser->GetReadBuffer(id); }), 14);
}

TEST_F(ParserTest, SetReplacesTheListAndModifyWorksOnTheStoredOne)
{
    const SlotId id = Frame();
    // Three phasors are stored although the frame has two frequencies, so the set does not check
    // the list's length.
    parser->SetRecordingResultByGroupIndex(id, 0, 1, {{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(parser->GetRecordingResultByGroupIndex(id, 0, 1), (PhasorList{{1, 2}, {3, 4}, {5, 6}}));

    int calls = 0;
    parser->ModifyRecordingResultByGroupIndex(id, 0, 1, [&](PhasorList& list) {
        ++calls;
        // (1, 2) doubled becomes (2, 4), checked below.
        list[0] *= 2.0;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(parser->GetRecordingResultByGroupIndex(id, 0, 1)[0], std::complex<double>(2, 4));
    // The callback is called without a check, so an empty std::function throws bad_function_call.
    EXPECT_THROW(parser->ModifyRecordingResultByGroupIndex(id, 0, 1, {}), std::bad_function_call);
}

TEST_F(ParserTest, ReleasingAFrameDropsAllItsLocks)
{
    const SlotId held = Frame();
    // held now has three locks: the reader's and these two.
    held.Lock();
    held.Lock();
    parser->UnlockReadBuffer(held);
    const SlotId a = Frame();
    const SlotId b = Frame();
    // Only the released slot is free now.
    const SlotId c = Frame();
    EXPECT_EQ(CodeOf([&] { parser->GetReadBuffer(held); }), 14);
    // a, b and c each keep their reader's lock, so all three slots are taken.
    EXPECT_EQ(ErrorOf([&] { parser->InitWriteBuffer(); }), "No free slots");
    parser->UnlockReadBuffer(a);
    // Ids go on counting after c even though the freed slot is an older one.
    EXPECT_EQ(parser->InitWriteBuffer().Value(), c.Value() + 1);
    (void)b;
}

TEST_F(ParserTest, ASecondWriteIsRefusedAndTheOpenOneGoesOn)
{
    Page page;
    // Only frequency 1 is recorded, yet the list still has one entry for each frequency.
    page.Add(0, 1, {1}, N, 4.0, Ramp);
    const SlotId id = parser->InitWriteBuffer();
    EXPECT_EQ(ErrorOf([&] { parser->InitWriteBuffer(); }), "Write lock is already taken");
    parser->Parse(page.Objects(), false, 0);
    parser->UnlockWriteBufferForRead();
    EXPECT_EQ(parser->GetRecordingResultByGroupIndex(id, 0, 1).size(), static_cast<size_t>(PARSER_FREQS));
}

TEST_F(ParserTest, RawSamplesLieByFrequency)
{
    // Raw fetching must be on before parsing; the next test shows enabling it afterwards does not
    // help.
    parser->EnableRawDataFetching(true);
    const SlotId id = Frame();
    EXPECT_EQ(parser->GetRawRecordingNumSamplesPerPhasor(), N);
    // Port 1's samples are negative: they keep their bits.
    std::vector<uint16_t> expect;
    for (int f = 0; f < PARSER_FREQS; ++f)
        for (int i = 0; i < N; ++i) expect.push_back(static_cast<uint16_t>(Ramp(1, f, i)));
    EXPECT_EQ(parser->GetRawRecordingResultByGroupIndex(id, 0, 1), expect);
    EXPECT_EQ(parser->GetRawRecordingResult(id, 0, 1), expect);
    // Index N + 1 is frequency 1, sample 1, i.e. Ramp(2, 1, 1) = 61.
    EXPECT_EQ(parser->GetRawRecordingResultByGroupIndex(id, 1, 24 + 2)[N + 1], Ramp(2, 1, 1));
    EXPECT_EQ(CodeOf([&] { parser->GetRawRecordingResultByGroupIndex(id, 0, 2); }), 11);
}

TEST_F(ParserTest, RawRequestOfAFrameParsedWithoutRawFetching)
{
    const SlotId id = Frame();
    EXPECT_EQ(CodeOf([&] { parser->GetRawRecordingResultByGroupIndex(id, 0, 1); }), 11);
    parser->EnableRawDataFetching(true);
    EXPECT_EQ(CodeOf([&] { parser->GetRawRecordingResultByGroupIndex(id, 0, 1); }), 11);
}

TEST_F(ParserTest, APageWithARecordObjectOutsideTheFrameIsRefusedWhole)
{
    struct Case {
        const char* what;
        int group;
        int freqIndex;
        int port;
        int chip;
        int code;
    };
    const Case cases[] = {
        {"group -1", -1, 0, 3, 0, 9},          {"group = group count", 2, 0, 3, 0, 9},
        {"port 24", 0, 0, 24, 0, 10},          {"port -1", 0, 0, -1, 0, 10},
        {"chip = chip count", 0, 0, 3, PARSER_CHIPS, 10}, {"chip -1", 0, 0, 3, -1, 10},
        {"frequency -1", 0, -1, 3, 0, 14},     {"frequency = count", 0, PARSER_FREQS, 3, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page;
        // The first record object is valid and the second breaks one bound of the frame.
        page.Add(0, 0, {1}, N, 4.0, Ramp).Add(c.group, c.freqIndex, {c.port}, N, 4.0, Ramp);
        const SlotId id = parser->InitWriteBuffer();
        EXPECT_EQ(CodeOf([&] { parser->Parse(page.Objects(), false, c.chip); }), c.code);
        // The write lock is still released after a refused parse, so the slot can be read and
        // freed.
        parser->UnlockWriteBufferForRead();
        // The valid record object before it was not parsed either.
        EXPECT_EQ(CodeOf([&] { parser->GetRecordingResultByGroupIndex(id, 0, 1); }), 11);
        parser->UnlockReadBuffer(id);
    }
}

TEST_F(ParserTest, ParseWithoutAnOpenFrameIsRefused)
{
    Page page;
    page.Add(0, 0, {1}, N, 4.0, Ramp);
    // InitWriteBuffer was not called, so no slot is open for writing.
    EXPECT_EQ(CodeOf([&] { parser->Parse(page.Objects(), false, 0); }), 0xD0002);
}

TEST_F(ParserTest, IdsOfADestroyedParserNameNothing)
{
    const SlotId id = Frame();
    parser.reset();
    // After the parser is gone, locking one of its ids is refused instead of touching a freed
    // pool.
    EXPECT_EQ(ErrorOf([&] { id.Lock(); }), "Invalid id");
}

}  // namespace
