// The online engine's front door with the real driver and preprocessing, the
// later stages stand-ins: leakage learnt while calibrating is subtracted while
// imaging.

#include <gtest/gtest.h>

#include <string>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "online/preprocessing/PreprocessingFixtures.h"
#include "online/standins/StandIns.h"
#include "support/TempDir.h"

namespace {

using namespace PreprocessingTest;

// Drives apiKorvatOnlineImaging through reset, two calibration calls and prepare_for_imaging, then
// one imaging call, with one struct_iState carried through all five. Every calibration frame holds
// the leakage L, so measurement slot 1 must end up tagged Leakage and equal to L. The imaging
// frame holds L + D, and once L is subtracted, slot 2 must hold D.
TEST(SessionLeakage, CalibrationLeakageIsSubtractedWhileImaging)
{
    StandIns::reset();
    TestSupport::TempDir dir;
    const XMat<Cx> L = filled(3, 4, Cx(2, -1));
    const XMat<Cx> D = filled(3, 4, Cx(0, 0.5));
    const struct_avgMeasurements frame = record("", L);

    // The array: one symmetric group per measured pair.
    struct_ants_array array;
    // The driver loads the array from the file named in Common.arr_setup_file, so the pairs, 12
    // zero locations and the groups are saved before the first call.
    array.default_txrx_pairs = frame.Pairs;
    array.locations = XMat<double>(12, 3, 0.0);
    // L has 3 rows, one per pair: group p + 1 takes row p of Pairs, so group 1 holds the first
    // pair.
    for (Eigen::Index p = 0; p < 3; ++p)
        array.sym_groups(static_cast<std::uint64_t>(p + 1)).pairs = frame.Pairs.row(p);
    MatFileHandler mat;
    array.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ants_array"));
    const std::string arrayFile = dir.file("array_ants_array.mat");
    mat.Save(arrayFile);

    struct_Cfg calib, imaging;
    for (struct_Cfg* c : {&calib, &imaging}) {
        c->FreqToTime.Oversampling = 1;
        c->Common.AssumedFrameRate = 10;
        c->Common.arr_setup_file = arrayFile;
        c->ImagingEngine = 0;
    }
    // Only the calibration configuration turns on online leakage subtraction, learning over a
    // 10-frame window with MRC_per_group weights.
    calib.Calib.ReduceLeakage.alg_to_use = -1;
    calib.Calib.OnlineLeakageSubtract.Enable = true;
    calib.Calib.OnlineLeakageSubtract.use_measurement = "measurement";
    calib.Calib.OnlineLeakageSubtract.combine_weights_method = "MRC_per_group";
    calib.Calib.OnlineLeakageSubtract.LearningWindow = window("frames", 10);
    imaging.Calib.ReduceLeakage.alg_to_use = 0;

    struct_iState state;
    const struct_online_imaging_input input;
    for (const char* mode : {"reset", "calib", "calib", "prepare_for_imaging"}) {
        SCOPED_TRACE(mode);
        auto [s, status] = apiKorvatOnlineImaging(state, mode, frame, calib, imaging, input);
        EXPECT_EQ(status, "success");
    }
    EXPECT_EQ(state.Measurements(1).Tag, "Leakage");
    EXPECT_EQ(state.Measurements(1).S_mat, L);

    struct_avgMeasurements image = frame;
    image.S_mat = L + D;
    apiKorvatOnlineImaging(state, "imaging", image, calib, imaging, input);
    EXPECT_EQ(state.Measurements(2).Tag, "Measurement");
    // For these values (L + D) − L is exact in floating point, so the tolerance only admits
    // rounding.
    EXPECT_LT((state.Measurements(2).S_mat - D).cwiseAbs().maxCoeff(), 1e-15);
}

} // namespace
