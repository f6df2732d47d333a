// Ports and switches calibration from a file written here, the per-record use
// of it in the measurement calibration, and the hand-over of the leakage learnt
// during calibration into the imaging stage's buffer.

#include <gtest/gtest.h>

#include <complex>
#include <functional>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/model/PortsFile.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;
using namespace ImagingTest;

using OnlineTest::rowOf;

// Each value is computed as first + k * step rather than by adding step repeatedly, so each
// carries a single rounding; evenRow(5e9, 1e6, 1001) runs from 5e9 to 6e9 in 1001 columns.
XMat<double> evenRow(double first, double step, int n)
{
    XMat<double> r(1, n);
    for (int k = 0; k < n; ++k)
        r(0, k) = first + k * step;
    return r;
}

// Gives one row per listed pair in the order given, with the transmit antenna in column 0 and the
// receive antenna in column 1; these are the 1-based antenna numbers the calibration checks
// against the file's rows.
XMat<double> pairsOf(std::initializer_list<std::pair<double, double>> pairs)
{
    XMat<double> m(static_cast<Eigen::Index>(pairs.size()), 2);
    Eigen::Index j = 0;
    for (const auto& [t, r] : pairs) {
        m(j, 0) = t;
        m(j, 1) = r;
        ++j;
    }
    return m;
}

// Calibration at 5.000, 5.001, ..., 6.000 GHz for 8 antennas, shorted reference 2.
struct PortsCalibration : ::testing::Test
{
    // Declared before file, which is initialised from it; members are built in declaration order,
    // so swapping the two would call dir.file on an unconstructed TempDir.
    TestSupport::TempDir dir;
    std::string file = dir.file("ports.mat");
    // 1001 frequencies 1 MHz apart, so file column k is 5 GHz + k MHz; the decimation and
    // interpolation tests index columns by that rule.
    XMat<double> sw = evenRow(5e9, 1e6, 1001);
    // Includes a monostatic pair (1, 1) and antenna 8, the last of the eight antennas written to
    // the file, so the highest valid row is used.
    XMat<double> pairs = pairsOf({{3, 7}, {1, 1}, {8, 2}});

    // Runs before every test, so each test starts from a freshly written file with 8 antennas and
    // reference 2.0 in its own temporary directory.
    void SetUp() override { writePortsFile(file, sw, 8, 2.0); }

    // The second argument must be empty, because a non-empty shorted-calibration name is refused;
    // element 0 is the pairs × frequencies transfer matrix, and the file's frequencies are
    // dropped.
    XMat<Cx> transfer(const XMat<double>& freqs) const
    {
        return std::get<0>(Calib_CalcPortsTransferFunction(file, "", freqs, false, pairs, 1));
    }
};

TEST_F(PortsCalibration, EqualFrequenciesGiveThePairwiseProductOfTheNormalisedPaths)
{
    XMat<double> freqs = sw;
    freqs(0, 500) += 1e-6; // within the tolerance of equal frequencies
    // The name with a further .mat appended must still reach the file written in SetUp, since the
    // returned frequencies have to equal sw.
    const auto [T, fileFreqs] = Calib_CalcPortsTransferFunction(file + ".mat", "", freqs, false, pairs, 1);
    // Element 1 is the file's own sw_freqs rather than the requested row, so the nudge of column
    // 500 does not show here.
    EXPECT_TRUE(fileFreqs == sw);
    ASSERT_EQ(T.rows(), 3);
    ASSERT_EQ(T.cols(), 1001);
    // Checks the first, middle and last columns of all three pairs against pairTransfer at the
    // file frequency, with reference 2.0 as in SetUp.
    for (Eigen::Index j = 0; j < 3; ++j)
        for (Eigen::Index k : {0, 500, 1000})
            EXPECT_NEAR(std::abs(T(j, k) - pairTransfer(pairs(j, 0), pairs(j, 1), sw(0, k), 2.0)), 0, 1e-12)
                << j << " " << k;
}

TEST_F(PortsCalibration, CoarserCommensurateStepsDecimateWithoutInterpolating)
{
    // This reference has one column per file frequency, so every.col(k) belongs to 5 GHz + k MHz.
    const XMat<Cx> every = std::get<0>(Calib_CalcPortsTransferFunction(file, "", sw, false, pairs, 1));
    const XMat<Cx> T = transfer(evenRow(5e9, 4e6, 251));
    ASSERT_EQ(T.cols(), 251);
    // Uses exact equality, not a tolerance: a 4 MHz step picks file column 4k, e.g. k = 250 is
    // column 1000 at 6 GHz, with no arithmetic done on the values.
    for (Eigen::Index k = 0; k < 251; ++k)
        EXPECT_TRUE(T.col(k) == every.col(4 * k)) << k;
    // Starting inside the file: from the matching column on.
    const XMat<Cx> late = transfer(evenRow(5.010e9, 3e6, 10));
    ASSERT_EQ(late.cols(), 10);
    // 5.010 GHz is file column 10, and the tenth value, 5.010 + 9 × 0.003 = 5.037 GHz, is column
    // 37.
    EXPECT_TRUE(late.col(0) == every.col(10));
    EXPECT_TRUE(late.col(9) == every.col(37));
}

TEST_F(PortsCalibration, FrequenciesBetweenColumnsInterpolateRealAndImaginaryPartsApart)
{
    const XMat<Cx> every = std::get<0>(Calib_CalcPortsTransferFunction(file, "", sw, false, pairs, 1));
    // 5.0005 and 5.0015 GHz lie halfway between file columns 0 and 1 and columns 1 and 2, so
    // output column k should be the mean of file columns k and k + 1.
    const XMat<Cx> T = transfer(rowOf({5.0005e9, 5.0015e9}));
    ASSERT_EQ(T.cols(), 2);
    for (Eigen::Index j = 0; j < 3; ++j)
        for (Eigen::Index k = 0; k < 2; ++k) {
            // The mean of two unit phasors: the chord's midpoint, not on the circle.
            const Cx want = (every(j, k) + every(j, k + 1)) / 2.0;
            EXPECT_NEAR(std::abs(T(j, k) - want), 0, 1e-12);
        }
}

TEST_F(PortsCalibration, RefusesWhatItCannotCalibrate)
{
    // Both frequencies are in range, so each case below fails for its own reason rather than for
    // range.
    const XMat<double> freqs = rowOf({5e9, 5.001e9});
    const std::string missing = dir.file("none.mat");
    // This file holds sw_freqs alone, so reading it fails in the container lookup of the next
    // object the calibration asks for.
    MatFileHandler partial;
    partial.container.AddObjValue("sw_freqs", sw);
    partial.Save(dir.file("partial.mat"));
    // narrow.mat holds path data for three frequencies; skewed.mat copies it and overwrites
    // sw_freqs with four, so the column counts no longer agree.
    const XMat<double> few = evenRow(5e9, 1e6, 3);
    writePortsFile(dir.file("narrow.mat"), few, 8);
    MatFileHandler skewed;
    skewed.Load(dir.file("narrow.mat"));
    skewed.container.AddObjValue("sw_freqs", evenRow(5e9, 1e6, 4));
    skewed.Save(dir.file("skewed.mat"));

    struct Case {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { Calib_CalcPortsTransferFunction(file, "shorted.mat", freqs, false, pairs, 1); },
         "Calib_CalcPortsTransferFunction: a separate shorted-calibration file is not supported"},
        {[&] { Calib_CalcPortsTransferFunction(file, "", freqs, false, pairsOf({{1, 9}}), 1); },
         "Calib_CalcPortsTransferFunction: a pair names an antenna without a row in the ports calibration file"},
        {[&] { Calib_CalcPortsTransferFunction(file, "", freqs, false, pairsOf({{0, 1}}), 1); },
         "Calib_CalcPortsTransferFunction: a pair names an antenna without a row in the ports calibration file"},
        {[&] { Calib_CalcPortsTransferFunction(file, "", freqs, false, rowOf({1}), 1); },
         "Calib_CalcPortsTransferFunction: the pairs need a transmit and a receive antenna per row"},
        {[&] { Calib_CalcPortsTransferFunction(dir.file("skewed.mat"), "", freqs, false, pairs, 1); },
         "Calib_CalcPortsTransferFunction: the path matrices need one column per frequency of sw_freqs"},
        {[&] { Calib_CalcPortsTransferFunction(dir.file("partial.mat"), "", freqs, false, pairs, 1); },
         "DynamicObjContainer: object does not exists!"},
        {[&] { Calib_CalcPortsTransferFunction(missing, "", freqs, false, pairs, 1); },
         "Can't open mat file " + missing},
        // 1 MHz below the file: every placeholder filled, the last two the overlap.
        {[&] { Calib_CalcPortsTransferFunction(file, "", rowOf({4.999e9, 5.003e9}), false, pairs, 1); },
         "Measured frequencies [4.999,5.003]Ghz are outside the range covered by the ports calibration file "
         "[5,6]Ghz (may be solved by Cfg.Common.loadOnlyFreqRange=[5,5.003])"},
        {[&] { Calib_CalcPortsTransferFunction(file, "", rowOf({5.5e9, 6.0000001e9}), false, pairs, 1); },
         "Measured frequencies [5.5,6]Ghz are outside the range covered by the ports calibration file "
         "[5,6]Ghz (may be solved by Cfg.Common.loadOnlyFreqRange=[5.5,6])"},
    };
    // ErrorOf yields the thrown message, and the whole text is compared, including the suggested
    // loadOnlyFreqRange clipped to the overlap.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.text);
}

TEST(PortsInterpolation, GridPointsReturnTheirColumnAndOutsideFails)
{
    // Rows 1, 2, 4 and 10, 20, 40 over the abscissae x = 1, 2, 3.
    XMat<double> Y(2, 3);
    Y << 1, 2, 4, 10, 20, 40;
    const XMat<double> x = rowOf({1, 2, 3});
    XMat<double> xi(2, 2);
    xi << 1, 2.5, 3, 1.25; // read column by column: 1, 3, 2.5, 1.25
    // Each entry of xi, taken in storage order, yields one output column, so a 2×2 xi gives four
    // columns.
    const XMat<double> out = my_interp(x, Y, xi, false);
    ASSERT_EQ(out.cols(), 4);
    EXPECT_TRUE(out.col(0) == Y.col(0));
    // x = 3 is the last grid point and returns column 2 unchanged, with no extrapolation.
    EXPECT_TRUE(out.col(1) == Y.col(2));
    // 2.5 lies halfway between 20 and 40 in row 1.
    EXPECT_DOUBLE_EQ(out(1, 2), 30);
    // 1.25 lies a quarter of the way from 1 to 2 in row 0.
    EXPECT_DOUBLE_EQ(out(0, 3), 1.25);
    // Points 0.001 outside either end are refused; rfind(..., 0) == 0 checks only that the message
    // starts with the range text.
    EXPECT_EQ(ErrorOf([&] { my_interp(x, Y, rowOf({0.999}), false); }).rfind("Measured frequencies [", 0), 0u);
    EXPECT_EQ(ErrorOf([&] { my_interp(x, Y, rowOf({3.001}), false); }).rfind("Measured frequencies [", 0), 0u);
    // A single abscissa leaves no interval to interpolate in, so it is refused.
    EXPECT_EQ(ErrorOf([&] { my_interp(rowOf({1}), Y.leftCols(1), rowOf({1}), false); }),
              "my_interp: the abscissae need at least two values");
}

// A record whose pairs or frequencies differ from the reset's gets a transfer
// function of its own from the file; an aligned record keeps the prepared one.
TEST_F(PortsCalibration, UnalignedRecordsAreCalibratedFromTheFileItself)
{
    // The buffer is indexed from 1, so buffer(1) and buffer(2) are its two records.
    XMat<struct_avgMeasurements> buffer(1, 2);
    const XMat<double> own = rowOf({5.0005e9, 5.0015e9, 5.0025e9});
    // Record 1 sits on file columns 0 to 2 with every frequency aligned, the case that keeps the
    // prepared transfer function.
    buffer(1).Freqs = rowOf({5e9, 5.001e9, 5.002e9});
    buffer(1).Pairs = pairs;
    // 4 + 2i against the prepared value of 2 gives the expected 2 + 1i, showing that record 1 was
    // divided by the prepared transfer.
    buffer(1).S_mat = XMat<Cx>(3, 3, Cx(4, 2));
    buffer(1).AlignWithFirst = XMat<bool>(1, 3, true);
    // Midpoint frequencies that are not columns of the file.
    buffer(2).Freqs = own;
    buffer(2).Pairs = pairs;
    // This is the file's transfer at record 2's own frequencies times 3i, so only division by a
    // transfer computed from the file gives back 3i.
    buffer(2).S_mat = transfer(own) * Cx(0, 3);
    buffer(2).AlignWithFirst = XMat<bool>(1, 3, true);
    // One unaligned frequency is enough to send record 2 to the file.
    buffer(2).AlignWithFirst(0, 1) = false;

    struct_Cfg Cfg;
    Cfg.Calib.PortsCalibFile = file;
    Cfg.Calib.fix_delay = 0;
    struct_GeneratedData gd;
    // The prepared transfer has one row per pair and one column per frequency of record 1.
    gd.Prep.Ports_Calibration = XMat<Cx>(3, 3, Cx(2, 0));
    Model_DoCalibration(buffer, Cfg, gd, ModelConstants(), XMat<double>());
    // coeff(k) walks all nine entries of each 3×3 S_mat.
    for (Eigen::Index k = 0; k < 9; ++k) {
        EXPECT_NEAR(std::abs(buffer(1).S_mat.coeff(k) - Cx(2, 1)), 0, 1e-12);
        EXPECT_NEAR(std::abs(buffer(2).S_mat.coeff(k) - Cx(0, 3)), 0, 1e-12);
    }
}

// A buffer with an older "Leakage" record, a frame and a reserved slot.
struct LeakageHandOver : ::testing::Test
{
    struct_iState iState;
    XMat<double> pairs = pairsOf({{1, 2}, {3, 4}});
    XMat<double> freqs = rowOf({5e9, 5.5e9, 6e9});
    XMat<Cx> leakage = XMat<Cx>(2, 3, Cx(0.5, -0.25));

    void SetUp() override
    {
        // Three records indexed from 1: an older Leakage at 1, a measurement at 2 and a reserved
        // slot at 3.
        iState.Measurements = XMat<struct_avgMeasurements>(1, 3);
        iState.Measurements(1).Tag = "Leakage";
        iState.Measurements(1).S_mat = XMat<Cx>(2, 3, Cx(7, 0));
        iState.Measurements(2).Tag = "Measurement";
        iState.Measurements(3).Tag = "reserved for Leakage";
        // calibData matches the fixture's pairs and freqs, so a handover with them succeeds; the
        // leakage is pairs × frequencies, 2×3.
        iState.calibData.Pairs = pairs;
        iState.calibData.Freqs = freqs;
        iState.calibData.OnlineLeakage.leakage = leakage;
    }
};

TEST_F(LeakageHandOver, ReservedSlotReceivesTheLeakage)
{
    // The state passed in is modified in place and returned.
    struct_iState& back = applyCalibDataToOfflineLeakage(iState, pairs, freqs);
    EXPECT_EQ(&back, &iState);
    ASSERT_EQ(iState.Measurements.size(), 3);
    // The reserved slot takes the leakage and the Leakage tag, while the older Leakage record at 1
    // keeps its S_mat.
    EXPECT_EQ(iState.Measurements(3).Tag, "Leakage");
    EXPECT_TRUE(iState.Measurements(3).S_mat == leakage);
    EXPECT_EQ(iState.Measurements(1).Tag, "Leakage");
    EXPECT_TRUE(iState.Measurements(1).S_mat == XMat<Cx>(2, 3, Cx(7, 0)));
    // The leakage index names slot 3, a 1-based position held as a double.
    EXPECT_TRUE(iState.indices_list_struct.leakage == XMat<double>(3.0));
}

TEST_F(LeakageHandOver, OlderLeakageIsReplacedAndAnEmptyBufferGrows)
{
    // With no reserved slot left, the older Leakage record at 1 is overwritten instead.
    iState.Measurements(3).Tag = "Buffered";
    applyCalibDataToOfflineLeakage(iState, pairs, freqs);
    EXPECT_TRUE(iState.Measurements(1).S_mat == leakage);
    EXPECT_EQ(iState.Measurements(3).Tag, "Buffered");

    // An empty buffer gains a single Leakage record.
    iState.Measurements = XMat<struct_avgMeasurements>();
    applyCalibDataToOfflineLeakage(iState, pairs, freqs);
    ASSERT_EQ(iState.Measurements.size(), 1);
    EXPECT_EQ(iState.Measurements(1).Tag, "Leakage");
    EXPECT_TRUE(iState.Measurements(1).S_mat == leakage);
}

TEST_F(LeakageHandOver, MismatchesAreRefusedAndChangeNothing)
{
    // Moving the last frequency by one hertz is enough for a refusal.
    XMat<double> offByOneHz = freqs;
    offByOneHz(0, 2) += 1;
    // spoil damages the calibration data, while pairs and freqs stand for what the imaging stage
    // passes in.
    struct Case {
        std::function<void()> spoil;
        XMat<double> pairs, freqs;
        std::string text;
    } cases[] = {
        {[] {}, pairsOf({{1, 2}, {3, 5}}), freqs, "Pairs of calibration stage doesnt match to the imaging stage!!!"},
        {[&] { iState.calibData.Pairs = pairsOf({{1, 2}}); }, pairs, freqs,
         "Pairs of calibration stage doesnt match to the imaging stage!!!"},
        {[] {}, pairs, offByOneHz, "Frequencies of calibration stage doesnt match to the imaging stage!!!"},
        {[&] { iState.calibData.OnlineLeakage.leakage = XMat<Cx>(2, 2); }, pairs, freqs,
         "Size of leakage of calibration stage doesnt match to the imaging stage!!!"},
    };
    // The cases share one fixture, so SetUp runs again to undo the previous spoil before the next
    // case.
    for (Case& c : cases) {
        SetUp();
        c.spoil();
        EXPECT_EQ(ErrorOf([&] { applyCalibDataToOfflineLeakage(iState, c.pairs, c.freqs); }), c.text);
        // After any refusal, the reserved slot, the older leakage and the index list are all
        // untouched.
        EXPECT_EQ(iState.Measurements(3).Tag, "reserved for Leakage");
        EXPECT_TRUE(iState.Measurements(1).S_mat == XMat<Cx>(2, 3, Cx(7, 0)));
        EXPECT_EQ(iState.indices_list_struct.leakage.size(), 0);
    }
}

} // namespace
