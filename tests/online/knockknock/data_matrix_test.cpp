// The knock-knock data matrix: layout of rows, columns and delays, which
// measurements count, background, arena limit, purged buffers, the refusals
// of mixed or short input, and packing against the location map.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace KnockKnockTest;
using RegistrationFixtures::pairList;
using TestSupport::ErrorOf;

// Pair rows 1 to 3 are (1,2), (1,3) and (2,3). The time axis has ten delays from 1 ns in 0.1 ns
// steps.
const XMat<double> kPairs = pairList({{1, 2}, {1, 3}, {2, 3}});
const XMat<double> kTime = timeAxis(10);

// 1000 frame + 10 pair + sample (1-based), so every value names its origin.
struct_avgMeasurements at(double frame, double x, double y = 0, double z = 0, const XMat<double>& pairs = kPairs)
{
    // The real part encodes the origin; for example, frame 1, pair row 3, sample 3 gives 1033. The
    // data matrices checked below equal these real parts.
    return located(frame, x, y, z, pairs, kTime, [frame](Eigen::Index p, Eigen::Index s) {
        return Complex(1000 * frame + 10 * static_cast<double>(p + 1) + static_cast<double>(s + 1), 7);
    });
}

struct Prepared {
    XMat<double> D, t, L;
};

// Runs the stage with an empty index list and checks that the returned state is the one passed in.
// It keeps only the data matrix, the delays and the locations.
Prepared prepare(struct_knockknockState& state, const XMat<struct_avgMeasurements>& buffer, const struct_Cfg& Cfg,
            const struct_GeneratedData& gd)
{
    auto [D, t, L, s] = Knockknock_PrepareDataMatrix(state, buffer, Cfg, gd, constants(),
                                                     struct_indices_list_struct(EmptyMatrix()));
    EXPECT_EQ(&s, &state);
    return {D, t, L};
}

// A state already initialised, with averaging factor 1, so the stage does no first-time setup.
struct_knockknockState freshState()
{
    struct_knockknockState s{EmptyMatrix()};
    s.isInit = 1;
    s.avg_factor = 1;
    return s;
}

TEST(KnockKnockDataMatrix, RowsAreMeasurementsBySetAndColumnsSamplesByPair)
{
    // Two sets of two pairs; the window's ends are samples 3 and 5 exactly.
    XMat<double> Q(2, 2);
    // Set 1 uses pair rows 1 and 3, and set 2 uses pair rows 2 and 1, in that order.
    Q << 1, 3, 2, 1;
    struct_GeneratedData gd = oneSet(kPairs, Q, kTime(0, 2), kTime(0, 4));
    // Set offsets: set 1 at (0, 0.5, 0) and set 2 at (0, 0, 0.25).
    gd.Knockknock.PairSelect.SetLocation << 0, 0.5, 0, 0, 0, 0.25;
    struct_avgMeasurements unlocated = at(9, 0.01);
    unlocated.Coordinates.Location = XMat<double>();
    const auto buffer = bufferOf({at(1, 0), unlocated, at(3, 0.02), at(4, 0.03)});
    struct_knockknockState state = freshState();
    const Prepared r = prepare(state, buffer, knockCfg(), gd);

    EXPECT_EQ(state.lastUsedFrameIndex, 4); // the unlocated frame 9 does not count
    const double t3 = kTime(0, 2), t4 = kTime(0, 3), t5 = kTime(0, 4);
    // The window keeps samples 3 to 5 with both ends included. Each delay repeats once per pair of
    // a set, giving 3 samples times 2 pairs, or 6 columns.
    EXPECT_EQ(r.t, rowOf({t3, t3, t4, t4, t5, t5}));
    ASSERT_EQ(r.D.rows(), 6);
    ASSERT_EQ(r.D.cols(), 6);
    // Rows go by measurement, then by set, so the three located measurements give 6 rows. Row 0 is
    // frame 1, set 1: pairs 1 and 3 at samples 3, 4 and 5.
    EXPECT_EQ(XMat<double>(r.D.row(0)), rowOf({1013, 1033, 1014, 1034, 1015, 1035}));
    EXPECT_EQ(XMat<double>(r.D.row(1)), rowOf({1023, 1013, 1024, 1014, 1025, 1015}));
    EXPECT_EQ(r.D(2, 0), 3013);
    // The last row is frame 4, set 2, and its last column is pair 1 at sample 5, giving 4015.
    EXPECT_EQ(r.D(5, 5), 4015);
    ASSERT_EQ(r.L.rows(), 6);
    EXPECT_EQ(XMat<double>(r.L.row(0)), rowOf({0, 0.5, 0}));
    EXPECT_EQ(XMat<double>(r.L.row(1)), rowOf({0, 0, 0.25}));
    // Each location is the measurement position plus its set offset: frame 4 at x 0.03, set 1,
    // gives (0.03, 0.5, 0).
    EXPECT_EQ(XMat<double>(r.L.row(4)), rowOf({0.03, 0.5, 0}));
}

TEST(KnockKnockDataMatrix, FewerThanThreeLocatedGiveNothingButRaiseTheFrame)
{
    const struct_GeneratedData gd = oneSet(kPairs, rowOf({1}), 0, 1);
    struct_Cfg Cfg = knockCfg();
    Cfg.Knockknock.TDWhitening.Mode = "perpair";
    struct_avgMeasurements unlocated = at(8, 0);
    unlocated.Coordinates.Location = XMat<double>();
    struct_knockknockState state = freshState();
    const Prepared r = prepare(state, bufferOf({at(5, 0), unlocated, at(2, 0.01)}), Cfg, gd);
    // Only two measurements are located, so every output is empty, even with per-pair whitening
    // configured.
    EXPECT_EQ(r.D.size() + r.t.size() + r.L.size(), 0);
    EXPECT_EQ(r.D.rows(), 0);
    // The frame index is the highest located frame, 5. The later buffer entry 2 and the unlocated
    // 8 do not set it.
    EXPECT_EQ(state.lastUsedFrameIndex, 5);
    EXPECT_EQ(state.avg_factor, 1);
    // The averaging factor and the whitening state are untouched because the run ended early.
    EXPECT_EQ(state.wState.isInit, 0);
}

TEST(KnockKnockDataMatrix, BackgroundAndArenaLimit)
{
    const struct_GeneratedData gd = oneSet(kPairs, rowOf({2}), 0, 1);
    struct_Cfg Cfg = knockCfg();
    Cfg.Knockknock.RemoveBackground = true;
    // Every measurement carries frame 1's data, so the rows are identical and removing the
    // background leaves only zeros.
    const auto same = [](double frame, double x) {
        struct_avgMeasurements m = at(1, x);
        m.FrameIndex = frame;
        return m;
    };
    struct_knockknockState state = freshState();
    const Prepared r = prepare(state, bufferOf({same(1, 0), same(2, 0.1), same(3, 0.2)}), Cfg, gd);
    ASSERT_EQ(r.D.rows(), 3);
    EXPECT_TRUE((r.D.array() == 0).all());

    // Bounds included; a NaN coordinate drops its row.
    Cfg.Knockknock.RemoveBackground = false;
    Cfg.Knockknock.LimitArenaTo = rowOf({0, 1, 0, 1, 0, 1});
    // Points on a bound are kept, x = 1.0001 is outside the limits, and a NaN coordinate is
    // dropped, which leaves frames 1 and 3.
    const Prepared limited = prepare(state, bufferOf({at(1, 1, 0, 0.5), at(2, 1.0001, 0, 0.5), at(3, 0, 1, 0),
                                                 at(4, std::nan(""), 0, 0)}),
                                Cfg, gd);
    ASSERT_EQ(limited.L.rows(), 2);
    EXPECT_EQ(XMat<double>(limited.L.row(0)), rowOf({1, 0, 0.5}));
    EXPECT_EQ(XMat<double>(limited.L.row(1)), rowOf({0, 1, 0}));
    // Set 1 is pair row 2, and the window from 0 to 1 covers every sample, so column 0 is 1000 +
    // 20 + 1.
    EXPECT_EQ(limited.D(0, 0), 1021);
    EXPECT_EQ(limited.D(1, 0), 3021);

    // Five limits instead of six are refused with this message.
    Cfg.Knockknock.LimitArenaTo = rowOf({0, 1, 0, 1, 0});
    EXPECT_EQ(ErrorOf([&] { prepare(state, bufferOf({at(1, 0), at(2, 0), at(3, 0)}), Cfg, gd); }),
              "Expecting Cfg.Knockknock.LimitArenaTo to hold [xmin xmax ymin ymax zmin zmax]");
}

TEST(KnockKnockDataMatrix, PurgedBuffersHoldTheSelectionOrTheWholeList)
{
    struct_Cfg Cfg = knockCfg();
    Cfg.Common.PurgeBufferedSignals = true;
    // The set uses pairs (1,2) and (2,3), and the window is the single first delay, so each row
    // has two values.
    const struct_GeneratedData gd = oneSet(kPairs, rowOf({1, 3}), kTime(0, 0), kTime(0, 0));
    struct Case {
        const char* what;
        XMat<double> pairs;
        std::vector<double> firstRow; // or empty: refused
    };
    // A buffer holding just the selection finds its pairs at rows 1 and 2, and one holding the
    // whole list finds them at rows 1 and 3. The same pairs in another order are refused.
    for (const Case& c : {Case{"selection", pairList({{1, 2}, {2, 3}}), {1011, 1021}},
                          Case{"whole list", kPairs, {1011, 1031}},
                          Case{"other order", pairList({{2, 3}, {1, 2}}), {}}}) {
        SCOPED_TRACE(c.what);
        const auto buffer = bufferOf({at(1, 0, 0, 0, c.pairs), at(2, 0, 0, 0, c.pairs), at(3, 0, 0, 0, c.pairs)});
        struct_knockknockState state = freshState();
        if (c.firstRow.empty()) {
            EXPECT_EQ(ErrorOf([&] { prepare(state, buffer, Cfg, gd); }),
                      "Pair ordering is unfamiliar to knockknock - need to handle this case.");
            continue;
        }
        const Prepared r = prepare(state, buffer, Cfg, gd);
        // Maps the two expected values onto a 1x2 row for comparison.
        EXPECT_EQ(XMat<double>(r.D.row(0)), XMat<double>(Eigen::Map<const Eigen::RowVector2d>(c.firstRow.data())));
    }
}

TEST(KnockKnockDataMatrix, RefusesMixedLayoutsAndMissingRows)
{
    struct Case {
        const char* want;
        std::function<void(struct_avgMeasurements&, struct_GeneratedData&)> spoil;
    };
    const char* const kLayout = "Expecting every located measurement to have the Time and S_mat_td sizes of the first";
    // Each case spoils only the third measurement or the generated data. The causes are a 9-sample
    // time axis, a two-row S_mat_td, a two-value location, and a set naming pair row 4 when there
    // are only three pairs.
    for (const Case& c : {
             Case{kLayout, [](struct_avgMeasurements& m, struct_GeneratedData&) { m.Time = timeAxis(9); }},
             Case{kLayout,
                  [](struct_avgMeasurements& m, struct_GeneratedData&) { m.S_mat_td = m.S_mat_td.topRows(2).eval(); }},
             Case{"Expecting Coordinates.Location to hold x, y and z",
                  [](struct_avgMeasurements& m, struct_GeneratedData&) { m.Coordinates.Location = rowOf({0, 0}); }},
             Case{"Expecting the knock-knock pairs to be rows of every measurement's S_mat_td",
                  [](struct_avgMeasurements&, struct_GeneratedData& gd) {
                      gd.Knockknock.PairSelect.PairIndexPerSet = rowOf({4});
                  }},
         }) {
        SCOPED_TRACE(c.want);
        struct_GeneratedData gd = oneSet(kPairs, rowOf({1}), 0, 1);
        struct_avgMeasurements last = at(3, 0);
        c.spoil(last, gd);
        struct_knockknockState state = freshState();
        EXPECT_EQ(ErrorOf([&] { prepare(state, bufferOf({at(1, 0), at(2, 0), last}), knockCfg(), gd); }), c.want);
        // The frame index already holds 3 when the refusal is raised.
        EXPECT_EQ(state.lastUsedFrameIndex, 3); // raised before the refusal
    }
}

// With the incremental option a measurement reaches the whitening once, in the
// first run that gets past the count of three, and never when a run that saw it
// ended early.
TEST(KnockKnockDataMatrix, IncrementalWhiteningTakesOnlyNewMeasurements)
{
    const struct_GeneratedData gd = oneSet(kPairs, rowOf({1}), 0, 1);
    struct_Cfg Cfg = knockCfg();
    Cfg.Knockknock.TDWhitening.Mode = "perpair";
    Cfg.Knockknock.useOnlyNewMsrForTdwAccEnable = true;
    struct_knockknockState state = freshState();
    // Only two measurements, so this run ends early, and frames 1 and 2 count as seen.
    prepare(state, bufferOf({at(1, 0), at(2, 0)}), Cfg, gd);
    prepare(state, bufferOf({at(1, 0), at(2, 0), at(3, 0)}), Cfg, gd);
    EXPECT_EQ(state.avg_factor, 0.5); // frame 3 only
    // Keeps the normaliser so the next run, which has no new frame, can be shown not to change it.
    const CellArray<XMat<double>> normalisers = state.whiteningNormalizer;
    ASSERT_EQ(normalisers.size(), 1);
    prepare(state, bufferOf({at(1, 0), at(2, 0), at(3, 0)}), Cfg, gd);
    EXPECT_EQ(state.avg_factor, 0.5);
    EXPECT_EQ(state.whiteningNormalizer[0], normalisers[0]);

    Cfg.Knockknock.useOnlyNewMsrForTdwAccEnable = false;
    prepare(state, bufferOf({at(1, 0), at(2, 0), at(3, 0)}), Cfg, gd);
    // With the option off, the run accumulates again and the averaging factor falls from 0.5 to
    // 0.25.
    EXPECT_EQ(state.avg_factor, 0.25);
}

TEST(KnockKnockPacking, KeepsTheNamedRowsAndRenumbersEveryLayer)
{
    XMat<double> D(5, 2);
    // Five data rows, each row's values naming it: row k holds k and 10k.
    D << 1, 10, 2, 20, 3, 30, 4, 40, 5, 50;
    struct_data map;
    cube3d<Complex> voxels(2, 1, 2);
    // Voxel values are 1-based data-matrix rows, and 0 marks no row. Positions 0, 2 and 3 name
    // rows 2, 5 and 2, and position 1 stays 0.
    voxels[0] = 2;
    voxels[2] = 5;
    voxels[3] = 2;
    map.images = {voxels};
    struct_Cfg Cfg = knockCfg();

    XMat<double> unpacked = D;
    struct_data untouched = map;
    // With packing disabled, neither the matrix nor the map changes.
    packDataMatrix(unpacked, untouched, Cfg);
    EXPECT_EQ(unpacked, D);
    EXPECT_EQ(untouched.images(1), voxels);

    Cfg.Knockknock.pack_data_matrix_Enable = true;
    packDataMatrix(D, map, Cfg);
    XMat<double> want(2, 2);
    want << 2, 20, 5, 50;
    // Only the rows the map names, 2 and 5, remain, in that order.
    EXPECT_EQ(D, want);
    const cube3d<Complex>& packed = map.images(1);
    // The map is renumbered to the packed rows: 2 becomes 1, 5 becomes 2, and 0 stays 0.
    EXPECT_EQ(std::vector<Complex>(packed.begin(), packed.end()), (std::vector<Complex>{1, 0, 2, 1}));
}

} // namespace
