// Finding buffer slots by tag and moving positions between the index lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "online/OnlineTestSupport.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::buffer;
using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using V = std::vector<double>;

// An empty list struct: passed as the lists argument, it makes findMeasurementWithTag scan the
// records' own tags.
const struct_indices_list_struct kNoLists{EmptyMatrix()};

TEST(BufferTags, ScanReadsStoredTagsAndOnlyTheFirstLetterOfThePreference)
{
    // Slots 1 and 3 hold Buffered and slot 2 holds Measurement; the answers are 1-based slot
    // positions.
    const auto b = buffer({{"Buffered", 1}, {"Measurement", 2}, {"Buffered", 3}});
    struct Case
    {
        const char* tag;
        XMat<double> searchIn;
        const char* preference;
        V want;
    };
    // In a scan only the preference's first letter counts, and it is case-sensitive: "lately" acts
    // as "last" and "f" as "first", while "Last" and "" fall back to all. The tag must match
    // exactly, so BUFFERED finds nothing. A searchIn row limits the search and sets its order:
    // within {3, 1} the first is 3 and the last is 1, and row({2}) names only the Measurement
    // slot.
    for (const Case& c : {Case{"Buffered", {}, "all", {1, 3}}, Case{"Buffered", {}, "first", {1}},
                          Case{"Buffered", {}, "last", {3}}, Case{"Buffered", {}, "Last", {1, 3}},
                          Case{"Buffered", {}, "", {1, 3}}, Case{"Buffered", {}, "lately", {3}},
                          Case{"Buffered", {}, "f", {1}}, Case{"BUFFERED", {}, "all", {}},
                          Case{"Buffered", row({3, 1}), "first", {3}}, Case{"Buffered", row({3, 1}), "last", {1}},
                          Case{"Buffered", row({2}), "all", {}}, Case{"Nothing", {}, "all", {}}}) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.preference);
        const XMat<double> got = findMeasurementWithTag(b, c.tag, c.searchIn, c.preference, kNoLists);
        EXPECT_EQ(values(got), c.want);
        // Only a non-empty answer is checked for shape, and it comes back as a single row.
        if (!c.want.empty()) {
            EXPECT_EQ(got.rows(), 1);
        }
    }
}

TEST(BufferTags, ListsAnswerInListOrderKeptToSearchIn)
{
    auto b = buffer({{"a"}, {"a"}, {"Buffered", 3}, {"a"}, {"Buffered", 5}, {"a"}, {"Buffered", 7}});
    struct_indices_list_struct lists;
    lists.buffered = row({3, 5, 7});
    struct Case
    {
        const char* tag;
        const char* preference;
        V want;
    };
    // With lists, tag and preference match in any case. The answer follows the list's order, not
    // searchIn's: within {7, 3}, all gives {3, 7}. The leakage list is empty, so it answers empty
    // even under a preference the next test refuses.
    for (const Case& c : {Case{"Buffered", "all", {3, 7}}, Case{"Buffered", "first", {3}},
                          Case{"BUFFERED", "LAST", {7}}, Case{"leakage", "anything", {}}}) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.preference);
        EXPECT_EQ(values(findMeasurementWithTag(b, c.tag, row({7, 3}), c.preference, lists)), c.want);
    }
    // With lists the records are not read: a list may name slots the buffer tags otherwise.
    b(3).Tag = "changed";
    EXPECT_EQ(values(findMeasurementWithTag(b, "buffered", {}, "all", lists)), (V{3, 5, 7}));
}

TEST(BufferTags, ListSearchRefusesUnknownTagsAndPreferences)
{
    const auto b = buffer({{"Buffered", 1}});
    struct_indices_list_struct lists;
    lists.buffered = row({1});
    struct Case
    {
        const char* tag;
        const char* preference;
        const char* error;
    };
    // A misspelled tag and a preference word used as a tag both fail with the tag message; an
    // empty preference, which a scan treats as all, fails here.
    for (const Case& c :
         {Case{"Bufferd", "all", "Un-supported indices list for tag = Bufferd!!!"},
          Case{"all", "all", "Un-supported indices list for tag = all!!!"},
          Case{"Buffered", "leakage", "Un-supported search preference!!!"},
          Case{"Buffered", "", "Un-supported search preference!!!"}}) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.preference);
        EXPECT_EQ(ErrorOf([&] { findMeasurementWithTag(b, c.tag, {}, c.preference, lists); }), c.error);
    }
}

TEST(BufferTags, ScanOfAPositionOutsideTheBufferFails)
{
    const auto b = buffer({{"Buffered", 1}});
    // Zero, one past the single slot, a fraction and NaN each fail rather than read a record.
    for (double p : {0.0, 2.0, 1.5, std::nan("")}) {
        SCOPED_TRACE(p);
        EXPECT_NE(ErrorOf([&] { findMeasurementWithTag(b, "Buffered", XMat<double>(p), "all", kNoLists); }),
                  "no error");
    }
}

TEST(BufferTags, OrderedListsInsertByFrameIndexAfterEqualOnes)
{
    // Slots 1..9; the measurement list names slots 2, 4, 6 holding frames 10, 40, 55.
    auto b = buffer({{"x"}, {"Measurement", 10}, {"x"}, {"Measurement", 40}, {"x"}, {"Measurement", 55},
                     {"x"}, {"x"}, {"Measurement", 40}});
    struct_indices_list_struct lists;
    lists.measurement = row({2, 4, 6});
    // Slot 9 holds frame 40, equal to slot 4's, so it goes after slot 4 and before slot 6 with
    // frame 55.
    updateIndicesListStructSingleMsr(9, "Measurement", b, lists);
    EXPECT_EQ(values(lists.measurement), (V{2, 4, 9, 6}));

    // Entered again, a position leaves its place and lands after its equals.
    updateIndicesListStructSingleMsr(4, "measurement", b, lists);
    EXPECT_EQ(values(lists.measurement), (V{2, 9, 4, 6}));

    // Appended lists keep the order of arrival.
    lists.reserved_for_measurement = row({7, 8});
    // Slot 7 leaves the reserved list and is appended again, giving {8, 7}; slot 3 is then
    // appended behind it, and the list stays a row.
    updateIndicesListStruct(row({7, 3}), "reserved for Measurement", b, lists);
    EXPECT_EQ(values(lists.reserved_for_measurement), (V{8, 7, 3}));
    EXPECT_EQ(lists.reserved_for_measurement.rows(), 1);
}

// The lists as a plain scan keeps them: the position leaves its list, and an
// ordered list takes it before the first entry of a later frame.
void scanUpdate(std::vector<std::vector<double>>& lists, double position, int code,
                const XMat<struct_avgMeasurements>& b)
{
    // Reference model for the randomized test. Codes 3 to 6 are the ordered lists (Measurement,
    // Buffered, collectmeasurement and measurementbeforelkgsubtraction in tags order), where a
    // position goes before the first entry with a strictly later frame; every other code appends.
    for (std::vector<double>& l : lists)
        std::erase(l, position);
    std::vector<double>& target = lists[static_cast<std::size_t>(code)];
    auto at = target.end();
    if (code >= 3 && code <= 6)
        at = std::find_if(target.begin(), target.end(),
                          [&](double p) { return b(static_cast<Eigen::Index>(p)).FrameIndex > b(static_cast<Eigen::Index>(position)).FrameIndex; });
    target.insert(at, position);
}

TEST(BufferTags, OrderedPlacesMatchAScanOfTheList)
{
    const char* const tags[] = {"reserved for Leakage", "Leakage",        "reserved for Measurement",
                                "Measurement",          "Buffered",       "collectmeasurement",
                                "measurementbeforelkgsubtraction", "trb_training"};
    // The seed is fixed so that any failing step can be reproduced, and the trace prints it.
    const unsigned seed = 20261215;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    constexpr int kSlots = 60;
    XMat<struct_avgMeasurements> b(1, kSlots);
    double frame = 0;
    for (Eigen::Index k = 1; k <= kSlots; ++k)
        b(k).FrameIndex = std::floor(frame += 0.5); // pairs of equal frames
    struct_indices_list_struct lists;
    std::vector<std::vector<double>> want(8);
    for (int step = 0; step < 3000; ++step) {
        const double p = static_cast<double>(1 + random() % kSlots);
        const int code = static_cast<int>(random() % 8);
        // A slot that is in no ordered list, or last in its own, may receive a new frame.
        const bool lastOrUnordered = std::ranges::all_of(want, [&](const std::vector<double>& l) {
            // Lists 0 to 2 and 7 are unordered and always pass. In an ordered list the slot must
            // be absent or last, because ++frame gives it a frame above every other, which would
            // break that list's order anywhere else.
            return &l - want.data() < 3 || &l - want.data() > 6 || std::ranges::find(l, p) == l.end() || l.back() == p;
        });
        if (lastOrUnordered && random() % 4 == 0)
            b(static_cast<Eigen::Index>(p)).FrameIndex = ++frame;
        updateIndicesListStructSingleMsr(p, tags[code], b, lists);
        scanUpdate(want, p, code, b);
        // Every one of the eight lists must equal the model after each step; listOf reaches the
        // list for tags[c] through the number 26 + c.
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(values(BufferSlots::listOf(lists, 26 + c)), want[static_cast<std::size_t>(c)])
                << "step " << step << ", list " << tags[c];
    }
}

TEST(BufferTags, RemovalKeepsAListsOrientation)
{
    auto b = buffer({{"x", 1}, {"x", 2}, {"x", 3}});
    struct_indices_list_struct lists;
    lists.leakage = XMat<double>(3, 1);
    lists.leakage << 1, 2, 3;
    // Slot 2 leaves a 3-by-1 leakage list, which stays a column now holding two entries, and
    // starts a new buffered list.
    updateIndicesListStructSingleMsr(2, "Buffered", b, lists);
    EXPECT_EQ(lists.leakage.rows(), 2);
    EXPECT_EQ(lists.leakage.cols(), 1);
    EXPECT_EQ(values(lists.leakage), (V{1, 3}));
    EXPECT_EQ(values(lists.buffered), (V{2}));
}

TEST(BufferTags, FailedUpdatesChangeNothingButAnUnknownTagsRemoval)
{
    const auto b = buffer({{"x", 1}, {"x", 2}, {"x", 3}});
    struct_indices_list_struct lists;
    lists.leakage = row({1});
    lists.buffered = row({1, 2});
    const struct_indices_list_struct before = lists;

    // Slot 1 already sits in two lists, so the update fails and leaves both lists as they were.
    EXPECT_EQ(ErrorOf([&] { updateIndicesListStructSingleMsr(1, "Buffered", b, lists); }),
              "Expecting the meausrement to be at most in one list!!!");
    EXPECT_EQ(values(lists.leakage), values(before.leakage));
    EXPECT_EQ(values(lists.buffered), values(before.buffered));

    // A position outside the buffer is refused before anything moves.
    EXPECT_NE(ErrorOf([&] { updateIndicesListStructSingleMsr(4, "Buffered", b, lists); }), "no error");
    EXPECT_EQ(values(lists.buffered), values(before.buffered));

    // An ordered list naming a slot outside the buffer: refused, nothing moved.
    lists.measurement = row({7});
    lists.leakage = row({});
    // Slot 1 is in the buffered list. The ordered insert would compare its frame with that of slot
    // 7, which the 3-slot buffer lacks, so the call fails and slot 1 stays where it was.
    EXPECT_NE(ErrorOf([&] { updateIndicesListStructSingleMsr(1, "Measurement", b, lists); }), "no error");
    EXPECT_EQ(values(lists.buffered), values(before.buffered));
    EXPECT_EQ(values(lists.measurement), (V{7}));

    // An unknown tag fails only after the removal: slot 1 has left the buffered list and joined no
    // other.
    EXPECT_EQ(ErrorOf([&] { updateIndicesListStructSingleMsr(2, "all", b, lists); }),
              "Un-supported indices list for tag = all!!!");
    EXPECT_EQ(values(lists.buffered), (V{1}));
}

} // namespace
