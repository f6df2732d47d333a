// Records to and from the value tree: accepted contents, the exact failures, the
// tolerant reads, and the readers with rules of their own.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "records/RecordTestValues.h"

namespace {

using C = std::complex<double>;

// expectMatlabError compares what() in full, so any change to the reader's wording breaks these
// tests.
const std::string kNotSupported = "DynamicObjContainer: This container type does not support this operation";
const std::string kMissing = "DynamicObjContainer: object does not exists!";
// The number at the end is the one the reader appends for the member's kind; the cases of
// WrongContentRaisesTheMessageOfTheMembersType pair kinds with numbers, e.g. 3 for a double matrix
// and 8 for a double.
std::string mismatch(int n) { return "DynamicObjContainer: Error! variable type is different than given " + std::to_string(n); }

// Only MatlabError is caught: a normal return records a failure, and any other exception leaves
// the test through gtest as an error.
void expectMatlabError(const std::function<void()>& action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const MatlabError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Builds a 1 x n row of doubles, e.g. row({1, 2}) is 1 x 2 and row({9}) is 1 x 1.
XMat<double> row(std::initializer_list<double> values)
{
    XMat<double> m(1, static_cast<Eigen::Index>(values.size()));
    Eigen::Index k = 0;
    for (double v : values)
        m(0, k++) = v;
    return m;
}

// Creates a named child in cell mode with one row; tests that need another shape set rows or cols
// themselves afterwards.
DynamicObjContainer& cellChild(DynamicObjContainer& parent, const std::string& name)
{
    DynamicObjContainer& cells = parent.AddEmptyObj<DynamicObjContainer>(name);
    cells.mode = DynamicObjContainer::kCellMode;
    cells.rows = 1;
    return cells;
}

TEST(RecordConversion, WrongContentRaisesTheMessageOfTheMembersType)
{
    // Each case stores one key with content of the wrong kind, then reads a record that has a
    // member under that key and expects the mismatch number of that member's kind.
    struct Case {
        const char* what;
        std::function<void(DynamicObjContainer&)> store;
        std::function<void(DynamicObjContainer&)> read;
        int given;
    };
    // text and number return store actions that put the string "text" or the double 5.0 under the
    // given key.
    const auto text = [](const char* key) {
        return [key](DynamicObjContainer& c) { c.AddObjValue(key, std::string("text")); };
    };
    const auto number = [](const char* key) { return [key](DynamicObjContainer& c) { c.AddObjValue(key, 5.0); }; };
    const auto calib = [](DynamicObjContainer& c) { struct_Calib r; r.ConvFromDynamic(c); };
    const auto leakage = [](DynamicObjContainer& c) { struct_OnlineLeakage r; r.ConvFromDynamic(c); };
    // Several kinds share a number (logical matrix and matrix of records both give 7; text,
    // record, uint16, int8 and cell give 1), so the number alone does not name the kind.
    for (const Case& k : {
             Case{"text for a text from a number", number("PortsCalibFile"), calib, 1},
             Case{"a record from a number", number("ReduceLeakage"), calib, 1},
             Case{"complex from a text", text("Amplitude"),
                  [](DynamicObjContainer& c) { struct_SingleTargetEstResult r; r.ConvFromDynamic(c); }, 2},
             Case{"double matrix from a text", text("sw_calib_apply_window"), calib, 3},
             Case{"complex matrix from a text", text("leakage"), leakage, 4},
             Case{"complex cube from a text", text("cross_term_per_pair_per_freq"), leakage, 5},
             Case{"double cube from a text", text("img"),
                  [](DynamicObjContainer& c) { struct_TrackerState r; r.ConvFromDynamic(c); }, 6},
             Case{"logical matrix from a text", text("ArenaEntryExitEdges"),
                  [](DynamicObjContainer& c) { struct_Tracker r; r.ConvFromDynamic(c); }, 7},
             Case{"matrix of records from a number", number("Window"),
                  [](DynamicObjContainer& c) { struct_FreqToTime r; r.ConvFromDynamic(c); }, 7},
             Case{"double from a text", text("PortsCalibVersion"), calib, 8},
             Case{"uint16 matrix from doubles",
                  [](DynamicObjContainer& c) { c.AddObjValue("Slope", row({1, 2})); },
                  [](DynamicObjContainer& c) { struct_Interpolator r; r.ConvFromDynamic(c); }, 1},
             Case{"int8 matrix from doubles",
                  [](DynamicObjContainer& c) { c.AddObjValue("traceback_array", row({1, 2})); },
                  [](DynamicObjContainer& c) { struct_Viterbi r; r.ConvFromDynamic(c); }, 1},
             Case{"an empty-value cell from a text",
                  [](DynamicObjContainer& c) { cellChild(c, "Layers").AddObjValue(std::string("x")); },
                  [](DynamicObjContainer& c) { struct_Cfg r; r.ConvFromDynamic(c); }, 1},
         }) {
        SCOPED_TRACE(k.what);
        // A fresh container per case, so no key stored by an earlier case is read.
        DynamicObjContainer c;
        k.store(c);
        expectMatlabError([&] { k.read(c); }, mismatch(k.given));
    }
}

TEST(RecordConversion, ContainerKindAndMissingCellEntries)
{
    // A null cell entry.
    DynamicObjContainer c;
    // A null entry in the cell makes the read fail with kMissing instead of skipping the entry.
    cellChild(c, "calib_region_inds").items.push_back(nullptr);
    struct_Arena arena;
    expectMatlabError([&] { arena.ConvFromDynamic(c); }, kMissing);

    // Writing into a cell-kind container fails at the first field; a record
    // without fields writes nothing and does not fail.
    DynamicObjContainer cells;
    cells.mode = DynamicObjContainer::kCellMode;
    // Arena's first field is refused, and the check below shows that nothing was appended before
    // the throw.
    expectMatlabError([&] { arena.ConvToDynamic(cells); }, kNotSupported);
    EXPECT_TRUE(cells.items.empty());
    struct_MoistureEstRes nothing;
    // With no fields, writing and reading never touch the cell container, so neither raises
    // kNotSupported.
    nothing.ConvToDynamic(cells);
    nothing.ConvFromDynamic(cells);

    // Reading a cell-kind container finds no names; one that holds a name anyway is refused.
    arena.xi_res = 7;
    // A cell container has no names, so every key counts as absent and members keep their values,
    // as xi_res 7 shows.
    arena.ConvFromDynamic(cells);
    EXPECT_EQ(arena.xi_res, 7.0);
    DynamicObjContainer odd;
    odd.AddObjValue("xi_res", 1.0);
    odd.mode = DynamicObjContainer::kCellMode;
    // The refusal comes before xi_res is assigned, so it still holds 7.
    expectMatlabError([&] { arena.ConvFromDynamic(odd); }, kNotSupported);
    EXPECT_EQ(arena.xi_res, 7.0);
}

TEST(RecordConversion, AbsentKeysAndEmptyValuesLeaveMembersAlone)
{
    struct_Cfg cfg;
    // The filled copy is the reference for every comparison below.
    RecordTest::fillRecord(cfg);
    const struct_Cfg before(cfg);

    DynamicObjContainer nothing;
    // Every key is absent, so no member changes.
    cfg.ConvFromDynamic(nothing);
    RecordTest::expectSameRecord(before, cfg, "Cfg");

    // [] under every key: leaves stay, records become empty, matrices of records 0 x 0.
    DynamicObjContainer empties;
    // forEachField supplies only the names here; every key gets a 0 x 0 double.
    forEachField(cfg, [&](const char* name, auto&) { empties.AddObjValue(name, XMat<double>()); });
    // Adding under an existing name replaces the [] just stored, so FreqToTime becomes a
    // sub-record whose Window and Nfft are read.
    DynamicObjContainer& f2t = empties.AddEmptyObj<DynamicObjContainer>("FreqToTime");
    f2t.AddObjValue("Window", XMat<double>());
    f2t.AddObjValue("Nfft", XMat<double>());
    cfg.ConvFromDynamic(empties);
    EXPECT_EQ(cfg.ConfigVersion, before.ConfigVersion);
    // A cell member given [] keeps its content.
    RecordTest::expectSameRecord(before.Layers, cfg.Layers, "Layers");
    // The sub-record Arena, given [], equals a record built from EmptyMatrix, the cleared form.
    RecordTest::expectSameRecord(struct_Arena(EmptyMatrix()), cfg.Arena, "Arena");
    EXPECT_EQ(cfg.FreqToTime.Window.size(), 0);
    // The double leaf Nfft keeps its value under [], while Window, a matrix of records, drops to
    // size 0.
    EXPECT_EQ(cfg.FreqToTime.Nfft, before.FreqToTime.Nfft);
}

TEST(RecordConversion, LeafConversionsOnRead)
{
    DynamicObjContainer c;
    // The reads below convert a double 2.5 into a bool, true into a double, a scalar into a double
    // matrix and a logical matrix into Xpol_matrix.
    c.AddObjValue("Xpol_mode", 2.5);
    c.AddObjValue("flag_use_sim_results", true);
    c.AddObjValue("Copol_matrix", 2.5);
    XMat<bool> mask(1, 2);
    mask(0, 0) = true;
    mask(0, 1) = false;
    c.AddObjValue("Xpol_matrix", mask);
    struct_SimAntsGain gain{EmptyMatrix()};
    gain.ConvFromDynamic(c);
    // A nonzero double reads as true.
    EXPECT_TRUE(gain.Xpol_mode);
    EXPECT_EQ(gain.flag_use_sim_results, 1.0);
    // The scalar 2.5 becomes a 1 x 1 matrix.
    ASSERT_EQ(gain.Copol_matrix.size(), 1);
    EXPECT_EQ(gain.Copol_matrix(0, 0), 2.5);
    ASSERT_EQ(gain.Xpol_matrix.cols(), 2);
    // The logical row true, false reads as 1.0 and 0.0.
    EXPECT_EQ(gain.Xpol_matrix(0, 0), 1.0);
    EXPECT_EQ(gain.Xpol_matrix(0, 1), 0.0);

    // A 1 x 1 logical arrives from a MAT file as a bool: fine for a logical
    // matrix, still refused for a double matrix.
    DynamicObjContainer flags;
    flags.AddObjValue("ArenaEntryExitEdges", true);
    struct_Tracker tracker;
    tracker.ConvFromDynamic(flags);
    ASSERT_EQ(tracker.ArenaEntryExitEdges.size(), 1);
    EXPECT_TRUE(tracker.ArenaEntryExitEdges(0, 0));
    DynamicObjContainer wrong;
    wrong.AddObjValue("Copol_matrix", true);
    // A bool scalar into the double matrix Copol_matrix gives number 3.
    expectMatlabError([&] { gain.ConvFromDynamic(wrong); }, mismatch(3));
}

TEST(RecordConversion, CellsOfEmptyValuesAcceptBothForms)
{
    // Our writer stores EmptyMatrix cells; a MAT file returns them as 0 x 0 doubles.
    DynamicObjContainer c;
    DynamicObjContainer& layers = cellChild(c, "Layers");
    // EmptyMatrix entries and 0 x 0 doubles are both taken as empty values; three entries give
    // three elements in three columns.
    layers.AddObjValue(EmptyMatrix());
    layers.AddObjValue(XMat<double>());
    layers.AddObjValue(EmptyMatrix());
    struct_Cfg cfg{EmptyMatrix()};
    cfg.ConvFromDynamic(c);
    EXPECT_EQ(cfg.Layers.size(), 3u);
    EXPECT_EQ(cfg.Layers.cols, 3u);

    // Appended to the same cell, a non-empty 1 x 1 as fourth entry makes the whole read fail with
    // number 1.
    layers.AddObjValue(row({1}));
    expectMatlabError([&] { cfg.ConvFromDynamic(c); }, mismatch(1));
}

TEST(RecordConversion, CellsOverwriteFromTheFrontAndKeepTheRest)
{
    struct_Arena arena{EmptyMatrix()};
    // Five one-element matrices holding 1 to 5 at one-based positions 1 to 5.
    for (int k = 1; k <= 5; ++k)
        arena.calib_region_inds(static_cast<std::uint64_t>(k)) = row({double(k)});
    DynamicObjContainer c;
    DynamicObjContainer& cells = cellChild(c, "calib_region_inds");
    // The stored cell announces three columns for its three entries.
    cells.cols = 3;
    for (double v : {10.0, 20.0, 30.0})
        cells.AddObjValue(v);
    arena.ConvFromDynamic(c);
    // The read overwrites positions 1 to 3 and keeps 4 and 5 with the five-column shape: [2] is
    // the third stored entry 30, [3] still holds 4.
    ASSERT_EQ(arena.calib_region_inds.size(), 5u);
    EXPECT_EQ(arena.calib_region_inds.cols, 5u);
    EXPECT_EQ(arena.calib_region_inds[2](0, 0), 30.0);
    EXPECT_EQ(arena.calib_region_inds[3](0, 0), 4.0);

    // Clearing first is how a caller gets exactly the stored content.
    arena.clear();
    arena.ConvFromDynamic(c);
    EXPECT_EQ(arena.calib_region_inds.size(), 3u);
    EXPECT_EQ(arena.calib_region_inds.cols, 3u);
}

TEST(RecordConversion, ListOfMatrixListsGrowsOnlyWhereAMatrixLands)
{
    // Written 2 x 2, read back as a 1 x 4 row of one-matrix lists.
    struct_InertialRegistration written{EmptyMatrix()};
    // Four lists are arranged 2 x 2 by setting rows and cols; each gets one matrix at its
    // one-based index 1, so list k holds [k, k+1].
    written.OverrideSelectedPairs.resize(4);
    written.OverrideSelectedPairs.rows = 2;
    written.OverrideSelectedPairs.cols = 2;
    for (int k = 0; k < 4; ++k)
        written.OverrideSelectedPairs[static_cast<std::size_t>(k)](1) = row({double(k), double(k + 1)});
    DynamicObjContainer tree;
    written.ConvToDynamic(tree);
    // The writer keeps the 2 x 2 shape in the tree.
    const DynamicObjContainer& outer = tree.GetObj<DynamicObjContainer>("OverrideSelectedPairs");
    EXPECT_EQ(outer.rows, 2u);
    EXPECT_EQ(outer.cols, 2u);
    struct_InertialRegistration read{EmptyMatrix()};
    read.ConvFromDynamic(tree);
    ASSERT_EQ(read.OverrideSelectedPairs.size(), 4u);
    // This reader ignores the stored shape and lays the four lists out as one row; [3][0](0, 1) is
    // k + 1 with k = 3.
    EXPECT_EQ(read.OverrideSelectedPairs.rows, 1u);
    EXPECT_EQ(read.OverrideSelectedPairs.cols, 4u);
    EXPECT_EQ(read.OverrideSelectedPairs[3][0](0, 1), 4.0);

    // Lists {[1 2]}, {}, {3}: three elements, the second without matrices; a
    // trailing empty list adds nothing. A scalar becomes a 1 x 1 matrix.
    const auto lists = [](std::initializer_list<std::initializer_list<double>> shape) {
        auto tree = std::make_unique<DynamicObjContainer>();
        DynamicObjContainer& out = cellChild(*tree, "OverrideSelectedPairs");
        DynamicObjContainer& pairs = cellChild(*tree, "pairs_to_compare");
        for (const auto& list : shape)
            for (DynamicObjContainer* target : {&out, &pairs}) {
                DynamicObjContainer& inner = target->AddEmptyObj<DynamicObjContainer>();
                inner.mode = DynamicObjContainer::kCellMode;
                for (double v : list)
                    inner.AddObjValue(v);
            }
        return tree;
    };
    struct_InertialRegistration reg{EmptyMatrix()};
    // Three lists, the middle one empty; the scalar 3 becomes a 1 x 1 matrix.
    reg.ConvFromDynamic(*lists({{1}, {}, {3}}));
    ASSERT_EQ(reg.OverrideSelectedPairs.size(), 3u);
    EXPECT_EQ(reg.OverrideSelectedPairs[1].size(), 0u);
    EXPECT_EQ(reg.OverrideSelectedPairs[2][0](0, 0), 3.0);
    // Cleared so that the next size comes only from the stored lists.
    reg.clear();
    // The trailing empty list is dropped, leaving two elements.
    reg.ConvFromDynamic(*lists({{1}, {2}, {}}));
    EXPECT_EQ(reg.OverrideSelectedPairs.size(), 2u);

    // The generic cell rule of other records adds the empty trailing list.
    struct_PairSelect select{EmptyMatrix()};
    // PairSelect reads pairs_to_compare with the generic cell rule and keeps the trailing empty
    // list: three elements.
    select.ConvFromDynamic(*lists({{1}, {2}, {}}));
    EXPECT_EQ(select.pairs_to_compare.size(), 3u);

    // Reading two lists into five keeps elements three to five and the shape.
    struct_InertialRegistration five{EmptyMatrix()};
    // Five lists whose first matrix holds 101 to 105; reading two overwrites positions 1 and 2 and
    // keeps 3 to 5 with the 1 x 5 shape, so [4][0] is 100 + 5.
    for (int k = 1; k <= 5; ++k)
        five.OverrideSelectedPairs(static_cast<std::uint64_t>(k))(1) = row({100.0 + k});
    five.ConvFromDynamic(*lists({{1}, {2}}));
    ASSERT_EQ(five.OverrideSelectedPairs.size(), 5u);
    EXPECT_EQ(five.OverrideSelectedPairs.cols, 5u);
    EXPECT_EQ(five.OverrideSelectedPairs[1][0](0, 0), 2.0);
    EXPECT_EQ(five.OverrideSelectedPairs[4][0](0, 0), 105.0);

    // An inner entry that is no matrix.
    DynamicObjContainer bad;
    // One inner cell holding a string instead of a number yields number 3.
    DynamicObjContainer& first = cellChild(bad, "OverrideSelectedPairs").AddEmptyObj<DynamicObjContainer>();
    first.mode = DynamicObjContainer::kCellMode;
    first.AddObjValue(std::string("x"));
    expectMatlabError([&] { reg.ConvFromDynamic(bad); }, mismatch(3));
}

TEST(RecordConversion, MatrixOfRecordsClearsEachElementBeforeReading)
{
    struct_FreqToTime f2t;
    // Window is 2 x 1, and element (0, 0) has a name that the stored content does not mention.
    f2t.Window = XMat<struct_BPMWinStrcut>(2, 1);
    f2t.Window(0, 0).name = "old";
    f2t.Window(0, 0).freq = row({1});
    f2t.Window(1, 0).freq = row({2});
    DynamicObjContainer c;
    XMat<DynamicObjContainer>& windows = c.AddEmptyObj<XMat<DynamicObjContainer>>("Window");
    windows.resize(2, 1);
    windows(0, 0).AddObjValue("freq", 5.0);
    windows(1, 0).AddObjValue("freq", 6.0);
    // Each element is cleared before its container is read, so "old" disappears although no name
    // is stored; freq 6.0 becomes 1 x 1.
    f2t.ConvFromDynamic(c);
    ASSERT_EQ(f2t.Window.rows(), 2);
    EXPECT_TRUE(f2t.Window(0, 0).name.empty());
    EXPECT_EQ(f2t.Window(1, 0).freq(0, 0), 6.0);

    // A single structure counts as 1 x 1.
    DynamicObjContainer single;
    single.AddEmptyObj<DynamicObjContainer>("Window").AddObjValue("name", std::string("flat"));
    // The single structure replaces the 2 x 1 matrix with a 1 x 1 one.
    f2t.ConvFromDynamic(single);
    ASSERT_EQ(f2t.Window.size(), 1);
    EXPECT_EQ(f2t.Window(0, 0).name, "flat");

    // A structure without fields is how a MAT file returns an empty structure array.
    DynamicObjContainer fieldless;
    fieldless.AddEmptyObj<DynamicObjContainer>("Window");
    // A fieldless structure leaves Window 0 x 0.
    f2t.ConvFromDynamic(fieldless);
    EXPECT_EQ(f2t.Window.rows(), 0);
    EXPECT_EQ(f2t.Window.cols(), 0);
}

TEST(RecordConversion, CellOfRecordsTakesTheStoredShape)
{
    struct_ants_array ants;
    // Three groups with distinct pairs 9, 8 and 7.
    ants.sym_groups(1).pairs = row({9});
    ants.sym_groups(2).pairs = row({8});
    ants.sym_groups(3).pairs = row({7});

    DynamicObjContainer c;
    DynamicObjContainer& groups = cellChild(c, "sym_groups");
    // A 2 x 1 cell: one sub-record and one 0 x 0 double.
    groups.rows = 2;
    groups.cols = 1;
    groups.AddEmptyObj<DynamicObjContainer>().AddObjValue("org_pairs_ind", row({1, 2}));
    groups.AddObjValue(XMat<double>());
    // The cell takes the stored shape and size 2, dropping the third group, but element 0 is not
    // cleared: pairs keeps 9 while org_pairs_ind is read as 1 x 2, and the [] entry gives an empty
    // record.
    ants.ConvFromDynamic(c);
    ASSERT_EQ(ants.sym_groups.size(), 2u);
    EXPECT_EQ(ants.sym_groups.rows, 2u);
    EXPECT_EQ(ants.sym_groups.cols, 1u);
    EXPECT_EQ(ants.sym_groups[0].pairs(0, 0), 9.0); // read without clearing first
    EXPECT_EQ(ants.sym_groups[0].org_pairs_ind.cols(), 2);
    EXPECT_TRUE(isempty(ants.sym_groups[1]));

    // 2 x 2 announces four cells with only two stored, so the read fails with kMissing.
    groups.cols = 2; // four cells announced, two stored
    expectMatlabError([&] { ants.ConvFromDynamic(c); }, kMissing);
    DynamicObjContainer notCells;
    // A number where a cell is expected gives number 1.
    notCells.AddObjValue("sym_groups", 1.0);
    expectMatlabError([&] { ants.ConvFromDynamic(notCells); }, mismatch(1));
}

TEST(RecordConversion, ReadingStopsAtTheFailingKeyInTableOrder)
{
    struct_iState filled;
    RecordTest::fillRecord(filled);
    DynamicObjContainer tree;
    filled.ConvToDynamic(tree);
    // One entry per field of iState.
    EXPECT_EQ(tree.namedItems.size(), 37u);

    // "C" is the third key: AfDb and BreathingState are read, Cfg (declared
    // first) and everything after are not.
    tree.AddObjValue("C", std::string("broken"));
    struct_iState state{EmptyMatrix()};
    expectMatlabError([&] { state.ConvFromDynamic(tree); }, mismatch(1));
    EXPECT_EQ(state.AfDb.Aux.f_center, filled.AfDb.Aux.f_center);
    EXPECT_FALSE(isempty(state.BreathingState));
    // Cfg is declared first but comes after C in table order, so it stays cleared, as do
    // TrackerState and mode.
    EXPECT_TRUE(isempty(state.Cfg));
    EXPECT_TRUE(isempty(state.TrackerState));
    EXPECT_TRUE(state.mode.empty());

    // With AfDb, the first key, broken as well, the read fails before BreathingState is reached.
    tree.AddObjValue("AfDb", std::string("broken"));
    struct_iState untouched{EmptyMatrix()};
    expectMatlabError([&] { untouched.ConvFromDynamic(tree); }, mismatch(1));
    EXPECT_TRUE(isempty(untouched.BreathingState));

    // The model constants read XIT_Version before Vacuum_Velocity.
    struct_C constants;
    RecordTest::fillRecord(constants);
    DynamicObjContainer c;
    constants.ConvToDynamic(c);
    // Number 8 is the double's; XIT_Version comes earlier in the table and is already read.
    c.AddObjValue("Vacuum_Velocity", std::string("broken"));
    struct_C read{EmptyMatrix()};
    expectMatlabError([&] { read.ConvFromDynamic(c); }, mismatch(8));
    EXPECT_EQ(read.XIT_Version, constants.XIT_Version);

    // The two generated-data records differ in the kind of "Radar": neither reads
    // the other's container, and the keys before it have been read.
    struct_GeneratedData data;
    RecordTest::fillRecord(data);
    DynamicObjContainer dataTree;
    data.ConvToDynamic(dataTree);
    struct_GeneratedDataTemp temp{EmptyMatrix()};
    // Reading GeneratedData's tree into GeneratedDataTemp fails at Radar with number 3; Prep and
    // Knockknock come before it and are read, SingleTargetEst and ants_array come after and stay
    // empty.
    expectMatlabError([&] { temp.ConvFromDynamic(dataTree); }, mismatch(3));
    RecordTest::expectSameRecord(data.Prep, temp.Prep, "Prep");
    EXPECT_FALSE(isempty(temp.Knockknock));
    EXPECT_TRUE(isempty(temp.SingleTargetEst));
    EXPECT_TRUE(isempty(temp.ants_array));
}

TEST(RecordConversion, EngineStateWithoutMoistureResultStillReads)
{
    struct_iState filled;
    RecordTest::fillRecord(filled);
    // Three forms of the fieldless MoistureEstRes entry: as written, key erased, and replaced by
    // []; each must read back to the filled state.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        DynamicObjContainer tree;
        filled.ConvToDynamic(tree);
        ASSERT_TRUE(tree.GetObj<DynamicObjContainer>("MoistureEstRes").namedItems.empty());
        if (variant == 1)
            tree.namedItems.erase("MoistureEstRes");
        if (variant == 2)
            tree.AddObjValue("MoistureEstRes", XMat<double>());
        struct_iState read{EmptyMatrix()};
        read.ConvFromDynamic(tree);
        // Comparing the whole record also checks that every other field survives the round trip.
        RecordTest::expectSameRecord(filled, read, "iState");
    }
}

TEST(RecordConversion, WritingTwiceKeepsOneEntryPerField)
{
    struct_Arena arena{EmptyMatrix()};
    DynamicObjContainer c;
    c.AddObjValue("unrelated", 1.0);
    arena.xi_res = 1;
    arena.ConvToDynamic(c);
    arena.xi_res = 2;
    arena.ConvToDynamic(c);
    // 15 is the unrelated key plus one entry per Arena field: the second write replaces entries
    // rather than adding new ones.
    EXPECT_EQ(c.namedItems.size(), 15u);
    // The value comes from the second write.
    EXPECT_EQ(c.GetObj<double>("xi_res"), 2.0);
    // The cell member is still written in cell mode on the rewrite.
    EXPECT_EQ(c.GetObj<DynamicObjContainer>("calib_region_inds").mode, DynamicObjContainer::kCellMode);
}

} // namespace

namespace {

// Checks that each entry a cleared record wrote has the form of its member's kind.
struct ClearedFormChecker
{
    // The tree the cleared record wrote; the checker only looks entries up.
    DynamicObjContainer& tree;

    // Called once per member; an ASSERT_* failure returns from this call only, so the remaining
    // fields are still checked.
    template <typename T> void operator()(const char* name, T&)
    {
        SCOPED_TRACE(name);
        DynamicObject* entry = tree.find(name);
        ASSERT_NE(entry, nullptr);
        // Records must be struct-mode containers, matrices of records empty matrices of
        // containers, cells empty cell-mode containers; any other kind must hold exactly T, and
        // its value is checked only for double, bool, string and XMat.
        if constexpr (RecordFields::isRecord<T>) {
            ASSERT_TRUE(DynamicObjContainer::holds<DynamicObjContainer>(entry));
            EXPECT_EQ(DynamicObjContainer::exactValue<DynamicObjContainer>(entry).mode, DynamicObjContainer::kStructMode);
        } else if constexpr (RecordFields::isRecordMatrix<T>) {
            ASSERT_TRUE(DynamicObjContainer::holds<XMat<DynamicObjContainer>>(entry));
            EXPECT_EQ(DynamicObjContainer::exactValue<XMat<DynamicObjContainer>>(entry).size(), 0);
        } else if constexpr (DynamicObjDetail::IsCellArray<T>::value) {
            ASSERT_TRUE(DynamicObjContainer::holds<DynamicObjContainer>(entry));
            const DynamicObjContainer& cells = DynamicObjContainer::exactValue<DynamicObjContainer>(entry);
            EXPECT_EQ(cells.mode, DynamicObjContainer::kCellMode);
            EXPECT_TRUE(cells.items.empty());
        } else {
            ASSERT_TRUE(DynamicObjContainer::holds<T>(entry));
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool>) {
                EXPECT_EQ(DynamicObjContainer::exactValue<T>(entry), T{});
            } else if constexpr (std::is_same_v<T, std::string>) {
                EXPECT_TRUE(DynamicObjContainer::exactValue<T>(entry).empty());
            } else if constexpr (DynamicObjDetail::IsXMat<T>::value) {
                EXPECT_EQ(DynamicObjContainer::exactValue<T>(entry).size(), 0);
            }
        }
    }
};

template <typename T> void expectClearedForm(std::size_t keys)
{
    // Built from EmptyMatrix, the cleared form; keys is the entry count expected, one per field.
    T record{EmptyMatrix()};
    DynamicObjContainer tree;
    record.ConvToDynamic(tree);
    EXPECT_EQ(tree.namedItems.size(), keys);
    forEachField(record, ClearedFormChecker{tree});
}

TEST(RecordConversion, ClearedRecordsWriteEveryKeyInTheFormOfItsKind)
{
    expectClearedForm<struct_default_struct>(227);
    expectClearedForm<struct_user_struct>(289);
    expectClearedForm<struct_iState>(37);
    expectClearedForm<struct_Cfg>(32);
    expectClearedForm<struct_Calib>(11);
}

TEST(RecordConversion, BoolMembersFromNumbersAndTheRecordBaseReaders)
{
    struct Case {
        double stored;
        bool want;
    };
    // NaN is nonzero, so it reads as true; each case starts enable at the opposite of want, so the
    // read must assign it.
    for (const Case& c : {Case{2.5, true}, Case{0.0, false}, Case{std::nan(""), true}}) {
        SCOPED_TRACE(c.stored);
        DynamicObjContainer tree;
        tree.AddObjValue("enable", c.stored);
        struct_time_window window{EmptyMatrix()};
        window.enable = !c.want;
        window.ConvFromDynamic(tree);
        EXPECT_EQ(window.enable, c.want);
    }

    // The value tree's own nested-record reader works on these records too.
    DynamicObjContainer profile;
    profile.AddEmptyObj<DynamicObjContainer>("Cfg").AddObjValue("ImagingEngine", 3.0);
    struct_Cfg cfg{EmptyMatrix()};
    // GetStructValue reads the "Cfg" sub-container into cfg; ImagingEngine 3.0 shows that the
    // nested read took place.
    StructBase::GetStructValue(profile, "Cfg", cfg);
    EXPECT_EQ(cfg.ImagingEngine, 3.0);
}

} // namespace
