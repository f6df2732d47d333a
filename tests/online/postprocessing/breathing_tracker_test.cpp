// The breathing ring: initialisation, the near/far power sample, invalidation
// of the slots ahead, and the signed mode.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;

struct_Cfg breathingCfg(double length = 100)
{
    // An enabled tracker whose ring length is `length`.
    struct_Cfg Cfg;
    Cfg.ImageBreathingTracker.Enable = true;
    Cfg.ImageBreathingTracker.maxDiffLength = length;
    return Cfg;
}

// 3 x 2 x 1: x rows of powers 1, 4, 9 (values 1, 2, 3).
struct_data rowsImage(std::vector<double> xs = {1, 2, 3})
{
    struct_data data;
    cube3d<C> cube(xs.size(), 2, 1);
    // Cube indices count from 1. Both columns of row i get xs[i], so the row's power is xs[i]
    // squared.
    for (std::size_t i = 0; i < xs.size(); ++i)
        cube(i + 1, 1, 1) = cube(i + 1, 2, 1) = C(xs[i], 0);
    data.images = {cube};
    return data;
}

// NaN in both parts marks an invalidated slot. NaN with a zero imaginary part marks an untouched
// slot of a new ring.
bool nanNan(const C& v) { return std::isnan(v.real()) && std::isnan(v.imag()); }
bool nanZero(const C& v) { return std::isnan(v.real()) && v.imag() == 0; }

TEST(BreathingTracker, InitialisesTheRingFromTheConfiguration)
{
    // Zero, negative and NaN lengths fall back to 100, and every slot starts as NaN + 0i.
    for (double configured : {0.0, -2.0, std::nan(""), 100.0}) {
        struct_iState iState;
        ImageBreathingTracker(struct_data(), iState, breathingCfg(configured));
        EXPECT_EQ(iState.BreathingState.maxDiffLength, 100.0);
        ASSERT_EQ(iState.BreathingState.radarDiffSquared.size(), 100);
        EXPECT_TRUE(nanZero(iState.BreathingState.radarDiffSquared(0, 99)));
    }
    struct_iState iState;
    // 6.7 is kept as the configured length, but the ring holds 6 slots.
    ImageBreathingTracker(struct_data(), iState, breathingCfg(6.7));
    EXPECT_EQ(iState.BreathingState.maxDiffLength, 6.7);
    EXPECT_EQ(iState.BreathingState.radarDiffSquared.size(), 6);

    // Disabled: nothing changes, with or without an image.
    struct_Cfg off = breathingCfg();
    off.ImageBreathingTracker.Enable = false;
    struct_iState untouched;
    ImageBreathingTracker(struct_data(), untouched, off);
    ImageBreathingTracker(rowsImage(), untouched, off);
    EXPECT_EQ(untouched.BreathingState.radarDiffSquared.size(), 0);
}

TEST(BreathingTracker, NearAndFarPowerIntoTheSlotOfTheFrame)
{
    // dpoint is the optional split value, grid the online image's xi_grid, and want the ring
    // value, with near power in the real part and far power in the imaginary part.
    struct Case { std::vector<double> dpoint; std::vector<double> grid; C want; };
    for (const Case& c : {Case{{}, {0, 1, 2}, C((1 + 4 + 9) / 3.0, 9)},
                          // The split row 2 (first grid value above 0.5) belongs to both parts.
                          Case{{0.5}, {0, 1, 2}, C(2.5, 6.5)},
                          // No grid value above the split, or no grid: the whole cube is near.
                          Case{{10}, {0, 1, 2}, C((1 + 4 + 9) / 3.0, 9)},
                          Case{{0.5}, {}, C((1 + 4 + 9) / 3.0, 9)}}) {
        SCOPED_TRACE(testing::Message() << c.dpoint.size() << " " << c.grid.size());
        // With split 0.5, row 2 is the split. The near part averages rows 1 and 2, (1+4)/2 = 2.5,
        // and the far part averages rows 2 and 3, (4+9)/2 = 6.5.
        struct_Cfg Cfg = breathingCfg();
        if (!c.dpoint.empty())
            Cfg.ImageBreathingTracker.Breathing_Dpoint = XMat<double>(1, 1, c.dpoint[0]);
        struct_iState iState;
        ImageBreathingTracker(struct_data(), iState, Cfg);
        iState.imagingCounter = 1;
        // xi_grid holds one value per image row; imagingCounter 1 writes the first slot, column 0.
        iState.onlineImage.xi_grid = XMat<double>(1, static_cast<Eigen::Index>(c.grid.size()));
        std::copy(c.grid.begin(), c.grid.end(), iState.onlineImage.xi_grid.data());
        ImageBreathingTracker(rowsImage(), iState, Cfg);
        const XMat<C>& ring = iState.BreathingState.radarDiffSquared;
        EXPECT_EQ(ring(0, 0), c.want);
        // The three slots after the written one are invalidated; the rest keep their initial NaN +
        // 0i.
        for (int k : {1, 2, 3})
            EXPECT_TRUE(nanNan(ring(0, k))) << k;
        EXPECT_TRUE(nanZero(ring(0, 4)));
        EXPECT_TRUE(nanZero(ring(0, 99)));
    }
}

TEST(BreathingTracker, RingWrapsAndKeepsEarlierSamples)
{
    struct_iState iState;
    const struct_Cfg Cfg = breathingCfg(5);
    ImageBreathingTracker(struct_data(), iState, Cfg);
    // Frame c puts value c in every voxel, with power c squared, into slot ((c-1) mod 5) + 1.
    for (double c = 1; c <= 6; ++c) {
        iState.imagingCounter = c;
        ImageBreathingTracker(rowsImage({c, c, c}), iState, Cfg);
    }
    // Frame 6 went to slot 1; slots 2 to 4 are invalidated; slot 5 keeps frame 5.
    const XMat<C>& ring = iState.BreathingState.radarDiffSquared;
    EXPECT_EQ(ring(0, 0), C(36, 36));
    EXPECT_TRUE(nanNan(ring(0, 1)) && nanNan(ring(0, 2)) && nanNan(ring(0, 3)));
    EXPECT_EQ(ring(0, 4), C(25, 25));

    // A ring of 3 or less is all invalid after each call.
    struct_iState shortRing;
    ImageBreathingTracker(struct_data(), shortRing, breathingCfg(3));
    // Frame 2 writes slot 2. On a 3-slot ring the invalidation of the slots that follow wraps
    // round and covers the sample too.
    shortRing.imagingCounter = 2;
    ImageBreathingTracker(rowsImage(), shortRing, breathingCfg(3));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(nanNan(shortRing.BreathingState.radarDiffSquared(0, k)));
}

TEST(BreathingTracker, ClearedStateIsInitialisedBeforeTheFirstSample)
{
    struct_iState iState;
    // With no initialising call, imagingCounter 1 on an empty state makes the tracker build the
    // 100-slot ring itself before writing slot 1.
    iState.imagingCounter = 1;
    ImageBreathingTracker(rowsImage(), iState, breathingCfg(100));
    const XMat<C>& ring = iState.BreathingState.radarDiffSquared;
    ASSERT_EQ(ring.size(), 100);
    EXPECT_EQ(ring(0, 0), C((1 + 4 + 9) / 3.0, 9));
    EXPECT_TRUE(nanNan(ring(0, 1)) && nanNan(ring(0, 3)));
    EXPECT_TRUE(nanZero(ring(0, 4)));
}

TEST(BreathingTracker, SignedModeAndRefusals)
{
    struct Case { double mx, mn, want; };
    for (const Case& c : {Case{0.8, -0.3, 0.8}, Case{0.1, -0.7, -0.7}, Case{0.5, -0.2, 0.3}}) {
        struct_Cfg Cfg = breathingCfg();
        // A NaN Signed switches the signed mode on. With imagingCounter 3, the real sample lands
        // in slot 3 with a zero imaginary part.
        Cfg.ImageBreathingTracker.Signed = std::nan("");
        struct_iState iState;
        ImageBreathingTracker(struct_data(), iState, Cfg);
        iState.imagingCounter = 3;
        // The rows hold mn, 0 and mx.
        ImageBreathingTracker(rowsImage({c.mn, 0, c.mx}), iState, Cfg);
        EXPECT_EQ(iState.BreathingState.radarDiffSquared(0, 2), C(c.want, 0)) << c.mx << " " << c.mn;
    }
    // A 1 x 2 split point fails before the ring is touched.
    struct_Cfg Cfg = breathingCfg();
    // A 1 x 2 split cannot become a scalar. The error comes before the ring is created, so its
    // size stays 0.
    Cfg.ImageBreathingTracker.Breathing_Dpoint = XMat<double>::Ones(1, 2);
    struct_iState iState;
    iState.imagingCounter = 1;
    EXPECT_EQ(ErrorOf([&] { ImageBreathingTracker(rowsImage(), iState, Cfg); }),
              "Converting matrix to scalar that is not 1x1");
    EXPECT_EQ(iState.BreathingState.radarDiffSquared.size(), 0);
}

} // namespace
