#pragma once

#include <complex>
#include <memory>
#include <string>

#include "Core/Algo/Source/Matrix3D.h"
#include "Libraries/Processing/Algorithm.h"
#include "Libraries/Processing/AlgorithmData.h"
#include "Libraries/Processing/AlgorithmId.h"

namespace Korvat::Processing {

// Minimum, maximum and resolution of one arena axis, as the engine's arena
// getters return them.
struct ArenaTriple {
    double minimum = 0.0;
    double maximum = 0.0;
    double resolution = 0.0;
};

struct ArenaParams {
    ArenaTriple X, Y, Z, Theta, Phi, R;
    double threshold = 0.0;
};

class ITrackerAlgorithm : public virtual IAlgorithm {
public:
    ~ITrackerAlgorithm() override {}
    virtual void GetArenaParams(ArenaParams& params) = 0;
    virtual void SetArenaParams(const ArenaParams& params) = 0;
    virtual void SetAquisitionThreshold(double value) = 0;
    virtual void SetAssumedFrameRate(double rate) = 0;
    virtual Korvat::Matrix3D<std::complex<double>> GetRawImage() = 0;
};

struct TrackerAlgorithmImpl;

// The "Tracker" profile: calibrates on the first frame, hands over to imaging
// on the second and images from then on. Every control changes the
// calibration configuration and commits, which resets the engine.
class TrackerAlgorithm : public Algorithm, public virtual ITrackerAlgorithm {
public:
    explicit TrackerAlgorithm(Korvat::Interface::Services& services);
    ~TrackerAlgorithm() override;

    // A reset after the calibration frame drops what the hand-over needs: the
    // next frame calibrates again.
    void ConfigCommit() override;
    void Process(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                 const Korvat::Interface::Location& location) override;

    void GetArenaParams(ArenaParams& params) override;
    // Applies range, phi and theta, committing after each; the Cartesian
    // triples are not applied.
    void SetArenaParams(const ArenaParams& params) override;
    // Scales the first three detection thresholds by value / 100 + 0.5; calls
    // compound.
    void SetAquisitionThreshold(double value) override;
    void SetAssumedFrameRate(double rate) override;
    Korvat::Matrix3D<std::complex<double>> GetRawImage() override;

    std::string GetDynamicImageFilter();
    void SetDynamicImageFilter(const std::string& name);
    // The engine's targets at or above the threshold, published in the
    // "Tracker" pool.
    AlgorithmId<TrackerAlgorithmData> GetTrackerTargets();

private:
    std::unique_ptr<TrackerAlgorithmImpl> trackerImpl;
};

}  // namespace Korvat::Processing
