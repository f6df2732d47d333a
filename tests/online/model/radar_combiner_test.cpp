// The radar-mode combiner: its tables (positions, 16-bit fractions, pair
// weights, arena mask), its refusals, and images of simple signals and of a
// point reflector.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "online/model/PointReflector.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using OnlineTest::rowOf;
using TestSupport::ErrorOf;

// Holds a configuration, generated data and constants that tests edit before build and run;
// copying a built Radar carries its tables along.
struct Radar {
    struct_Cfg Cfg;
    struct_GeneratedData GD;
    struct_C C = ModelConstants();

    // Antennas at the origin, `pairs` copies of the monostatic pair, and a
    // sample rate at which a metre of range is one sample.
    explicit Radar(int pairs = 2)
    {
        // InnerMediumEpsR 1 gives propagation at vacuum speed, and the large memory budget keeps
        // the build from being refused for size.
        Cfg.ImagingEngine = 3;
        Cfg.Common.InnerMediumEpsR = 1;
        Cfg.Common.voxelPreCalculateMemoryKB = 1e6;
        // One antenna at the origin, with every pair row (1, 1).
        setAntennas(XMat<double>(1, 3, 0.0), XMat<double>(pairs, 2, 1.0));
        // Fs = c/2 makes a one-metre range, a 2 m round trip lasting 2/c seconds, equal to one
        // sample.
        GD.FreqToTime.Fs = C.Vacuum_Velocity / 2;
        GD.FreqToTime.Nfft = 4;
        // The third bound pair, 0 to 5 in steps of 0.5, gives the 11 ranges the table and image
        // tests expect; the other two axes hold single values.
        arena({0, 0, 0, 0, 0, 5}, 1, 1, 0.5);
    }

    // Both location fields get the same matrix; apodization reads ants_array.locations.
    void setAntennas(const XMat<double>& locations, const XMat<double>& pairs)
    {
        GD.Ants_Locations = locations;
        GD.ants_array.locations = locations;
        GD.Ants_Tx_Rx_Pairs = pairs;
    }

    void arena(std::initializer_list<double> axis, double xres, double yres, double zres)
    {
        Cfg.Arena.axis = rowOf(axis);
        Cfg.Arena.xi_res = xres;
        Cfg.Arena.yi_res = yres;
        Cfg.Arena.zi_res = zres;
    }

    void build()
    {
        // isInit 0 makes the combiner build its tables, and the empty buffer and position list
        // make this call build only.
        GD.Radar.isInit = 0;
        // Element 6 is the generated data that was passed in, as another test checks, so the built
        // tables land in GD.
        GD = &std::get<6>(ImagingCombiner_Radar(XMat<struct_avgMeasurements>(), XMat<double>(), Cfg, GD, C));
    }

    auto run(const XMat<Cx>& Std)
    {
        struct_avgMeasurements m;
        m.S_mat_td = Std;
        m.Tag = "Measurement";
        // Position 1.0 names the single record, counting from 1; 2.0 would be refused as naming no
        // measurement.
        return ImagingCombiner_Radar(XMat<struct_avgMeasurements>(1, 1, m), XMat<double>(1.0), Cfg, GD, C);
    }

    cube3d<Cx> image(const XMat<Cx>& Std) { return std::get<0>(run(Std)); }

    // Number of antenna pairs, one per row of the pair table.
    Eigen::Index P() const { return GD.Ants_Tx_Rx_Pairs.rows(); }
};

// Pair p holds a + b i at sample t: samples are told apart by value.
XMat<Cx> rampSignal(Eigen::Index P, Eigen::Index T)
{
    XMat<Cx> S(P, T);
    for (Eigen::Index t = 0; t < T; ++t)
        for (Eigen::Index p = 0; p < P; ++p)
            S(p, t) = Cx(10.0 * (t + 1), p + 1);
    return S;
}

TEST(OnlineRadarCombiner, TablesHoldFloorIndicesAndSaturatedFractions)
{
    Radar r;
    r.build();
    ASSERT_EQ(r.GD.Radar.isInit, 1);
    // Xq_floor holds, for each voxel and pair, the 1-based index of the lower sample in the pairs
    // × Nfft signal; Slope holds the 16-bit fraction toward the next sample, with 32768 being one
    // half.
    const struct_Interpolator& I = r.GD.Radar.Interpolator;
    // Ranges 0 : 0.5 : 5 are positions 0 to 5 with Nfft 4: below 1 the first
    // sample (fraction 0, not a wrapped 0.5), from Nfft on the last one
    // (fraction 65535, not a wrapped 0 or 0.5).
    struct Case { double pos; float floor; unsigned short slope; };
    const Case cases[] = {{0, 1, 0},     {0.5, 1, 0}, {1, 1, 0},     {1.5, 1, 32768}, {2, 2, 0},       {2.5, 2, 32768},
                          {3, 3, 0},     {3.5, 3, 32768}, {4, 3, 65535}, {4.5, 3, 65535}, {5, 3, 65535}};
    // One column of 11 voxels × 2 pairs, voxel-major, so entry 2v + p belongs to voxel v and pair
    // p.
    ASSERT_EQ(I.Xq_floor.size(), 2 * 11);
    ASSERT_EQ(I.Xq_floor.cols(), 1);
    ASSERT_EQ(I.Slope.size(), 2 * 11);
    for (int v = 0; v < 11; ++v) {
        SCOPED_TRACE(cases[v].pos);
        for (int p = 0; p < 2; ++p) {
            // The index (floor − 1) × P + p + 1 steps through the pairs within a sample, e.g.
            // range 2.5 and pair 1 give 1 × 2 + 2 = 4.
            EXPECT_EQ(I.Xq_floor.coeff(2 * v + p), (cases[v].floor - 1) * 2 + static_cast<float>(p + 1));
            EXPECT_EQ(I.Slope.coeff(2 * v + p), cases[v].slope);
        }
    }
    // Without apodization every pair weighs 1, and without LimitImageToXYZ no mask is built.
    EXPECT_EQ(r.GD.Radar.win, XMat<double>(2, 1, 1.0));
    EXPECT_TRUE(r.GD.Radar.ArenaMask.empty());
}

TEST(OnlineRadarCombiner, BuildingReturnsEmptyResultsAndTheSameGeneratedData)
{
    Radar r;
    r.GD.Radar.isInit = 0;
    // With an empty buffer and no positions, only the tables are built and every result but the
    // generated data is empty.
    auto result = ImagingCombiner_Radar(XMat<struct_avgMeasurements>(), XMat<double>(), r.Cfg, r.GD, r.C);
    EXPECT_EQ(std::get<0>(result).size(1), 0u);
    EXPECT_EQ(std::get<1>(result).size(3), 0u);
    EXPECT_EQ(std::get<2>(result).rows(), 0);
    EXPECT_EQ(std::get<4>(result).cols(), 0);
    EXPECT_EQ(std::get<5>(result).rows, 1u);
    EXPECT_EQ(std::get<5>(result).cols, 0u);
    // The generated data comes back as the same object, not as a copy.
    EXPECT_EQ(&std::get<6>(result), &r.GD);
}

// Nothing of the radar record is written when building is refused.
TEST(OnlineRadarCombiner, RefusedTablesChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(Radar&)> set;
        const char* error;
    };
    // Each case spoils one input of a default Radar; NaN Fs makes every delay NaN, and 8388609 × 2
    // pairs passes 2^24, above which a float no longer holds every whole number.
    const Case cases[] = {
        {"budget", [](Radar& r) { r.Cfg.Common.voxelPreCalculateMemoryKB = 11 * 2 / 90.0; },
         "Memory restriction error in radar mode"},
        {"Dome of two values", [](Radar& r) { r.Cfg.Radar.Dome = rowOf({1, 2}); },
         "ImagingCombiner_Radar: Cfg.Radar.Dome must be empty or hold one range"},
        {"pairs x Nfft above 2^24", [](Radar& r) { r.GD.FreqToTime.Nfft = 8388609; },
         "ImagingCombiner_Radar: pairs x Nfft above 2^24 cannot be held as single-precision indices"},
        {"one sample", [](Radar& r) { r.GD.FreqToTime.Nfft = 1; },
         "ImagingCombiner_Radar: FreqToTime.Nfft must be a whole number of at least two samples"},
        {"five bounds", [](Radar& r) { r.Cfg.Radar.LimitImageToXYZ = rowOf({0, 1, 0, 1, 0}); },
         "ImagingCombiner_Radar: Cfg.Radar.LimitImageToXYZ must be empty or hold six bounds"},
        {"short axis", [](Radar& r) { r.Cfg.Arena.axis = rowOf({0, 0, 0, 0, 0}); },
         "ImagingCombiner_Radar: Arena.axis must hold six limits"},
        {"no pairs", [](Radar& r) { r.GD.Ants_Tx_Rx_Pairs = XMat<double>(0, 2); },
         "ImagingCombiner_Radar: there are no antenna pairs to image"},
        {"apodization without locations",
         [](Radar& r) {
             r.Cfg.Radar.Apodization.Mode = 1;
             r.GD.ants_array.locations = XMat<double>();
         },
         "ImagingCombiner_Radar: a pair names an antenna without x and y in ants_array.locations"},
        {"NaN position", [](Radar& r) { r.GD.FreqToTime.Fs = std::nan(""); },
         "ImagingCombiner_Radar: a pair-to-voxel delay is not a finite number"},
    };
    // A fresh Radar per case keeps the spoils from piling up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Radar r;
        c.set(r);
        r.GD.Radar.isInit = 0;
        EXPECT_EQ(ErrorOf([&] { r.build(); }), c.error);
        // isInit stays 0 and the index and weight tables stay empty, so a refused build leaves no
        // partial tables.
        EXPECT_EQ(r.GD.Radar.isInit, 0);
        EXPECT_EQ(r.GD.Radar.Interpolator.Xq_floor.size(), 0);
        EXPECT_EQ(r.GD.Radar.win.size(), 0);
    }
    Radar r;
    r.GD.FreqToTime.Nfft = 8388608; // 2 x 2^23 is still exact
    r.build();
    // 2^24 itself is still accepted.
    EXPECT_EQ(r.GD.Radar.isInit, 1);
}

TEST(OnlineRadarCombiner, AnyOtherApodizationFailsAfterWritingTheTables)
{
    // Mode 2 is neither ignored like 0, −1 and NaN nor weighted like 1; the build throws after the
    // tables and weights are written but before isInit is set.
    Radar r;
    r.Cfg.Radar.Apodization.Mode = 2;
    EXPECT_EQ(ErrorOf([&] { r.build(); }), "Converting matrix to scalar that is not 1x1");
    EXPECT_EQ(r.GD.Radar.Interpolator.Xq_floor.size(), 2 * 11);
    EXPECT_EQ(r.GD.Radar.win, XMat<double>(2, 1, 1.0));
    EXPECT_EQ(r.GD.Radar.isInit, 0);
}

// Midpoints -1, 0, 0 and 1 in x: the edge pairs weigh 0.25, the two sharing the
// middle 1 each but half of it for sharing; then unit RMS.
TEST(OnlineRadarCombiner, ApodizationWeighsByMidpointAndSharesAMidpoint)
{
    Radar r;
    XMat<double> ants(3, 3, 0.0);
    ants(0, 0) = -0.5;
    ants(2, 0) = 0.5;
    XMat<double> pairs(4, 2);
    // Pairs 1–1 and 3–3 have the outer midpoints, while 1–3 and 2–2 share the middle one.
    pairs << 1, 1, 1, 3, 2, 2, 3, 3;
    r.setAntennas(ants, pairs);
    // Modes 0, −1 and NaN all leave unit weights.
    for (double mode : {0.0, -1.0, std::nan("")}) {
        r.Cfg.Radar.Apodization.Mode = mode;
        r.build();
        EXPECT_EQ(r.GD.Radar.win, XMat<double>(4, 1, 1.0)) << mode;
    }
    r.Cfg.Radar.Apodization.Mode = 1;
    r.build();
    const XMat<double>& w = r.GD.Radar.win;
    // The RMS of 0.25, 0.5, 0.5 and 0.25 is sqrt(0.625 / 4) ≈ 0.395, so scaling by about 2.53
    // brings it to 1.
    const double scale = 1 / std::sqrt((2 * 0.25 * 0.25 + 2 * 0.5 * 0.5) / 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_NEAR(w(p, 0), (p == 0 || p == 3 ? 0.25 : 0.5) * scale, 1e-12) << p;

    // One shared midpoint for every pair: all weights 1.
    r.setAntennas(XMat<double>(1, 3, 0.0), XMat<double>(3, 2, 1.0));
    // Three pairs on one midpoint share it equally, and scaling to unit RMS turns each share back
    // into 1.
    r.build();
    EXPECT_EQ(r.GD.Radar.win, XMat<double>(3, 1, 1.0));
}

// theta tilts toward x, phi turns from z toward y; bounds are inclusive.
TEST(OnlineRadarCombiner, ArenaMaskKeepsTheBoxWithItsBounds)
{
    Radar r;
    // Gives 3 theta values (−0.2, 0 and 0.2), 3 phi values, and 2 ranges (0.1 and 0.2).
    r.arena({-0.2, 0.2, -0.2, 0.2, 0.1, 0.2}, 0.2, 0.2, 0.1);
    struct Case { std::initializer_list<double> box; std::function<bool(int, int, int)> inside; };
    const Case cases[] = {
        {{0.01, 1, -1, 1, -1, 1}, [](int i, int, int) { return i == 2; }},
        {{-1, 1, 0.01, 1, -1, 1}, [](int, int j, int) { return j == 2; }},
        {{0, 0, 0, 0, 0.1, 0.1}, [](int i, int j, int k) { return i == 1 && j == 1 && k == 0; }},
    };
    for (const Case& c : cases) {
        // The first case keeps x ≥ 0.01, which only theta 0.2 reaches; the third keeps just the
        // on-axis point at range 0.1, kept because the bounds are inclusive.
        r.Cfg.Radar.LimitImageToXYZ = rowOf(c.box);
        r.build();
        const cube3d<unsigned char>& mask = r.GD.Radar.ArenaMask;
        ASSERT_EQ(mask.size(1), 3u);
        ASSERT_EQ(mask.size(3), 2u);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(mask(i + 1, j + 1, k + 1), c.inside(i, j, k) ? 1 : 0) << i << j << k;
    }
    // The mask zeroes the image outside the box.
    const cube3d<Cx> image = r.image(XMat<Cx>(r.P(), 4, Cx(1, 1)));
    EXPECT_EQ(image(2, 2, 1), Cx(2, 2));
    EXPECT_EQ(image(2, 2, 2), Cx(0, 0));
}

// Two ranges with Dome empty and with Dome at the first: a one-range arena takes
// its reference range from that range.
TEST(OnlineRadarCombiner, EmptyDomeOfOneRangeTakesThatRange)
{
    Radar r;
    XMat<double> ants(2, 3, 0.0);
    ants(1, 0) = 0.3;
    XMat<double> pairs(2, 2);
    pairs << 1, 1, 1, 2;
    r.setAntennas(ants, pairs);
    r.GD.FreqToTime.Nfft = 64;
    r.GD.FreqToTime.Fs = r.C.Vacuum_Velocity / 2 * 20; // 5 cm a sample
    // A single voxel at theta 0.3, phi 0 and range 0.5.
    r.arena({0.3, 0.3, 0, 0, 0.5, 0.5}, 1, 1, 1);
    // Rebuilds, then reads the index and fraction of both pairs at that voxel.
    const auto tables = [&r] {
        r.build();
        const struct_Interpolator& I = r.GD.Radar.Interpolator;
        return std::vector<double>{I.Xq_floor.coeff(0), I.Xq_floor.coeff(1), double(I.Slope.coeff(0)),
                                   double(I.Slope.coeff(1))};
    };
    const std::vector<double> empty = tables();
    // A Dome equal to the only range changes nothing, since an empty Dome already takes that
    // range.
    r.Cfg.Radar.Dome = XMat<double>(0.5);
    EXPECT_EQ(tables(), empty);
    r.Cfg.Radar.Dome = XMat<double>(0.2);
    EXPECT_NE(tables(), empty) << "the reference range moves a bistatic pair against a monostatic one";
}

TEST(OnlineRadarCombiner, ImageInterpolatesEachPairAtItsPosition)
{
    Radar r;
    r.build();
    const XMat<Cx> S = rampSignal(2, 4);
    auto result = r.run(S);
    const cube3d<Cx>& image = std::get<0>(result);
    ASSERT_EQ(image.size(1), 1u);
    ASSERT_EQ(image.size(3), 11u);
    // Positions 0 : 0.5 : 5; the pair sum of samples 10 t + (p + 1) i.
    const double upper = 30 + 10 * 65535 / 65536.0;
    // Ranges 0 to 1 hold sample 1's value of 10, then the value rises linearly by 5 per half
    // metre.
    const double want[] = {10, 10, 10, 15, 20, 25, 30, 35, upper, upper, upper};
    for (int k = 0; k < 11; ++k)
        EXPECT_NEAR(std::abs(image[k] - Cx(2 * want[k], 3)), 0, 1e-12) << k;
    // Element 1 counts the contributing pairs at each voxel, here 2.
    EXPECT_EQ(std::get<1>(result)[0], 2);
    // Element 4 is the range axis.
    EXPECT_EQ(std::get<4>(result), colon(0, 0.5, 5));

    // Cut after two samples: the last one is held, nothing beyond it read.
    const cube3d<Cx> cut = r.image(XMat<Cx>(S.leftCols(2)));
    // With two samples, values past sample 2 stay at its 20.
    for (int k = 0; k < 11; ++k)
        EXPECT_NEAR(std::abs(cut[k] - Cx(2 * std::min(want[k], 20.0), 3)), 0, 1e-12) << k;

    // NaN counts as built.
    r.GD.Radar.isInit = std::nan("");
    // isInit NaN skips the rebuild, so the same tables give the same value.
    EXPECT_EQ(r.image(S)[3], image[3]);
}

TEST(OnlineRadarCombiner, NormalisationAndRangeCompensation)
{
    Radar r(3);
    // 2 theta values, 1 phi value, and ranges 1, 2 and 3.
    r.arena({0, 0.1, 0, 0, 1, 3}, 0.1, 1, 1);
    r.GD.FreqToTime.Nfft = 16;
    r.build();
    const XMat<Cx> constant(3, 16, Cx(2, -1));
    // With normalisation on, a constant signal images back to itself at every voxel.
    r.Cfg.Radar.normalizeImage = true;
    for (Cx v : r.image(constant))
        EXPECT_NEAR(std::abs(v - Cx(2, -1)), 0, 1e-12);

    // Factor 1 multiplies each voxel by its range and makes count pairs / R², so at R = 2 the
    // voxel holds 4 − 2i and count is 0.75.
    r.Cfg.Radar.spaceLossInversionFactor = 1;
    auto [image, count, xi, yi, zi, none, gd] = r.run(constant);
    for (std::uint64_t k = 1; k <= 3; ++k)
        for (std::uint64_t i = 1; i <= 2; ++i) {
            const double R = static_cast<double>(k);
            EXPECT_NEAR(std::abs(image(i, 1, k) - Cx(2, -1) * R), 0, 1e-12);
            EXPECT_NEAR(count(i, 1, k), 3 / (R * R), 1e-12);
        }
}

TEST(OnlineRadarCombiner, StaleTablesAndSignalsAreRefusedBeforeAnythingIsRead)
{
    Radar r;
    r.build();
    const XMat<Cx> S = rampSignal(2, 4);
    // Three signal rows against tables built for two pairs.
    EXPECT_EQ(ErrorOf([&] { r.image(rampSignal(3, 4)); }),
              "ImagingCombiner_Radar: the time-domain signals need one row per antenna pair");
    EXPECT_EQ(ErrorOf([&] { r.image(XMat<Cx>()); }),
              "ImagingCombiner_Radar: the measurement holds no time-domain signals");
    // Position 2 in a buffer with only one record.
    EXPECT_EQ(ErrorOf([&] {
                  ImagingCombiner_Radar(XMat<struct_avgMeasurements>(1, 1), XMat<double>(2.0), r.Cfg, r.GD, r.C);
              }),
              "ImagingCombiner_Radar: the position names no measurement of the buffer");

    // Copies carry the built tables, so the 0 : 0.5 : 6 grid (13 ranges) meets 11-voxel tables
    // that were never rebuilt.
    Radar grid = r;
    grid.arena({0, 0, 0, 0, 0, 6}, 1, 1, 0.5);
    EXPECT_EQ(ErrorOf([&] { grid.image(S); }), "Error. reshape must preserve number of elements!");
    // Three pairs against tables built for two.
    Radar pairs = r;
    pairs.GD.Ants_Tx_Rx_Pairs = XMat<double>(3, 2, 1.0);
    EXPECT_EQ(ErrorOf([&] { pairs.image(rampSignal(3, 4)); }), "Error. reshape must preserve number of elements!");
    // isInit 1 without a build leaves the tables empty.
    Radar never;
    never.GD.Radar.isInit = 1;
    EXPECT_EQ(ErrorOf([&] { never.image(S); }), "Error. reshape must preserve number of elements!");
}

TEST(OnlineRadarKernel, InterpolatesFromTheTables)
{
    // Column-major S stores 1, 10, 3, 30 at 1-based linear indices 1 to 4, so a pair's next sample
    // lies a stride of 2 further on.
    XMat<Cx> S(2, 2);
    S << 1, 3, 10, 30;
    XMat<float> xq(2, 1);
    xq << 1, 2;
    XMat<unsigned short> slope(2, 1);
    slope << 16384, 32768;
    XMat<Cx> out;
    // Entry 1 is 1 + 0.25 × (3 − 1) = 1.5, and entry 2 is 10 + 0.5 × (30 − 10) = 20.
    MexRadarInterp(S, xq, 2, slope, out);
    ASSERT_EQ(out.rows(), 2);
    ASSERT_EQ(out.cols(), 1);
    EXPECT_EQ(out(0, 0), Cx(1.5, 0));
    EXPECT_EQ(out(1, 0), Cx(20, 0));

    const Cx* storage = out.data();
    // A fraction of 65535 is just under a whole step, giving 1 + 2 × 65535/65536, and a fraction
    // of 0 returns sample 10 itself.
    slope << 65535, 0;
    // The call returns out itself.
    EXPECT_EQ(&MexRadarInterp(S, xq, 2, slope, out), &out);
    EXPECT_EQ(out.data(), storage) << "out's storage is reused";
    EXPECT_EQ(out(0, 0), Cx(2 * 65535 / 65536.0 + 1, 0));
    EXPECT_EQ(out(1, 0), Cx(10, 0));

    // Indices no builder writes read inside S all the same.
    xq << 4, 1e9;
    // Index 4 is S's last element and 1e9 lies far beyond it; both give 30, the held last value.
    MexRadarInterp(S, xq, 2, slope, out);
    EXPECT_EQ(out(0, 0), Cx(30, 0));
    EXPECT_EQ(out(1, 0), Cx(30, 0));

    // The stride must be a whole number of at least 1.
    EXPECT_EQ(ErrorOf([&] { MexRadarInterp(S, xq, 1.5, slope, out); }),
              "MexRadarInterp: the stride must be a whole number of at least one pair");
    // One fraction for two indices.
    EXPECT_EQ(ErrorOf([&] { MexRadarInterp(S, xq, 1, XMat<unsigned short>(1, 1), out); }),
              "MexRadarInterp: the fraction table holds fewer entries than the index table");
}

// A point reflector on the axis at the reference range images at its voxel
// when a range step spans several samples.
TEST(OnlineRadarCombiner, PointReflectorOnTheAxisImagesAtItsVoxel)
{
    Radar r;
    // Six antennas on a 3 cm circle in the xy plane.
    const int Na = 6;
    XMat<double> ants(Na, 3, 0.0);
    for (int a = 0; a < Na; ++a) {
        ants(a, 0) = 0.03 * std::cos(2 * 3.141592653589793 * a / Na);
        ants(a, 1) = 0.03 * std::sin(2 * 3.141592653589793 * a / Na);
    }
    // Every pair with t ≤ q, monostatic ones included: 6 × 7 / 2 = 21 pairs.
    XMat<double> pairs(Na * (Na + 1) / 2, 2);
    for (int t = 1, p = 0; t <= Na; ++t)
        for (int q = t; q <= Na; ++q, ++p) {
            pairs(p, 0) = t;
            pairs(p, 1) = q;
        }
    r.setAntennas(ants, pairs);
    // 141 frequencies from 3 to 10 GHz in 50 MHz steps.
    XMat<double> freqs(1, 141);
    for (int k = 0; k < 141; ++k)
        freqs.data()[k] = 3e9 + k * 50e6;
    r.Cfg.FreqToTime.Oversampling = 2;
    struct_BPMWinStrcut none;
    none.name = "none";
    // Fs and Nfft are derived from these frequencies with oversampling 2.
    const auto [Fs, Nfft] = setFreqToTimeParams(freqs, r.Cfg, false);
    r.GD.FreqToTime.Fs = Fs;
    r.GD.FreqToTime.Nfft = Nfft;
    // 5 theta and 5 phi values 0.2 apart, and ranges 0.22 to 0.42 in steps of 0.04, which is 6
    // ranges.
    r.arena({-0.4, 0.4, -0.4, 0.4, 0.22, 0.42}, 0.2, 0.2, 0.04);
    ASSERT_GE(0.04 / (r.C.Vacuum_Velocity / (2 * Fs)), 3) << "a range step spans several samples";
    // Reference range at the reflector's distance.
    r.Cfg.Radar.Dome = XMat<double>(0.30);
    r.build();

    // The reflector sits at x = y = 0, z = 0.30.
    const XMat<Cx> S = ImagingTest::pointReflector(ants, pairs, freqs, 0, 0, 0.30);
    // The signals are taken to the time domain with no window before imaging.
    const cube3d<Cx> image = r.image(std::get<0>(TimeDomainFromS(S, freqs, none, Nfft, 3)));
    // 0-based linear index: theta index 2 and phi index 2 are 0, and range index 2 is 0.22 + 2 ×
    // 0.04 = 0.30, so 2 + 5·2 + 25·2 = 62.
    EXPECT_EQ(ImagingTest::largestVoxel(image), 2u + 5 * 2 + 25 * 2) << "theta 0, phi 0, range 0.30";
}

} // namespace
