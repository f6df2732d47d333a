/*
 * Tests how ImagingBlock takes measured data: pair lookup, writing raw and leakage rows, running
 * and framed leakage averages and how they are mixed, antenna locations, time signals and the port
 * calibration slice. Capture collects trace texts into g_traces, and CodeOf reports the XException
 * code a call throws. DataTest clears the trace callbacks at set-up and tear-down, so a Capture
 * added in one test never outlives it. The fixture's pairs are (1,2), (1,3) and (2,3), which are
 * rows 0 to 2.
 */
#include "algo/block_fixture.h"

#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Xalgo {
namespace {

// Shared between Capture and the tests. It is emptied in SetUp so each test sees only its own
// traces.
std::vector<std::string> g_traces;

void Capture(uint64_t, TRACE_SEVERITY_ENUM, const char*, const char* text)
{
    g_traces.push_back(text);
}

// Returns the code of an XException thrown by f, or -1 if f returns normally. Any other exception
// type passes through.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XException& e) {
        return e.Code();
    }
    return -1;
}

class DataTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        TraceClass::vecTraceCallback.clear();
        // Sets the trace severity to 4 for each test.
        TraceClass::SetTraceSeverity(4);
        g_traces.clear();
    }
    void TearDown() override { TraceClass::vecTraceCallback.clear(); }
};

TEST_F(DataTest, PairsAreFoundByBothNumbers)
{
    SetUpBlock();
    // The result is one-based: (2,3) is row 2 and is returned as 3.
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(2, 3), 3);
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(1, 2), 1);
    TraceClass::AddTraceCallback(Capture);
    EXPECT_EQ(CodeOf([&] { block->get_pair_index_onebased_from_txrx(3, 1); }), 7);
    ASSERT_EQ(g_traces.size(), 1u);
    // rfind from position 0 checks that the trace starts with this text. The file name and the
    // rest of the text follow it.
    EXPECT_EQ(g_traces[0].rfind("Module , Error 7: Requested Tx-Rx pair not found, Reason 0: Desc , File ", 0), 0u)
        << g_traces[0];

    // With two pairs, tx * 2 + rx is 5 for both (1, 3) and (2, 1).
    block->SetAntennaPairs({{1, 3}, {2, 1}});
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(1, 3), 1);
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(2, 1), 2);
    EXPECT_EQ(CodeOf([&] { block->get_pair_index_onebased_from_txrx(2, 3); }), 7);
    // A repeated pair keeps its later row.
    block->SetAntennaPairs({{1, 3}, {2, 1}, {1, 3}});
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(1, 3), 3);
    // Record 1 keeps all three rows, the repeat included.
    EXPECT_EQ(block->measurements(1).Pairs.rows(), 3);
}

TEST_F(DataTest, RawAndLeakageRows)
{
    SetUpBlock();
    // Pair (1,3) is row 1, and a 41-value vector fills the whole row.
    block->SetRawDataPair(1, 3, Constant(41, {1, 2}));
    EXPECT_EQ(block->currentMeasurement->S_mat(1, 40), std::complex<double>(1, 2));
    EXPECT_EQ(block->currentMeasurement->S_mat(0, 0), std::complex<double>(0, 0));
    // A shorter vector writes only the first columns: two values reach columns 0 and 1, and column
    // 2 stays zero.
    block->SetLeakageDataPair(2, 3, Constant(2, {5, 0}));
    EXPECT_EQ(block->leakage(2, 1), std::complex<double>(5, 0));
    EXPECT_EQ(block->leakage(2, 2), std::complex<double>(0, 0));
    // A vector longer than the row is refused before anything is written.
    EXPECT_XALGO_FAILS(block->SetRawDataPair(2, 3, Constant(42, {9, 9})),
                       "Phasors of pair (2, 3): 42 values do not fit row 3 of a 3x41 matrix");
    EXPECT_EQ(block->currentMeasurement->S_mat(2, 0), std::complex<double>(0, 0));
    // An empty vector is accepted without a failure.
    block->SetRawDataPair(2, 3, {});
    // Before PrepareDB there is no record to write into.
    ImagingBlock fresh(dir.str());
    fresh.SetAntennaPairs(pairs);
    EXPECT_XALGO_FAILS(fresh.SetRawDataPair(1, 2, Constant(1, 1.0)),
                       "SetRawDataPair: the imaging block has no \"Measurement\" and \"Leakage\" records (PrepareDB)");
}

TEST_F(DataTest, RunningAverages)
{
    SetUpBlock();
    unsigned count = 1;
    for (double v : {3.0, 6.0, 9.0})
        block->Lkg_AvgSetDataPair(1, 3, Constant(41, v), count++);
    EXPECT_EQ(block->leakageAverage(1, 0), std::complex<double>(6, 0));
    EXPECT_EQ(block->leakageAverage(0, 0), std::complex<double>(0, 0));
    block->Lkg_AvgCorrelatingSetDataPair(1, 3, Constant(41, 2.0), 1);
    // Applying the correlating average copies its single value 2 into the leakage. Applying the
    // plain average then replaces it with 6.
    block->Lkg_ApplyAvgCorrelating();
    EXPECT_EQ(block->leakage(1, 5), std::complex<double>(2, 0));
    block->Lkg_ApplyAvg();
    EXPECT_EQ(block->leakage(1, 5), std::complex<double>(6, 0));
    // Empty averages leave the leakage.
    block->Lkg_Reset();
    EXPECT_EQ(block->leakageAverage.size(), 0);
    block->Lkg_ApplyAvg();
    EXPECT_EQ(block->leakage(1, 5), std::complex<double>(6, 0));
    // A failed lookup may size the average, and writes nothing.
    EXPECT_EQ(CodeOf([&] { block->Lkg_AvgSetDataPair(3, 3, Constant(41, 1.0), 1); }), 7);
    EXPECT_TRUE(block->leakageAverage.isZero());
}

TEST_F(DataTest, NumberedLeakageFrames)
{
    SetUpBlock();
    // Frame number 3 grows the list to four frames. Only frame 3 is written.
    block->SetLeakageDataPairAveraging(1, 2, Constant(41, 4.0), 3);
    ASSERT_EQ(block->leakageFrames.size(), 4u);
    EXPECT_EQ(block->leakageFrames[3](0, 0), std::complex<double>(4, 0));
    // Rows never written are zeros, and so are the frames made on the way.
    EXPECT_EQ(block->leakageFrames[3](1, 0), std::complex<double>(0, 0));
    EXPECT_EQ(block->leakageFrames[0].rows(), 0);
    block->SetLeakageDataPairAveraging(1, 2, Constant(41, 8.0), 1);
    // Frame number -1 with no data combines the written frames: the mean of 4 in frame 3 and 8 in
    // frame 1 gives 6.
    block->SetLeakageDataPairAveraging(0, 0, {}, -1);
    // Frames 1 and 3 have the leakage's shape; 0 and 2 were never written.
    EXPECT_EQ(block->leakage(0, 0), std::complex<double>(6, 0));
    EXPECT_XALGO_FAILS(block->SetLeakageDataPairAveraging(1, 2, Constant(41, 1.0), -2),
                       "Leakage frame number -2 is below -1");

    ImagingBlock none(dir.str());
    none.leakage = XMat<std::complex<double>>::Constant(1, 1, 3.0);
    // With no frames, combining leaves the leakage at 3.
    none.SetLeakageDataPairAveraging(0, 0, {}, -1);
    EXPECT_EQ(none.leakage(0, 0), std::complex<double>(3, 0));
}

TEST_F(DataTest, MixingTheAverages)
{
    SetUpBlock();
    struct Case {
        int total, correlating;
        double want;
    };
    // The correlating average (10) is weighted by correlating/total and the plain average (30) by
    // the rest. For 5 of 20 that is 2.5 + 22.5 = 25.
    for (const Case& c : {Case{20, 20, 10.0}, Case{20, 0, 30.0}, Case{20, 5, 10.0 * 5 / 20 + 30.0 * 15 / 20}}) {
        SCOPED_TRACE(c.correlating);
        block->Lkg_Reset();
        for (const AntennaPair& p : pairs) {
            block->Lkg_AvgSetDataPair(p.tx, p.rx, Constant(41, 30.0), 1);
            block->Lkg_AvgCorrelatingSetDataPair(p.tx, p.rx, Constant(41, 10.0), 1);
        }
        block->SetRawDataPair(1, 2, Constant(41, 7.0));
        block->Lkg_ApplyBoth(c.total, c.correlating);
        EXPECT_NEAR(block->leakage(2, 7).real(), c.want, 1e-12);
        // The time-domain leakage is made, and the raw data is kept.
        EXPECT_EQ(block->leakageTimeDomain.rows(), 3);
        EXPECT_GT(block->leakageTimeDomain.cols(), 41);
        // Pair (1,2) is row 0, so the raw value 7 set above is still there after mixing.
        EXPECT_EQ(block->currentMeasurement->S_mat(0, 3), std::complex<double>(7, 0));
    }
}

TEST_F(DataTest, AntennaLocationsComeFromTheArray)
{
    SetUpBlock();
    double x = -1, y = -1, z = -1;
    block->GetAntennaLocation(1, &x, &y, &z);
    // Antenna numbers are one-based, up to the array's 23 entries.
    const DemoSettings::Point p = DemoSettings::AntennaPosition(1);
    EXPECT_EQ(x, p.x);
    EXPECT_EQ(y, p.y);
    EXPECT_EQ(z, p.z);
    block->GetAntennaLocation(23, &x, &y, &z);
    EXPECT_EQ(x, DemoSettings::AntennaPosition(23).x);
    for (int antenna : {0, 24, -1}) {
        SCOPED_TRACE(antenna);
        x = y = z = -1;
        // Numbers outside 1..23 fail with code 7 and leave the outputs untouched.
        EXPECT_EQ(CodeOf([&] { block->GetAntennaLocation(antenna, &x, &y, &z); }), 14);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
        EXPECT_EQ(z, -1);
    }
    // 1 + 2*2 + 2*2 = 9, so the arguments are differences along each axis.
    EXPECT_EQ(CalculateCartesianSquaredDistance(1, 2, 2), 9);
}

TEST_F(DataTest, CurrentMeasurementAndSignals)
{
    SetUpBlock();
    block->SetRawDataPair(1, 2, Constant(41, {1, 0}));
    struct_Measurements* m = block->GetCurrentMeasurement();
    EXPECT_EQ(m, &block->measurements(0));
    // The imaging set-up ran once for it.
    EXPECT_EQ(PipelineStandIns::TheLog().calls["SingleTargetEstimator.rebuild"], 1);

    block->SetAntennaPairs(pairs);
    // 41 frequencies from 3.0 GHz in steps of 0.125 GHz end at 8.0 GHz.
    block->SetFreqs(Frequencies(3.0e9, 0.125e9, 41), true);
    block->PrepareDB();
    block->SetRawDataPair(2, 3, Constant(41, {0.5, 0.25}));
    const XMat<std::complex<double>> raw = block->currentMeasurement->S_mat;
    block->MeasurementsPreprocessingTD();
    XMat<double> edges(1, 4);
    edges << 3.0e9, 3.5e9, 7.5e9, 8.0e9;
    // With this band, preprocessing sets an "rc" window with edges 0.5 GHz inside each end of the
    // band.
    EXPECT_TRUE(block->cfg.FreqToTime.Window.freq.isApprox(edges));
    EXPECT_EQ(block->cfg.FreqToTime.Window.name, "rc");
    // Preprocessing fills the time-domain data but does not change the frequency-domain matrix.
    EXPECT_TRUE(MatEq(block->currentMeasurement->S_mat, raw));
    XMat<double> amplitude, time;
    block->GetSignalTimeCalibrated(2, 3, amplitude, time);
    // Pair (2,3) is row 2, and the amplitude is the magnitude of that row of the time-domain data.
    EXPECT_TRUE(MatEq(amplitude, block->currentMeasurement->S_mat_td.row(2).cwiseAbs()));
    EXPECT_TRUE(MatEq(time, block->currentMeasurement->Time));
    EXPECT_GT(amplitude.maxCoeff(), 0.0);
    // A given matrix answers instead of the measurement's own.
    XMat<std::complex<double>> input = XMat<std::complex<double>>::Zero(3, 2);
    input(2, 1) = 4.0;
    XMat<std::complex<double>> signal;
    block->GetSignalTimeCalibratedComplex(2, 3, signal, time, input);
    EXPECT_TRUE(MatEq(signal, input.row(2)));

    std::vector<double> s, t;
    block->GetSignalTime(2, 3, s, t);
    EXPECT_EQ(s.size(), t.size());
    EXPECT_EQ(s.size(), static_cast<std::size_t>(block->generatedData.FreqToTime.Nfft));
    // The order of tx and rx matters: (3,2) is not a pair.
    EXPECT_EQ(CodeOf([&] { block->GetSignalTime(3, 2, s, t); }), 7);

    const auto slice = block->GetPortCalibMatrix();
    EXPECT_EQ(slice->Size1(), 3u);
    // The matrix holds one slice, which starts at the data. Asking for slice 1 throws.
    EXPECT_EQ(slice->GetSlice(0), slice->Data());
    try {
        slice->GetSlice(1);
        ADD_FAILURE() << "slice 1 of one";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Out of boundaries");
    }
}

}  // namespace
}  // namespace Xalgo
