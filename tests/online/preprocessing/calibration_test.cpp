// Calibration of the selected measurements: the fixed delay and the ports and
// switches transfer function.

#include <gtest/gtest.h>

#include <complex>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/preprocessing/PortsCalibrationRecorder.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;

// Fills in storage order, which for a single row is left to right.
XMat<double> row(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    Eigen::Index k = 0;
    for (double x : v)
        m.data()[k++] = x;
    return m;
}

// Three records of 2 pairs x 3 frequencies, S(p, f) = p + i f (1-based).
struct OnlineCalibration : ::testing::Test
{
    // One row of three slots, addressed 1-based through buffer(b) as in the code under test.
    XMat<struct_avgMeasurements> buffer{1, 3};
    struct_Cfg Cfg;
    struct_GeneratedData gd;
    struct_C C;

    void SetUp() override
    {
        // The recorder's statics outlive each test, so clearing them here keeps earlier calls and
        // a chosen transfer function from leaking in.
        PortsCalibrationRecorder::reset();
        for (Eigen::Index b = 1; b <= 3; ++b) {
            struct_avgMeasurements& m = buffer(b);
            m.Freqs = row({2.0e9, 2.5e9, 3.0e9});
            m.Pairs = row({1, 2, 3, 4});
            // Two rows of two values, so the record has two pairs to match the two rows of S_mat.
            m.Pairs.resize(2, 2);
            m.S_mat = XMat<Cx>(2, 3);
            // Scaling by b makes each slot differ: slot 2, pair 2, frequency 3 holds (2 + 3i) * 2
            // = 4 + 6i.
            for (int p = 0; p < 2; ++p)
                for (int f = 0; f < 3; ++f)
                    m.S_mat(p, f) = Cx(p + 1, f + 1) * static_cast<double>(b);
            m.AlignWithFirst = XMat<bool>(1, 2, true);
        }
    }
    // Recomputes the SetUp values so a test can compare against the untouched measurement after
    // calibration has rewritten S_mat.
    XMat<Cx> original(Eigen::Index b) const
    {
        XMat<Cx> s(2, 3);
        for (int p = 0; p < 2; ++p)
            for (int f = 0; f < 3; ++f)
                s(p, f) = Cx(p + 1, f + 1) * static_cast<double>(b);
        return s;
    }
};

TEST_F(OnlineCalibration, NoDelayAndNoPortsFileChangeNothing)
{
    // An empty position list is passed; with no delay and no ports file nothing is rewritten, and
    // the recorder sees no call.
    Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>());
    for (Eigen::Index b = 1; b <= 3; ++b)
        EXPECT_TRUE(buffer(b).S_mat == original(b)) << b;
    EXPECT_TRUE(PortsCalibrationRecorder::calls().empty());
}

TEST_F(OnlineCalibration, FixedDelayTurnsEachPointByItsFrequency)
{
    // 1 ns at 2.5 GHz is 2.5 turns: a factor -1; at 2 GHz one factor 1, at 3 GHz again 1.
    Cfg.Calib.fix_delay = 1e-9;
    // XMat<double>(2.0) is a one-element position list naming slot 2; the test below with 4.0
    // shows it is range-checked against the slot count.
    Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>(2.0));
    const XMat<Cx> want = original(2);
    for (int p = 0; p < 2; ++p) {
        // Compared within 1e-12 because the factor comes from a computed complex exponential
        // rather than an exact 1 or -1.
        EXPECT_NEAR(std::abs(buffer(2).S_mat(p, 0) - want(p, 0)), 0, 1e-12);
        EXPECT_NEAR(std::abs(buffer(2).S_mat(p, 1) + want(p, 1)), 0, 1e-12);
        EXPECT_NEAR(std::abs(buffer(2).S_mat(p, 2) - want(p, 2)), 0, 1e-12);
    }
    // Only position 2 was selected.
    EXPECT_TRUE(buffer(1).S_mat == original(1));
    EXPECT_TRUE(buffer(3).S_mat == original(3));
}

TEST_F(OnlineCalibration, PreparedTransferFunctionDividesEverySelectedRecord)
{
    Cfg.Calib.PortsCalibFile = "ports.mat";
    gd.Prep.Ports_Calibration = XMat<Cx>(2, 3, Cx(0, 2));
    // A transfer function already in gd.Prep is used as it is, so no file is read: every slot is
    // divided by 2i and the recorder stays empty.
    Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>());
    for (Eigen::Index b = 1; b <= 3; ++b)
        EXPECT_LT((buffer(b).S_mat - original(b) / Cx(0, 2)).cwiseAbs().maxCoeff(), 1e-15) << b;
    EXPECT_TRUE(PortsCalibrationRecorder::calls().empty());
}

TEST_F(OnlineCalibration, UnalignedRecordReadsItsOwnTransferFunction)
{
    Cfg.Calib.PortsCalibFile = "ports.mat";
    Cfg.Calib.ShortedCalibFile = "shorted.mat";
    Cfg.Calib.PortsCalibVersion = 3;
    gd.Prep.Ports_Calibration = XMat<Cx>(2, 3, Cx(2, 0));
    // Clearing the second alignment flag and moving the frequencies (2.0, 2.25, 2.5 GHz) makes
    // slot 3 fetch its own transfer function through the recorder.
    buffer(3).AlignWithFirst(2) = false;
    buffer(3).Freqs = row({2.0e9, 2.25e9, 2.5e9});
    PortsCalibrationRecorder::transfer() = XMat<Cx>(2, 3, Cx(4, 0));

    Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>());
    ASSERT_EQ(PortsCalibrationRecorder::calls().size(), 1u);
    const PortsCalibrationRecorder::Call& call = PortsCalibrationRecorder::calls()[0];
    EXPECT_EQ(call.portsFile, "ports.mat");
    EXPECT_EQ(call.shortedFile, "shorted.mat");
    EXPECT_TRUE(call.freqs == buffer(3).Freqs);
    EXPECT_TRUE(call.pairs == buffer(3).Pairs);
    EXPECT_FALSE(call.flag);
    EXPECT_EQ(call.version, 3);
    // Slot 3 is divided by the recorder's 4, while slot 1 still uses the prepared 2.
    EXPECT_LT((buffer(3).S_mat - original(3) / 4.0).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_LT((buffer(1).S_mat - original(1) / 2.0).cwiseAbs().maxCoeff(), 1e-15);

    // Without a prepared transfer function every record reads its own.
    PortsCalibrationRecorder::reset();
    gd.Prep.Ports_Calibration = XMat<Cx>();
    // With no prepared transfer function, the two named slots each call the calculation once, so
    // two calls are recorded.
    Model_DoCalibration(buffer, Cfg, gd, C, row({1, 2}));
    EXPECT_EQ(PortsCalibrationRecorder::calls().size(), 2u);
}

TEST_F(OnlineCalibration, RefusesATransferFunctionOfAnotherSize)
{
    Cfg.Calib.PortsCalibFile = "ports.mat";
    gd.Prep.Ports_Calibration = XMat<Cx>(3, 3, Cx(2, 0));
    // A 3 x 3 transfer function against 2 x 3 records is rejected before anything is divided.
    EXPECT_EQ(ErrorOf([&] { Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>(1.0)); }),
              "Model_DoCalibration: the ports transfer function does not match the size of S_mat");
    buffer(1).Freqs = row({2.0e9, 2.5e9});
    Cfg.Calib.PortsCalibFile.clear();
    // Slot 1 now has 2 frequencies for 3 columns; the check still runs when no ports file is set.
    EXPECT_EQ(ErrorOf([&] { Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>(1.0)); }),
              "Model_DoCalibration: the frequencies do not match the columns of S_mat");
    // Position 4 in a three-slot buffer is reported as out of range rather than as the frequency
    // mismatch still present in slot 1.
    EXPECT_EQ(ErrorOf([&] { Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>(4.0)); }),
              "Measurement buffer position 4 is outside the buffer of 3 slots");
}

TEST_F(OnlineCalibration, EmptyMeasurementStaysEmpty)
{
    buffer(2).S_mat = XMat<Cx>();
    Cfg.Calib.fix_delay = 1e-9;
    Model_DoCalibration(buffer, Cfg, gd, C, XMat<double>());
    // Zero columns give the delay nothing to turn, and the call raises no error.
    EXPECT_EQ(buffer(2).S_mat.size(), 0);
}

} // namespace
