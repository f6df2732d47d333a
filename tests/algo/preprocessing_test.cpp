/*
 * Tests the lookup of measurement records by tag and the preprocessing that subtracts the single
 * leakage record and, for imaging engine 3, turns the measurement into time-domain signals.
 * Records builds tagged records with one pair and four frequencies whose values 10, 20, 30 make
 * each subtraction visible. Keeping gives the configuration most calls run under. The last
 * argument of MeasurementsPreprocessing is a measurement index, 0 in most calls. An index past the
 * records is expected to be refused, and index 2 is expected to leave record 1 as it was.
 */
#include <gtest/gtest.h>

#include "Core/Algo/Source/SignalChain.h"
#include "algo/test_util.h"

namespace Xalgo {
namespace {

// Records tagged as given, each 1 x 4 of value 10 * (its position) over
// 1..4 GHz.
XMat<struct_Measurements> Records(std::initializer_list<const char*> tags)
{
    // One row of records, one column per tag, in the order given.
    XMat<struct_Measurements> m(1, tags.size());
    Eigen::Index k = 0;
    for (const char* tag : tags) {
        m(k).Tag = tag;
        // Record k (0-based) holds the constant 10*(k+1): 10, 20, 30.
        m(k).S_mat = XMat<std::complex<double>>::Constant(1, 4, 10.0 * static_cast<double>(k + 1));
        m(k).Freqs.resize(1, 4);
        m(k).Freqs << 1e9, 2e9, 3e9, 4e9;
        m(k).Pairs.resize(1, 2);
        // The single pair is Tx 1, Rx 2.
        m(k).Pairs << 1, 2;
        ++k;
    }
    return m;
}

// Configuration that keeps measurements, with oversampling 1.
struct_Cfg Keeping()
{
    struct_Cfg cfg;
    cfg.Common.KeepMeasurements = true;
    cfg.FreqToTime.Oversampling = 1;
    return cfg;
}

TEST(FindMeasurement, ExactTagsInOrder)
{
    const auto m = Records({"Leakage", "Measurement", "Measurement"});
    XMat<double> want(1, 2);
    want << 2, 3;
    // Matches are returned as 1-based record positions, here 2 and 3.
    EXPECT_TRUE(MatEq(findMeasurementWithTag(m, "Measurement", XMat<double>(), false), want));
    // Tag matching is expected to be exact and case-sensitive.
    EXPECT_EQ(findMeasurementWithTag(m, "measurement", XMat<double>(), false).size(), 0);
    EXPECT_EQ(findMeasurementWithTag(XMat<struct_Measurements>(), "Leakage", XMat<double>(), false).rows(), 0);
    // With the last argument true, the given index 3 is expected back as it was passed.
    EXPECT_TRUE(MatEq(findMeasurementWithTag(m, "Measurement", XMat<double>(3.0), true), XMat<double>(3.0)));
}

TEST(Preprocessing, SubtractsTheLeakageFromTheListedRecords)
{
    auto m = Records({"Measurement", "Leakage"});
    struct_GeneratedData data;
    MeasurementsPreprocessing(m, Keeping(), data, struct_C(), XMat<double>(0.0));
    // 10 - 20 = -10 for the measurement, and the leakage record keeps its 20.
    EXPECT_EQ(m(0).S_mat(0), std::complex<double>(-10, 0));
    EXPECT_EQ(m(1).S_mat(0), std::complex<double>(20, 0));
    // Transform parameters derived from the "Measurement" record's band.
    EXPECT_EQ(data.FreqToTime.Nfft, 8);
    // Engine other than 3: no time-domain signals.
    EXPECT_EQ(m(0).S_mat_td.size(), 0);

    auto only = Records({"Measurement", "Leakage"});
    MeasurementsPreprocessing(only, Keeping(), data, struct_C(), XMat<double>(2.0));
    EXPECT_EQ(only(0).S_mat(0), std::complex<double>(10, 0));
}

TEST(Preprocessing, RefusedLeakageModes)
{
    // Two leakage records break the single-leakage rule.
    auto two = Records({"Measurement", "Leakage", "Leakage"});
    struct_GeneratedData data;
    EXPECT_XALGO_FAILS(MeasurementsPreprocessing(two, Keeping(), data, struct_C(), XMat<double>(0.0)),
                       "Exactly one leakage measurement is expected.");
    auto m = Records({"Measurement", "Leakage"});
    struct_Cfg dropping = Keeping();
    dropping.Common.KeepMeasurements = false;
    EXPECT_XALGO_FAILS(MeasurementsPreprocessing(m, dropping, data, struct_C(), XMat<double>(0.0)),
                       "this mode is not supported");
    // With leakage reduction off nothing is looked up or refused.
    dropping.Calib.ReduceLeakage.alg_to_use = -1;
    // With leakage reduction at -1 the same two-leakage list passes and record 1 keeps 10.
    MeasurementsPreprocessing(two, dropping, data, struct_C(), XMat<double>(0.0));
    EXPECT_EQ(two(0).S_mat(0), std::complex<double>(10, 0));
    EXPECT_XALGO_FAILS(MeasurementsPreprocessing(m, Keeping(), data, struct_C(), XMat<double>(3.0)),
                       "Measurement index 3.000000 is outside the 2 measurement records");
}

TEST(Preprocessing, EngineThreeTurnsTheMeasurementIntoTimeSignals)
{
    auto m = Records({"Measurement", "Leakage"});
    // Distinct values 1..4 replace the constant before the transform.
    m(0).S_mat << 1, 2, 3, 4;
    struct_Cfg cfg = Keeping();
    cfg.ImagingEngine = 3;
    cfg.FreqToTime.TimeDomainMethod = 3;
    cfg.FreqToTime.Window.name = "none";
    struct_GeneratedData data;
    // Factors of the measurement's 1 x 4 shape.
    data.Ant_sim_calib.CalibFactorPerRegion = XMat<std::complex<double>>::Ones(1, 4);
    MeasurementsPreprocessing(m, cfg, data, struct_C(), XMat<double>(0.0));
    // Four frequencies give 8 time samples, matching the Nfft of 8 from the same band earlier.
    EXPECT_EQ(m(0).S_mat_td.cols(), 8);
    EXPECT_EQ(m(0).Time.cols(), 8);
    // The leakage record gets no time signal.
    EXPECT_EQ(m(1).S_mat_td.size(), 0);
    // Factors of another shape are refused rather than read past.
    data.Ant_sim_calib.CalibFactorPerRegion = XMat<std::complex<double>>::Ones(2, 4);
    EXPECT_XALGO_FAILS(MeasurementsPreprocessing(m, cfg, data, struct_C(), XMat<double>(0.0)),
                       "The antenna calibration factors (2x4) do not match the measurement (1x4)");
}

}  // namespace
}  // namespace Xalgo
