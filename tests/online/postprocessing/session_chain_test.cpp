// The post-processing chain through the online engine's front door: the real
// driver and chain, stand-ins for the other stages (the imaging stand-in forms
// the cube each frame chooses).

#include <gtest/gtest.h>

#include <complex>

#include "Algorithms/Online/Driver.h"
#include "online/OnlineTestSupport.h"
#include "online/standins/StandIns.h"

namespace {

using C = std::complex<double>;
using OnlineTest::row;

struct_avgMeasurements frame()
{
    struct_avgMeasurements m;
    m.Pairs = XMat<double>(3, 2);
    for (Eigen::Index p = 0; p < 3; ++p) {
        m.Pairs(p, 0) = 1 + static_cast<double>(p);
        m.Pairs(p, 1) = 10 + static_cast<double>(p);
    }
    m.Freqs = row({1e9, 1.1e9, 1.2e9, 1.3e9});
    m.S_mat = XMat<C>(3, 4, C(1, 0));
    m.SourceDir = "frames";
    return m;
}

cube3d<C> cubeOf(std::vector<C> voxels)
{
    cube3d<C> c(voxels.size(), 1, 1);
    std::copy(voxels.begin(), voxels.end(), c.begin());
    return c;
}

TEST(SessionPostProcessing, ImagingFramesPassTheChainAndKeepTheFormedImage)
{
    StandIns::reset();
    struct_Cfg calib, imaging;
    for (struct_Cfg* c : {&calib, &imaging}) {
        c->FreqToTime.Oversampling = 1;
        c->Arena.axis_type = 1;
        c->ImagingEngine = 1;
        c->Common.AssumedFrameRate = 10;
    }
    imaging.imgProcessing.TemporalFilter.Type = "MTI";
    imaging.imgProcessing.TemporalFilter.MTI_AvgDurationSec = 0.4; // alpha 0.25
    imaging.imgProcessing.Threshold = 1;
    StandIns::Controls& c = StandIns::controls();
    c.learnedLeakage = XMat<C>(3, 4, C(7, -1));
    c.xGrid = row({0, 1, 2});
    c.yGrid = row({0});
    c.zGrid = row({0});
    c.dasQuality = {cube3d<double>(3, 1, 1, 1.0)};
    c.dasGroups = {struct_groups()};
    const cube3d<C> A = cubeOf({C(4, 0), C(1, 1), C(0, 8)});
    const cube3d<C> B = cubeOf({C(8, 0), C(1, 1.5), C(0, 0)});

    struct_iState state;
    const struct_online_imaging_input input;
    c.dasImages = {A};
    for (const char* mode : {"reset", "calib", "prepare_for_imaging", "imaging"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(std::get<1>(apiKorvatOnlineImaging(state, mode, frame(), calib, imaging, input)), "success");
    }
    c.dasImages = {B};
    EXPECT_EQ(std::get<1>(apiKorvatOnlineImaging(state, "imaging", frame(), calib, imaging, input)), "success");

    // After the first imaging frame the running average is A; now it moves a
    // quarter of the way to B, and the chain's output is B minus that average.
    std::vector<C> filtered;
    for (std::size_t v = 0; v < B.size(); ++v)
        filtered.push_back(B[v] - (A[v] + 0.25 * (B[v] - A[v])));
    ASSERT_EQ(state.ppState.TFImage.images.size(), 1u);
    ASSERT_EQ(state.imgOut.images.size(), 1u);
    for (std::size_t v = 0; v < B.size(); ++v) {
        EXPECT_NEAR(std::abs(state.ppState.TFImage.images[0][v] - filtered[v]), 0, 1e-12) << v;
        const C thresholded = std::abs(filtered[v]) >= 1 ? filtered[v] : C(0, 0);
        EXPECT_NEAR(std::abs(state.imgOut.images[0][v] - thresholded), 0, 1e-12) << v;
        EXPECT_EQ(state.onlineImage.images[0][v], B[v]) << v;
    }
    EXPECT_EQ(state.imgOut.images[0][1], C(0, 0)); // |0.75 (0, 0.5)| is below the threshold
}

} // namespace
