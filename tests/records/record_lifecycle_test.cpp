// Construction, clear, isempty, the pointer guard, copy and move of the records.

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "records/RecordTestValues.h"

namespace {

// Runs the action and passes only if it throws a MatlabError whose text equals message exactly. If
// the action returns normally, a failure is added. Any other exception type is not caught here, so
// it leaves the helper and gtest reports it against the test.
void expectLifecycleMatlabError(const std::function<void()>& action, const std::string& message)
{
    try {
        action();
        // Reached only when the action returned without throwing.
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const MatlabError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(RecordLifecycle, ScalarsStartAtZeroAndFalse)
{
    // Default construction gives defined scalars, so two fresh records compare equal.
    struct_Status status;
    EXPECT_EQ(status.lastCallStatus, 0.0);
    EXPECT_FALSE(status.stopRecording);
    struct_Aux aux;
    EXPECT_EQ(aux.f_center, 0.0);
    struct_SingleTargetEstResult result;
    EXPECT_EQ(result.Amplitude, std::complex<double>(0, 0));

    // A default-constructed record must equal one built from EmptyMatrix, so plain construction
    // already gives the cleared state.
    struct_iState fresh;
    RecordTest::expectSameRecord(fresh, struct_iState(EmptyMatrix()), "iState");
    EXPECT_TRUE(isempty(fresh));
}

TEST(RecordLifecycle, EmptyRecordIsClearedAtEveryDepth)
{
    // The EmptyMatrix constructor clears every depth: nested scalars become zero or false, and
    // cells, cubes and matrices hold no elements.
    struct_iState state{EmptyMatrix()};
    EXPECT_TRUE(isempty(state));
    EXPECT_EQ(state.Cfg.Arena.xi_res, 0.0);
    EXPECT_FALSE(state.Cfg.FreqToTime.use_nfft);
    EXPECT_EQ(state.Cfg.Layers.size(), 0u);
    // An empty cell still reports a 1 x 0 shape, because rows and cols are kept apart from the
    // element count that size() gives.
    EXPECT_EQ(state.Cfg.Layers.rows, 1u);
    EXPECT_EQ(state.Cfg.Layers.cols, 0u);
    EXPECT_EQ(state.TrackerState.img.d1 + state.TrackerState.img.d2 + state.TrackerState.img.d3, 0u);
    // The cube's guard fields keep the values -9999 and -99999 after clearing, while d1, d2 and d3
    // are zero.
    EXPECT_EQ(state.TrackerState.img.guard1, -9999);
    EXPECT_EQ(state.TrackerState.img.guard2, -99999);
    EXPECT_EQ(state.Measurements.size(), 0);
    EXPECT_TRUE(state.mode.empty());
}

// clear() drops the elements of cells and cubes but leaves their recorded dimensions alone.
TEST(RecordLifecycle, ClearEmptiesCellsAndCubesButKeepsTheirDimensions)
{
    struct_SimAntsGain gain;
    // grid(3) on an empty cell grows it to three columns, so the index counts from 1. After clear,
    // size() is 0 while rows stays 1 and cols stays 3.
    gain.grid(3) = XMat<double>(2, 2, 1.0);
    ASSERT_EQ(gain.grid.cols, 3u);
    gain.Xpol_mode = true;
    gain.wienerfilter_snr_db = 12;
    gain.clear();
    EXPECT_EQ(gain.grid.size(), 0u);
    EXPECT_EQ(gain.grid.rows, 1u);
    EXPECT_EQ(gain.grid.cols, 3u);
    EXPECT_FALSE(gain.Xpol_mode);
    EXPECT_EQ(gain.wienerfilter_snr_db, 0.0);
    // The record counts as empty although grid still reports 3 columns, so isempty goes by the
    // element count.
    EXPECT_TRUE(isempty(gain));

    struct_TrackerState tracker;
    // A 4 x 5 x 2 cube filled with 1.5. After clear its storage is empty, d1, d2 and d3 are still
    // 4, 5 and 2, and the guards are unchanged.
    tracker.img = cube3d<double>(4, 5, 2, 1.5);
    tracker.clear();
    EXPECT_EQ(tracker.img.size(), 0u);
    EXPECT_EQ(tracker.img.d1, 4u);
    EXPECT_EQ(tracker.img.d2, 5u);
    EXPECT_EQ(tracker.img.d3, 2u);
    EXPECT_EQ(tracker.img.guard1, -9999);
    EXPECT_EQ(tracker.img.guard2, -99999);
    EXPECT_TRUE(isempty(tracker));
}

// Unlike cells, a matrix of records (XMat) is reset to 0 x 0 by clear().
TEST(RecordLifecycle, MatrixOfRecordsIsReleasedByClearAndNotLookedInto)
{
    struct_FreqToTime f2t;
    f2t.Window = XMat<struct_BPMWinStrcut>(2, 3);
    // Two indices count from 0 here, so (1, 2) is the last element of the 2 x 3 matrix. A name in
    // one element is enough to make the record non-empty.
    f2t.Window(1, 2).name = "hann";
    EXPECT_FALSE(isempty(f2t));
    f2t.clear();
    EXPECT_EQ(f2t.Window.rows(), 0);
    EXPECT_EQ(f2t.Window.cols(), 0);
    EXPECT_TRUE(isempty(f2t));

    // One element that is itself empty still makes the member non-empty.
    f2t.Window = XMat<struct_BPMWinStrcut>(1, 1);
    // isempty on the record goes by the element count of Window and does not look into the
    // elements.
    EXPECT_TRUE(isempty(f2t.Window(0, 0)));
    EXPECT_FALSE(isempty(f2t));

    struct_iState state;
    // 5 x 0 has no elements, so the record is empty despite the five rows.
    state.Measurements = XMat<struct_avgMeasurements>(5, 0);
    EXPECT_TRUE(isempty(state));
}

// Each case applies one change to a cleared struct_Cfg. Scalars never make it non-empty, even
// nested ones. Any matrix, text or cell with an element does, at any depth.
TEST(RecordLifecycle, IsEmptyLooksAtEverythingButScalars)
{
    struct Case {
        const char* what;
        std::function<void(struct_Cfg&)> change;
        bool empty;
    };
    for (const Case& c : {
             // The unchanged case pins down that a freshly cleared Cfg is empty.
             Case{"cleared", [](struct_Cfg&) {}, true},
             Case{"a number", [](struct_Cfg& cfg) { cfg.ConfigVersion = 2; }, true},
             Case{"a nested flag", [](struct_Cfg& cfg) { cfg.DigRotation.Enable = true; }, true},
             Case{"one layer", [](struct_Cfg& cfg) { cfg.Layers(1); }, false},
             Case{"a nested matrix", [](struct_Cfg& cfg) { cfg.Arena.axis = XMat<double>(1, 6, 0.0); }, false},
             Case{"a text of one character three levels down",
                  [](struct_Cfg& cfg) { cfg.Calib.OnlineLeakageSubtract.LearningWindow.units = "s"; }, false},
             Case{"a cell of texts", [](struct_Cfg& cfg) { cfg.imgProcessing.PolarizationCombinerType(1) = "max"; },
                  false},
         }) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly cleared record, so changes do not add up across cases.
        struct_Cfg cfg{EmptyMatrix()};
        c.change(cfg);
        EXPECT_EQ(isempty(cfg), c.empty);
    }

    struct_time_window window{EmptyMatrix()};
    window.enable = true;
    // enable is a scalar flag, so the window stays empty.
    EXPECT_TRUE(isempty(window));
    struct_MoistureEstRes nothing;
    nothing.clear();
    EXPECT_TRUE(isempty(nothing));
    struct_Display display{EmptyMatrix()};
    display.optional_output_png_image_file = XMat<double>(1, 1, 3.0);
    EXPECT_FALSE(isempty(display));
}

// Assigning a pointer to a record is accepted only when it is the record's own address, and then
// it changes nothing. Any other address, null included, throws MatlabError with the type's name,
// and the record stays unchanged.
TEST(RecordLifecycle, PointerGuardAcceptsOnlyTheRecordItself)
{
    struct_Status status{EmptyMatrix()};
    status.lastCallStatus = 4;
    status = &status;
    EXPECT_EQ(status.lastCallStatus, 4.0);

    struct_Status other;
    expectLifecycleMatlabError([&] { status = &other; }, "Illegal pointer assignment of struct_Status");
    // The cast gives null the record's pointer type, so the pointer assignment is the overload
    // that runs.
    expectLifecycleMatlabError([&] { status = static_cast<const struct_Status*>(nullptr); },
                      "Illegal pointer assignment of struct_Status");
    // The two rejected assignments left the earlier value 4 in place.
    EXPECT_EQ(status.lastCallStatus, 4.0);

    // The same guard is checked on nested, top-level and flat records. Each message carries its
    // own type name.
    struct_Arena arena;
    struct_Cfg cfg;
    struct_iState state;
    struct_default_struct flat;
    struct_Arena arena2;
    struct_Cfg cfg2;
    struct_iState state2;
    struct_default_struct flat2;
    expectLifecycleMatlabError([&] { arena = &arena2; }, "Illegal pointer assignment of struct_Arena");
    expectLifecycleMatlabError([&] { cfg = &cfg2; }, "Illegal pointer assignment of struct_Cfg");
    expectLifecycleMatlabError([&] { state = &state2; }, "Illegal pointer assignment of struct_iState");
    expectLifecycleMatlabError([&] { flat = &flat2; }, "Illegal pointer assignment of struct_default_struct");
}

// A copy shares nothing with its source. Changing a matrix element, a field of a record inside a
// matrix, or a cell's size in the copy leaves the original as it was.
TEST(RecordLifecycle, CopiesAreDeep)
{
    struct_Cfg original;
    RecordTest::fillRecord(original);
    struct_Cfg copy(original);
    RecordTest::expectSameRecord(original, copy, "Cfg");
    copy.Arena.axis(0, 0) = -100;
    copy.FreqToTime.Window(0, 0).name = "changed";
    // Layers(5) grows the copy's cell to five elements; the original keeps the 2 that fillRecord
    // gave it.
    copy.Layers(5);
    EXPECT_NE(original.Arena.axis(0, 0), -100);
    EXPECT_NE(original.FreqToTime.Window(0, 0).name, "changed");
    EXPECT_EQ(original.Layers.size(), 2u);

    struct_Cfg assigned;
    assigned = original;
    RecordTest::expectSameRecord(original, assigned, "Cfg");
}

// After a move assignment the target equals the source's old value. The source still holds its
// matrices and cubes, including matrices of records, but its cells lose their elements while
// keeping their dimensions.
TEST(RecordLifecycle, MoveCopiesMatricesAndCubesAndTakesTextsAndCells)
{
    struct_Cfg source;
    RecordTest::fillRecord(source);
    // A deep copy taken before the move, used as the reference for both sides.
    const struct_Cfg before(source);

    struct_Cfg target{EmptyMatrix()};
    target = std::move(source);
    RecordTest::expectSameRecord(before, target, "Cfg");

    // The source keeps its matrices (nested ones too) and loses its cells' elements.
    RecordTest::expectSameRecord(before.Arena.axis, source.Arena.axis, "axis");
    RecordTest::expectSameRecord(before.FreqToTime.Window, source.FreqToTime.Window, "Window");
    EXPECT_EQ(source.Layers.size(), 0u);
    // Layers had two elements. Now it has none yet still reports 2 columns.
    EXPECT_EQ(source.Layers.cols, 2u);
    EXPECT_EQ(source.Arena.calib_region_inds.size(), 0u);

    struct_TrackerState tracker;
    RecordTest::fillRecord(tracker);
    const struct_TrackerState trackerBefore(tracker);
    struct_TrackerState tracker2;
    tracker2 = std::move(tracker);
    RecordTest::expectSameRecord(trackerBefore, tracker2, "TrackerState");
    // The moved-from tracker keeps its cube.
    RecordTest::expectSameRecord(trackerBefore.img, tracker.img, "img");

    struct_Cfg& alias = target;
    // Moving a record into itself through a reference leaves it unchanged.
    target = std::move(alias);
    RecordTest::expectSameRecord(before, target, "Cfg");
}

TEST(RecordLifecycle, SwapExchangesEveryMemberAtEveryDepth)
{
    struct_iState a, b;
    RecordTest::fillRecord(a);
    b.mode = "other";
    b.Measurements = XMat<struct_avgMeasurements>(1, 1);
    // With a single index counting from 1, Measurements(1) is the one element of the 1 x 1 matrix.
    b.Measurements(1).Tag = "Buffered";
    const struct_iState aBefore(a), bBefore(b);

    a.swap(b);
    RecordTest::expectSameRecord(bBefore, a, "a");
    RecordTest::expectSameRecord(aBefore, b, "b");
}

// A single index on an XMat of records counts from 1 and grows the row, so after k = 1..4 it has 4
// columns. The test requires that each record's matrix keep the buffer address it had before later
// appends.
TEST(RecordLifecycle, GrowingABufferOfRecordsKeepsEachRecordsStorage)
{
    // Appending to the measurement buffer must not copy the frames already in it.
    XMat<struct_avgMeasurements> buffer;
    std::vector<const std::complex<double>*> storage;
    for (int k = 1; k <= 4; ++k) {
        buffer(k).S_mat = XMat<std::complex<double>>(3, 5, std::complex<double>(k, -k));
        buffer(k).Tag = "frame " + std::to_string(k);
        buffer(k).FrameIndex = k;
        // The address is taken right after frame k is filled, before frames k+1..4 grow the
        // buffer.
        storage.push_back(buffer(k).S_mat.data());
    }
    ASSERT_EQ(buffer.cols(), 4);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(buffer(k).S_mat.data(), storage[static_cast<std::size_t>(k - 1)]);
        // With indices from 0, (2, 4) is the last element of the 3 x 5 matrix.
        EXPECT_EQ(buffer(k).S_mat(2, 4), std::complex<double>(k, -k));
        EXPECT_EQ(buffer(k).Tag, "frame " + std::to_string(k));
        EXPECT_EQ(buffer(k).FrameIndex, k);
    }
}

// Within one object, non-static members with the same access are laid out in declaration order.
// Comparing member addresses therefore checks the order in which iState declares them.
TEST(RecordLifecycle, EngineStateDeclaresThreeMembersFirst)
{
    struct_iState state;
    // Taking each member's address as bytes lets members of different types be compared.
    const auto at = [](const auto& member) { return reinterpret_cast<const char*>(&member); };
    EXPECT_LT(at(state.Cfg), at(state.TrackerState));
    EXPECT_LT(at(state.TrackerState), at(state.imgOut));
    EXPECT_LT(at(state.imgOut), at(state.AfDb));
    EXPECT_LT(at(state.AfDb), at(state.BreathingState));
    EXPECT_LT(at(state.regState), at(state.snapshot));
}

} // namespace
