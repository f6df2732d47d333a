// The target tracker at the end of the online engine's road: a point
// reflector's echoes through the real preprocessing, delay-and-sum imaging and
// image post-processing; registration and knock-knock imaging are stand-ins.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "online/model/PointReflector.h"
#include "online/standins/StandIns.h"
#include "online/support/RowOf.h"
#include "support/TempDir.h"

namespace {

using Cx = std::complex<double>;
using OnlineTest::rowOf;
const double kPi = 3.141592653589793;

// Six antennas on a ring of 5 cm at z = 0, every pair tx <= rx; an arena of
// 1 cm voxels 10 to 20 cm in front of them.
struct Road {
    TestSupport::TempDir dir;
    XMat<double> ants = XMat<double>(6, 3, 0.0);
    XMat<double> pairs = XMat<double>(21, 2);
    XMat<double> freqs = XMat<double>(1, 141);
    struct_Cfg Cfg;

    Road()
    {
        for (int a = 0; a < 6; ++a) {
            ants(a, 0) = 0.05 * std::cos(2 * kPi * a / 6);
            ants(a, 1) = 0.05 * std::sin(2 * kPi * a / 6);
        }
        Eigen::Index p = 0;
        for (int t = 1; t <= 6; ++t)
            for (int r = t; r <= 6; ++r) {
                pairs(p, 0) = t;
                pairs(p, 1) = r;
                ++p;
            }
        for (int k = 0; k < 141; ++k)
            freqs.data()[k] = 3e9 + k * 50e6;

        struct_ants_array array;
        array.default_txrx_pairs = pairs;
        array.locations = ants;
        MatFileHandler mat;
        array.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ants_array"));
        const std::string arrayFile = dir.file("ring_ants_array.mat");
        mat.Save(arrayFile);

        Cfg.Common.arr_setup_file = arrayFile;
        Cfg.Common.AssumedFrameRate = 2;
        Cfg.Common.InnerMediumEpsR = 1;
        Cfg.Common.voxelPreCalculateMemoryKB = 1e6;
        Cfg.ImagingEngine = 1;
        Cfg.FreqToTime.Oversampling = 2;
        Cfg.FreqToTime.TimeDomainMethod = 3;
        struct_BPMWinStrcut none;
        none.name = "none";
        Cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(1, 1, none);
        Cfg.Arena.axis_type = 1;
        Cfg.Arena.axis = rowOf({-0.05, 0.05, -0.05, 0.05, 0.10, 0.20});
        Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 0.01;
        Cfg.Calib.SimAntsGain.grid = CellArray<XMat<double>>{XMat<double>(0.0), XMat<double>(0.0), XMat<double>(0.15)};
        Cfg.DAS.normalizeImage = true;

        struct_Tracker& t = Cfg.Tracker;
        t.numTrackedTargets = 2;
        t.DetectionThresholds = rowOf({3, 2, 2, 1, 0, 4, 0});
        t.AssumedPeakResolution = rowOf({0.01, 0.01, 0.01});
        t.AssumedStainResolution = rowOf({0.01, 0.01, 0.01});
        t.AssumedStainFloordB = rowOf({-40, -40, -40, -40, -40, -40});
        t.MaxVelocity = 0.1;
        t.RmsAccelarationPerSec = 0.1;
        t.BabiesCompetitionFactor = rowOf({1, 1});
        t.IntensityAvgWinDuration = 1;
        t.LocationDisplaySmoothingTime = 0.5;
        t.NoiseLevelIntegrationTime = 10;
        t.NormalizeNoiseLevel = true;
        t.ArenaEntryExitEdges = XMat<bool>(1, 6, false);
    }

    struct_avgMeasurements echo(double x, double y, double z) const
    {
        struct_avgMeasurements m;
        m.Pairs = pairs;
        m.Freqs = freqs;
        m.S_mat = ImagingTest::pointReflector(ants, pairs, freqs, x, y, z);
        return m;
    }
};

// Tracker settings in multiples of the image's noise level sigma (the reflector
// stands about 6 sigma above it on the first frame, when the start rule
// counts the peak into sigma, and about 9 sigma after): born on frame 1 at
// (p - 2) dt, locked on frame 2 once the life reaches 2, never a second
// target, the sidelobes staying under 3 sigma once the target's stain is out.
TEST(TrackerThroughTheEngine, PointReflectorBecomesOneLockedTarget)
{
    StandIns::reset();
    Road road;
    const double x0 = 0.02, y0 = -0.01, z0 = 0.15;
    const struct_avgMeasurements frame = road.echo(x0, y0, z0);
    struct_iState state;
    const struct_online_imaging_input input;
    ASSERT_EQ(std::get<1>(apiKorvatOnlineImaging(state, "reset", frame, road.Cfg, road.Cfg, input)), "success");
    EXPECT_EQ(StandIns::callsOf("knockKnockImaging").size(), 1u);
    EXPECT_EQ(std::get<1>(apiKorvatGetTrackerTargets(state)), 0);

    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(std::get<1>(apiKorvatOnlineImaging(state, "imaging", frame, road.Cfg, road.Cfg, input)), "success");
        const struct_TrackerState& s = state.TrackerState;
        const struct_Targets& t = s.Targets;
        ASSERT_TRUE(t.isValid(0, 0));
        EXPECT_EQ(t.isLocked(0, 0), n >= 2);
        EXPECT_FALSE(t.isValid(1, 0));
        EXPECT_EQ(s.EventCounts(0, 2), 1.0) << "one birth candidate in all";
        EXPECT_NEAR(t.KState[0](0, 0), x0, 1e-9);
        EXPECT_NEAR(t.KState[0](0, 1), y0, 1e-9);
        EXPECT_NEAR(t.KState[0](0, 2), z0, 1e-9);
        const auto [targets, count, status] = apiKorvatGetTrackerTargets(state);
        EXPECT_EQ(status, "success");
        ASSERT_EQ(count, n >= 2 ? 1 : 0);
        if (count == 1) {
            EXPECT_NEAR(targets(0, 0), x0, 1e-9);
            EXPECT_NEAR(targets(0, 1), y0, 1e-9);
            EXPECT_NEAR(targets(0, 2), z0, 1e-9);
            EXPECT_EQ(targets(0, 3), t.CurrIntensity(0, 0));
            EXPECT_GT(targets(0, 3), 0);
        }
    }
}

} // namespace
