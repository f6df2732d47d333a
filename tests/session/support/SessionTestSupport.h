#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Libraries/KorvatLib/SessionSeams.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "support/TempDir.h"

// Stand-ins for the imaging block and the processing algorithms, which are not
// part of the library yet, and the settings folder of the simulated device.
namespace SessionTest {

// A wall clock that moves only when told.
class ManualClock : public Korvat::ISessionClock {
public:
    std::chrono::system_clock::time_point Now() const override;
    void Advance(std::chrono::nanoseconds step);
    void AdvanceSeconds(double seconds);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
};

// Counts every call by name; thread-safe. A call named in FailAt throws
// "<name> failed" (std::runtime_error) after it was counted, until it is
// named in FailAt again with false.
class CallCounter {
public:
    void Count(const std::string& name);
    int Get(const std::string& name) const;
    void FailAt(const std::string& name, bool fail = true);

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::set<std::string> failing_;
};

// The block as the session sees it: keeps what it is given, answers with
// deterministic values. One storage of three ranges (metres, radians) serves
// the Cartesian and the polar views.
class StandInImagingBlock : public Korvat::IImagingBlock {
public:
    explicit StandInImagingBlock(std::shared_ptr<CallCounter> counter);

    void Init(const std::string& configFile, const std::string& arrayName) override;
    void SetFreqs(const std::vector<double>& frequencies, bool setRange) override;
    void SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) override;
    void PrepareDB() override;
    bool IsPrepared() const override { return prepared; }
    void ChangeReflModel(bool on) override;
    void SetDirtyFlag() override;
    void SetTimeDomainMethod(double method) override { timeDomainMethod = method; }
    uint32_t GetAxisToReduce() const override { return axisToReduce; }
    void SetAxisToReduce(uint32_t axis) override { axisToReduce = axis; }
    double GetInnerMediumEpsR() const override { return epsR; }
    void SetInnerMediumEpsR(double value) override { epsR = value; }
    double GetNumberOfTargets() const override { return 0.0; }
    double GetConfidenceFactor() const override { return 0.0; }
    double GetAssumedFrameRate() const override { return 10.0; }
    void GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax, double& yRes,
                            double& zMin, double& zMax, double& zRes) override;
    bool GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes, double& phiMin,
                                 double& phiMax, double& phiRes, double& rMin, double& rMax,
                                 double& rRes) override;
    void SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                            double zMin, double zMax, double zRes) override;
    void SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin, double phiMax,
                                 double phiRes, double rMin, double rMax, double rRes) override;
    double getThreshold() const override;
    double getThresholdFactor() const override { return thresholdFactor; }
    void setThreshold(double value) override;
    void setThresholdFactor(double factor) override { thresholdFactor = factor; }
    void SetDynamicImageFilter(int32_t filter) override;
    int32_t GetDynamicImageFilter() const override { return filter; }
    void SetRawDataPair(int32_t tx, int32_t rx, const Korvat::ComplexVector& phasors) override;
    void Lkg_Reset() override;
    void Lkg_AvgSetDataPair(int32_t tx, int32_t rx, const Korvat::ComplexVector& phasors,
                            uint32_t frameCount) override;
    void Lkg_AvgCorrelatingSetDataPair(int32_t tx, int32_t rx, const Korvat::ComplexVector& phasors,
                                       uint32_t frameCount) override;
    void Lkg_ApplyBoth(uint32_t total, uint32_t correlating) override;
    Korvat::ComplexMat get_lkg() const override { return Korvat::ComplexMat(); }
    Korvat::ComplexMat get_lkg_td() const override { return Korvat::ComplexMat(); }
    void MeasurementsPreprocessingTD() override;
    void MeasurementsPreprocessingTDNoLeakage() override;
    Korvat::ComplexMat GetCurrentMeasurementTD() const override { return timeDomain; }
    void GetSignalTimeCalibratedComplex(int32_t tx, int32_t rx, Korvat::ComplexMat& signal,
                                        std::vector<double>& time, const Korvat::ComplexMat& source) override;
    void Generate3DImage() override;
    void GenerateSensorImage() override;
    void GeneratePipeImage() override { counter->Count("Block.GeneratePipeImage"); }
    const Korvat::ImageCube& get3dImage() const override { return image; }
    double Get2DImageSlice(Korvat::ImageSliceData& slice) override;
    double Get2DSensorImageSlice(Korvat::ImageSliceData& slice, int32_t axis) override;
    std::vector<Korvat::LocatedTarget> GetSensorTargets() override;
    Korvat::PipeEstimate GetPipeEstimate() const override { return pipe; }
    double GetPipeConfidence() const override { return pipeConfidence; }
    // The cube the next generation makes: sizes and values, first index
    // fastest; 1-based magnitudes by default.
    void SetNextCube(uint64_t size1, uint64_t size2, uint64_t size3, std::vector<std::complex<double>> values);

    // For a pair of `pairs`: the samples tx, rx, tx + rx at 0, 1 and 2 ns.
    void GetSignalTime(int32_t tx, int32_t rx, std::vector<double>& signal, std::vector<double>& time) override;
    // `antennaCount` antennas; antenna k at (k, -k, 0.5 k) / 100.
    void GetAntennaLocation(int32_t antenna, double& x, double& y, double& z) override;
    int32_t antennaCount = 4;

    void ConfigureDebugDataSaving(const std::string&) override {}
    void EnableDebugDataSaving() override {}
    void DisableDebugDataSaving() override {}
    void DebugLoadMeasurementsFromFile(const std::string&) override {}

    std::shared_ptr<CallCounter> counter;
    bool prepared = false;
    double timeDomainMethod = 0.0;
    uint32_t axisToReduce = 0;
    double epsR = 1.0;
    double threshold = 0.2;
    double thresholdFactor = 1.0;
    int32_t filter = 0;
    // Metres and radians: X/Theta, Y/Phi, Z/R; min, max, resolution each.
    double ranges[9] = {-0.05, 0.05, 0.01, -0.05, 0.05, 0.01, 0.01, 0.11, 0.01};
    std::vector<Korvat::Interface::AntennaPair> pairs;
    // Rows as `pairs`, filled by MeasurementsPreprocessingTD from the raw
    // data: the phasors taken as time samples.
    std::map<std::pair<int, int>, Korvat::ComplexVector> raw;
    Korvat::ComplexMat timeDomain;
    // Thrown from setThreshold when set, to drive the exported interface's
    // catch ladder.
    std::function<void()> failSetThreshold;
    uint64_t nextSizes[3] = {2, 3, 4};
    std::vector<std::complex<double>> nextValues;
    Korvat::ImageCube image;
    // Handed out by the slice operations.
    Korvat::ImageSliceData slice{{1, 2, 3, 4, 5, 6}, 3, 2, 0.1234, 0.05};
    int32_t lastSensorAxis = 0;
    std::vector<Korvat::LocatedTarget> sensorTargets;
    Korvat::PipeEstimate pipe;
    double pipeConfidence = std::numeric_limits<double>::quiet_NaN();
};

class StandInTracker : public Korvat::ITrackerAlgorithm {
public:
    explicit StandInTracker(std::shared_ptr<CallCounter> counter) : counter(std::move(counter)) {}

    void Initialize(const std::string&, const std::string&) override { counter->Count("Tracker.Initialize"); }
    void ConfigStart() override {}
    void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>&) override {}
    void ConfigFrequencies(const std::vector<double>&) override {}
    void ConfigCommit() override { counter->Count("Tracker.ConfigCommit"); }
    void Prepare(int32_t mode) override { counter->Count("Tracker.Prepare" + std::to_string(mode)); }
    void Process(const std::vector<Korvat::PairPhasors>&, const Korvat::FrameLocation&) override
    {
        counter->Count("Tracker.Process");
    }
    void GetArenaParams(Korvat::TrackerArenaParams& out) override { out = params; }
    // Applies only the polar triples and the threshold, as the tracker does.
    void SetArenaParams(const Korvat::TrackerArenaParams& in) override;
    void SetAquisitionThreshold(double value) override { acquisition.push_back(value); }
    void SetDynamicImageFilter(const std::string& name) override { filterName = name; }
    std::string GetDynamicImageFilter() override { return filterName; }
    void SetAssumedFrameRate(double rate) override { frameRates.push_back(rate); }
    void Get2DImageSlice(Korvat::ImageSliceData& out, int32_t axis, const std::string& method) override
    {
        counter->Count("Tracker.Get2DImageSlice(" + std::to_string(axis) + "," + method + ")");
        out = slice;
    }
    void GetTrackerTargets(int32_t& count, Xalgo::XMat<double>& out) override
    {
        count = targetCount;
        out = targets;
    }

    void GetRawImage(Korvat::ImageCube& out) override
    {
        counter->Count("Tracker.GetRawImage");
        out = Korvat::ImageCube(rawImageLayout == 1 ? 2 : 1, 1, 1, rawImageLayout);
        out.Data()[0] = {3.0, 4.0};
    }

    std::shared_ptr<CallCounter> counter;
    int rawImageLayout = 1;
    std::vector<double> frameRates;
    Korvat::ImageSliceData slice{{7, 8}, 2, 1, 0.5, 0.25};
    int32_t targetCount = 0;
    Xalgo::XMat<double> targets;
    Korvat::TrackerArenaParams params;
    std::vector<double> acquisition;
    std::string filterName;
};

class StandInKnockKnock : public Korvat::IKnockKnockAlgorithm {
public:
    explicit StandInKnockKnock(std::shared_ptr<CallCounter> counter) : counter(std::move(counter)) {}
    void Initialize(const std::string&, const std::string&) override { counter->Count("KnockKnock.Initialize"); }
    void ConfigStart() override {}
    void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>&) override {}
    void ConfigFrequencies(const std::vector<double>&) override {}
    void ConfigCommit() override {}
    void Prepare(int32_t mode) override { counter->Count("KnockKnock.Prepare" + std::to_string(mode)); }
    void Process(const std::vector<Korvat::PairPhasors>&, const Korvat::FrameLocation&) override
    {
        counter->Count("KnockKnock.Process");
    }
    bool TakeKnockKnockDataSnapshot(bool final, Korvat::KnockKnockSnapshot& out) override
    {
        counter->Count(final ? "KnockKnock.SnapshotFinal" : "KnockKnock.Snapshot");
        return snapshot ? snapshot(out) : false;
    }
    bool GetKnockKnockMotionStatus(Korvat::KnockKnockMotion& out) override
    {
        out = motion;
        return hasMotion;
    }
    void SetKnockKnockMotionStatus(const std::string& direction) override { directionsSet.push_back(direction); }

    std::shared_ptr<CallCounter> counter;
    // Fills the next snapshot; none while empty.
    std::function<bool(Korvat::KnockKnockSnapshot&)> snapshot;
    bool hasMotion = false;
    Korvat::KnockKnockMotion motion;
    std::vector<std::string> directionsSet;
};

// Everything a test installs: the stand-in factories over one counter and a
// manual clock. The blocks made are kept for inspection.
struct StandIns {
    std::shared_ptr<CallCounter> counter = std::make_shared<CallCounter>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<std::vector<std::shared_ptr<StandInImagingBlock>>> blocks =
        std::make_shared<std::vector<std::shared_ptr<StandInImagingBlock>>>();
    std::shared_ptr<std::vector<StandInTracker*>> trackers = std::make_shared<std::vector<StandInTracker*>>();
    std::shared_ptr<std::vector<StandInKnockKnock*>> knockKnocks =
        std::make_shared<std::vector<StandInKnockKnock*>>();

    // Installs the factories and the clock for sessions made from now on.
    void Install(std::function<void(Korvat::Recording::RecorderObjs&)> recorderHook = nullptr,
                 std::function<void(std::shared_ptr<Korvat::Interface::IDeviceAccessor>&)> accessorHook = nullptr);
    ~StandIns();

    StandInImagingBlock& LastBlock() const { return *blocks->back(); }
};

// A settings folder of the simulated device, written by the demo settings
// generator, with its configuration file.
class SettingsFolder {
public:
    explicit SettingsFolder(int frames = 1);
    std::string folder() const { return dir_.str(); }
    std::string configFile() const;
    std::string logFolder() const;
    // Replaces (or adds) one profile parameter of the device's database.
    void SetProfileParameter(const std::string& profile, const std::string& key, const std::string& value);
    void RemoveProfileParameter(const std::string& profile, const std::string& key);
    // Replaces (or adds) one of the board's general parameters.
    void SetGeneralParameter(const std::string& key, const std::string& value);
    // Takes a table of the board's database out of reach under another name,
    // or puts it back.
    void HideTable(const std::string& table, bool hidden = true);
    // An INI configuration of the simulated device and recorder over this
    // folder, with `extraIni` (whole sections) appended; returns its path.
    std::string WriteIniConfig(const std::string& name, const std::string& extraIni = "") const;

private:
    TestSupport::TempDir dir_;
};

}  // namespace SessionTest
