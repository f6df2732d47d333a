// Knock-knock imaging behind inertial registration: a scripted sweep along a
// wall with two stud-like reflectors. Registration places the buffered frames
// when the motion ends; the knock-knock run of that frame and the engine's
// final call build the wall image and find the two studs.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "online/support/RegistrationFixtures.h"

namespace {

using namespace RegistrationFixtures;
using KnockKnockTest::Complex;
using KnockKnockTest::constants;

constexpr double kSpacing = 0.02;           // between the array's two rows along x
constexpr double kStep = kSpacing / 4;      // sensor motion per frame, frames 6 to 25
constexpr double kStudX[] = {0.03, 0.07};   // the reflectors, in sweep coordinates
const char* const kRegistrationTag = "MeasurementBeforeLkgSubtraction";

// The registration fixture's twin array with the delay window of the sweep.
struct_GeneratedData sweepArray()
{
    struct_GeneratedData gd = twinArray(kSpacing);
    gd.DelayBounds = rowOf({0, 5e-9});
    return gd;
}

// Registration as its driver test runs it: motion reported by the application.
struct_Cfg sweepCfg()
{
    struct_Cfg Cfg = registrationCfg();
    // Knock-knock over the two pairs of the first row (two image rows along y),
    // depths 2 to 30 cm, 5 mm voxels, background removed, no whitening, three
    // principal components; studs among two colour classes, one to three studs
    // more than 3.5 cm apart over the full height.
    auto& k = Cfg.Knockknock;
    k.Enable = true;
    k.TriggerFromInertialRegistration = true;
    k.Pairs = XMat<double>(2, 2);
    k.Pairs << 1, 2, 2, 3;
    k.depth_range_optical = rowOf({0.02, 0.3});
    k.RemoveBackground = true;
    k.pack_data_matrix_Enable = true;
    k.TDWhitening.Mode = "off";
    k.ImageResolution = rowOf({kStep, 0.01, 0.01});
    k.SnapResolution = rowOf({0, 0, 0});
    k.ProcessMethod = "pca3";
    auto& s = k.Stud;
    s.Enable = true;
    s.num_rgb_clusters = 2;
    s.init_type = "uniform";
    s.num_repetitions = 3;
    s.max_num_iter = 50;
    s.relative_converge_thresh_dB = -60;
    s.num_studs_at_img = rowOf({1, 2, 3});
    s.min_dist_between_studs = 0.035;
    s.min_dist_for_stud_detect = 0.05;
    s.min_part_of_y_for_stud = rowOf({1});
    s.diff_x_cost_thresh_for_use_rgb_cost = 0.005;
    s.max_stud_std = 0.02;
    s.stud_width = 0.01;
    return Cfg;
}

double position(int frame)
{
    return frame <= 5 ? 0.0 : (std::min(frame, 25) - 5) * kStep;
}

// Time signals of the frame, one row per pair: a wall echo at 0.5 ns whose
// strength wanders slowly along x, and the studs' echoes at 1.2 and 1.6 ns,
// each falling off within 5 mm of its stud.
struct_avgMeasurements buffered(const struct_GeneratedData& gd, int frame)
{
    const XMat<double> time = KnockKnockTest::timeAxis(61, 0, 5e-11);
    const double studDelay[] = {1.2e-9, 1.6e-9};
    return KnockKnockTest::located(frame, 0, 0, 0, gd.Ants_Tx_Rx_Pairs, time, [&](Eigen::Index p, Eigen::Index s) {
        const auto tx = static_cast<Eigen::Index>(gd.Ants_Tx_Rx_Pairs(p, 0)) - 1;
        const double t = time(0, s), x = position(frame) + gd.Ants_Locations(tx, 0);
        const auto pulse = [t](double delay) { return std::exp(-std::pow((t - delay) / 1e-10, 2)); };
        double v = (1 + 0.2 * std::sin(x / 0.03)) * pulse(5e-10);
        for (int k = 0; k < 2; ++k)
            v += std::exp(-std::pow((x - kStudX[k]) / 0.005, 2)) * pulse(studDelay[k]);
        return Complex(v, 0);
    });
}

TEST(KnockKnockEndToEnd, SweepAlongAWallFindsItsTwoStuds)
{
    struct_Cfg Cfg = sweepCfg();
    struct_GeneratedData gd = sweepArray();
    const struct_C C = constants();
    struct_regState rs;
    struct_knockknockState ks{EmptyMatrix()};
    const struct_indices_list_struct lists{EmptyMatrix()};
    const struct_learningAccumulators acc;

    XMat<struct_avgMeasurements> buffer;
    InertialRegistration(rs, acc, buffer, Cfg, gd, C, lists);
    std::get<1>(knockKnockImaging(ks, buffer, Cfg, gd, C, lists, false));

    const std::vector<Reflector> scene = {{0.01, 0.05, 0.2, 1}, {0.07, -0.03, 0.25, 0.8},
                                          {-0.04, 0.02, 0.15, 0.6}, {0.12, 0.01, 0.3, 0.9}};
    XMat<double> freqs(1, 20);
    for (Eigen::Index k = 0; k < 20; ++k)
        freqs(0, k) = 6e9 + 1e8 * static_cast<double>(k);
    rs.ExtMotionDetect.direction = "right";
    buffer = XMat<struct_avgMeasurements>(1, 1);
    struct_data image{EmptyMatrix()};
    int runs = 0;
    for (int n = 1; n <= 27; ++n) {
        rs.ExtMotionDetect.isMotion = n >= 6 && n <= 25;
        struct_avgMeasurements now;
        now.Tag = kRegistrationTag;
        now.FrameIndex = n;
        now.Freqs = freqs;
        now.S_mat = sceneSignals(gd, gd.Ants_Tx_Rx_Pairs, freqs, scene, {position(n), 0, 0});
        buffer(1) = now;
        buffer(n + 1) = buffered(gd, n);
        InertialRegistration(rs, acc, buffer, Cfg, gd, C, lists);
        if (rs.TrajectoryUpdateFlag) {
            image = std::get<0>(knockKnockImaging(ks, buffer, Cfg, gd, C, lists, rs.GlobalMotionDetect.endMotion));
            ++runs;
        }
    }
    ASSERT_GE(runs, 1);
    image = std::get<0>(knockKnockImaging(ks, buffer, Cfg, gd, C, lists, true));

    // Registered positions: the frame whose antennas 1 to 3 stood over a
    // reflector places it in the image.
    ASSERT_GE(rs.Trajectory.rows(), 25);
    const auto registered = [&](int frame) { return rs.Trajectory(frame - 1, 0); };
    // The image spans the swept x range, one column per 5 mm.
    ASSERT_EQ(image.images.size(), 3u);
    ASSERT_GE(image.xi_grid.size(), 2);
    EXPECT_NEAR(image.xi_grid(1), registered(1), 1e-12);
    EXPECT_NEAR(image.xi_grid(image.xi_grid.size()), registered(25), kStep);
    ASSERT_EQ(ks.studs_x_location.size(), 2) << ks.studs_x_location;
    std::vector<double> studs(ks.studs_x_location.data(), ks.studs_x_location.data() + 2);
    std::sort(studs.begin(), studs.end());
    EXPECT_NEAR(studs[0], registered(11), kStep) << registered(11); // 0.03 reached at frame 11
    EXPECT_NEAR(studs[1], registered(19), kStep) << registered(19); // 0.07 at frame 19
    EXPECT_GT(ks.stud_confidence, 0);
}

} // namespace
