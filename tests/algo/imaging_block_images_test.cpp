/*
 * Tests the image, pipe, target and debug outputs of ImagingBlock. TheLog() from PipelineStandIns
 * supplies the image, pipe estimate and targets the pipelines return. It also records how often
 * each pipeline was called, the leakage it saw and the range echo handed to the target search
 * (echoSeen, with echoAt marking its address). The tests cover peak finding in sensor and
 * delay-and-sum cubes, 2D slices, pipe acceptance, valid sensor targets, the range echo across
 * windows, media, bands and speeds, debug files and loading measurements from a file. ImagesTest
 * sets the block up before every test.
 */
#include "algo/block_fixture.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {
namespace {

using PipelineStandIns::TheLog;

// A cube of the given extents with one voxel of magnitude 5 at (i, j, k).
struct_data Image(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, std::uint64_t i, std::uint64_t j,
                  std::uint64_t k)
{
    struct_data image;
    // The cube is indexed from 1, so (i, j, k) may equal the extents. The background 0.5 stays
    // below the peak magnitude 5 of 3+4i.
    cube3d<std::complex<double>> cube(d1, d2, d3, {0.5, 0});
    cube(i, j, k) = {3, 4};
    image.images.push_back(cube);
    // Grid positions are also read one-based: index 2 on x gives 11.
    image.xi_grid = RowOf({10, 11, 12, 13});
    image.yi_grid = RowOf({20, 21, 22, 23});
    image.zi_grid = RowOf({30, 31, 32, 33});
    return image;
}

class ImagesTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        SetUpBlock();
    }
};

TEST_F(ImagesTest, PeakOfASensorAndOfADelayAndSumCube)
{
    TheLog().nextImage = Image(2, 3, 4, 2, 3, 4);
    block->GenerateSensorImage();
    EXPECT_EQ(block->lastImage.peak_value, 5);
    EXPECT_TRUE(MatEq(block->lastImage.peak_index, RowOf({2, 3, 4})));
    // For a sensor cube the index maps directly onto the grids: (2,3,4) gives (11,22,33).
    EXPECT_TRUE(MatEq(block->lastImage.peak_location, RowOf({11, 22, 33})));

    // A delay-and-sum cube runs along y first.
    block->Generate3DImage();
    EXPECT_TRUE(MatEq(block->lastImage.peak_index, RowOf({2, 3, 4})));
    // Here the first index reads the y grid and the second the x grid: index (2,3,4) gives x = 12
    // from position 3 and y = 21 from position 2.
    EXPECT_TRUE(MatEq(block->lastImage.peak_location, RowOf({12, 21, 33})));

    TheLog().nextImage = Image(3, 2, 1, 3, 1, 1);
    block->Generate3DImage();
    EXPECT_TRUE(MatEq(block->lastImage.peak_location, RowOf({10, 22, 30})));
    block->axisToReduce = eAxis1;
    std::vector<int> values;
    int width = 0, height = 0;
    double power = 0;
    // The return value is the peak's coordinate on the reduced axis: 22 on y for axis 1 and 10 on
    // x for axis 2. The power is the peak magnitude, 5.
    EXPECT_EQ(block->Get2DImageSlice(values, width, height, power), 22);
    EXPECT_EQ(power, 5);
    block->axisToReduce = eAxis2;
    EXPECT_EQ(block->Get2DImageSlice(values, width, height, power), 10);

    // Equal maxima: the first in storage order; nothing above 0: [1 1 1].
    struct_data twice = Image(2, 2, 1, 2, 1, 1);
    // Both (2,1,1) and (1,2,1) now hold magnitude 5. (2,1,1) comes first in column-major storage.
    twice.images[0](1, 2, 1) = {3, 4};
    TheLog().nextImage = twice;
    block->GenerateSensorImage();
    EXPECT_TRUE(MatEq(block->lastImage.peak_index, RowOf({2, 1, 1})));
    struct_data zeros;
    zeros.images.push_back(cube3d<std::complex<double>>(2, 2, 2));
    TheLog().nextImage = zeros;
    block->GenerateSensorImage();
    EXPECT_EQ(block->lastImage.peak_value, 0);
    EXPECT_TRUE(MatEq(block->lastImage.peak_index, RowOf({1, 1, 1})));
    // No cube at all: an empty one stands in.
    TheLog().nextImage = struct_data();
    block->GenerateSensorImage();
    EXPECT_EQ(block->lastImage.images.size(), 1u);
    EXPECT_TRUE(MatEq(block->lastImage.peak_index, RowOf({1, 1, 1})));
    // An empty cube still counts as one image, but both 3D getters return nothing.
    EXPECT_EQ(block->get3dImage().size(), 0u);
    EXPECT_EQ(block->getMatrix3dImage().Size1(), 0u);
}

TEST_F(ImagesTest, PipelinesSeeTheLeakageAndLeaveTheRawData)
{
    block->SetRawDataPair(1, 2, Constant(41, {1, 1}));
    block->SetLeakageDataPair(1, 2, Constant(41, {0.5, 0}));
    const XMat<std::complex<double>> raw = block->currentMeasurement->S_mat;
    TheLog().nextImage = Image(2, 2, 2, 1, 1, 1);
    for (auto generate : {&ImagingBlock::Generate3DImage, &ImagingBlock::GenerateSensorImage,
                          &ImagingBlock::GeneratePipeImage}) {
        // Cleared so each pipeline must record the leakage again.
        TheLog().leakageSeen.resize(0, 0);
        (block.get()->*generate)();
        // Each pipeline is given the block's leakage and must leave the raw matrix as it was.
        EXPECT_TRUE(MatEq(TheLog().leakageSeen, block->leakage));
        EXPECT_TRUE(MatEq(block->currentMeasurement->S_mat, raw));
    }
    EXPECT_EQ(TheLog().calls["LeanDAS"], 1);
    EXPECT_EQ(TheLog().calls["LeanRadar"], 1);
    EXPECT_EQ(TheLog().calls["LeanDASPipes"], 1);
    const Korvat::Matrix3D<std::complex<double>> copy = block->getMatrix3dImage();
    EXPECT_EQ(copy.Order(), 1);
    // The copy is indexed from 0, so the cube's voxel (1,1,1) appears at (0,0,0).
    EXPECT_EQ(copy(0, 0, 0), std::complex<double>(3, 4));
    EXPECT_EQ(copy(1, 1, 1), std::complex<double>(0.5, 0));
}

TEST_F(ImagesTest, SlicesOfTheImage)
{
    struct_data image;
    cube3d<std::complex<double>> cube(4, 5, 6);
    for (std::size_t k = 0; k < cube.size(); ++k)
        cube[k] = static_cast<double>(k % 7);
    image.images.push_back(cube);
    image.peak_index = RowOf({1, 1, 1});
    image.peak_value = 6;
    std::vector<int> values;
    int width = 0, height = 0;
    ImagingBlock::Get2DImageFrom3D(image, eAxis1, eSliceMeanPower, 0, values, width, height);
    // Reducing axis 1 of a 4x5x6 cube leaves width 6 along axis 3 and height 5 along axis 2.
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 5);
    ASSERT_EQ(values.size(), 30u);
    // Mean power along axis 1 against a direct sum; the first value written
    // is the last row (j = 5) at k = 1.
    auto meanPower = [&](std::uint64_t j, std::uint64_t k) {
        double s = 0;
        for (std::uint64_t i = 1; i <= 4; ++i)
            s += std::norm(cube(i, j, k));
        return s / 4;
    };
    double largest = 0;
    for (std::uint64_t j = 1; j <= 5; ++j)
        for (std::uint64_t k = 1; k <= 6; ++k)
            largest = std::max(largest, meanPower(j, k));
    // Values are scaled against the largest mean power to 0..255 and truncated toward zero.
    EXPECT_EQ(values[0], static_cast<int>(meanPower(5, 1) / largest * 255));
    EXPECT_EQ(values[29], static_cast<int>(meanPower(1, 6) / largest * 255));
    EXPECT_XALGO_FAILS(ImagingBlock::Get2DImageFrom3D(image, eAxis1, eSliceUnsupported, 0, values, width, height),
                       "Not supported");
    EXPECT_XALGO_FAILS(ImagingBlock::Get2DImageFrom3D(image, static_cast<AxisToReduce_3Dto2D>(4), eSliceRms, 0, values,
                                                      width, height),
                       "Ppermute on 3d matrix requires the parameters to be between 1 to 3");

    // Thresholds: a value equal to the threshold stays; below goes to 0; a
    // NaN voxel gives 0.
    struct_data small;
    cube3d<std::complex<double>> line(1, 3, 1);
    line[0] = 0.1;
    line[1] = 0.2;
    line[2] = std::nan("");
    small.images.push_back(line);
    small.peak_index = RowOf({1, 1, 1});
    small.peak_value = 0.2;
    // Through the peak, 0.1 is below the threshold and becomes 0. 0.2 equals both the threshold
    // and the peak, so it becomes 255.
    ImagingBlock::Get2DImageFrom3D(small, eAxis3, eSliceThroughPeak, 0.2, values, width, height);
    EXPECT_EQ(values, (std::vector<int>{0, 255, 0}));
    ImagingBlock::Get2DImageFrom3D(small, eAxis3, eSliceRms, 0.05, values, width, height);
    EXPECT_EQ(values[2], 0);
}

TEST_F(ImagesTest, PipeEstimateAcceptance)
{
    struct Case {
        const char* type;
        double amplitude, coherence;
        bool found;
    };
    for (const Case& c : {Case{"Pipe", 0.25, 0.9, true}, Case{"Pipe", 0.2, 0.9, false}, Case{"Pipe", 0.25, 0.4, false}}) {
        SCOPED_TRACE(c.amplitude);
        TheLog().nextPipe.Type = c.type;
        // The second element of Amplitude becomes the block's pipe amplitude.
        TheLog().nextPipe.Amplitude = {0, c.amplitude};
        TheLog().nextPipe.CoherentFactor = c.coherence;
        TheLog().nextPipe.XY_Angle = 0.3;
        block->GeneratePipeImage();
        // Acceptance needs both a large enough amplitude and a large enough coherence: 0.25 with
        // 0.9 passes, 0.2 or a coherence of 0.4 fails. The amplitude, confidence and angle are
        // stored either way.
        EXPECT_EQ(block->pipeFound, c.found);
        EXPECT_DOUBLE_EQ(block->pipeAmplitude, c.amplitude);
        EXPECT_EQ(block->confidence, c.coherence);
        EXPECT_EQ(block->pipeAngle, 0.3);
        EXPECT_TRUE(block->PipeEstimated());
    }
    TheLog().nextPipe.Type = "Mirror";
    TheLog().nextPipe.XY_Angle = 1.0;
    // A result of another type is not a pipe and leaves the angle and confidence from the last
    // case (0.3 and 0.4).
    block->GeneratePipeImage();
    EXPECT_FALSE(block->pipeFound);
    EXPECT_EQ(block->pipeAngle, 0.3);
    EXPECT_EQ(block->confidence, 0.4);
}

TEST_F(ImagesTest, SensorTargetsSkipTheInvalid)
{
    struct_Targets& t = TheLog().nextTargets;
    t.Location.resize(3, 3);
    // Each row is one target, so the third target is at (7,8,9).
    t.Location << 1, 2, 3, 4, 5, 6, 7, 8, 9;
    t.CurrIntensity.resize(3, 1);
    t.CurrIntensity << 0.1, 0.2, 0.3;
    t.isValid.resize(3, 1);
    t.isValid << 1, 0, 1;
    std::vector<std::tuple<double, double, double, double>> targets;
    block->GetSensorTargets(targets);
    // The second target is invalid, so two remain.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], std::make_tuple(7.0, 8.0, 9.0, 0.3));
    t.isValid.resize(2, 1);
    EXPECT_XALGO_FAILS(block->GetSensorTargets(targets),
                       "The located targets' location, intensity and validity lists differ in length");
}

// The sensor image's range echo, as the block hands it to the target
// search: c/2B its resolution; 1 at the peak and flat for 7/32 of c/2B,
// then the band's pulse through the window down to its first null (the
// Blackman-Harris window's at 4 c/2B, a flat window's at c/2B). It is made
// once for a configuration and made again when the frequencies, the window
// or the medium change; a Cartesian image has none.
TEST_F(ImagesTest, TheSensorEchoFollowsItsConfigurationAndIsMadeOnce)
{
    const double c = block->constants.Vacuum_Velocity;
    // The echo is made for axis type 2. Type 0 gets none, as shown at the end of the test.
    block->lastImage.axis_type = 2;
    std::vector<std::tuple<double, double, double, double>> targets;
    const auto echo = [&]() -> const RangeEcho& {
        block->GetSensorTargets(targets);
        return TheLog().echoSeen;
    };
    // How far the echo stays at its peak, in units of its resolution.
    const auto flat = [](const RangeEcho& e) {
        std::size_t i = 0;
        while (i + 1 < e.magnitude.size() && e.magnitude[i + 1] >= 1 - 1e-12)
            ++i;
        return double(i) * e.step / e.resolution;
    };
    // The echo's whole length in resolutions. With a flat window this is 7/32 of flat top plus a
    // null at 1, about 1.2. Blackman-Harris adds a null at 4, giving 4.2.
    const auto reach = [](const RangeEcho& e) { return double(e.magnitude.size() - 1) * e.step / e.resolution; };
    struct Case {
        const char* name;
        std::function<void()> change;
        double resolution;  // m
        double reach;       // in resolutions
    };
    const double band = freqs.back() - freqs.front();
    // Changes add up from case to case. The last case keeps the flat window and the medium of
    // four, so halving the band doubles the resolution back to c/2/band.
    const Case cases[] = {
        {"the block's frequencies, Blackman-Harris", [] {}, c / (2 * band), 4.2},
        {"a flat window", [&] { block->cfg.FreqToTime.Window.name = "none"; }, c / (2 * band), 1.2},
        {"in a medium of four", [&] { block->cfg.Common.InnerMediumEpsR = 4; }, c / 2 / (2 * band), 1.2},
        {"half the band", [&] { block->SetFreqs(Frequencies(6e9, 0.025e9, 41), false); }, c / 2 / band, 1.2},
    };
    const RangeEcho* before = nullptr;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.change();
        const RangeEcho& e = echo();
        // A different address shows the echo was made again after the change.
        EXPECT_NE(TheLog().echoAt, before) << "made again";
        EXPECT_NEAR(e.resolution, k.resolution, 1e-12 * k.resolution);
        ASSERT_GT(e.magnitude.size(), 8u);
        EXPECT_NEAR(flat(e), 7.0 / 32, 1e-9);
        EXPECT_NEAR(reach(e), k.reach, 0.1);
        EXPECT_LT(e.magnitude.back(), 0.05);
        for (std::size_t i = 1; i < e.magnitude.size(); ++i)
            EXPECT_LE(e.magnitude[i], e.magnitude[i - 1] + 1e-12) << i;
        before = TheLog().echoAt;
        const std::vector<double> made = e.magnitude;
        // Asking again without a change must return the same echo from the same address.
        EXPECT_EQ(echo().magnitude, made);
        EXPECT_EQ(TheLog().echoAt, before) << "made once";
    }
    block->lastImage.axis_type = 0;
    EXPECT_TRUE(echo().magnitude.empty());
}

// Every window the engine names: the echo reaches the pulse's first null,
// found on a pulse computed here in long double from the window's weights:
// its first local minimum near 0, however a flat top ("hft116d", 0.03 %
// above its peak just off it) wiggles first. Before the pulse the echo
// stays at its peak for 7 samples and twice as long as the pulse stands at
// least as high as at its centre (a target may lie at either end of that
// top).
TEST_F(ImagesTest, TheSensorEchoReachesThePulsesFirstNullThroughEveryWindow)
{
    block->lastImage.axis_type = 2;
    std::vector<std::tuple<double, double, double, double>> targets;
    const double band = freqs.back() - freqs.front();
    const double resolution = block->constants.Vacuum_Velocity / (2 * band);
    // The band's frequencies as a row, so CreateFreqWindow can weigh them.
    XMat<double> f(1, freqs.size());
    for (std::size_t k = 0; k < freqs.size(); ++k)
        f(Eigen::Index(k)) = freqs[k];
    struct_Window& window = block->cfg.FreqToTime.Window;
    const XMat<double> twoEdges = window.freq;
    const XMat<double> fourEdges = RowOf({6.2e9, 6.6e9, 7.4e9, 7.8e9});
    for (const char* name : {"bh", "nt4c", "nt4", "hft116d", "al4", "rc", "trapeze", "none", "NoSuchWindow"}) {
        SCOPED_TRACE(name);
        window.name = name;
        // The two raised-cosine shapes take four window edges. The others keep the two edges from
        // the configuration.
        window.freq = std::string(name) == "rc" || std::string(name) == "trapeze" ? fourEdges : twoEdges;
        block->GetSensorTargets(targets);
        const RangeEcho& e = TheLog().echoSeen;
        ASSERT_GT(e.magnitude.size(), 8u);
        EXPECT_NEAR(e.resolution, resolution, 1e-12 * resolution);
        const XMat<double> w = CreateFreqWindow(f, window, 1, true);
        long double total = 0;
        for (Eigen::Index k = 0; k < w.size(); ++k)
            total += w(k);
        // The normalised two-way pulse at distance d: the sum of the window weights turned by 4 pi
        // (f - f0) d / c, divided by the sum of the weights.
        const auto pulse = [&](long double d) {
            std::complex<long double> sum = 0;
            for (Eigen::Index k = 0; k < w.size(); ++k)
                sum += std::polar<long double>(w(k), -4 * M_PIl * (f(k) - f(0)) * d /
                                                         block->constants.Vacuum_Velocity);
            return std::abs(sum) / std::abs(total);
        };
        std::size_t top = 0;
        // Counts the steps the pulse stays within 1e-9 of its centre value. Only hft116d rises
        // above the centre first, and it stays up for 14 steps.
        while (pulse((top + 1) * e.step) >= pulse(0) * (1 - 1e-9))
            ++top;
        EXPECT_EQ(top, std::string(name) == "hft116d" ? 14u : 0u);
        std::size_t null = 0;
        // Searches up to 64 resolutions (32 steps each) for the first local minimum below 0.05.
        for (std::size_t s = 1; null == 0 && s < 64 * 32; ++s) {
            const long double m = pulse(s * e.step);
            if (m < 0.05 && m <= pulse((s - 1) * e.step) && m <= pulse((s + 1) * e.step))
                null = s;
        }
        ASSERT_GT(null, 0u);
        // Seven flat samples, plus two for each step the pulse stays at its top.
        const std::size_t flat = 7 + 2 * top;
        ASSERT_GT(e.magnitude.size(), flat + 1);
        const std::size_t end = e.magnitude.size() - 1 - flat;
        // The pulse part of the echo must end within one step of the first null.
        EXPECT_LE(std::abs(double(end) - double(null)), 1) << end << " samples, the first null at " << null;
        EXPECT_LT(e.magnitude.back(), 0.05);
        EXPECT_GT(double(e.magnitude.size() - 1) * e.step, resolution);
        for (const std::size_t s : {std::size_t(0), std::size_t(3), end / 2, end})
            EXPECT_NEAR(e.magnitude[flat + s], double(pulse(s * e.step)), 1e-9) << s;
        for (std::size_t s = 0; s < flat; ++s)
            EXPECT_EQ(e.magnitude[s], 1.0) << s;
    }
    window.name = "congauss";
    // This window is refused with a thrown C string.
    EXPECT_THROW(block->GetSensorTargets(targets), const char*);
}

// The medium's speed and the frequencies come from settings files: whatever
// they hold, the echo is made at once, or there is none (as at a speed of
// 0), and its length stays what the band allows. Its magnitudes do not
// depend on the speed, only its step does.
TEST_F(ImagesTest, TheSensorEchoIsBoundedWhateverTheSettingsHold)
{
    block->lastImage.axis_type = 2;
    std::vector<std::tuple<double, double, double, double>> targets;
    const double c = block->constants.Vacuum_Velocity;
    block->GetSensorTargets(targets);
    const RangeEcho atC = TheLog().echoSeen;
    ASSERT_GT(atC.magnitude.size(), 8u);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double speed;
        bool echo;
    };
    // Speeds that are zero, negative, not finite or too small to give a usable step give no echo.
    // 1e-300 and 1e300 still give one.
    for (const Case& k : {Case{1e-320, false}, Case{5e-324, false}, Case{1e-315, false}, Case{0, false},
                          Case{-c, false}, Case{nan, false}, Case{inf, false}, Case{1e-300, true}, Case{1e300, true},
                          Case{c, true}}) {
        SCOPED_TRACE(k.speed);
        block->constants.Vacuum_Velocity = k.speed;
        block->GetSensorTargets(targets);
        const RangeEcho& e = TheLog().echoSeen;
        if (!k.echo) {
            EXPECT_TRUE(e.magnitude.empty());
            continue;
        }
        EXPECT_GT(e.step, 0);
        // The step scales with the speed: at 1e300 it is 1e300/c times the step at c.
        EXPECT_NEAR(e.step / atC.step, k.speed / c, 1e-12 * k.speed / c);
        // The number of samples and their magnitudes do not depend on the speed.
        ASSERT_EQ(e.magnitude.size(), atC.magnitude.size());
        for (std::size_t s = 0; s < e.magnitude.size(); ++s)
            EXPECT_NEAR(e.magnitude[s], atC.magnitude[s], 1e-12) << s;
    }
    block->constants.Vacuum_Velocity = c;

    // Frequencies not evenly spaced, the first two a millihertz apart: the
    // pulse no longer repeats every v / 2df, and no window's null is looked
    // for farther than n evenly spaced frequencies would repeat it.
    std::vector<double> uneven = freqs;
    // The first two frequencies are made almost equal, so the spacing is no longer even.
    uneven[1] = uneven[0] + 1e-3;
    block->SetFreqs(uneven, true);
    for (const char* name : {"bh", "none"}) {
        SCOPED_TRACE(name);
        block->cfg.FreqToTime.Window.name = name;
        block->GetSensorTargets(targets);
        const RangeEcho& e = TheLog().echoSeen;
        EXPECT_GT(e.magnitude.size(), 8u);
        // With a step of resolution/32, 16 samples per spacing is half the distance over which n
        // evenly spaced frequencies repeat the pulse. For 41 frequencies the bound is 7 + 640 + 1
        // = 648 samples.
        EXPECT_LE(e.magnitude.size(), 7 + 16 * (freqs.size() - 1) + 1);
    }
}

TEST_F(ImagesTest, DebugFilesAroundTheDelayAndSumImage)
{
    TheLog().nextImage = Image(2, 2, 2, 1, 1, 1);
    TestSupport::TempDir out;
    block->ConfigureDebugDataSaving(out.str());
    block->Generate3DImage();
    // Configuring a folder alone writes nothing.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    EXPECT_EQ(block->debugSaving.fileCounter, 1u);
    block->EnableDebugDataSaving();
    block->Generate3DImage();
    EXPECT_EQ(block->debugSaving.fileCounter, 1u);
    // Once saving is enabled, each delay-and-sum run writes both records before and after the
    // pipeline, numbered _0 here.
    for (const char* stage : {"Measurements1BeforeLeanDas", "Measurements2BeforeLeanDas", "Measurements1AfterLeanDas",
                              "Measurements2AfterLeanDas"})
        EXPECT_TRUE(std::filesystem::exists(out.file(std::string(stage) + "_0.mat"))) << stage;

    MatFileHandler file;
    file.Load(out.file("Measurements2BeforeLeanDas_0.mat"));
    std::vector<std::string> names;
    for (const auto& entry : file.container.fields)
        names.push_back(entry.first);
    // The fields come back in this order.
    EXPECT_EQ(names, (std::vector<std::string>{"timestamp_now", "Freqs", "Smat", "TxRxPairs", "Device", "PairsFormat",
                                               "ProcessingStage"}));
    auto text = [&](const char* name) {
        std::string value;
        StructBase::GetObjValue(file.container, name, value);
        return value;
    };
    EXPECT_EQ(text("timestamp_now").size(), 20u);
    EXPECT_EQ(text("Device"), "kHome");
    EXPECT_EQ(text("PairsFormat"), "Antennas");
    EXPECT_EQ(text("ProcessingStage"), "Div");
    XMat<double> stored;
    StructBase::GetObjValue(file.container, "TxRxPairs", stored);
    // One row per antenna pair.
    EXPECT_EQ(stored.rows(), 3);

    block->ConfigureDebugDataSaving(out.file("missing"));
    EXPECT_TRUE(block->debugSaving.enabled);
    const std::string name = out.file("missing") + "/Measurements1BeforeLeanDas_1.mat";
    try {
        block->Generate3DImage();
        ADD_FAILURE() << "no failure";
    } catch (const std::string& text) {
        // A failed write is thrown as a std::string naming the file and the system's error. The
        // counter stays where it was.
        EXPECT_EQ(text, "MatContainer - Could not write to file " + name + "! (No such file or directory)");
    }
    EXPECT_EQ(block->debugSaving.fileCounter, 1u);
    block->DisableDebugDataSaving();
    EXPECT_FALSE(block->debugSaving.enabled);
}

TEST_F(ImagesTest, MeasurementsLoadedFromAFile)
{
    auto write = [&](const std::string& name, std::vector<struct_Measurements> records) {
        MatFileHandler file;
        file.container.AddObjValue("Note", std::string("debug"));
        file.Save(dir.file(name));
        DemoSettings::AppendMeasurements(dir.file(name), "Measurements", std::move(records));
        return dir.file(name);
    };
    std::vector<struct_Measurements> r(2);
    r[0].Tag = "Leakage";
    r[0].S_mat = XMat<std::complex<double>>::Constant(2, 3, 5.0);
    r[0].Pairs.resize(2, 2);
    // The comma initializer fills by rows, so the first pair is (2.9, 4) and is found below as tx
    // 2.
    r[0].Pairs << 2.9, 4, 1, 3;
    r[0].Freqs.resize(1, 3);
    r[0].Freqs << 6e9, 6.5e9, 7e9;
    r[1].Tag = "Measurement";
    r[1].S_mat = XMat<std::complex<double>>::Constant(2, 3, 1.0);
    block->DebugLoadMeasurementsFromFile(write("swapped.mat", r));
    EXPECT_EQ(block->leakage(0, 0), std::complex<double>(5, 0));
    EXPECT_EQ(block->get_pair_index_onebased_from_txrx(2, 4), 1);
    // The pointers follow the tags, not the positions: the Measurement record is second in this
    // file.
    EXPECT_EQ(block->currentMeasurement, &block->measurements(1));
    EXPECT_EQ(block->leakageMeasurement, &block->measurements(0));
    EXPECT_EQ(block->measurements(1).Freqs.cols(), 3);
    EXPECT_TRUE(block->dirty);

    // Three records: both pointers follow the new records.
    r.push_back(struct_Measurements());
    r[2].Tag = "Other";
    block->DebugLoadMeasurementsFromFile(write("three.mat", r));
    ASSERT_EQ(block->measurements.size(), 3);
    EXPECT_EQ(block->currentMeasurement, &block->measurements(1));
    EXPECT_EQ(block->leakageMeasurement, &block->measurements(0));

    // Without one of each the block stays as it was.
    r[2].Tag = "Measurement";
    // Two Measurement records are refused, and the three records loaded before are kept.
    EXPECT_XALGO_FAILS(block->DebugLoadMeasurementsFromFile(write("two.mat", r)),
                       "A measurement file needs one record tagged \"Measurement\" and one tagged \"Leakage\": " +
                           dir.file("two.mat"));
    EXPECT_EQ(block->measurements(2).Tag, "Other");

    ImagingBlock fresh(dir.str());
    XMat<double> p(1, 2);
    p << 1, 2;
    // The first matrix becomes the Measurement record and the second the Leakage record. The pairs
    // and frequencies are shared.
    fresh.DebugLoadMeasurements(XMat<std::complex<double>>::Ones(1, 2), XMat<std::complex<double>>::Zero(1, 2),
                                RowOf({6e9, 7e9}), p);
    ASSERT_EQ(fresh.measurements.size(), 2);
    EXPECT_EQ(fresh.currentMeasurement->Tag, "Measurement");
    EXPECT_EQ(fresh.leakageMeasurement->Tag, "Leakage");
    fresh.SetRawDataPair(1, 2, Constant(2, 9.0));
    // Pair (1,2) is row 0, and a 2-value vector fills both of its frequency columns.
    EXPECT_EQ(fresh.measurements(0).S_mat(0, 1), std::complex<double>(9, 0));
}

}  // namespace
}  // namespace Xalgo
