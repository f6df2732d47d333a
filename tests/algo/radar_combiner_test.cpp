#include <cmath>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

// One direction, ranges 1 .. 8 and unit velocity with Fs 0.5, so that the
// range delay of zi is zi samples; a single pair has no pair-mean offset.
struct RadarScene {
    struct_Cfg cfg;
    struct_GeneratedData data;
    struct_C constants;
    RadarScene()
    {
        constants.Vacuum_Velocity = 1;
        cfg.Common.InnerMediumEpsR = 1;
        cfg.Arena.axis = RowOf({0, 0, 0, 0, 1, 8});
        cfg.Arena.xi_res = cfg.Arena.yi_res = cfg.Arena.zi_res = 1;
        data.FreqToTime.Fs = 0.5;
        data.FreqToTime.Nfft = 8;
        data.Ants_Locations.resize(3, 3);
        data.Ants_Locations << 0, 0, 0, 0.1, 0, 0, 0.3, 0, 0;
        data.ants_array.locations = data.Ants_Locations;
        data.Ants_Tx_Rx_Pairs = RowOf({1, 2});
    }
    RadarImage Run(const XMat<struct_Measurements>& m, bool init)
    {
        return ImagingCombiner_Radar(m, 1, cfg, data, constants, init);
    }
};

TEST(RadarCombiner, TablesAtTheSampleEdges)
{
    RadarScene scene;
    const RadarImage none = scene.Run(XMat<struct_Measurements>(), true);
    EXPECT_EQ(std::get<0>(none).size(), 0u);
    EXPECT_EQ(std::get<2>(none).size(), 0);
    EXPECT_EQ(std::get<5>(none).size(), 0u);
    const struct_Interpolator& in = scene.data.Radar.Interpolator;
    ASSERT_EQ(in.Slope.size(), 8);
    EXPECT_EQ(in.Xq_floor(0), 1);
    EXPECT_EQ(in.Xq_ceil(0), 2);
    EXPECT_EQ(in.Slope(0), 0);
    for (int s = 2; s <= 7; ++s) {
        EXPECT_EQ(in.Xq_floor(s - 1), s);
        EXPECT_EQ(in.Xq_ceil(s - 1), s);
        EXPECT_EQ(in.Slope(s - 1), 0);
    }
    EXPECT_EQ(in.Xq_floor(7), 7);
    EXPECT_EQ(in.Xq_ceil(7), 8);
    EXPECT_DOUBLE_EQ(in.Slope(7), 1 / (1 + 1e-6));
    EXPECT_EQ(scene.data.Radar.ArenaMask.size(), 0u);

    XMat<struct_Measurements> m(1, 1);
    m(0).S_mat_td.resize(1, 8);
    for (int n = 0; n < 8; ++n)
        m(0).S_mat_td(n) = Cplx(n + 1, -1);
    scene.cfg.Radar.spaceLossInversionFactor = 2;
    const auto [image, quality, xi, yi, zi, numbers] = scene.Run(m, false);
    ASSERT_EQ(image.d3, 8u);
    for (std::uint64_t k = 1; k <= 7; ++k)
        EXPECT_EQ(image(1, 1, k), Cplx(k, -1) * double(k * k)) << k;
    EXPECT_NEAR(std::abs(image(1, 1, 8) - (Cplx(7, -1) + Cplx(1, 0) / (1 + 1e-6)) * 64.0), 0, 1e-12);
    for (const Cplx& q : quality)
        EXPECT_EQ(q, Cplx(1, 0));
    EXPECT_TRUE(MatEq(zi, RowOf({1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_EQ(numbers.size(), 0u);

    scene.cfg.Radar.LimitImageToXYZ = RowOf({1});
    scene.data.Radar.Interpolator = struct_Interpolator();
    EXPECT_XALGO_FAILS(scene.Run(XMat<struct_Measurements>(), true), "Not supported in current Zevide2D implementation");
    EXPECT_EQ(scene.data.Radar.Interpolator.Slope.size(), 8);
}

TEST(RadarCombiner, ApodizationHalvesPairsSharingAMidpoint)
{
    RadarScene scene;
    scene.data.Ants_Tx_Rx_Pairs.resize(3, 2);
    scene.data.Ants_Tx_Rx_Pairs << 1, 2, 2, 1, 1, 3;
    scene.cfg.Radar.Apodization = 1;
    scene.Run(XMat<struct_Measurements>(), true);
    const XMatD& win = scene.data.Radar.win;
    ASSERT_EQ(win.size(), 3);
    EXPECT_DOUBLE_EQ(win(0), win(1));
    EXPECT_NEAR(win(2), 2 * win(0), 1e-12);
    EXPECT_NEAR(win.squaredNorm() / 3, 1.0, 1e-12);
    scene.cfg.Radar.Apodization = 2;
    scene.Run(XMat<struct_Measurements>(), true);
    EXPECT_TRUE(MatEq(scene.data.Radar.win, XMatD::Ones(3, 1)));
}

TEST(RadarCombiner, SignalsShorterThanTheTablesAreRefused)
{
    RadarScene scene;
    scene.Run(XMat<struct_Measurements>(), true);
    XMat<struct_Measurements> m(1, 1);
    m(0).S_mat_td = XMatC::Ones(1, 4);
    EXPECT_NE(ThrownText([&] { scene.Run(m, false); }).find("The radar tables address sample"), std::string::npos);
}

}  // namespace
}  // namespace Xalgo
