#pragma once

#include <chrono>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Algo/Source/Matrix3D.h"
#include "Core/Algo/Source/XMat.h"

namespace Korvat::Interface {
struct Services;
struct AntennaPair;
}  // namespace Korvat::Interface

namespace Korvat::Recording {
struct RecorderObjs;
}

namespace Korvat::Interface {
class IDeviceAccessor;
class IDeviceAccessorFactory;
}

// The session reaches the imaging block, the processing algorithms and the
// device accessor only through their interfaces, each made by one factory. The library's own
// factories are installed by default; tests install stand-ins before
// initialising.
namespace Korvat {

using ComplexVector = std::vector<std::complex<double>>;
using ComplexMat = Xalgo::XMat<std::complex<double>>;
// An image cube, first index fastest.
using ImageCube = Korvat::Matrix3D<std::complex<double>>;

// A reduced image: size1 values per row, size2 rows, first index fastest.
struct ImageSliceData {
    std::vector<int32_t> values;
    int32_t size1 = 0;
    int32_t size2 = 0;
    double peak = 0.0;
    double position = 0.0;
};

// The block's last pipe estimate: angle in radians, offset and depth in
// metres.
struct PipeEstimate {
    bool found = false;
    double angle = 0.0;
    double offset = 0.0;
    double depth = 0.0;
    double amplitude = 0.0;
};

// One located reflector: x, y, z in metres and its amplitude.
struct LocatedTarget {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double amplitude = 0.0;
};

// The imaging object of one imaging-block profile. Arena values cross in
// centimetres and degrees; the block keeps its own units.
class IImagingBlock {
public:
    virtual ~IImagingBlock() = default;

    // Set-up.
    virtual void Init(const std::string& configFile, const std::string& arrayName) = 0;
    virtual void SetFreqs(const std::vector<double>& frequencies, bool setRange) = 0;
    virtual void SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) = 0;
    virtual void PrepareDB() = 0;
    virtual bool IsPrepared() const = 0;
    virtual void ChangeReflModel(bool on) = 0;
    virtual void SetDirtyFlag() = 0;
    virtual void SetTimeDomainMethod(double method) = 0;

    // Values read and written directly.
    virtual uint32_t GetAxisToReduce() const = 0;
    virtual void SetAxisToReduce(uint32_t axis) = 0;
    virtual double GetInnerMediumEpsR() const = 0;
    virtual void SetInnerMediumEpsR(double value) = 0;
    virtual double GetNumberOfTargets() const = 0;
    virtual double GetConfidenceFactor() const = 0;
    virtual double GetAssumedFrameRate() const = 0;

    // Arena, threshold and filter.
    virtual void GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax,
                                    double& yRes, double& zMin, double& zMax, double& zRes) = 0;
    // False, writing nothing, when the block has no arena region.
    virtual bool GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes, double& phiMin,
                                         double& phiMax, double& phiRes, double& rMin, double& rMax,
                                         double& rRes) = 0;
    virtual void SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                                    double zMin, double zMax, double zRes) = 0;
    virtual void SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin,
                                         double phiMax, double phiRes, double rMin, double rMax,
                                         double rRes) = 0;
    virtual double getThreshold() const = 0;
    virtual double getThresholdFactor() const = 0;
    virtual void setThreshold(double threshold) = 0;
    virtual void setThresholdFactor(double factor) = 0;
    virtual void SetDynamicImageFilter(int32_t filter) = 0;
    virtual int32_t GetDynamicImageFilter() const = 0;

    // Frames and leakage.
    virtual void SetRawDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors) = 0;
    virtual void Lkg_Reset() = 0;
    virtual void Lkg_AvgSetDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors,
                                    uint32_t frameCount) = 0;
    virtual void Lkg_AvgCorrelatingSetDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors,
                                               uint32_t frameCount) = 0;
    virtual void Lkg_ApplyBoth(uint32_t total, uint32_t correlating) = 0;
    virtual ComplexMat get_lkg() const = 0;
    virtual ComplexMat get_lkg_td() const = 0;
    virtual void MeasurementsPreprocessingTD() = 0;
    virtual void MeasurementsPreprocessingTDNoLeakage() = 0;
    // The current measurement's time-domain signals: one row per pair.
    virtual ComplexMat GetCurrentMeasurementTD() const = 0;
    // The row of `source` that belongs to the pair (the current measurement's
    // own when source is empty); XException code 7 for a pair it lacks.
    virtual void GetSignalTimeCalibratedComplex(int32_t tx, int32_t rx, ComplexMat& signal,
                                                std::vector<double>& time, const ComplexMat& source) = 0;

    // Images and targets. The current image is the one made last; an empty
    // cube before any.
    virtual void Generate3DImage() = 0;
    virtual void GenerateSensorImage() = 0;
    virtual void GeneratePipeImage() = 0;
    virtual const ImageCube& get3dImage() const = 0;
    // Fill values, sizes and peak; return the slice position.
    virtual double Get2DImageSlice(ImageSliceData& slice) = 0;
    virtual double Get2DSensorImageSlice(ImageSliceData& slice, int32_t axis) = 0;
    // Targets of the current sensor image, as the block lists them.
    virtual std::vector<LocatedTarget> GetSensorTargets() = 0;
    virtual PipeEstimate GetPipeEstimate() const = 0;
    // NaN until the block's first pipe estimate.
    virtual double GetPipeConfidence() const = 0;

    // Signals and antennas. The real time signal of a pair and its time
    // axis (seconds); XException code 7 for a pair the block lacks.
    virtual void GetSignalTime(int32_t tx, int32_t rx, std::vector<double>& signal, std::vector<double>& time) = 0;
    // Row `antenna` (from 1) of the antenna table; XException code 14
    // outside it.
    virtual void GetAntennaLocation(int32_t antenna, double& x, double& y, double& z) = 0;

    // Debug saving.
    virtual void ConfigureDebugDataSaving(const std::string& folder) = 0;
    virtual void EnableDebugDataSaving() = 0;
    virtual void DisableDebugDataSaving() = 0;
    virtual void DebugLoadMeasurementsFromFile(const std::string& fileName) = 0;
};

class IImagingBlockFactory {
public:
    virtual ~IImagingBlockFactory() = default;
    virtual std::shared_ptr<IImagingBlock> CreateImagingBlock(const std::string& dataFolder) const = 0;
};

// The tracker's arena record: X, Y, Z, Theta, Phi and R triples (minimum,
// maximum, resolution; metres and radians), then the image threshold.
struct TrackerArenaParams {
    double values[18] = {};
    double threshold = 0.0;

    double* Triple(int index) { return values + 3 * index; }
    const double* Triple(int index) const { return values + 3 * index; }
};

// One antenna pair of a frame and its phasors, one per frequency.
struct PairPhasors {
    int32_t tx = 0;
    int32_t rx = 0;
    ComplexVector phasors;
};

struct FrameLocation {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool isSet = false;
};

class IProcessingAlgorithm {
public:
    virtual ~IProcessingAlgorithm() = default;
    virtual void Initialize(const std::string& modelName, const std::string& baseName) = 0;
    virtual void ConfigStart() = 0;
    virtual void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) = 0;
    virtual void ConfigFrequencies(const std::vector<double>& frequencies) = 0;
    virtual void ConfigCommit() = 0;
    virtual void Prepare(int32_t mode) = 0;
    virtual void Process(const std::vector<PairPhasors>& measurements, const FrameLocation& location) = 0;
};

class ITrackerAlgorithm : public IProcessingAlgorithm {
public:
    virtual void GetArenaParams(TrackerArenaParams& params) = 0;
    virtual void SetArenaParams(const TrackerArenaParams& params) = 0;
    virtual void SetAquisitionThreshold(double value) = 0;
    virtual void SetDynamicImageFilter(const std::string& name) = 0;
    virtual std::string GetDynamicImageFilter() = 0;
    virtual void SetAssumedFrameRate(double rate) = 0;
    // The image reduced along `axis` by `method`; returns nothing of its own.
    virtual void Get2DImageSlice(ImageSliceData& slice, int32_t axis, const std::string& method) = 0;
    // Current targets, one row per target: x, y, z (metres), amplitude; the
    // count is the record's own and may disagree with the matrix.
    virtual void GetTrackerTargets(int32_t& count, Xalgo::XMat<double>& targets) = 0;
    // Moves the tracker's current image out.
    virtual void GetRawImage(ImageCube& image) = 0;
};

// The knock-knock wall image: three colour channels (0..1) over x and y, and
// the two axes in metres.
struct KnockKnockSnapshot {
    Korvat::Matrix3D<float> rgb;
    std::vector<double> xAxis;
    std::vector<double> yAxis;
};

struct KnockKnockMotion {
    bool isMotion = false;
    bool startMotion = false;
    bool endMotion = false;
    bool hasRelativeVelocity = false;
    double relativeVelocity = 0.0;
    std::string direction;
    double directionConfidence = 0.0;
};

class IKnockKnockAlgorithm : public IProcessingAlgorithm {
public:
    // False when the engine has no image yet; with `final` the final pass
    // runs first.
    virtual bool TakeKnockKnockDataSnapshot(bool final, KnockKnockSnapshot& snapshot) = 0;
    // False when there is no motion status yet.
    virtual bool GetKnockKnockMotionStatus(KnockKnockMotion& motion) = 0;
    virtual void SetKnockKnockMotionStatus(const std::string& direction) = 0;
};

class IProcessingAlgorithmFactory {
public:
    virtual ~IProcessingAlgorithmFactory() = default;
    virtual std::unique_ptr<ITrackerAlgorithm> CreateTrackerAlgorithm(Korvat::Interface::Services& services) const = 0;
    virtual std::unique_ptr<IKnockKnockAlgorithm> CreateKnockKnockAlgorithm(
        Korvat::Interface::Services& services) const = 0;
};

// The session's wall clock: calibration timing reads it.
class ISessionClock {
public:
    virtual ~ISessionClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

struct SessionSeams {
    std::shared_ptr<IImagingBlockFactory> imagingBlockFactory;
    std::shared_ptr<IProcessingAlgorithmFactory> processingFactory;
    std::shared_ptr<ISessionClock> clock;
    // Called with the session's services when the session is made.
    std::shared_ptr<Korvat::Interface::IDeviceAccessorFactory> deviceAccessorFactory;
    // Sees every recorder the session makes, before the session uses it;
    // empty by default.
    std::function<void(Korvat::Recording::RecorderObjs&)> recorderHook;
    // Sees the session's device accessor once it is made; empty by default.
    std::function<void(std::shared_ptr<Korvat::Interface::IDeviceAccessor>&)> deviceAccessorHook;
};

// Sessions take a copy when they are constructed.
SessionSeams GetSessionSeams();
// Null members are replaced by the library's own.
void SetSessionSeams(SessionSeams seams);
SessionSeams DefaultSessionSeams();

}  // namespace Korvat
