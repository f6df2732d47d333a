// The temporal image filter and the post-processing chain that runs it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;
// Quiet NaN used in three roles below: a voxel that must stay NaN through a filter, a frame rate
// that must be rejected, and an isInit value that the chain treats as initialised.
const double kChainNaN = std::numeric_limits<double>::quiet_NaN();

// Builds one frame with `cubes` cubes laid out along x; cube k (1-based) holds the voxels times k.
// For example, imageOf({C(1,1)}, 2) gives cubes (1,1) and (2,2). This lets a test tell a per-cube
// effect from a shared one.
struct_data imageOf(std::vector<C> voxels, std::size_t cubes = 1)
{
    struct_data data;
    for (std::size_t k = 1; k <= cubes; ++k) {
        cube3d<C> cube(voxels.size(), 1, 1);
        for (std::size_t v = 0; v < voxels.size(); ++v)
            cube[v] = voxels[v] * static_cast<double>(k);
        data.images(k) = cube;
    }
    // The x grid runs 0, 1, …, n-1, so compressing three voxels by their mean leaves a grid value
    // of 1. The y and z grids are single zeros.
    data.xi_grid = XMat<double>(1, static_cast<Eigen::Index>(voxels.size()));
    for (Eigen::Index k = 0; k < data.xi_grid.size(); ++k)
        data.xi_grid.data()[k] = static_cast<double>(k);
    data.yi_grid = XMat<double>::Zero(1, 1);
    data.zi_grid = XMat<double>::Zero(1, 1);
    return data;
}

// Window(1) times the frame rate sets the derivative length. The MTI average lasts 0.4 s, which is
// four frames at the default rate of 10.
struct_Cfg filterCfg(const std::string& type, double rate = 10, double window1 = 0.14, double window2 = 0.1)
{
    struct_Cfg Cfg;
    Cfg.imgProcessing.TemporalFilter.Type = type;
    Cfg.imgProcessing.TemporalFilter.Window = XMat<double>(1, 2);
    Cfg.imgProcessing.TemporalFilter.Window << window1, window2;
    Cfg.imgProcessing.TemporalFilter.MTI_AvgDurationSec = 0.4;
    Cfg.Common.AssumedFrameRate = rate;
    return Cfg;
}

// Filters one frame; the reference image comes back.
struct_data filter(struct_data& data, struct_tfState& state, const struct_Cfg& Cfg)
{
    // ImageTemporalFilter filters `data` in place; element 1 of its returned tuple is the
    // reference image.
    return std::get<1>(ImageTemporalFilter(data, state, Cfg, struct_GeneratedData(), struct_C()));
}

// On a fresh state the first call only initialises. The reference comes back empty, the frame is
// untouched and isInit becomes 1.
struct_tfState resetState(const struct_Cfg& Cfg)
{
    struct_tfState state;
    struct_data any = imageOf({C(1, 0)});
    const struct_data reference = filter(any, state, Cfg);
    EXPECT_TRUE(isempty(reference));
    EXPECT_EQ(any.images[0][0], C(1, 0));
    EXPECT_EQ(state.isInit, 1.0);
    return state;
}

TEST(OnlineTemporalFilter, ResetAcceptsAnyTypeAndEmptiesTheHistory)
{
    // A type no filter knows, such as "nonsense", still resets without error.
    struct_tfState state = resetState(filterCfg("nonsense"));
    EXPECT_TRUE(state.previousImageBuffer.empty());
    // Empty type: unchanged, and the reference is an exact copy.
    struct_data data = imageOf({C(1, 2), C(3, 4)});
    // With an empty type the frame passes through, and the reference keeps both voxels and the
    // grid.
    const struct_data reference = filter(data, state, filterCfg(""));
    EXPECT_EQ(data.images[0][1], C(3, 4));
    EXPECT_EQ(reference.images[0][1], C(3, 4));
    EXPECT_EQ(reference.xi_grid.size(), 2);
}

TEST(OnlineTemporalFilter, UnknownTypeLeavesTheStateUntouched)
{
    struct_tfState state = resetState(filterCfg("MTI"));
    struct_data data = imageOf({C(1, 2)});
    // Type names are matched without regard to case here: "MTI" reset the state and "mti" runs it.
    filter(data, state, filterCfg("mti"));
    const CellArray<cube3d<C>> before = state.previousImageBuffer;
    struct_data next = imageOf({C(5, 5)});
    // The unsupported type throws before either the frame or the history is written.
    EXPECT_EQ(ErrorOf([&] { filter(next, state, filterCfg("Doppler")); }), "Temporal command not supported");
    EXPECT_EQ(next.images[0][0], C(5, 5));
    ASSERT_EQ(state.previousImageBuffer.size(), before.size());
    EXPECT_EQ(state.previousImageBuffer[0][0], before[0][0]);
}

TEST(OnlineTemporalFilter, MovingTargetStartsAtZeroAndFollowsTheAverage)
{
    for (bool phase : {false, true}) {
        struct_Cfg Cfg = filterCfg("MTI");
        Cfg.imgProcessing.TemporalFilter.PhaseFilter = phase;
        struct_tfState state = resetState(Cfg);
        struct_data first = imageOf({C(1, 2), C(-3, 0.5), C(kChainNaN, 0)}, 2);
        filter(first, state, Cfg);
        // The history has two rows, the running average and a real power average, and one column
        // per cube.
        EXPECT_EQ(state.previousImageBuffer.rows, 2u);
        EXPECT_EQ(state.previousImageBuffer.cols, 2u);
        for (const auto& cube : first.images) {
            // On its first frame MTI subtracts the frame from itself, so finite voxels come out
            // zero while NaN stays NaN.
            EXPECT_EQ(std::abs(cube[0]), 0.0);
            EXPECT_EQ(std::abs(cube[1]), 0.0);
            EXPECT_TRUE(std::isnan(std::abs(cube[2])));
        }
        // alpha = 1 / (0.4 * 10) = 0.25: the average moves a quarter of the way.
        struct_data second = imageOf({C(5, 2), C(-3, 0.5), C(0, 0)}, 2);
        filter(second, state, Cfg);
        const C avg = C(1, 2) + 0.25 * (C(5, 2) - C(1, 2));
        // With the phase filter, the difference is rotated by minus the average's phase, and only
        // the imaginary part is kept, as a real number.
        const C expected = phase ? C(((C(5, 2) - avg) * std::exp(-C(0, 1) * std::arg(avg))).imag(), 0) : C(5, 2) - avg;
        EXPECT_NEAR(std::abs(second.images[0][0] - expected), 0, 1e-12);
        // The second cube is twice the first, and both terms scale by 2, so its output is twice
        // the first cube's.
        EXPECT_NEAR(std::abs(second.images[1][0] - 2.0 * expected), 0, 1e-12);
        EXPECT_EQ(state.previousImageBuffer[1][0].imag(), 0.0) << "power average kept real";
    }
}

TEST(OnlineTemporalFilter, PhaseShiftFiltersTheFirstCubeOnly)
{
    const struct_Cfg Cfg = filterCfg("phaseshift");
    struct_tfState state = resetState(Cfg);
    struct_data first = imageOf({C(1, 1), C(kChainNaN, 0)}, 2);
    filter(first, state, Cfg);
    // PhaseShift zeroes the first cube on its first frame and stores that cube as the history. The
    // second cube, (2,2), passes through, and so does every later frame.
    EXPECT_EQ(first.images[0][0], C(0, 0));
    EXPECT_TRUE(std::isnan(first.images[0][1].real()));
    EXPECT_EQ(first.images[1][0], C(2, 2));
    EXPECT_EQ(state.previousImageBuffer.size(), 1u);
    struct_data second = imageOf({C(0, 2), C(1, 0)}, 2);
    filter(second, state, Cfg);
    // The output is the imaginary part of the current voxel times the conjugate of the previous
    // one. Here (0,2)·(1,-1) = (2,2), which gives (2,0).
    EXPECT_EQ(second.images[0][0], C((C(0, 2) * std::conj(C(1, 1))).imag(), 0));
    EXPECT_EQ(second.images[1][0], C(0, 4));
}

TEST(OnlineTemporalFilter, DerivativeLengthTapsAndDelay)
{
    struct Case {
        double rate, window1;
        Eigen::Index N;
    };
    // Products of rate and Window(1): 1.4 gives 2 taps, 2.5 gives 3, 0.4 is still 2, and 8 gives
    // 8.
    for (const Case& c : {Case{10, 0.14, 2}, Case{10, 0.25, 3}, Case{10, 0.04, 2}, Case{20, 0.4, 8}}) {
        const struct_Cfg Cfg = filterCfg("Derivative", c.rate, c.window1, 0.1);
        struct_tfState state = resetState(Cfg);
        struct_data data = imageOf({C(1, 0)});
        filter(data, state, Cfg);
        ASSERT_EQ(state.doppler_filter.cols(), c.N) << c.rate * c.window1;
        EXPECT_EQ(state.previousImageBuffer.rows, static_cast<std::size_t>(c.N));
        const auto& hm = state.doppler_filter;
        const double* h = hm.data();
        // Whatever the length, the taps sum to zero and have unit energy.
        EXPECT_NEAR(hm.sum(), 0, 1e-12);
        EXPECT_NEAR(hm.squaredNorm(), 1, 1e-12);
        Eigen::Index largest = 0;
        hm.row(0).maxCoeff(&largest);
        // The delay is one plus the index of the largest tap, which makes it 1-based.
        EXPECT_EQ(state.doppler_filter_delay_frames, static_cast<double>(largest + 1));
        if (c.N == 2) {
            // With two taps, the taps are ±1/√2 and the one at the delay position is the positive
            // one.
            EXPECT_LT(h[0] * h[1], 0);
            EXPECT_NEAR(std::abs(h[0]), 1 / std::sqrt(2.0), 1e-12);
            EXPECT_GT(h[static_cast<std::size_t>(state.doppler_filter_delay_frames) - 1], 0);
        }
    }
}

TEST(OnlineTemporalFilter, DerivativeOutputsNaNUntilTheHistoryIsFull)
{
    const struct_Cfg Cfg = filterCfg("Derivative", 10, 0.25, 0.1); // N = 3
    struct_tfState state = resetState(Cfg);
    const std::vector<C> frames = {C(1, 0), C(2, 1), C(4, -1), C(7, 3)};
    std::vector<struct_data> outputs, references;
    for (const C& f : frames) {
        struct_data data = imageOf({f});
        references.push_back(filter(data, state, Cfg));
        outputs.push_back(data);
    }
    // With three taps, the output stays NaN until three frames fill the history.
    EXPECT_TRUE(std::isnan(outputs[0].images[0][0].real()));
    EXPECT_TRUE(std::isnan(outputs[1].images[0][0].real()));
    const std::vector<double> h(state.doppler_filter.data(),
                                state.doppler_filter.data() + state.doppler_filter.size());
    const auto delay = static_cast<std::size_t>(state.doppler_filter_delay_frames);
    for (std::size_t t = 2; t < frames.size(); ++t) {
        // h[0] weights the newest frame, and higher taps weight older ones.
        const C y = h[0] * frames[t] + h[1] * frames[t - 1] + h[2] * frames[t - 2];
        EXPECT_NEAR(std::abs(outputs[t].images[0][0] - y), 0, 1e-12);
        // The reference is the input delayed by the filter's delay. For example, with delay 2 at t
        // = 2 it is frames[1].
        EXPECT_EQ(references[t].images[0][0], frames[t + 1 - delay]);
    }

    // The upper-case type name is accepted as well.
    const struct_Cfg phaseCfg = filterCfg("PHASEDERIVATIVE", 10, 0.25, 0.1);
    state = resetState(phaseCfg);
    std::vector<struct_data> phased;
    for (const C& f : frames) {
        struct_data data = imageOf({f});
        filter(data, state, phaseCfg);
        phased.push_back(data);
    }
    // Rows run from the newest frame back, so each step is older times conj(newer).
    const auto step = [&](std::size_t t) { return (frames[t - 1] * std::conj(frames[t])).imag(); };
    // The newest row has zero accumulated phase, so h[0] drops out. Row k carries the sum of the k
    // most recent steps.
    const double expected = h[1] * step(2) + h[2] * (step(2) + step(1));
    EXPECT_NEAR(phased[3].images[0][0].real(), h[1] * step(3) + h[2] * (step(3) + step(2)), 1e-12);
    EXPECT_NEAR(phased[2].images[0][0].real(), expected, 1e-12);
}

TEST(OnlineTemporalFilter, HistoryOfAnotherShapeStartsAgainAndUndefinedLengthsFail)
{
    const struct_Cfg Cfg = filterCfg("Derivative", 10, 0.25, 0.1);
    struct_tfState state = resetState(Cfg);
    struct_data data = imageOf({C(1, 0)});
    filter(data, state, Cfg);
    // Another cube size, then another frame rate: re-initialised, never read out of bounds.
    struct_data wider = imageOf({C(1, 0), C(2, 0)});
    // A cube of a new size discards the history, so the wider frame is the first of a new one and
    // comes out NaN.
    filter(wider, state, Cfg);
    EXPECT_EQ(state.previousImageBuffer[0].size(), 2u);
    EXPECT_TRUE(std::isnan(wider.images[0][0].real()));
    const struct_Cfg longer = filterCfg("Derivative", 20, 0.25, 0.1);
    // Doubling the rate to 20 gives 20 × 0.25 = 5 taps, and the history is rebuilt to five rows.
    filter(wider, state, longer);
    EXPECT_EQ(state.previousImageBuffer.rows, 5u);
    EXPECT_EQ(state.doppler_filter.cols(), 5);
    for (double rate : {kChainNaN, std::numeric_limits<double>::infinity()}) {
        struct_data again = imageOf({C(1, 0)});
        // Both NaN and infinite rates are rejected before any taps are built.
        EXPECT_EQ(ErrorOf([&] { filter(again, state, filterCfg("Derivative", rate)); }),
                  "ImageTemporalFilter: AssumedFrameRate x Window(1) must be a finite number of frames");
    }
}

// The empty temporal type makes the chain's filter pass frames through, so each test sees only the
// stage it sets up.
struct_Cfg chainCfg()
{
    struct_Cfg Cfg;
    Cfg.imgProcessing.TemporalFilter.Type = "";
    return Cfg;
}

// Works on copies and returns the frame and state after one ImagePostProcess call.
std::tuple<struct_data, struct_ppState> run(struct_data data, struct_ppState state, const struct_Cfg& Cfg)
{
    ImagePostProcess(data, state, Cfg, struct_GeneratedData(), struct_C());
    return {data, state};
}

TEST(OnlineImagePostProcess, InitialisingCallsOnlyResetTheTemporalFilter)
{
    struct_Cfg Cfg = chainCfg();
    Cfg.imgProcessing.Threshold = 100;
    Cfg.imgProcessing.SmoothImageWindow = XMat<double>::Constant(1, 3, 1.0);
    struct_ppState state;
    state.TFImage = imageOf({C(7, 7)});
    state.convertState = XMat<double>::Ones(2, 2);
    state.tfState.isInit = 1;
    state.tfState.previousImageBuffer = {imageOf({C(1, 1)}).images[0]};
    Cfg.imgProcessing.compressImageAlongAxis = 1;
    Cfg.imgProcessing.compressImageMethod = "max";
    // The state is not yet marked initialised, so this call only resets. Threshold, smoothing and
    // compression are all skipped even though they are configured.
    auto [out, after] = run(imageOf({C(3, 4), C(0, 1)}), state, Cfg);
    EXPECT_EQ(out.images[0][0], C(3, 4));
    EXPECT_EQ(after.isInit, 1.0);
    EXPECT_EQ(after.tfState.isInit, 1.0);
    EXPECT_TRUE(after.tfState.previousImageBuffer.empty());
    // The reset clears convertState and the temporal history but keeps TFImage.
    EXPECT_EQ(after.convertState.size(), 0);
    EXPECT_EQ(after.TFImage.images[0][0], C(7, 7));
    EXPECT_EQ(out.images[0].size(), 2u); // not compressed

    // An initialised state and no cubes: initialised again, record unchanged.
    after.tfState.previousImageBuffer = {imageOf({C(1, 1)}).images[0]};
    auto [empty, again] = run(struct_data(), after, Cfg);
    EXPECT_TRUE(empty.images.empty());
    EXPECT_TRUE(again.tfState.previousImageBuffer.empty());
}

TEST(OnlineImagePostProcess, ProcessingRunsEveryStageInOrder)
{
    struct_Cfg Cfg = chainCfg();
    Cfg.imgProcessing.Threshold = 1.5;
    Cfg.imgProcessing.PolarizationCombinerType = {std::string("Linear")};
    struct_ppState state;
    state.isInit = kChainNaN; // counts as initialised
    struct_data data = imageOf({C(3, 4), C(0, 1)}, 2);
    data.image_tags = {std::string("Pol11"), std::string("Pol22")};
    auto [out, after] = run(data, state, Cfg);
    ASSERT_EQ(out.images.size(), 1u);
    // The Linear combiner adds the Pol11 and Pol22 cubes: (3,4) + (6,8) = (9,12). TFImage holds
    // the one combined cube with its new tag.
    EXPECT_EQ(after.TFImage.images[0][0], C(9, 12));
    EXPECT_EQ(after.TFImage.image_tags(1), "Linear");
    EXPECT_EQ(out.images[0][0], C(9, 12));
    // The second voxel has magnitude 3, above the threshold of 1.5, so it survives.
    EXPECT_EQ(out.images[0][1], C(0, 3));

    // With the spatial filter on, the output is smoothed but TFImage is not.
    Cfg.imgProcessing.SmoothImageWindow = XMat<double>::Constant(1, 3, 1e-9);
    auto [smooth, kept] = run(data, state, Cfg);
    // Smoothing turns the output into real values, while TFImage keeps the complex (9,12).
    EXPECT_EQ(smooth.images[0][0], C(15, 0));
    EXPECT_EQ(kept.TFImage.images[0][0], C(9, 12));
}

TEST(OnlineImagePostProcess, AxisCompressionBetweenSmoothingAndThresholding)
{
    // Magnitudes 5, 1, 1 along x. A 2-voxel window gives sqrt(12.5), sqrt(13), 1;
    // their mean, 2.714, survives a threshold of 2.5. Thresholding first would
    // give 2.380, compressing before smoothing 7/3.
    struct_Cfg Cfg = chainCfg();
    Cfg.imgProcessing.SmoothImageWindow = XMat<double>(1, 3);
    Cfg.imgProcessing.SmoothImageWindow << 1, 0, 0;
    Cfg.imgProcessing.compressImageAlongAxis = 1;
    Cfg.imgProcessing.compressImageMethod = "mean_abs";
    Cfg.imgProcessing.Threshold = 2.5;
    struct_ppState state;
    state.isInit = 1;
    state.tfState.isInit = 1;
    auto [out, after] = run(imageOf({C(3, 4), C(0, 1), C(1, 0)}), state, Cfg);
    ASSERT_EQ(out.images[0].size(), 1u);
    EXPECT_NEAR(out.images[0][0].real(), (std::sqrt(12.5) + std::sqrt(13.0) + 1) / 3, 1e-12);
    EXPECT_EQ(out.xi_grid.size(), 1);
    // Mean compression also collapses the grid, whose values 0, 1, 2 become 1.
    EXPECT_EQ(out.xi_grid(0, 0), 1.0);
    EXPECT_EQ(after.TFImage.images[0].size(), 3u);

    Cfg.imgProcessing.Threshold = 2.8;
    // 2.8 is above the compressed value of 2.714, so the single voxel is zeroed.
    EXPECT_EQ(std::get<0>(run(imageOf({C(3, 4), C(0, 1), C(1, 0)}), state, Cfg)).images[0][0], C(0, 0));
    Cfg.imgProcessing.compressImageMethod = "Max";
    // Method names are matched exactly: "max" was accepted above but "Max" throws.
    EXPECT_EQ(ErrorOf([&] { run(imageOf({C(1, 0)}), state, Cfg); }), "unknown value of compressImageMethod.");
}

TEST(OnlineImagePostProcess, ScalingByANamedOption)
{
    struct_Cfg Cfg = chainCfg();
    Cfg.imgProcessing.scaleImageByQuality = "Unscaled";
    Cfg.imgProcessing.TemporalFilter.Type = "MTI";
    Cfg.imgProcessing.TemporalFilter.MTI_AvgDurationSec = 1;
    Cfg.Common.AssumedFrameRate = 4;
    struct_ppState state;
    state.isInit = 1;
    state.tfState.isInit = 1;
    struct_data data = imageOf({C(1, 1)}, 2);
    data.images_quality = {cube3d<double>(1, 1, 1, 3.0)};
    // With "Unscaled", the first cube is multiplied by its quality of 3. The MTI rate is 1/(1 × 4)
    // = 0.25.
    auto [out, after] = run(data, state, Cfg);
    // Scaled before the filter: the MTI history starts from the scaled frame.
    EXPECT_EQ(after.tfState.previousImageBuffer[0][0], C(3, 3));
    // Index 2 holds the second cube's average. That cube has no quality cube of its own, so it
    // starts from the unscaled (2,2).
    EXPECT_EQ(after.tfState.previousImageBuffer[2][0], C(2, 2));
    ASSERT_EQ(out.images_quality.size(), 2u);
    // The quality list grows to one entry per cube; the added entry is empty.
    EXPECT_EQ(out.images_quality[1].size(), 0u);

    Cfg.imgProcessing.scaleImageByQuality = "unscaled";
    struct_ppState untouched = state;
    // The lower-case name throws before the temporal history or TFImage are written.
    EXPECT_EQ(ErrorOf([&] { ImagePostProcess(data, untouched, Cfg, struct_GeneratedData(), struct_C()); }),
              "method_ix should not be empty");
    EXPECT_TRUE(untouched.tfState.previousImageBuffer.empty());
    EXPECT_TRUE(untouched.TFImage.images.empty());
}

TEST(OnlineImagePostProcess, MultiplicationByTheReferenceImage)
{
    struct_Cfg Cfg = chainCfg();
    Cfg.imgProcessing.MultiplyFilteredImageByOriginal = true;
    Cfg.imgProcessing.TemporalFilter.Type = "PhaseShift";
    struct_ppState state;
    state.isInit = 1;
    state.tfState.isInit = 1;
    // The first frame seeds the PhaseShift history with (1,1).
    auto [first, afterFirst] = run(imageOf({C(1, 1)}, 2), state, Cfg);
    const C x(-1, 2);
    auto [out, after] = run(imageOf({x}, 2), afterFirst, Cfg);
    const C filtered((x * std::conj(C(1, 1))).imag(), 0);
    // The output is the square root of the filtered value times the reference, which is the frame
    // before temporal filtering.
    EXPECT_NEAR(std::abs(out.images[0][0] - std::sqrt(x * filtered)), 0, 1e-12);
    // The second cube passes through PhaseShift unfiltered, so it becomes sqrt((2x)²).
    EXPECT_NEAR(std::abs(out.images[1][0] - std::sqrt(2.0 * x * 2.0 * x)), 0, 1e-12);

    // More cubes after combining than the reference holds.
    Cfg.imgProcessing.TemporalFilter.Type = "";
    Cfg.imgProcessing.PolarizationCombinerType = {std::string("Pol11"), std::string("Pol11"), std::string("Pol11")};
    struct_data tagged = imageOf({x}, 2);
    tagged.image_tags = {std::string("Pol11"), std::string("Y")};
    // Three combined cubes against a two-cube reference fail in the multiplication step.
    EXPECT_EQ(ErrorOf([&] { run(tagged, after, Cfg); }), "times - Cube3d should be same size");
}

} // namespace
