// Keeping, trimming, thinning and releasing buffered measurements, and the
// frame-index search under the thinning.

#include <gtest/gtest.h>

#include <cmath>

#include "online/OnlineTestSupport.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::buffer;
using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using V = std::vector<double>;

TEST(FrameIndexSearch, FindsExactAfterAndBeforeFirst)
{
    // List positions 1..3 name slots 2, 3, 1 holding frames 10, 20, 30.
    const auto b = buffer({{"Buffered", 30}, {"Buffered", 10}, {"Buffered", 20}});
    // List positions 1, 2 and 3 name slots holding frames 10, 20 and 30; the returned position
    // counts within the list, not within the buffer.
    const XMat<double> list = row({2, 3, 1});
    struct Case
    {
        double frame;
        double position;
        bool exact, after, beforeFirst;
    };
    // Frame 20 is exact at position 2. Frame 35 lies past the end, so position 3 comes back with
    // after set. Frame 5 precedes the first entry, so position 1 comes back with beforeFirst set.
    // Frames 25 and 15 return the last position below them, 2 and 1, with after set.
    for (const Case& c : {Case{20, 2, true, false, false}, Case{35, 3, false, true, false},
                          Case{5, 1, false, false, true}, Case{25, 2, false, true, false},
                          Case{15, 1, false, true, false}, Case{30, 3, true, false, false}}) {
        SCOPED_TRACE(c.frame);
        const auto [p, exact, after, beforeFirst] = quickSearchFrameIndex(b, list, c.frame);
        EXPECT_EQ(p, c.position);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(beforeFirst, c.beforeFirst);
    }
}

TEST(FrameIndexSearch, EmptyListsAndFrameIndicesThatAreNoNumberEndWithTheRangeError)
{
    const auto b = buffer({{"Buffered", 10}, {"Buffered", std::nan("")}});
    const std::string range = "We expect that the index in buffer will be in the range!!!";
    // An empty list, a NaN frame sought, and a list whose only slot holds a NaN frame all end with
    // the same range message.
    EXPECT_EQ(ErrorOf([&] { quickSearchFrameIndex(b, XMat<double>(), 10); }), range);
    EXPECT_EQ(ErrorOf([&] { quickSearchFrameIndex(b, row({1}), std::nan("")); }), range);
    EXPECT_EQ(ErrorOf([&] { quickSearchFrameIndex(b, row({2}), 10); }), range);
    // A list naming a slot the buffer does not have is refused, not read.
    EXPECT_NE(ErrorOf([&] { quickSearchFrameIndex(b, row({5}), 10); }), "no error");
}

struct_Cfg keepingCfg(bool knock, double defer, bool purge)
{
    // Only the three switches the keeping tests vary are set; the rest of the configuration keeps
    // its defaults.
    struct_Cfg Cfg;
    Cfg.Knockknock.Enable = knock;
    Cfg.Common.deferImagingToFinal = defer;
    Cfg.Common.PurgeBufferedSignals = purge;
    return Cfg;
}

// A state whose slot 2 holds the operational frame 5 with pairs x frequencies data.
struct_iState stateWithFrame(Eigen::Index pairs, Eigen::Index freqs)
{
    struct_iState s;
    // Slot 1 is reserved for Leakage; slot 2 is the operational Measurement at frame 5, located at
    // x 0 and y 0.
    s.Measurements = buffer({{"reserved for Leakage"}, {"Measurement", 5, {0, 0}}});
    struct_avgMeasurements& m = s.Measurements(2);
    m.Pairs = XMat<double>(pairs, 2);
    m.S_mat = XMat<std::complex<double>>(pairs, freqs);
    m.S_mat_td = XMat<std::complex<double>>(pairs, 3);
    for (Eigen::Index p = 0; p < pairs; ++p) {
        // Pair p reads (p+1, 101+p), and its time-domain row holds real part p+1 and imaginary
        // part t, so the trimmed rows show which pairs survived.
        m.Pairs(p, 0) = static_cast<double>(p + 1);
        m.Pairs(p, 1) = static_cast<double>(100 + p + 1);
        for (Eigen::Index t = 0; t < 3; ++t)
            m.S_mat_td(p, t) = {static_cast<double>(p + 1), static_cast<double>(t)};
    }
    m.Freqs = XMat<double>(1, freqs);
    // Frequencies step by 1e8 from 1e9, so five of them run from 1.0e9 to 1.4e9.
    for (Eigen::Index f = 0; f < freqs; ++f)
        m.Freqs(0, f) = 1e9 + 1e8 * static_cast<double>(f);
    m.AlignWithFirst = XMat<bool>(1, 2, true);
    // The lists are rebuilt from the tags: slot 1 goes into reserved for Leakage and slot 2 into
    // measurement.
    s.indices_list_struct = OnlineTest::listsOf(s.Measurements);
    return s;
}

TEST(BufferUpkeep, NothingIsKeptWithoutKnockKnockOrDeferredImaging)
{
    struct_iState s = stateWithFrame(2, 3);
    s.DiluteMsrByTrajState.last_anchor_frame_index = 4;
    // With knock-knock off and no deferred imaging, the state's own buffer comes back by reference
    // and unchanged, and the thinning state passes through with its anchor still at 4.
    auto [b, lists, dilute] =
        onlineImagingKeepMeasurements(s, s.Measurements, 2, keepingCfg(false, 0, true), {}, {});
    EXPECT_EQ(&b, &s.Measurements);
    EXPECT_EQ(b.cols(), 2);
    EXPECT_EQ(b(2).Tag, "Measurement");
    EXPECT_EQ(values(lists.measurement), (V{2}));
    EXPECT_EQ(dilute.last_anchor_frame_index, 4);
}

TEST(BufferUpkeep, WithoutPurgingEveryFrameIsKeptWholeAndANewSlotAdded)
{
    struct_iState s = stateWithFrame(2, 3);
    const struct_avgMeasurements frame = s.Measurements(2);
    // Deferred imaging without purging: slot 2 becomes Buffered and keeps its full 2-by-3 S_mat, a
    // new slot 3 reserved for Measurement receives a copy of frame 5, and the measurement list
    // ends up empty.
    auto [b, lists, dilute] = onlineImagingKeepMeasurements(s, s.Measurements, 2, keepingCfg(false, 1, false), {}, {});
    ASSERT_EQ(b.cols(), 3);
    EXPECT_EQ(b(2).Tag, "Buffered");
    EXPECT_EQ(b(2).S_mat.size(), 6);
    EXPECT_EQ(b(3).Tag, "reserved for Measurement");
    EXPECT_EQ(b(3).FrameIndex, 5);
    EXPECT_EQ(b(3).S_mat, frame.S_mat);
    EXPECT_EQ(values(lists.buffered), (V{2}));
    EXPECT_EQ(values(lists.reserved_for_measurement), (V{3}));
    EXPECT_EQ(lists.measurement.size(), 0);
}

TEST(BufferUpkeep, PurgingReleasesAFrameRegistrationAdvisesAgainst)
{
    struct_iState s = stateWithFrame(2, 3);
    s.Measurements(3).Tag = "reserved for Measurement"; // an older released slot
    s.indices_list_struct = OnlineTest::listsOf(s.Measurements);
    s.regState.Trajectory = XMat<double>(1, 2, 0.0);
    s.regState.recommendToKeep = false;
    s.regState.lastValidTarjectoryIndex = 5;
    struct_Cfg Cfg = keepingCfg(true, 0, true);
    Cfg.Common.diluteMsrByTrajectEnable = true;
    // With recommendToKeep false the frame is released: slot 2 is retagged reserved for
    // Measurement and appended after the older slot 3, and its S_mat keeps all six entries,
    // untrimmed.
    auto [b, lists, dilute] = onlineImagingKeepMeasurements(s, s.Measurements, 2, Cfg, {}, {});
    EXPECT_EQ(b.cols(), 3);
    EXPECT_EQ(b(2).Tag, "reserved for Measurement");
    EXPECT_EQ(values(lists.reserved_for_measurement), (V{3, 2}));
    EXPECT_EQ(lists.buffered.size(), 0);
    // The thinning did not run: it would have taken frame 5 as its first anchor.
    EXPECT_EQ(dilute.isInit, 0);
    EXPECT_EQ(b(2).S_mat.size(), 6);
}

TEST(BufferUpkeep, TrimmingKeepsTheSelectedPairsAndTheBandEdges)
{
    struct_iState s = stateWithFrame(8, 5);
    s.regState.recommendToKeep = true;
    s.regState.Trajectory = XMat<double>(1, 2, 0.0);
    struct_GeneratedData gd;
    gd.Knockknock.PairSelect.PairIndexPerSet = row({2, 5});
    // Pair selection {2, 5} counts from 1, so pairs two and five remain, with second columns 102
    // and 105 and time-domain entry (5, 2). Only the band's edge frequencies stay, S_mat is
    // emptied and AlignWithFirst is cleared; the kept slot 2 and the new slot 3 are trimmed alike.
    auto [b, lists, dilute] = onlineImagingKeepMeasurements(s, s.Measurements, 2, keepingCfg(true, 0, true), gd, {});
    for (Eigen::Index k : {2, 3}) {
        SCOPED_TRACE(k);
        const struct_avgMeasurements& m = b(k);
        EXPECT_EQ(values(m.Freqs), (V{1e9, 1.4e9}));
        EXPECT_EQ(m.Pairs.rows(), 2);
        EXPECT_EQ(m.Pairs(0, 1), 102);
        EXPECT_EQ(m.Pairs(1, 1), 105);
        ASSERT_EQ(m.S_mat_td.rows(), 2);
        EXPECT_EQ(m.S_mat_td(1, 2), std::complex<double>(5, 2));
        EXPECT_EQ(m.S_mat.size(), 0);
        EXPECT_EQ(m.AlignWithFirst, XMat<bool>(1, 2, false));
    }
    EXPECT_EQ(b(2).Tag, "Buffered");

    // Without knock-knock pair selection every pair stays; one frequency is kept twice.
    struct_iState one = stateWithFrame(3, 1);
    auto [b1, l1, d1] = onlineImagingKeepMeasurements(one, one.Measurements, 2, keepingCfg(false, 1, true), {}, {});
    EXPECT_EQ(values(b1(2).Freqs), (V{1e9, 1e9}));
    EXPECT_EQ(b1(2).Pairs.rows(), 3);
}

TEST(BufferUpkeep, APairSelectionOutsideTheMeasurementIsRefused)
{
    struct_GeneratedData gd;
    // An index past the eight pairs, an index of 0 and a 2-by-2 selection each fail.
    for (const XMat<double>& selection : {row({2, 9}), row({0}), XMat<double>(2, 2, 1.0)}) {
        struct_iState s = stateWithFrame(8, 5);
        gd.Knockknock.PairSelect.PairIndexPerSet = selection;
        EXPECT_NE(ErrorOf([&] { onlineImagingKeepMeasurements(s, s.Measurements, 2, keepingCfg(true, 0, true), gd, {}); }),
                  "no error");
    }
}

struct_Cfg thinningCfg(double resolution)
{
    struct_Cfg Cfg = keepingCfg(true, 0, true);
    Cfg.Common.diluteMsrByTrajectEnable = true;
    // The resolution step applies to x and y; the third entry is fixed at 0.01.
    Cfg.Knockknock.ImageResolution = row({resolution, resolution, 0.01});
    return Cfg;
}

TEST(BufferUpkeep, ThinningReleasesFramesLeftBehindByAResolutionStep)
{
    // The anchor is frame 3 at x 0. Frames 4 and 5 lie within 0.01 of it, and frame 6 at 0.012 is
    // the first beyond. The anchor therefore moves to frame 5, the last frame within the step, and
    // frames 3 and 4 are released. Frames before the old anchor and frames from the new anchor on
    // stay buffered.
    auto b = buffer({{"Buffered", 1, {0, 0}}, {"Buffered", 2, {0, 0}}, {"Buffered", 3, {0, 0}},
                     {"Buffered", 4, {0.002, 0}}, {"Buffered", 5, {0.004, 0}}, {"Buffered", 6, {0.012, 0}},
                     {"Buffered", 7, {0.014, 0}}});
    auto lists = OnlineTest::listsOf(b);
    struct_DiluteMsrByTrajState D;
    D.isInit = 1;
    D.last_anchor_frame_index = 3;
    D.last_anchor_traject = row({0, 0});
    diluteMsrByTraject(b, D, 7, lists, thinningCfg(0.01));
    EXPECT_EQ(D.last_anchor_frame_index, 5);
    EXPECT_EQ(values(D.last_anchor_traject), (V{0.004, 0}));
    EXPECT_EQ(values(lists.buffered), (V{1, 2, 5, 6, 7}));
    EXPECT_EQ(values(lists.reserved_for_measurement), (V{3, 4}));
    EXPECT_EQ(b(3).Tag, "reserved for Measurement");
    EXPECT_EQ(b(4).Tag, "reserved for Measurement");
    EXPECT_EQ(b(5).Tag, "Buffered");
}

TEST(BufferUpkeep, ThinningMovesPastAnAnchorTheSensorHasAlreadyLeft)
{
    auto b = buffer({{"Buffered", 3, {0, 0}}, {"Buffered", 4, {0.02, 0}}});
    auto lists = OnlineTest::listsOf(b);
    struct_DiluteMsrByTrajState D;
    // From a fresh state the test expects frame 3 to become the anchor. Frame 4 at x 0.02 is
    // already past 0.01, so the anchor moves to frame 4 and slot 1 is released.
    diluteMsrByTraject(b, D, 4, lists, thinningCfg(0.01));
    EXPECT_EQ(D.isInit, 1);
    EXPECT_EQ(D.last_anchor_frame_index, 4);
    EXPECT_EQ(values(lists.buffered), (V{2}));
    EXPECT_EQ(values(lists.reserved_for_measurement), (V{1}));
}

TEST(BufferUpkeep, ThinningWithoutAnchorOrStepReleasesNothing)
{
    // No buffered frame with a location: no anchor.
    auto b = buffer({{"Buffered", 3}, {"Buffered", 4}});
    auto lists = OnlineTest::listsOf(b);
    struct_DiluteMsrByTrajState D;
    diluteMsrByTraject(b, D, 4, lists, thinningCfg(0.01));
    EXPECT_EQ(D.isInit, 0);
    EXPECT_EQ(values(lists.buffered), (V{1, 2}));

    // Knock-knock off and an engine without arena step: the anchor is found and kept.
    auto far = buffer({{"Buffered", 3, {0, 0}}, {"Buffered", 4, {5, 5}}});
    auto farLists = OnlineTest::listsOf(far);
    struct_Cfg Cfg = thinningCfg(0.01);
    Cfg.Knockknock.Enable = false;
    Cfg.ImagingEngine = 3;
    struct_DiluteMsrByTrajState D2;
    // Frame 4 lies far beyond the step, yet under this configuration the anchor stays at frame 3
    // and nothing is released.
    diluteMsrByTraject(far, D2, 4, farLists, Cfg);
    EXPECT_EQ(D2.isInit, 1);
    EXPECT_EQ(D2.last_anchor_frame_index, 3);
    EXPECT_EQ(values(farLists.buffered), (V{1, 2}));
}

TEST(BufferUpkeep, ThinningRefusesALocationWithoutXAndY)
{
    auto b = buffer({{"Buffered", 3, {0, 0}}, {"Buffered", 4, {0.02}}});
    auto lists = OnlineTest::listsOf(b);
    struct_DiluteMsrByTrajState D;
    // The second frame's location holds only x, so the thinning fails with this message.
    EXPECT_EQ(ErrorOf([&] { diluteMsrByTraject(b, D, 4, lists, thinningCfg(0.01)); }),
              "Expecting the location of a buffered measurement to hold x and y");
}

} // namespace
