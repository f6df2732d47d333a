#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Processing/IAlgorithm.h"

class struct_iState;
class struct_Cfg;
class struct_avgMeasurements;
class struct_online_imaging_input;

namespace Korvat::Processing {

class XITDataFileFinder;
struct AlgorithmImpl;

// The data files a reset reads: array definition, ports calibration, antenna
// simulation.
struct XITDataFileset {
    std::string arrayDefs;
    std::string portsCalibration;
    std::string antennaSim;
};

// What the tracker and knock-knock algorithms share: the engine's records,
// the profile's two configurations, the frame's measurement matrix, and every
// engine call with its developer aids (replay, dumps, timing) and its error
// wrapping.
class Algorithm : public virtual IAlgorithm {
public:
    explicit Algorithm(Korvat::Interface::Services& services);
    ~Algorithm() override;
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;

    void Initialize(const std::string& arrayName, const std::string& algorithmName) override;
    void ConfigStart() override;
    void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) override;
    void ConfigFrequencies(const std::vector<double>& frequencies) override;
    void ConfigCommit() override;
    void Prepare(Mode mode) override;
    void Process(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                 const Korvat::Interface::Location& location) override;
    void Finalize() override;
    virtual void ConfigCommit_SetCalibrationFiles();

    // One 2-D slice of the current raw image, its last column first; returns
    // the depth of the image's strongest voxel.
    double Get2DImageSlice(std::vector<int>& out, int& rows, int& columns, double& power, int axis,
                           const std::string& method, double unused);

    struct_avgMeasurements& GetMeasurments();
    struct_iState& GetState();
    const struct_Cfg& GetCalibCfg() const;
    const struct_Cfg& GetImagingCfg() const;
    void SetCfgForCalib(const struct_Cfg& cfg);
    void SetImagingCfg(struct_Cfg cfg);
    void SetMode(Mode mode);
    const std::optional<Mode>& GetMode() const;
    const XITDataFileFinder* GetXITDataFileFinder() const;
    const XITDataFileset& GetXITDataFileset() const;

protected:
    static constexpr const char* kModeNotSet = "Mode is not set";
    static constexpr const char* kUnsupportedMode = "Unsupported mode";

    // One engine call in `mode` on this algorithm's own records.
    void RunOnlineImaging(const std::string& mode, const struct_online_imaging_input& input);
    // The frame's phasors into the measurement matrix; the input record of
    // the frame's location.
    void LayFrame(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                  const Korvat::Interface::Location& location, struct_online_imaging_input& input);
    // Commits again when the last commit failed, so that no engine call
    // runs on a state its reset left half-built.
    void RecommitIfNeeded();
    void ClearMeasurement();

    // The target threshold of the tracker; 0 until it is set.
    double threshold = 0.0;
    Korvat::Interface::Services services;

private:
    std::unique_ptr<AlgorithmImpl> impl;
};

}  // namespace Korvat::Processing
