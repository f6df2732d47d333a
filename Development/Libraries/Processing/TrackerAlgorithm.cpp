/*
 * Implements the Tracker profile over the Algorithm base: Process steps each frame through
 * calibration, hand-over and imaging, and the controls read or rewrite the engine configuration.
 * Every setter stores a calibration configuration and calls ConfigCommit, which resets the engine
 * and, when that happens between calibration and hand-over, sends the next frame back to
 * calibration. Targets are filtered by the stored threshold and published in the "Tracker" pool
 * through PoolWrite.
 */
#include "Libraries/Processing/TrackerAlgorithm.h"

#include <stdexcept>
#include <tuple>

#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Records/structs.h"
#include "Libraries/Processing/PoolWrite.h"
#include "Libraries/Processing/Zevide2DppTypes.h"

namespace Korvat::Processing {

struct TrackerAlgorithmImpl {
    std::shared_ptr<Korvat::SlotListWithId<TrackerAlgorithmData>> pool;
};

namespace {

template <class Getter>
void ReadTriple(Getter getter, const struct_iState& state, ArenaTriple& triple)
{
    // Each arena getter returns four values; the first three fill the triple and the fourth is
    // dropped.
    std::tie(triple.minimum, triple.maximum, triple.resolution, std::ignore) = getter(state);
}

}  // namespace

TrackerAlgorithm::TrackerAlgorithm(Korvat::Interface::Services& services_)
    : Algorithm(services_), trackerImpl(new TrackerAlgorithmImpl)
{
    trackerImpl->pool =
        std::make_shared<Korvat::SlotListWithId<TrackerAlgorithmData>>(services.idGenerator, 2, 1, "Tracker");
}

TrackerAlgorithm::~TrackerAlgorithm() = default;

void TrackerAlgorithm::ConfigCommit()
{
    Algorithm::ConfigCommit();
    // Leakage only lasts from the calibration frame to the hand-over; after a reset the
    // calibration result is gone, so the cycle restarts.
    if (GetMode() == Leakage)
        SetMode(Calibration);
}

void TrackerAlgorithm::Process(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                               const Korvat::Interface::Location& location)
{
    // Prepare or SetMode must have run first; otherwise nothing is recommitted or laid.
    if (!GetMode())
        throw std::runtime_error(kModeNotSet);
    RecommitIfNeeded();
    struct_online_imaging_input input;
    LayFrame(measurements, location, input);
    // Trace: frame 1 in Calibration runs "calib" and moves to Leakage; frame 2 runs the two
    // hand-over calls and moves to Imaging; frame 3 onward runs "imaging". A throwing engine call
    // leaves the mode as it was, so the same step repeats on the next frame.
    switch (*GetMode()) {
    case Calibration:
        RunOnlineImaging("calib", input);
        SetMode(Leakage);
        break;
    case Leakage:
        // Calibration is done: imaging starts from the calibration's
        // configuration, with every control applied so far.
        SetImagingCfg(GetCalibCfg());
        RunOnlineImaging("prepare_for_imaging", input);
        RunOnlineImaging("Imaging", input);
        SetMode(Imaging);
        break;
    case Imaging:
        RunOnlineImaging("imaging", input);
        break;
    default:
        throw std::runtime_error(kUnsupportedMode);
    }
}

void TrackerAlgorithm::GetArenaParams(ArenaParams& p)
{
    RecommitIfNeeded();
    const struct_iState& state = GetState();
    // The six axes come from the current engine state, not from the values last given to
    // SetArenaParams; the threshold is the library's own.
    ReadTriple(apiKorvatGetArenaX, state, p.X);
    ReadTriple(apiKorvatGetArenaY, state, p.Y);
    ReadTriple(apiKorvatGetArenaZ, state, p.Z);
    ReadTriple(apiKorvatGetArenaR, state, p.R);
    ReadTriple(apiKorvatGetArenaPhi, state, p.Phi);
    ReadTriple(apiKorvatGetArenaTheta, state, p.Theta);
    p.threshold = threshold;
}

void TrackerAlgorithm::SetArenaParams(const ArenaParams& p)
{
    RecommitIfNeeded();
    // Each setter returns a configuration as its first value; committing it before the next setter
    // makes phi and theta apply to a state that already holds the new range.
    SetCfgForCalib(std::get<0>(apiKorvatSetArenaR(GetState(), p.R.minimum, p.R.maximum, p.R.resolution)));
    ConfigCommit();
    SetCfgForCalib(std::get<0>(apiKorvatSetArenaPhi(GetState(), p.Phi.minimum, p.Phi.maximum, p.Phi.resolution)));
    ConfigCommit();
    SetCfgForCalib(
        std::get<0>(apiKorvatSetArenaTheta(GetState(), p.Theta.minimum, p.Theta.maximum, p.Theta.resolution)));
    ConfigCommit();
    // The threshold changes only after all three commits have returned.
    threshold = p.threshold;
}

void TrackerAlgorithm::SetAquisitionThreshold(double value)
{
    struct_Cfg cfg = GetCalibCfg();
    XMat<double>& thresholds = cfg.Tracker.DetectionThresholds;
    if (thresholds.size() < 3)
        throw std::runtime_error("Cfg.Tracker.DetectionThresholds must hold at least three values");
    for (Eigen::Index i = 0; i < 3; ++i)
        thresholds.data()[i] *= value / 100 + 0.5;
    SetCfgForCalib(cfg);
    ConfigCommit();
}

void TrackerAlgorithm::SetAssumedFrameRate(double rate)
{
    struct_Cfg cfg = GetCalibCfg();
    cfg.Common.AssumedFrameRate = rate;
    SetCfgForCalib(cfg);
    ConfigCommit();
}

Korvat::Matrix3D<std::complex<double>> TrackerAlgorithm::GetRawImage()
{
    RecommitIfNeeded();
    // Only images(1) of the raw record is converted; the result is sized to that cube's three
    // dimensions before Convert fills it.
    struct_korvat_api_img image = std::get<0>(apiKorvatGetRawImage(GetState()));
    const cube3d<std::complex<double>>& cube = image.images(1);
    Korvat::Matrix3D<std::complex<double>> result(cube.d1, cube.d2, cube.d3, 1);
    Zevide2DppTypes::Convert(cube, result);
    return result;
}

std::string TrackerAlgorithm::GetDynamicImageFilter()
{
    RecommitIfNeeded();
    return std::get<0>(apiKorvatGetDynamicImageFilter(GetState()));
}

void TrackerAlgorithm::SetDynamicImageFilter(const std::string& name)
{
    RecommitIfNeeded();
    // The engine returns a configuration holding the named filter; it becomes the calibration
    // configuration and the commit applies it.
    SetCfgForCalib(std::get<0>(apiKorvatSetDynamicImageFilter(GetState(), name)));
    ConfigCommit();
}

AlgorithmId<TrackerAlgorithmData> TrackerAlgorithm::GetTrackerTargets()
{
    RecommitIfNeeded();
    // The slot is taken before the engine call, so any exception from here on returns it through
    // the PoolWrite destructor.
    PoolWrite<TrackerAlgorithmData> write(*trackerImpl->pool);
    const auto [targets, count, status] = apiKorvatGetTrackerTargets(GetState());
    // The count is the engine's own; never read rows the matrix lacks.
    const Eigen::Index n = std::min<Eigen::Index>(count > 0 ? static_cast<Eigen::Index>(count) : 0, targets.rows());
    std::vector<Eigen::Index> kept;
    // Column 3 is the intensity; a matrix with fewer than four columns keeps nothing, and the
    // default threshold of 0 keeps every non-negative intensity.
    for (Eigen::Index j = 0; j < n; ++j)
        if (targets.cols() >= 4 && targets(j, 3) >= threshold)
            kept.push_back(j);
    TrackerAlgorithmData& data = write.Data();
    data.numberOfTargets = kept.size();
    data.targets = Korvat::SlicedMatrix3D<double, 1>(kept.size(), 4);
    // Kept rows are copied in the engine's order into a kept.size() x 4 matrix, so numberOfTargets
    // always matches its rows.
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (Eigen::Index c = 0; c < 4; ++c)
            data.targets(i, static_cast<std::uint64_t>(c), 0) = targets(kept[i], c);
    return write.Publish();
}

}  // namespace Korvat::Processing
