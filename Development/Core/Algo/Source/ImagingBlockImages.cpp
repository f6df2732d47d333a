#include "Core/Algo/Source/ImagingBlock.h"

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

double GridAt(const XMat<double>& grid, double oneBased)
{
    const auto k = static_cast<Eigen::Index>(oneBased);
    return k >= 1 && k <= grid.size() ? grid(k - 1) : std::numeric_limits<double>::quiet_NaN();
}

// A value of 0..255; what is not a number (a NaN voxel, 0/0) gives 0.
int Scaled(double value, double scale)
{
    const double v = value / scale * 255.0;
    if (!(v >= 0.0))
        return 0;
    return static_cast<int>(std::min(v, 255.0));
}

// One echo's image along the range of the sensor image: the band's pulse
// through the frequency window that the time-domain transform applies,
// sampled from its peak to its first null, wherever the window puts it
// ("bh": 4 c/2B, "hft116d": 6 c/2B). The image's own lobe is wider than the
// pulse: its largest voxel on a range plane d from its peak (d from c/2B to
// 4 c/2B) stands where the pulse stands up to 0.21 c/2B nearer, measured
// over single reflectors anywhere in the arena on both demo bands and range
// steps from 0.25 to 10 cm (0.17 c/2B on "Sensor", where that is 1.7 times
// the pulse 3 c/2B out). The echo is that lobe: flat for 7/32 c/2B, then
// the pulse. The speed comes from a settings file: one too small for a
// step (a subnormal one underflows) gives no echo, as a speed of 0 does.
RangeEcho SensorRangeEcho(const XMat<double>& freqs, const struct_Window& window, double velocity)
{
    RangeEcho echo;
    const Eigen::Index n = freqs.size();
    if (n < 2 || !std::isfinite(velocity) || !(velocity > 0))
        return echo;
    const double band = std::abs(freqs(n - 1) - freqs(0));
    const double spacing = std::abs(freqs(1) - freqs(0));
    constexpr int kPerResolution = 32, kWider = 7;
    const double resolution = velocity / (2 * band);
    const double step = resolution / kPerResolution;
    if (!(band > 0) || !std::isfinite(band) || !(spacing > 0) || !(step > 0) || !std::isfinite(resolution))
        return echo;
    const XMat<double> weights = CreateFreqWindow(freqs, window, 1, true);
    const double total = std::abs(weights.sum());
    if (!(total > 0) || !std::isfinite(total) || weights.size() != n)
        return echo;
    // The pulse repeats every v / 2df: a window with no null before half of
    // that ends there. In samples that is 16 B / df whatever the speed, and
    // at most 16 (n - 1), which n evenly spaced frequencies make; ones that
    // are not evenly spaced repeat no sooner.
    const double half = kPerResolution / 2.0 * std::min(band / spacing, static_cast<double>(n - 1));
    const auto last = static_cast<std::size_t>(half);
    echo.resolution = resolution;
    echo.step = step;
    // Each frequency's term turns by a fixed angle from one sample to the
    // next, 2 pi (f - f0) 2 step / v: one product, not a sine and cosine, per
    // sample.
    std::vector<std::complex<double>> term(static_cast<std::size_t>(n)), turn(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k) {
        term[static_cast<std::size_t>(k)] = weights(k);
        turn[static_cast<std::size_t>(k)] = std::polar(1.0, -2 * M_PI * (freqs(k) - freqs(0)) / (kPerResolution * band));
    }
    // The first null is the first minimum once the lobe has fallen below
    // half its peak: a flat-top window's lobe ("hft116d") wiggles on its
    // top, rising 0.03 % just off the peak. That top, where the pulse stands
    // at least as high as at its centre (0.44 c/2B for "hft116d", nowhere
    // for the others), is as flat in the image, widened by the shift on
    // either side: a lone reflector's largest voxels lie anywhere within
    // 0.85 c/2B of its range, two maxima up to 1.7 c/2B apart within 3 % of
    // each other. The target taken may be at one end; the echo stays at its
    // peak until the other, twice the top farther.
    std::vector<double> pulse;
    std::size_t top = 0;
    bool fallen = false;
    for (std::size_t s = 0; s <= last; ++s) {
        std::complex<double> sum = 0;
        for (std::size_t k = 0; k < term.size(); ++k) {
            sum += term[k];
            term[k] *= turn[k];
        }
        const double m = std::abs(sum) / total;
        if (fallen && m > pulse.back())
            break;
        if (s == top + 1 && m >= pulse.front() * (1 - 1e-9))
            top = s;
        pulse.push_back(m);
        fallen = fallen || m < 0.5;
    }
    echo.magnitude.assign(kWider + 2 * top, 1.0);
    echo.magnitude.insert(echo.magnitude.end(), pulse.begin(), pulse.end());
    return echo;
}

}  // namespace

void ImagingBlock::RunPipeline(const char* operation, const std::function<void()>& pipeline)
{
    ProcessDirtyState();
    RawDataGuard raw(Current(operation));
    // The pipelines subtract the leakage record from the measurement.
    leakageMeasurement->S_mat = leakage;
    pipeline();
}

void ImagingBlock::Generate3DImage()
{
    RunPipeline("Generate3DImage", [this] { DelayAndSum(); });
    FindPeak();
}

void ImagingBlock::DelayAndSum()
{
    for (Eigen::Index k = 0; k < std::min<Eigen::Index>(2, measurements.size()); ++k)
        measurements(k).SourceDir = arrayName;
    DebugDataSaving snapshot;
    {
        std::lock_guard<std::mutex> lock(debugMutex);
        snapshot = debugSaving;
    }
    const char* before[2] = {"Measurements1BeforeLeanDas", "Measurements2BeforeLeanDas"};
    const char* after[2] = {"Measurements1AfterLeanDas", "Measurements2AfterLeanDas"};
    for (Eigen::Index k = 0; k < std::min<Eigen::Index>(2, measurements.size()); ++k)
        SaveMeasurementsToFile(before[k], snapshot, measurements(k));
    lastImage = LeanDAS(measurements, cfg, generatedData, constants, *workspace);
    lastImageIsDelayAndSum = true;
    for (Eigen::Index k = 0; k < std::min<Eigen::Index>(2, measurements.size()); ++k)
        SaveMeasurementsToFile(after[k], snapshot, measurements(k));
    ++snapshot.fileCounter;
    std::lock_guard<std::mutex> lock(debugMutex);
    debugSaving = snapshot;
}

void ImagingBlock::GenerateSensorImage()
{
    RunPipeline("GenerateSensorImage", [this] {
        lastImage = LeanRadar(measurements, cfg, generatedData, constants, ppState, *workspace);
        lastImageIsDelayAndSum = false;
    });
    FindPeak();
}

void ImagingBlock::GeneratePipeImage()
{
    struct_TmpSingleTargetEst est;
    RunPipeline("GeneratePipeImage", [&] { est = LeanDASPipes(measurements, cfg, generatedData, constants); });
    pipeFound = est.Type == "Pipe";
    if (!pipeFound)
        return;
    pipeAngle = est.XY_Angle;
    pipeDistance = est.XY_DistFromCenter;
    pipeDepth = est.Z;
    pipeAmplitude = std::abs(est.Amplitude);
    confidence = est.CoherentFactor;
    pipeEstimated = true;
    if (pipeAmplitude < threshold * thresholdFactor * 1.2 || confidence < 0.5)
        pipeFound = false;
}

void ImagingBlock::FindPeak()
{
    if (lastImage.images.empty())
        lastImage.images.push_back(cube3d<std::complex<double>>());
    const cube3d<std::complex<double>>& cube = lastImage.images[0];
    lastImage.peak_value = 0.0;
    std::size_t p = 0;
    for (std::size_t k = 0; k < cube.size(); ++k) {
        const double magnitude = std::abs(cube[k]);
        if (magnitude > lastImage.peak_value) {
            lastImage.peak_value = magnitude;
            p = k;
        }
    }
    double i = 1, j = 1, k = 1;
    if (cube.size() > 0) {
        i = static_cast<double>(p % cube.d1 + 1);
        j = static_cast<double>((p / cube.d1) % cube.d2 + 1);
        k = static_cast<double>(p / (cube.d1 * cube.d2) + 1);
    }
    lastImage.peak_index.resize(1, 3);
    lastImage.peak_index << i, j, k;
    lastImage.peak_location.resize(1, 3);
    // A delay-and-sum cube runs along y first (ny x nx x nz), while its
    // first grid is the x axis.
    if (lastImageIsDelayAndSum)
        lastImage.peak_location << GridAt(lastImage.xi_grid, j), GridAt(lastImage.yi_grid, i),
            GridAt(lastImage.zi_grid, k);
    else
        lastImage.peak_location << GridAt(lastImage.xi_grid, i), GridAt(lastImage.yi_grid, j),
            GridAt(lastImage.zi_grid, k);
}

void ImagingBlock::Get2DImageFrom3D(const struct_data& image, AxisToReduce_3Dto2D axis, eSliceMethod method,
                                    double threshold, std::vector<int>& values, int& width, int& height)
{
    const int a = std::abs(static_cast<int>(axis));
    XMat<double> order(1, 3);
    switch (a) {
    case 1: order << 2, 3, 1; break;
    case 2: order << 1, 3, 2; break;
    case 3: order << 1, 2, 3; break;
    default: order << 1, 2, a; break;
    }
    static const cube3d<std::complex<double>> none;
    const cube3d<std::complex<double>> P = permute(image.images.empty() ? none : image.images[0], order);
    const auto R = static_cast<Eigen::Index>(P.d1), Q = static_cast<Eigen::Index>(P.d2),
               D = static_cast<Eigen::Index>(P.d3);
    const double s = image.peak_index.size() >= a ? image.peak_index(a - 1) : 0.0;
    values.resize(static_cast<std::size_t>(R * Q));
    if (method == eSliceUnsupported || method < eSliceThroughPeak || method > eSliceRms)
        error("Not supported");

    auto at = [&](Eigen::Index r, Eigen::Index c, Eigen::Index d) {
        return std::abs(P[static_cast<std::size_t>(r + R * (c + Q * d))]);
    };
    // The peak's slice; a peak subscript outside the depth selects nothing.
    const bool inDepth = s >= 1 && s <= static_cast<double>(D);
    XMat<double> M(static_cast<std::uint64_t>(R), static_cast<std::uint64_t>(Q));
    double S = image.peak_value;
    for (Eigen::Index c = 0; c < Q; ++c)
        for (Eigen::Index r = 0; r < R; ++r) {
            double m = 0.0;
            if (method == eSliceThroughPeak || method == eSliceThroughPeakRamp) {
                m = inDepth ? at(r, c, static_cast<Eigen::Index>(s) - 1) : 0.0;
                if (method == eSliceThroughPeakRamp) {
                    const double rr = static_cast<double>(r + 1), cc = static_cast<double>(c + 1);
                    m *= ((rr - R / 2.0) / R + 0.5) * ((cc - Q / 2.0) / Q + 0.5);
                }
            } else {
                double power = 0.0;
                for (Eigen::Index d = 0; d < D; ++d)
                    power += at(r, c, d) * at(r, c, d);
                m = power / static_cast<double>(D);
                if (method == eSliceRms)
                    m = std::sqrt(m);
            }
            M(r, c) = m;
        }
    if (method == eSliceMeanPower || method == eSliceRms) {
        S = 0.0;
        for (Eigen::Index k = 0; k < M.size(); ++k)
            if (M(k) > S)
                S = M(k);
    }
    const double scale = std::max(threshold, S);
    std::size_t next = 0;
    for (Eigen::Index r = R - 1; r >= 0; --r)
        for (Eigen::Index c = 0; c < Q; ++c) {
            const double m = M(r, c);
            values[next++] = (std::isnan(m) || m < threshold) ? 0 : Scaled(m, scale);
        }
    width = static_cast<int>(Q);
    height = static_cast<int>(R);
}

double ImagingBlock::Get2DSensorImageSlice(std::vector<int>& values, int& width, int& height, double& power,
                                           AxisToReduce_3Dto2D axis)
{
    ProcessDirtyState();
    const double t = threshold * thresholdFactor;
    Get2DImageFrom3D(lastImage, axis, eSliceMeanPower, t * t, values, width, height);
    power = lastImage.peak_value;
    const int a = std::abs(static_cast<int>(axis));
    return a >= 1 && a <= lastImage.peak_location.size() ? lastImage.peak_location(a - 1)
                                                         : std::numeric_limits<double>::quiet_NaN();
}

double ImagingBlock::Get2DImageSlice(std::vector<int>& values, int& width, int& height, double& power)
{
    ProcessDirtyState();
    Get2DImageFrom3D(lastImage, axisToReduce, eSliceRms, threshold * thresholdFactor, values, width, height);
    power = lastImage.peak_value;
    const int a = std::abs(static_cast<int>(axisToReduce));
    double result = std::numeric_limits<double>::quiet_NaN();
    const XMat<double>& index = lastImage.peak_index;
    if (lastImageIsDelayAndSum && index.size() >= 3) {
        // The grid value along the reduced cube dimension.
        if (a == 1)
            result = GridAt(lastImage.yi_grid, index(0));
        else if (a == 2)
            result = GridAt(lastImage.xi_grid, index(1));
        else if (a == 3)
            result = GridAt(lastImage.zi_grid, index(2));
    } else if (a >= 1 && a <= lastImage.peak_location.size()) {
        result = lastImage.peak_location(a - 1);
    }

    if (cfg.Common.InnerMediumEpsR != 0.0 && !lastImage.images.empty()) {
        const cube3d<std::complex<double>>& cube = lastImage.images[0];
        const double floor = 0.7 * lastImage.peak_value;
        double best = -1.0;
        std::uint64_t chosen = 0;
        for (std::uint64_t k = 1; k <= cube.d3 / 2; ++k)
            for (std::uint64_t j = 1; j <= cube.d2; ++j)
                for (std::uint64_t i = cube.d1; i >= 1; --i) {
                    const double magnitude = std::abs(cube(i, j, k));
                    if (magnitude > floor && magnitude > best) {
                        best = magnitude;
                        chosen = k;
                    }
                }
        if (chosen > 0)
            result = GridAt(lastImage.zi_grid, static_cast<double>(chosen));
    }
    return result;
}

// Made again only when what it is made from changes: the frequencies, the
// window or the medium.
const RangeEcho& ImagingBlock::SensorEcho()
{
    static const RangeEcho none;
    if (lastImage.axis_type != 2 || measurements.size() == 0)
        return none;
    const XMat<double>& freqs = measurements(0).Freqs;
    const struct_Window& window = cfg.FreqToTime.Window;
    const double velocity = constants.Vacuum_Velocity / std::sqrt(cfg.Common.InnerMediumEpsR);
    std::vector<double> from(freqs.data(), freqs.data() + freqs.size());
    from.insert(from.end(), window.freq.data(), window.freq.data() + window.freq.size());
    from.push_back(static_cast<double>(freqs.size()));
    from.push_back(velocity);
    if (!sensorEcho || from != sensorEchoFrom || window.name != sensorEchoWindow) {
        sensorEcho = std::make_shared<const RangeEcho>(SensorRangeEcho(freqs, window, velocity));
        sensorEchoFrom = std::move(from);
        sensorEchoWindow = window.name;
    }
    return *sensorEcho;
}

void ImagingBlock::GetSensorTargets(std::vector<std::tuple<double, double, double, double>>& targets)
{
    ProcessDirtyState();
    const struct_Targets T = ImageGetLocations(lastImage, cfg, SensorEcho());
    targets.clear();
    const Eigen::Index n = T.CurrIntensity.rows();
    if (T.isValid.size() < n || T.Location.rows() < n || (n > 0 && T.Location.cols() < 3))
        error("The located targets' location, intensity and validity lists differ in length");
    for (Eigen::Index i = 0; i < n; ++i) {
        if (T.isValid(i) == 0)
            continue;
        targets.emplace_back(T.Location(i, 0), T.Location(i, 1), T.Location(i, 2), T.CurrIntensity(i));
    }
}

const cube3d<std::complex<double>>& ImagingBlock::get3dImage() const
{
    return lastImage.images.empty() ? emptyCube : lastImage.images[0];
}

Korvat::Matrix3D<std::complex<double>> ImagingBlock::getMatrix3dImage() const
{
    const cube3d<std::complex<double>>& cube = get3dImage();
    Korvat::Matrix3D<std::complex<double>> copy(cube.d1, cube.d2, cube.d3, 1);
    const std::size_t n = std::min<std::size_t>(cube.size(), cube.d1 * cube.d2 * cube.d3);
    std::copy(cube.begin(), cube.begin() + static_cast<std::ptrdiff_t>(n), copy.Data());
    return copy;
}

}  // namespace Xalgo
