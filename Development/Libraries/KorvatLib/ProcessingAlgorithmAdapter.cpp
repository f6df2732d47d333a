/*
 * Puts the library's tracker and knock-knock processing algorithms behind the session's algorithm
 * interfaces, converting each type on the way in and out. One shared template owns the algorithm
 * by value and forwards the set-up calls and Process, translating each frame's phasors and
 * location first. Two subclasses add the calls that only one algorithm has: arena, slice and
 * target access for the tracker, and snapshot and motion status for knock-knock. The factory
 * builds a new adapter on each call.
 */
#include "Libraries/KorvatLib/ProcessingAlgorithmAdapter.h"

#include <utility>

#include "Libraries/Processing/SelkKnockKnockAlgorithm.h"
#include "Libraries/Processing/TrackerAlgorithm.h"

namespace Korvat {

namespace {

using Korvat::Processing::ArenaParams;
using Korvat::Processing::ArenaTriple;

// Gives one entry per input pair, in the same order, carrying its tx/rx pair and phasors; an empty
// frame gives an empty vector.
std::vector<Korvat::Interface::PairMeasurements> MeasurementsOf(const std::vector<PairPhasors>& frame)
{
    std::vector<Korvat::Interface::PairMeasurements> out(frame.size());
    for (std::size_t k = 0; k < frame.size(); ++k) {
        out[k].pair = {frame[k].tx, frame[k].rx};
        out[k].phasors = frame[k].phasors;
    }
    return out;
}

// The isSet flag is passed along with the coordinates unchanged.
Korvat::Interface::Location LocationOf(const FrameLocation& at)
{
    return {at.x, at.y, at.z, at.isSet};
}

// The session's set-up and frame calls, the same for both algorithms.
template <class Interface, class Algorithm>
class AlgorithmAdapter : public Interface {
public:
    // The algorithm is built from the services and owned by value, so it lives exactly as long as
    // the adapter.
    explicit AlgorithmAdapter(Korvat::Interface::Services& services) : algorithm(services) {}

    void Initialize(const std::string& arrayName, const std::string& algorithmName) override
    {
        algorithm.Initialize(arrayName, algorithmName);
    }
    void ConfigStart() override { algorithm.ConfigStart(); }
    void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) override
    {
        algorithm.ConfigAntennaPairs(pairs);
    }
    void ConfigFrequencies(const std::vector<double>& frequencies) override
    {
        algorithm.ConfigFrequencies(frequencies);
    }
    void ConfigCommit() override { algorithm.ConfigCommit(); }
    void Prepare(int32_t mode) override
    {
        // The integer is cast straight to the algorithm's Mode enum, so callers must pass a value
        // that enum defines.
        algorithm.Prepare(static_cast<Korvat::Processing::IAlgorithm::Mode>(mode));
    }
    void Process(const std::vector<PairPhasors>& frame, const FrameLocation& location) override
    {
        // Every frame is converted into new vectors on each call before the algorithm sees it.
        algorithm.Process(MeasurementsOf(frame), LocationOf(location));
    }

protected:
    // Protected so the subclasses can reach the algorithm calls that the template does not
    // forward.
    Algorithm algorithm;
};

class TrackerAdapter : public AlgorithmAdapter<ITrackerAlgorithm, Korvat::Processing::TrackerAlgorithm> {
public:
    using AlgorithmAdapter::AlgorithmAdapter;

    // The six triples are laid out as X, Y, Z, Theta, Phi, R, each as minimum, maximum,
    // resolution; SetArenaParams reads them in the same order, so the two arrays must match.
    void GetArenaParams(TrackerArenaParams& params) override
    {
        ArenaParams p;
        algorithm.GetArenaParams(p);
        const ArenaTriple* triples[6] = {&p.X, &p.Y, &p.Z, &p.Theta, &p.Phi, &p.R};
        for (int k = 0; k < 6; ++k) {
            double* t = params.Triple(k);
            t[0] = triples[k]->minimum;
            t[1] = triples[k]->maximum;
            t[2] = triples[k]->resolution;
        }
        params.threshold = p.threshold;
    }
    void SetArenaParams(const TrackerArenaParams& params) override
    {
        // A new ArenaParams is filled, so any of its fields not set below keeps whatever a
        // default-constructed one holds.
        ArenaParams p;
        ArenaTriple* triples[6] = {&p.X, &p.Y, &p.Z, &p.Theta, &p.Phi, &p.R};
        for (int k = 0; k < 6; ++k)
            *triples[k] = {params.Triple(k)[0], params.Triple(k)[1], params.Triple(k)[2]};
        p.threshold = params.threshold;
        algorithm.SetArenaParams(p);
    }
    void SetAquisitionThreshold(double value) override { algorithm.SetAquisitionThreshold(value); }
    void SetDynamicImageFilter(const std::string& name) override { algorithm.SetDynamicImageFilter(name); }
    std::string GetDynamicImageFilter() override { return algorithm.GetDynamicImageFilter(); }
    void SetAssumedFrameRate(double rate) override { algorithm.SetAssumedFrameRate(rate); }
    void Get2DImageSlice(ImageSliceData& slice, int32_t axis, const std::string& method) override
    {
        // The algorithm reports the slice dimensions through rows and columns and returns the
        // position; the last argument is always 0.0 here.
        int rows = 0, columns = 0;
        slice.position = algorithm.Get2DImageSlice(slice.values, rows, columns, slice.peak, axis, method, 0.0);
        slice.size1 = rows;
        slice.size2 = columns;
    }
    void GetTrackerTargets(int32_t& count, Xalgo::XMat<double>& targets) override
    {
        // count comes from numberOfTargets, not from the row count of the target array.
        const auto& data = algorithm.GetTrackerTargets().GetData();
        count = static_cast<int32_t>(data.numberOfTargets);
        const auto rows = static_cast<Eigen::Index>(data.targets.Size1());
        // Only the first four columns of the first depth plane are copied; resize drops any
        // earlier contents, and every cell is written afterwards.
        targets.resize(rows, 4);
        for (Eigen::Index r = 0; r < rows; ++r)
            for (Eigen::Index c = 0; c < 4; ++c)
                targets(r, c) = data.targets(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c), 0);
    }
    void GetRawImage(ImageCube& image) override { image = algorithm.GetRawImage(); }
};

class KnockKnockAdapter
    : public AlgorithmAdapter<IKnockKnockAlgorithm, Korvat::Processing::SelkKnockKnockAlgorithm> {
public:
    using AlgorithmAdapter::AlgorithmAdapter;

    bool TakeKnockKnockDataSnapshot(bool final, KnockKnockSnapshot& snapshot) override
    {
        const auto handle = algorithm.TakeKnockKnockDataSnapshot(final);
        // An empty handle means no snapshot; false is returned and snapshot is left as the caller
        // passed it.
        if (handle.IsEmpty())
            return false;
        const auto& data = handle.GetData();
        const auto& image = data.image;
        Korvat::Matrix3D<float> rgb(image.Size1(), image.Size2(), image.Size3());
        // The raw storage is copied element by element, so rgb(x, y, c) gives the same value only
        // if both matrix types use the same memory layout.
        std::copy(image.Data(), image.Data() + image.Size1() * image.Size2() * image.Size3(), rgb.Data());
        snapshot.rgb = std::move(rgb);
        // Each grid is read as a vector of its first Size1() elements.
        snapshot.xAxis.assign(data.xGrid.Data(), data.xGrid.Data() + data.xGrid.Size1());
        snapshot.yAxis.assign(data.yGrid.Data(), data.yGrid.Data() + data.yGrid.Size1());
        return true;
    }
    bool GetKnockKnockMotionStatus(KnockKnockMotion& motion) override
    {
        const auto handle = algorithm.GetKnockKnockMotionStatus();
        // With no status available, false is returned and motion is left unchanged.
        if (handle.IsEmpty())
            return false;
        const auto& data = handle.GetData();
        motion.isMotion = data.isMotion;
        motion.startMotion = data.startMotion;
        motion.endMotion = data.endMotion;
        motion.hasRelativeVelocity = data.relativeVelocity.has_value();
        // A missing velocity becomes 0.0 with hasRelativeVelocity false, so callers must check the
        // flag before using the value.
        motion.relativeVelocity = data.relativeVelocity.value_or(0.0);
        motion.direction = data.direction;
        motion.directionConfidence = data.directionConfidence;
        return true;
    }
    void SetKnockKnockMotionStatus(const std::string& direction) override
    {
        algorithm.SetKnockKnockMotionStatus(direction);
    }
};

}  // namespace

std::unique_ptr<ITrackerAlgorithm> ProcessingAlgorithmFactory::CreateTrackerAlgorithm(
    Korvat::Interface::Services& services) const
{
    // Each call makes its own adapter and algorithm; nothing is shared between them.
    return std::make_unique<TrackerAdapter>(services);
}

std::unique_ptr<IKnockKnockAlgorithm> ProcessingAlgorithmFactory::CreateKnockKnockAlgorithm(
    Korvat::Interface::Services& services) const
{
    return std::make_unique<KnockKnockAdapter>(services);
}

}  // namespace Korvat
