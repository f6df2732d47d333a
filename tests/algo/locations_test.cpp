#include <cmath>
#include <limits>
#include <vector>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

CubeD Line(double a, double b, double c)
{
    CubeD cube(1, 3, 1);
    cube[0] = a;
    cube[1] = b;
    cube[2] = c;
    return cube;
}

TEST(PeakRefinement, ParabolaVertexInGridSteps)
{
    const auto f = [](double u) { return -(u - 0.25) * (u - 0.25); };
    const XMatD at = RowOf({1, 2, 1});
    EXPECT_NEAR(matrixPeakParabolicFix(Line(f(-1), f(0), f(1)), at)(1), 0.25, 1e-15);
    EXPECT_EQ(matrixPeakParabolicFix(Line(2, 2, 2), at)(1), 0);
    // A straight slope puts the vertex far behind the peak: clamped.
    EXPECT_EQ(matrixPeakParabolicFix(Line(1, 2, 3), at)(1), -1);
    EXPECT_EQ(matrixPeakParabolicFix(Line(3, 2, 1), at)(1), 1);
    // On the first or last plane, and along dimensions of one element: 0.
    EXPECT_TRUE(MatEq(matrixPeakParabolicFix(Line(f(-1), f(0), f(1)), RowOf({1, 3, 1})), RowOf({0, 0, 0})));
}

struct_data Image(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    struct_data image;
    image.images(1) = CubeC(d1, d2, d3);
    image.xi_grid = XMatD(colon(1, 1, double(d1)));
    image.yi_grid = XMatD(colon(10, 10, 10.0 * double(d2)));
    image.zi_grid = XMatD(colon(100, 100, 100.0 * double(d3)));
    return image;
}

TEST(StainMask, FloorsAndShape)
{
    const struct_data image = Image(4, 3, 2);
    const CubeD flat = trackerGetStainMask(image, RowOf({2, 20, 100}), RowOf({1, 10, 100}), XMatD::Zero(1, 6));
    ASSERT_EQ(flat.size(), 24u);
    for (double m : flat)
        EXPECT_EQ(m, 1);
    const XMatD floors = RowOf({-20, -40, -60, -60, -60, -60});
    const CubeD mask = trackerGetStainMask(image, RowOf({2, 20, 100}), RowOf({1, 10, 100}), floors);
    EXPECT_EQ(mask(2, 2, 1), 1);
    EXPECT_NEAR(mask(1, 2, 1), std::max(0.1, 1 / std::sqrt(2.0)), 1e-15);
    EXPECT_NEAR(mask(4, 2, 1), 1 / std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(mask(4, 3, 2), 1 / std::sqrt(5.0) / std::sqrt(2.0) / std::sqrt(2.0), 1e-15);

    // Along the range of an angle-angle-range image a stain falls as the
    // echo's pulse does, a Gaussian; its angles fall as before.
    struct_data polar = Image(4, 3, 4);
    polar.axis_type = 2;
    const CubeD pulse = trackerGetStainMask(polar, RowOf({2, 20, 200}), RowOf({1, 10, 100}), floors);
    EXPECT_EQ(pulse(2, 2, 2), 1);
    EXPECT_NEAR(pulse(2, 2, 3), std::exp(-0.5), 1e-15);
    EXPECT_NEAR(pulse(2, 2, 4), std::max(std::pow(10.0, -60.0 / 20), std::exp(-2.0)), 1e-15);
    EXPECT_NEAR(pulse(2, 2, 1), std::exp(-0.5), 1e-15);
    EXPECT_NEAR(pulse(4, 3, 3), 1 / std::sqrt(5.0) / std::sqrt(2.0) * std::exp(-0.5), 1e-15);
    polar.axis_type = 1;
    EXPECT_NEAR(trackerGetStainMask(polar, RowOf({2, 20, 200}), RowOf({1, 10, 100}), floors)(2, 2, 4),
                1 / std::sqrt(5.0), 1e-15);
}

TEST(Locations, PeaksInOrderWithSuppression)
{
    struct_Cfg cfg;
    struct_data image = Image(4, 3, 2);
    CubeC& cube = image.images[0];
    cube(4, 1, 1) = 5;
    cube(2, 1, 1) = 5;  // equal: the earlier in column-major order wins
    cube(4, 3, 2) = Cplx(0, 3);

    cfg.GetLocations.numTargets = 0;
    struct_Targets t = ImageGetLocations(image, cfg);
    EXPECT_EQ(t.Location.rows(), 0);
    EXPECT_EQ(t.Location.cols(), 3);
    EXPECT_EQ(t.CurrIntensity.size(), 0);

    // One target: no stain mask is needed (its settings are empty).
    cfg.GetLocations.numTargets = 1;
    t = ImageGetLocations(image, cfg);
    EXPECT_TRUE(MatEq(t.Location, RowOf({2, 10, 100})));
    EXPECT_TRUE(MatEq(t.CurrIntensity, RowOf({5})));

    cfg.GetLocations.numTargets = 4;
    cfg.GetLocations.Threshold = 2;
    cfg.GetLocations.AssumedStainResolution = RowOf({0.1, 1, 10});
    cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, -80);
    t = ImageGetLocations(image, cfg);
    EXPECT_TRUE(MatEq(t.isValid, RowOf({1, 1, 1, 0}).transpose()));
    EXPECT_TRUE(MatEq(t.CurrIntensity, RowOf({5, 5, 3, 0}).transpose()));
    EXPECT_TRUE(MatEq(t.Location.row(1), RowOf({4, 10, 100})));
    EXPECT_TRUE(MatEq(t.Location.row(2), RowOf({4, 30, 200})));

    cfg.GetLocations.numTargets = -1;
    EXPECT_NE(ThrownText([&] { ImageGetLocations(image, cfg); }).find("numTargets"), std::string::npos);
    cfg.GetLocations.numTargets = 2;
    EXPECT_EQ(ImageGetLocations(struct_data(), cfg).isValid.sum(), 0);
}

// A voxel whose magnitude is not a finite number (a division by an empty
// background, say) is never taken for the strongest target.
TEST(Locations, NonFiniteVoxelsNeverWin)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b, c;
        bool parabolic;
        bool found;
        double x, intensity;
    };
    for (const Case& k : {Case{nan, 5, 1, false, true, 2, 5}, Case{inf, 5, 1, false, true, 2, 5},
                          Case{1, 5, nan, true, true, 2, 5}, Case{-inf, 5, 1, true, true, 2, 5},
                          Case{1, 5, inf, true, true, 2, 5}, Case{nan, nan, inf, false, false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(k.a) + " " + std::to_string(k.b) + " " + std::to_string(k.c) +
                     (k.parabolic ? " parabolic" : ""));
        struct_Cfg cfg;
        cfg.GetLocations.numTargets = 1;
        cfg.GetLocations.Threshold = 0.5;
        cfg.GetLocations.UseParabolicApproximation = k.parabolic;
        struct_data image = Image(3, 1, 1);
        image.images[0][0] = k.a;
        image.images[0][1] = k.b;
        image.images[0][2] = k.c;
        const struct_Targets t = ImageGetLocations(image, cfg);
        EXPECT_EQ(t.isValid(0), k.found ? 1 : 0);
        EXPECT_EQ(t.CurrIntensity(0), k.intensity);
        EXPECT_TRUE(MatEq(t.Location, k.found ? RowOf({k.x, 10, 100}) : RowOf({0, 0, 0})));
    }
}

// The search ends at a voxel with nothing left in it, whatever the threshold
// (0 or below lets every voxel through), and never takes a voxel twice, even
// when a stain narrower than the grid leaves some of the peak behind.
TEST(Locations, NothingLeftEndsTheSearchAndNoVoxelIsListedTwice)
{
    struct Case {
        const char* name;
        std::vector<double> line;  // magnitudes along the first axis
        double threshold;
        double resolution;  // of the stain, along every axis
        double floordB;
        bool parabolic;
        std::vector<double> want;  // intensities listed, in order
    };
    const Case cases[] = {
        {"the stain empties the image, threshold 0", {0.01, 1, 0.02, 0.01}, 0, 10, -20, true, {1}},
        {"the same, threshold below 0", {0.01, 1, 0.02, 0.01}, -1, 10, -20, false, {1}},
        {"an empty image, threshold 0", {0, 0, 0, 0}, 0, 10, -20, true, {}},
        {"a stain narrower than the grid", {0.6, 0.2, 1, 0.1, 0.3}, 0, 1e-3, -300, true, {1, 0.6, 0.3}},
        {"the same without refinement", {0.6, 0.2, 1, 0.1, 0.3}, 0, 1e-3, -300, false, {1, 0.6, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct_Cfg cfg;
        cfg.GetLocations.numTargets = 6;
        cfg.GetLocations.Threshold = c.threshold;
        cfg.GetLocations.AssumedStainResolution = XMatD::Constant(1, 3, c.resolution);
        cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, c.floordB);
        cfg.GetLocations.UseParabolicApproximation = c.parabolic;
        struct_data image = Image(std::uint64_t(c.line.size()), 1, 1);
        for (std::size_t i = 0; i < c.line.size(); ++i)
            image.images[0][i] = c.line[i];
        const struct_Targets t = ImageGetLocations(image, cfg);
        std::vector<double> listed;
        for (Eigen::Index n = 0; n < t.isValid.size(); ++n) {
            if (t.isValid(n) == 0)
                continue;
            listed.push_back(t.CurrIntensity(n));
            for (Eigen::Index m = 0; m < n; ++m)
                EXPECT_FALSE(MatEq(t.Location.row(m), t.Location.row(n))) << "targets " << m << " and " << n;
        }
        EXPECT_EQ(listed, c.want);
        // Found targets come first; the rest of the list stays empty.
        for (Eigen::Index n = Eigen::Index(listed.size()); n < t.isValid.size(); ++n) {
            EXPECT_EQ(t.isValid(n), 0) << n;
            EXPECT_EQ(t.CurrIntensity(n), 0) << n;
        }
    }
}

// One echo's range lobe as a Gaussian of `sigma`, sampled out to `reach`.
RangeEcho GaussianEcho(double sigma, double reach)
{
    RangeEcho echo;
    echo.step = reach / 32;
    for (int i = 0; i <= 32; ++i)
        echo.magnitude.push_back(std::exp(-0.5 * std::pow(i * echo.step / sigma, 2)));
    return echo;
}

// A target is a peak of the image: what a stain leaves of a lobe already
// listed is none. A second peak whose own voxel a stain emptied is listed at
// that peak, with its magnitude, not at the flank left standing beside it.
// Along range, a peak no higher than the listed targets' echoes make there
// is their ripple, however much the stains leave of it; one higher, or
// beyond their main lobes, is a reflector's own, however little they leave.
// Each range plane spread flat over the angles (one plateau a plane, as an
// array that tells no direction images) lists the same.
TEST(Locations, ATargetIsAPeakOfTheImage)
{
    struct Case {
        const char* name;
        std::vector<double> line;  // magnitudes along range
        double resolution;         // of the range stain, in range steps
        double floordB;
        double echoReach;          // of a Gaussian echo of one step; 0: none
        std::vector<double> want;  // intensities listed, in order
        std::vector<double> at;    // their ranges
    };
    const Case cases[] = {
        {"the far shoulder of a lobe", {0.2, 1, 0.9, 0.7, 0.5}, 1.5, -300, 0, {1}, {200}},
        {"a shoulder beyond the arena's edge", {1, 0.95, 0.6, 0.4}, 1.2, -300, 0, {1}, {100}},
        {"a flat top is one peak", {0.1, 1, 1, 0.1}, 1e-3, -300, 0, {1}, {200}},
        {"a flat step on a lobe's side is none", {0.2, 1, 0.5, 0.5, 0.1}, 1e-3, -300, 0, {1}, {200}},
        {"a second peak the stain leaves most of", {1, 0.2, 0.3, 0.05}, 0.8, -300, 0, {1, 0.3}, {100, 300}},
        {"a stained peak beside its flank", {1, 0.3, 0.1, 0.5, 0.49, 0.48, 0.05}, 2, -300, 0, {1, 0.5}, {100, 400}},
        {"a peak found past the flank of one taken", {1, 0.6, 0.3, 0.35, 0.05}, 0.3, -300, 0, {1, 0.35}, {100, 400}},
        {"a ripple within the listed echo", {1, 0.1, 0.12, 0.02}, 0.8, -300, 3, {1}, {100}},
        {"a peak above the listed echo", {1, 0.1, 0.25, 0.02}, 0.8, -300, 3, {1, 0.25}, {100, 300}},
        {"a peak the wide stain leaves little of", {1, 0.4, 0.45, 0.1}, 1.4, -300, 3, {1, 0.45}, {100, 300}},
        {"a peak beyond the main lobe", {1, 0.01, 0.001, 0.0005, 0.002}, 0.8, -300, 3, {1, 0.002}, {100, 500}},
        {"a peak a fifth of the first under -20 dB floors", {1, 0.05, 0.01, 0.01, 0.2, 0.01}, 1.3, -20, 3,
         {1, 0.2}, {100, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct_Cfg cfg;
        cfg.GetLocations.numTargets = 4;
        cfg.GetLocations.Threshold = 0.001;
        cfg.GetLocations.AssumedStainResolution = RowOf({1, 1, 100 * c.resolution});
        cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, c.floordB);
        cfg.GetLocations.UseParabolicApproximation = false;
        for (const std::uint64_t side : {1, 4}) {
            SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side) + " angles");
            struct_data image = Image(side, side, std::uint64_t(c.line.size()));
            image.axis_type = 2;
            image.xi_grid = XMatD(colon(0, 0.1, 0.1 * double(side - 1)));
            image.yi_grid = image.xi_grid;
            for (std::size_t k = 0; k < c.line.size(); ++k)
                for (std::size_t a = 0; a < side * side; ++a)
                    image.images[0][k * side * side + a] = c.line[k];
            const struct_Targets t =
                ImageGetLocations(image, cfg, c.echoReach > 0 ? GaussianEcho(100, 100 * c.echoReach) : RangeEcho());
            std::vector<double> listed, at;
            for (Eigen::Index n = 0; n < t.isValid.size() && t.isValid(n) != 0; ++n) {
                listed.push_back(t.CurrIntensity(n));
                at.push_back(t.Location(n, 2));
            }
            EXPECT_EQ(listed, c.want);
            EXPECT_EQ(at, c.at);
        }
    }
}

// A sensor that tells no direction apart images one echo as a ridge across
// the angles of its range plane: its maxima there are one target, not two,
// however narrow the stain is across the angles; a reflector on another
// plane beyond the echo's main lobe is the second.
TEST(Locations, MaximaOfOneRidgeOnARangePlaneAreOneTarget)
{
    struct_Cfg cfg;
    cfg.GetLocations.numTargets = 3;
    cfg.GetLocations.Threshold = 0.01;
    cfg.GetLocations.AssumedStainResolution = RowOf({0.01, 0.01, 100});
    cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, -300);
    struct_data image = Image(3, 1, 6);
    image.axis_type = 2;
    image.xi_grid = RowOf({-0.2, 0, 0.2});
    image.yi_grid = RowOf({0});
    const double planes[6][3] = {{0.2, 0.1, 0.2}, {1, 0.5, 0.95}, {0.3, 0.2, 0.3},
                                 {0.02, 0.02, 0.02}, {0.1, 0.3, 0.1}, {0.02, 0.02, 0.02}};
    for (std::uint64_t k = 0; k < 6; ++k)
        for (std::uint64_t i = 0; i < 3; ++i)
            image.images[0](i + 1, 1, k + 1) = planes[k][i];
    const struct_Targets t = ImageGetLocations(image, cfg, GaussianEcho(100, 300));
    EXPECT_TRUE(MatEq(t.isValid, RowOf({1, 1, 0}).transpose()));
    EXPECT_TRUE(MatEq(t.CurrIntensity, RowOf({1, 0.3, 0}).transpose()));
    EXPECT_NEAR(std::hypot(t.Location(1, 0), t.Location(1, 1), t.Location(1, 2)), 500, 1e-9);
}

// Along range, a peak nearer a listed target than the band resolves is that
// target's lobe, however it stands above the echo's model there: a wiggle
// on a wide lobe's top is no second target, while a peak beyond the
// resolution and above the echo is. A distance that rounds onto the echo's
// last sample reads that sample, not one past it.
TEST(Locations, APeakWithinTheResolutionOfATargetIsItsLobe)
{
    struct_Cfg cfg;
    cfg.GetLocations.numTargets = 3;
    cfg.GetLocations.Threshold = 0.001;
    cfg.GetLocations.AssumedStainResolution = RowOf({1, 1, 0.5});
    cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, -300);
    cfg.GetLocations.UseParabolicApproximation = false;
    const auto search = [&cfg](const std::vector<double>& line, const std::vector<double>& ranges,
                               const RangeEcho& echo) {
        struct_data image = Image(1, 1, std::uint64_t(line.size()));
        image.axis_type = 2;
        image.xi_grid = RowOf({0});
        image.yi_grid = RowOf({0});
        image.zi_grid = XMatD(1, ranges.size());
        for (std::size_t k = 0; k < ranges.size(); ++k)
            image.zi_grid(Eigen::Index(k)) = ranges[k];
        for (std::size_t k = 0; k < line.size(); ++k)
            image.images[0][k] = line[k];
        const struct_Targets t = ImageGetLocations(image, cfg, echo);
        std::vector<double> listed;
        for (Eigen::Index n = 0; n < t.isValid.size() && t.isValid(n) != 0; ++n)
            listed.push_back(t.Location(n, 2));
        return listed;
    };
    RangeEcho echo = GaussianEcho(1, 4);
    echo.resolution = 2.5;
    const std::vector<double> line{0.2, 1, 0.9, 0.95, 0.3, 0.5, 0.1}, ranges{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(search(line, ranges, echo), (std::vector<double>{1, 5}));
    echo.resolution = 1.5;
    EXPECT_EQ(search(line, ranges, echo), (std::vector<double>{1, 3, 5}));

    // 22 steps of this size come to one ulp below the echo's reach.
    RangeEcho last;
    last.step = 0.08130276713310124;
    last.magnitude.assign(23, 0.1);
    last.magnitude[0] = 1;
    const double z0 = 0.5633405356310336, z1 = 2.3520014125592605;
    ASSERT_LT(z1 - z0, last.step * 22);
    ASSERT_GE(int((z1 - z0) / last.step), 22);
    EXPECT_EQ(search({1, 0.01, 0.5}, {z0, (z0 + z1) / 2, z1}, last), (std::vector<double>{z0, z1}));
}

TEST(Locations, PolarImagesAreConvertedAndGridSteps)
{
    struct_Cfg cfg;
    cfg.GetLocations.numTargets = 1;
    struct_data image;
    image.images(1) = CubeC(1, 2, 1);
    image.images[0](1, 2, 1) = 1;
    image.xi_grid = RowOf({0});
    image.yi_grid = RowOf({0, 0.3});
    image.zi_grid = RowOf({2});
    image.axis_type = 2;
    const struct_Targets t = ImageGetLocations(image, cfg);
    EXPECT_NEAR(t.Location(0, 0), 0, 1e-15);
    EXPECT_NEAR(t.Location(0, 1), 2 * std::sin(0.3), 1e-15);
    EXPECT_NEAR(t.Location(0, 2), 2 * std::cos(0.3), 1e-15);

    EXPECT_EQ(getGridStepSize(RowOf({5})), 0);
    EXPECT_EQ(getGridStepSize(RowOf({1, 3, 7})), 3);
    EXPECT_EQ(getGridStepSize(RowOf({2, 1}).transpose()), -1);
    XMatD square = XMatD::Ones(2, 2);
    EXPECT_XALGO_FAILS(ConvertToCartesian(square), "Location should be a vector");
    XMatD column = RowOf({0.5, 0, 1}).transpose();
    const XMatD xyz = ConvertToCartesian(column);
    EXPECT_EQ(xyz.cols(), 1);
    EXPECT_NEAR(xyz(0), std::sin(0.5), 1e-15);
}

}  // namespace
}  // namespace Xalgo
