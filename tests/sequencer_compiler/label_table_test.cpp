// Label tables, their stream form, and page limits and rewinds.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace {

// ErrorOf runs the callable and turns an XException into its code and description. A call that
// returns normally gives {0, ""}, so a zero code means nothing was thrown. Other exception types
// are not caught and pass straight through.
template <typename F>
std::pair<ErrorsList, std::string> ErrorOf(F&& f)
{
    try {
        f();
    } catch (const XException& e) {
        return {e.Code(), e.Description()};
    }
    return {0, ""};
}

// Each int is narrowed to one char, so 0xFF becomes a single byte. This lets tests spell out
// expected or damaged stream contents byte for byte.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Parameters get consecutive addresses from 0x80000, in the order they are first requested. Asking
// again for "a" returns its existing address and allocates nothing, so after two names tracePtr
// has moved to 0x80002.
TEST(SeqLabelTableTest, ParametersAllocateInOrderAndMoveTracePtr)
{
    SeqLabelTable t;
    EXPECT_EQ(t.GetParamAddr("a"), 0x80000u);
    EXPECT_EQ(t.GetParamAddr("b"), 0x80001u);
    EXPECT_EQ(t.GetParamAddr("a"), 0x80000u);
    EXPECT_EQ(t.Find("tracePtr")->type, 0u);
    EXPECT_EQ(t.Find("tracePtr")->value, 0x80002u);
    EXPECT_EQ(t.GetLabelType("a"), 1u);
    EXPECT_EQ(t.GetLabelType("b"), 1u);

    // Here tracePtr is set with SetLabel before any parameter exists. It keeps the type 2 that
    // SetLabel gave it, while its value still moves past the allocated parameter, to 0x80001 after
    // one name.
    SeqLabelTable labelled;
    labelled.SetLabel("tracePtr", 0);
    labelled.GetParamAddr("x");
    EXPECT_EQ(labelled.Find("tracePtr")->type, 2u);
    EXPECT_EQ(labelled.Find("tracePtr")->value, 0x80001u);
}

TEST(SeqLabelTableTest, LookupErrors)
{
    SeqLabelTable t;
    t.GetParamAddr("param");
    t.SetLabel("label", 3);
    struct Case {
        std::function<void()> call;
        ErrorsList code;
        const char* text;
    };
    // Each case pairs a lookup with the exact code and description it must raise, including the
    // double space in "Not label  tag". The wrong kind of entry and an unknown name can give
    // different codes: GetIlParamAddr raises 0x5000B on a label but 0x5000D on an unknown name.
    // GetEndTraceAddr raises 0x5000E even though a parameter was allocated.
    const Case cases[] = {
        {[&] { t.GetLabelValue("param"); }, 0x5000C, "Not param label"},
        {[&] { t.GetLabelValue("none"); }, 0x5000B, "Not label  tag"},
        {[&] { t.GetIlParamAddr("label"); }, 0x5000B, "Not label  tag"},
        {[&] { t.GetIlParamAddr("none"); }, 0x5000D, "Not IL param tag"},
        {[&] { t.GetLabelType("none"); }, 0x5000B, "Not label  tag"},
        {[&] { t.GetLabelMap("param"); }, 0x5000B, "Not label  tag"},
        {[&] { t.GetEndTraceAddr(); }, 0x5000E, "Trace parameter unknown"},
    };
    for (const Case& c : cases) {
        // A call that does not throw shows up as code 0 and an empty text, so it fails both
        // comparisons.
        const auto [code, text] = ErrorOf(c.call);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
    }
    // The failed lookups leave the table unchanged, so lookups of the right kind still succeed
    // afterwards.
    EXPECT_EQ(t.GetLabelType("param"), 1u);
    EXPECT_EQ(t.GetIlParamAddr("param"), 0x80000u);
    // GetLabelMap returns a reference into the table. Adding 4 to the label set at 3 therefore
    // makes GetLabelValue return 7.
    t.GetLabelMap("label").value += 4;
    EXPECT_EQ(t.GetLabelValue("label"), 7u);
}

TEST(SeqLabelTableTest, StreamBytes)
{
    SeqLabelTable t;
    t.SetLabel("b", 7);
    t.SetParamter("a", 0x80000);
    std::ostringstream out;
    t.Serialize(out);
    // The stream is compared byte for byte, and "a" is written before "b" even though "b" was
    // added to the table first.
    EXPECT_EQ(out.str(), Bytes({2, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 'b', 2, 0, 0, 0, 7, 0,
                                0, 0}));

    SeqLabelTable back;
    back.SetLabel("b", 99);
    back.SetLabel("kept", 1);
    std::istringstream in(out.str());
    // Deserialize merges into an existing table. It overwrites "b" from 99 to 7, adds "a", and
    // leaves "kept", which is not in the stream.
    SeqLabelTable::Deserialize(in, back);
    EXPECT_EQ(back.GetLabelValue("b"), 7u);
    EXPECT_EQ(back.GetIlParamAddr("a"), 0x80000u);
    EXPECT_EQ(back.GetLabelValue("kept"), 1u);
    // NextParamAddr is still 0x80000 after a parameter at 0x80000 was read, so loading a stream
    // does not advance parameter allocation.
    EXPECT_EQ(back.NextParamAddr(), 0x80000u);
}

TEST(SeqLabelTableTest, DamagedStreamsAreRefused)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    };
    // A count of zero or a negative count ends reading without error, and any trailing bytes are
    // ignored. An empty stream is refused. So are a count or name length larger than the data
    // left, a negative name length, and a stream that stops inside a value.
    const Case cases[] = {
        {"count zero stops", Bytes({0, 0, 0, 0, 9, 9}), false},
        {"negative count stops", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), false},
        {"empty stream", std::string(), true},
        {"count beyond the file", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'a'}), true},
        {"name length beyond the file", Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"negative name length", Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"ends inside the value", Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'a', 2, 0, 0, 0, 7, 0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqLabelTable t;
        // "old" is the marker: a refused stream must raise 0xE0072, while an accepted one must
        // leave exactly this one entry.
        t.SetLabel("old", 1);
        std::istringstream in(c.bytes);
        const auto [code, text] = ErrorOf([&] { SeqLabelTable::Deserialize(in, t); });
        EXPECT_EQ(code, c.refused ? 0xE0072 : 0);
        if (c.refused)
            EXPECT_EQ(text, "Bad sweep file format detected");
        else
            EXPECT_EQ(t.Entries().size(), 1u);
    }
}

// A page whose last object stands at `lastAddress`.
void PlaceAt(SeqPage& page, uint32_t lastAddress)
{
    // The address is set directly on a SeqNop, so page checks see the given last address without
    // anything being compiled.
    auto* op = new SeqNop();
    op->address = lastAddress;
    page.opcodes.push_back(op);
}

TEST(SeqPageTest, InstructionAndMemoryLimits)
{
    struct Case {
        uint32_t lastAddress;
        uint32_t memory;
        bool full;
    };
    // The page is full once the last address passes 0x7F00, or once memory reaches 523288; one
    // below either limit still fits. A check that finds room records one break position, and a
    // full check records none.
    const Case cases[] = {{0x7F00, 0, false}, {0x7F01, 0, true}, {10, 523287, false}, {10, 523288, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastAddress);
        SeqPage page;
        PlaceAt(page, c.lastAddress);
        page.IncMemCurrSize(c.memory);
        EXPECT_EQ(page.CheckPageTh(), c.full);
        EXPECT_EQ(page.BreakCount(), c.full ? 0u : 1u);
    }
}

TEST(SeqPageTest, CalledFunctionsCountAgainstTheLimit)
{
    SeqPage page;
    // With the last object at 0x7E00, a pending function of size 0x101 reaches 0x7F01, one past
    // the limit, so the page is full. A size of 0x100 reaches exactly 0x7F00 and fits.
    PlaceAt(page, 0x7E00);
    ILFunction fn(__FILE__, "fn", __LINE__, "ANY");
    ASSERT_TRUE(page.functions.Add(&fn));
    // Add refuses a function that is already pending.
    EXPECT_FALSE(page.functions.Add(&fn));
    page.functions.Sizes()["fn"] = 0x101;
    EXPECT_TRUE(page.CheckPageTh());
    // The full check dropped the pending function.
    EXPECT_EQ(page.functions.Size(), 0u);
    // The full check dropped the function, so the same function can be added again.
    EXPECT_TRUE(page.functions.Add(&fn));
    page.functions.Sizes()["fn"] = 0x100;
    EXPECT_FALSE(page.CheckPageTh());
    // A check that fits keeps the function in GetFuncList, and Add still refuses it as a
    // duplicate.
    EXPECT_EQ(page.functions.GetFuncList(), std::vector<std::string>{"fn"});
    EXPECT_FALSE(page.functions.Add(&fn));
}

TEST(SeqPageTest, RewindNeedsABreakPosition)
{
    SeqPage page;
    // With no break position recorded, Rewind raises 0xA0003, with or without an index.
    EXPECT_EQ(ErrorOf([&] { page.Rewind(); }).first, 0xA0003);
    EXPECT_EQ(ErrorOf([&] { page.Rewind(0); }).first, 0xA0003);

    // Each passing check records a break position, first after one object and then after two.
    // Rewind() goes back to the latest one, dropping the third object. Rewind(0) goes back to the
    // first, leaving one object and one weight.
    PlaceAt(page, 0);
    page.sectionWeights.push_back(5);
    ASSERT_FALSE(page.CheckPageTh());
    PlaceAt(page, 1);
    page.sectionWeights.push_back(6);
    ASSERT_FALSE(page.CheckPageTh());
    PlaceAt(page, 2);
    page.Rewind();
    EXPECT_EQ(page.opcodes.size(), 2u);
    EXPECT_EQ(page.sectionWeights.size(), 2u);
    page.Rewind(0);
    EXPECT_EQ(page.opcodes.size(), 1u);
    EXPECT_EQ(page.sectionWeights.size(), 1u);
}

}  // namespace
