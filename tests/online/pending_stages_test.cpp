// The product as built today: the driver over the built and the pending stages,
// without any stand-in. An engine call must end in a clear engine error, not a
// crash.

#include <gtest/gtest.h>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace {

TEST(PendingStages, AResetReachesOnlyBuiltStages)
{
    TestSupport::TempDir dir;
    struct_ants_array array;
    array.default_txrx_pairs = XMat<double>(1, 2, 1.0);
    array.locations = XMat<double>(1, 3, 0.0);
    MatFileHandler mat;
    array.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ants_array"));
    const std::string arrayFile = dir.file("array_ants_array.mat");
    mat.Save(arrayFile);

    struct_iState state;
    struct_avgMeasurements m;
    m.Pairs = XMat<double>(1, 2, 1.0);
    m.Freqs = XMat<double>(1, 2, 1e9);
    m.Freqs(0, 1) = 2e9;
    struct_Cfg Cfg;
    Cfg.Common.arr_setup_file = arrayFile;
    Cfg.FreqToTime.Oversampling = 1;
    Cfg.Arena.axis_type = 1;
    Cfg.Arena.axis = XMat<double>(1, 6, 1.0);
    // No stage a reset reaches is missing: the radar-mode combiner builds its
    // tables over the one-voxel arena.
    Cfg.ImagingEngine = 3;
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 1;
    Cfg.Common.voxelPreCalculateMemoryKB = 1;
    ASSERT_EQ(TestSupport::ErrorOf([&] { apiKorvatOnlineImaging(state, "reset", m, Cfg, Cfg, {}); }), "no error");
    EXPECT_EQ(state.GeneratedData.Radar.isInit, 1);
    Cfg.ImagingEngine = 0;
    ASSERT_EQ(TestSupport::ErrorOf([&] { apiKorvatOnlineImaging(state, "reset", m, Cfg, Cfg, {}); }), "no error");
    // A frame after that reset reaches no missing stage; it may end in an engine
    // error, never in anything else.
    EXPECT_NO_THROW({
        try {
            apiKorvatOnlineImaging(state, "imaging", m, Cfg, Cfg, {});
        } catch (const MatlabError&) {
        }
    });
}

} // namespace
