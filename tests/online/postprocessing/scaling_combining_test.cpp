// Scaling an image by its quality cube, and combining polarization-group images.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;
// Quiet NaN, used both to mark expected NaN outputs and as a scaling mode that must be refused.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills the cube in storage order by cycling through values, so {a, b} over three voxels gives a,
// b, a; values must hold at least one entry because the index is taken modulo its size.
cube3d<C> cubeC(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, std::vector<C> values)
{
    cube3d<C> c(d1, d2, d3);
    for (std::size_t v = 0; v < c.size(); ++v)
        c[v] = values[v % values.size()];
    return c;
}

// Same cycling fill as cubeC, for the real-valued quality cubes.
cube3d<double> cubeD(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, std::vector<double> values)
{
    cube3d<double> c(d1, d2, d3);
    for (std::size_t v = 0; v < c.size(); ++v)
        c[v] = values[v % values.size()];
    return c;
}

TEST(OnlineScaleByVariance, NamesTheSeventeenOptionsInOrder)
{
    // Mode 0 is refused once a quality cube is given, but with an empty quality cube the call
    // raises nothing and returns the empty image with the full name list.
    const auto [image, names] = scaleImageByVariance(cube3d<C>(), cube3d<double>(), 0);
    EXPECT_EQ(image.size(), 0u);
    const std::vector<std::string> expected = {
        "Unbiased",    "x1 MMSE",   "x0.01 MMSE",         "x0.1 MMSE",          "x0.25 MMSE",
        "x0.5 MMSE",   "x2 MMSE",   "x5 MMSE",            "x10 MMSE",           "x50 MMSE",
        "x100 MMSE",   "x1000 MMSE", "Threshold @1 Sigma", "Threshold @3 Sigma", "Unscaled",
        "Signal/Error", "Estimated Stddev"};
    // The list is a 1 x 17 row whose entry p names mode p + 1, as the cases below bear out: mode 1
    // is Unbiased, 15 Unscaled, 16 Signal/Error and 17 Estimated Stddev.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.rows, 1u);
    EXPECT_EQ(names.cols, 17u);
}

TEST(OnlineScaleByVariance, RulesPerOption)
{
    struct Case {
        double mode;
        std::vector<double> v;
        std::vector<C> x, expected;
    };
    const double big = std::sqrt(100000.0);
    // The MMSE cases fit x * v / (v + f), with f the option's factor: 2+2i with v = 1 and f = 1
    // gives 1+1i, and 4 with v = 0.01 and f = 0.01 gives 2. The sigma thresholds keep a voxel when
    // |x| * sqrt(v) reaches k, boundary included: |0.3+0.4i| = 0.5 with v = 4 stays. Signal/Error
    // gives 2 for v = 4 but only sqrt(1e5) for v = 1e6. Estimated Stddev ignores the image: v =
    // 0.25 gives 2, v = 0.05 gives sqrt(10), and zero or negative gives NaN.
    const Case cases[] = {
        {15, {2}, {C(1, -2)}, {C(2, -4)}},                                     // Unscaled
        {2, {1, 0}, {C(2, 2), C(3, 1)}, {C(1, 1), C(0, 0)}},                  // x1 MMSE
        {2.9, {1}, {C(2, 2)}, {C(1, 1)}},                                     // truncated to 2
        {3, {0.01}, {C(4, 0)}, {C(2, 0)}},                                    // x0.01 MMSE
        {13, {4, 4, 0}, {C(0.3, 0.4), C(0.3, 0.39), C(5, 0)}, {C(0.3, 0.4), C(0, 0), C(0, 0)}},
        {14, {1}, {C(3, 0), C(2.9, 0)}, {C(3, 0), C(0, 0)}},                  // three sigma
        {16, {1e6, 4}, {C(1, 1), C(1, 0)}, {C(big, big), C(2, 0)}},           // Signal/Error
        {1, {7}, {C(1, 2)}, {C(1, 2)}},                                       // Unbiased
        {17, {0.05, 0.25, 0, -1}, {C(9, 9)}, {C(std::sqrt(10.0), 0), C(2, 0), C(kNaN, 0), C(kNaN, 0)}},
    };
    for (const Case& c : cases) {
        // The shorter of the quality and image lists is cycled by the cube helpers, and the
        // expected list by k modulo its size.
        const std::size_t n = std::max(c.v.size(), c.x.size());
        const cube3d<C> out = scaleImageByVariance(cubeC(n, 1, 1, c.x), cubeD(n, 1, 1, c.v), c.mode).first;
        ASSERT_EQ(out.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            const C e = c.expected[k % c.expected.size()];
            // NaN cannot be matched by EXPECT_NEAR, so an expected NaN is checked with isnan, and
            // the imaginary part must be exactly zero.
            if (std::isnan(e.real())) {
                EXPECT_TRUE(std::isnan(out[k].real())) << "mode " << c.mode << " voxel " << k;
                EXPECT_EQ(out[k].imag(), 0.0);
            } else {
                EXPECT_NEAR(out[k].real(), e.real(), 1e-12) << "mode " << c.mode << " voxel " << k;
                EXPECT_NEAR(out[k].imag(), e.imag(), 1e-12) << "mode " << c.mode << " voxel " << k;
            }
        }
    }
    // A NaN part gets no mask, and a negative quality gives NaN under Signal/Error.
    const cube3d<C> nanPart = scaleImageByVariance(cubeC(1, 1, 1, {C(kNaN, 5)}), cubeD(1, 1, 1, {4}), 13).first;
    EXPECT_TRUE(std::isnan(nanPart[0].real()));
    const cube3d<C> negative = scaleImageByVariance(cubeC(1, 1, 1, {C(1, 0)}), cubeD(1, 1, 1, {-1}), 16).first;
    EXPECT_TRUE(std::isnan(negative[0].real()));
}

TEST(OnlineScaleByVariance, ShapesEmptyInputsAndUnknownModes)
{
    const cube3d<C> image = cubeC(2, 3, 4, {C(1, 1)});
    // The quality cube has the image's 24 voxels in another shape, so options differ in whether
    // they accept it.
    const cube3d<double> quality = cubeD(4, 3, 2, {4});
    // The one-sigma threshold accepts the reshaped quality and keeps the image's shape.
    EXPECT_EQ(scaleImageByVariance(image, quality, 13).first.d1, 2u);
    EXPECT_EQ(ErrorOf([&] { scaleImageByVariance(image, quality, 15); }), "times - Cube3d should be same size");
    EXPECT_EQ(ErrorOf([&] { scaleImageByVariance(image, quality, 2); }), "times - Cube3d should be same size");
    // Estimated Stddev is built from the quality alone, so its result takes the quality's shape,
    // d1 = 4.
    EXPECT_EQ(scaleImageByVariance(image, quality, 17).first.d1, 4u);
    // A different voxel count fails even for an option that accepts a different shape.
    EXPECT_EQ(ErrorOf([&] { scaleImageByVariance(image, cubeD(5, 1, 1, {1}), 13); }), "Matrix sizes are not aligned");
    // Unknown modes include 0, the values past 17 and NaN; the expected text must match the raised
    // message exactly.
    for (double mode : {18.0, 0.0, -3.0, 40.0, kNaN})
        EXPECT_EQ(ErrorOf([&] { scaleImageByVariance(image, quality, mode); }), "Internal error: uknown scaling type")
            << mode;
    // Without a quality cube the image passes, whatever the mode.
    const cube3d<C> same = scaleImageByVariance(image, cube3d<double>(), 18).first;
    // Only the voxel storage is compared, not the dimensions.
    EXPECT_EQ(static_cast<const std::vector<C>&>(same), static_cast<const std::vector<C>&>(image));
}

// A group with the given tag and a 1 x 2 pairs matrix of ones, so tests can tell a kept group from
// the empty ones the combiner adds.
struct_groups groupTagged(const std::string& tag)
{
    struct_groups g;
    g.Tag = tag;
    g.pairs = XMat<double>::Constant(1, 2, 1.0);
    return g;
}

// Images tagged X, Pol11, Pol22, Y, Pol12, each a constant cube with its own value.
struct_data polarizationRecord()
{
    struct_data data;
    const std::vector<std::string> tags = {"X", "Pol11", "Pol22", "Y", "Pol12"};
    const std::vector<C> values = {C(9, 9), C(1, 2), C(3, -1), C(8, 8), C(0.5, 0)};
    for (std::size_t k = 0; k < tags.size(); ++k) {
        // The cell lists are indexed from 1; the quality of entry k is k, so X = 1, Pol11 = 2,
        // Pol22 = 3, Y = 4, Pol12 = 5.
        data.images(k + 1) = cubeC(2, 1, 1, {values[k]});
        data.images_quality(k + 1) = cubeD(2, 1, 1, {static_cast<double>(k + 1)});
        data.image_tags(k + 1) = tags[k];
        data.groups(k + 1) = groupTagged(tags[k]);
    }
    return data;
}

// Combiner types are stored from index 1 in the order given, which is the order the combiner runs
// them.
struct_Cfg combining(std::vector<std::string> types)
{
    struct_Cfg Cfg;
    for (std::size_t k = 0; k < types.size(); ++k)
        Cfg.imgProcessing.PolarizationCombinerType(k + 1) = types[k];
    return Cfg;
}

// The record is taken by value, so the caller's record is not touched by the in-place combiner.
struct_data combined(struct_data data, const struct_Cfg& Cfg)
{
    runSelectedPolarizationCombiner(data, Cfg, struct_GeneratedData(), struct_C());
    return data;
}

TEST(OnlinePolarizationCombining, ReplacesTheGroupImagesByOneEntryPerType)
{
    const struct_data out = combined(polarizationRecord(), combining({"Linear", "Pol12"}));
    // Images whose tags are not polarization names keep their order at the front; one entry per
    // configured type follows.
    EXPECT_EQ(std::vector<std::string>(out.image_tags.begin(), out.image_tags.end()),
              (std::vector<std::string>{"X", "Y", "Linear", "Pol12"}));
    ASSERT_EQ(out.images.size(), 4u);
    EXPECT_EQ(out.images[0][0], C(9, 9));
    EXPECT_EQ(out.images[1][0], C(8, 8));
    // Linear is Pol11 + Pol22: (1, 2) + (3, -1) = (4, 1).
    EXPECT_EQ(out.images[2][0], C(4, 1));
    EXPECT_EQ(out.images[3][0], C(0.5, 0));
    ASSERT_EQ(out.images_quality.size(), 4u);
    EXPECT_EQ(out.images_quality[0][0], 1.0);
    EXPECT_EQ(out.images_quality[1][0], 4.0);
    // Each combined entry's quality sums the three group qualities, 2 + 3 + 5 = 10, whatever the
    // type.
    EXPECT_EQ(out.images_quality[2][1], 2.0 + 3.0 + 5.0);
    EXPECT_EQ(out.images_quality[3][0], 2.0 + 3.0 + 5.0);
    ASSERT_EQ(out.groups.size(), 4u);
    EXPECT_EQ(out.groups[1].Tag, "Y");
    // Added entries get an empty tag and no pairs, unlike the kept Y group.
    EXPECT_TRUE(out.groups[2].Tag.empty());
    EXPECT_EQ(out.groups[3].pairs.size(), 0);
    EXPECT_EQ(out.images.cols, 4u);
}

TEST(OnlinePolarizationCombining, AllExpandsToTheEightServedTypes)
{
    const struct_data out = combined(polarizationRecord(), combining({"All"}));
    // All stands for these eight types in this order after X and Y.
    EXPECT_EQ(std::vector<std::string>(out.image_tags.begin(), out.image_tags.end()),
              (std::vector<std::string>{"X", "Y", "Linear", "Quad", "JML", "NonOmni", "Span", "Pol11", "Pol22",
                                        "Pol12"}));
    EXPECT_EQ(out.images.size(), 10u);
    EXPECT_EQ(out.images_quality.size(), 10u);
    EXPECT_EQ(out.groups.size(), 10u);
    // Lower case is no expansion, and the dropped name still fails on its own.
    EXPECT_EQ(ErrorOf([] { combined(polarizationRecord(), combining({"all"})); }), "unknown combiner_type");
    EXPECT_EQ(ErrorOf([] { combined(polarizationRecord(), combining({"select_vh_by_max_power"})); }),
              "unknown combiner_type");
}

TEST(OnlinePolarizationCombining, FailureLeavesTheRecordAsFarAsItGot)
{
    struct_data data = polarizationRecord();
    // Type names match regardless of case, and the types run in order, so linear is appended
    // before bogus raises and span is never reached.
    const struct_Cfg Cfg = combining({"linear", "bogus", "span"});
    EXPECT_EQ(ErrorOf([&] { runSelectedPolarizationCombiner(data, Cfg, struct_GeneratedData(), struct_C()); }),
              "unknown combiner_type");
    // The record is changed in place, so after the error it holds X, Y and an entry tagged with
    // the configured spelling linear.
    EXPECT_EQ(std::vector<std::string>(data.image_tags.begin(), data.image_tags.end()),
              (std::vector<std::string>{"X", "Y", "linear"}));
}

TEST(OnlinePolarizationCombining, NothingToCombineLeavesTheRecord)
{
    struct_data data = polarizationRecord();
    EXPECT_EQ(combined(data, struct_Cfg()).images.size(), 5u);
    // Without the polarization tags nothing is combined, even with Linear requested.
    data.image_tags = {"A", "B", "C", "D", "E"};
    EXPECT_EQ(combined(data, combining({"Linear"})).image_tags(1), "A");
    EXPECT_EQ(combined(data, combining({"Linear"})).images.size(), 5u);
}

TEST(OnlinePolarizationCombining, ShortQualityAndGroupListsLoseOnlyWhatExists)
{
    struct_data data = polarizationRecord();
    data.images_quality = {cubeD(2, 1, 1, {1}), cubeD(2, 1, 1, {2})}; // X and the Pol11 image only
    data.groups = {groupTagged("X")};
    // Y has no quality entry, so none is kept for it; the combined quality, 2, matches Pol11's,
    // the only group quality present.
    const struct_data out = combined(data, combining({"Pol11"}));
    ASSERT_EQ(out.images_quality.size(), 2u);
    EXPECT_EQ(out.images_quality[0][0], 1.0);
    EXPECT_EQ(out.images_quality[1][0], 2.0);
    ASSERT_EQ(out.groups.size(), 2u);
    EXPECT_EQ(out.groups[0].Tag, "X");

    data.images_quality = CellArray<cube3d<double>>();
    const struct_data noQuality = combined(data, combining({"Pol11"}));
    // With no quality cubes at all the combined entry still gets one quality slot, holding an
    // empty cube.
    EXPECT_EQ(noQuality.images_quality.size(), 1u);
    EXPECT_EQ(noQuality.images_quality[0].size(), 0u);

    data = polarizationRecord();
    // A group quality cube of 3 voxels against the others' 2 fails when the qualities are summed.
    data.images_quality(3) = cubeD(3, 1, 1, {1});
    EXPECT_EQ(ErrorOf([&] { combined(data, combining({"Linear"})); }), "Cube3d should be same size");
}

TEST(OnlinePolarizationCombining, CombinerFormulasPerVoxel)
{
    // By argument order, a plays Pol11, b Pol22 and c Pol12; s is the unit phasor of a + b.
    const C a(1, 2), b(3, -1), c(0.5, 0.25), i(0, 1);
    const auto cube = [](C v) { return cubeC(1, 1, 1, {v}); };
    const auto one = [&](const std::string& type) { return polarizationCombiner(type, cube(a), cube(b), cube(c), struct_Cfg())[0]; };
    const C s = (a + b) / std::abs(a + b);
    EXPECT_EQ(one("LINEAR"), a + b);
    EXPECT_NEAR(std::abs(one("jml") - (s / 4.0) * (std::abs(a + b) + std::abs(a - b + i * c))), 0, 1e-12);
    EXPECT_NEAR(std::abs(one("Quad") - s * std::sqrt(a * a + b * b + 0.5 * (a + b) * (a + b) + 0.5 * c * c)), 0, 1e-12);
    EXPECT_NEAR(std::abs(one("NonOmni") - std::sqrt((a - b) * (a - b) + c * c)), 0, 1e-12);
    // Span is real and uses only a and b.
    EXPECT_NEAR(std::abs(one("span") - C(std::sqrt(std::norm(a) + std::norm(b)), 0)), 0, 1e-12);
    EXPECT_EQ(one("POL22"), b);
    // Where a + b is 0 the signed combiners give 0.
    for (const char* type : {"jml", "quad"})
        EXPECT_EQ(polarizationCombiner(type, cube(a), cube(-a), cube(c), struct_Cfg())[0], C(0, 0)) << type;
    // polarizationCombiner itself refuses names it does not serve.
    EXPECT_EQ(ErrorOf([&] { one("select_vh_by_max_power"); }), "unknown combiner_type");
}

} // namespace
