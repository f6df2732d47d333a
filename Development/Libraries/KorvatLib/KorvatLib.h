#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Korvat::Interface {
class ILibrary;
struct DeviceDescriptor;
struct AntennaPair;
}  // namespace Korvat::Interface

namespace Korvat::Recording {
class IRecorderFactory;
}

namespace Korvat {

struct DebugDataSavingConfig {
    std::string path;
    bool imagingMeasurements = false;
    bool recorderPhasors = false;
};

struct struct_correlationCfg;
struct struct_correlationGroupCfg;
class KorvatLibImpl;

// The state machine of one sensor session. The exported interface owns one and
// calls it under its library lock; GetState, GetCalibratingPercents,
// GetCalibrationMode and GetSupportedFeatures are also called without it.
class KorvatLib {
public:
    enum State : int32_t {
        Disconnected = 0,
        Connected = 1,
        Configured = 2,
        Calibrating = 3,
        CalibratingNoMovement = 4,
        Scanning = 5,
    };

    enum RecordingProfile : int32_t {
        Imaging = 0,
        ImagingSmallPairs = 1,
        DorodEruvo = 2,
        Sensor = 3,
        SensorNarrow = 4,
        Tracker = 5,
        WideBand = 6,
    };

    enum ImagingFilterType : int32_t {
        NoFilter = 0,
        DerivativeFilter = 1,
        MtiFilter = 2,
    };

    struct Instrument {
        std::string uid;
        std::string description;
    };

    KorvatLib(Korvat::Interface::ILibrary& library, Korvat::Recording::IRecorderFactory& recorderFactory);
    ~KorvatLib();
    KorvatLib(const KorvatLib&) = delete;
    KorvatLib& operator=(const KorvatLib&) = delete;

    // State queries.
    State GetState();
    bool IsDeviceConnected() const;
    bool IsScanningOrCalibrating() const;
    int32_t GetCalibratingPercents() const;
    double GetCalibrationMode();

    // Connection.
    std::vector<Instrument> GetInstruments();
    void Connect(const std::string& uid);
    void ConnectAny();
    void ConnectWithDeviceDescriptor(const Korvat::Interface::DeviceDescriptor& descriptor);
    void Disconnect();
    int32_t GetSupportedFeatures();
    void DisableFeature(int32_t mask);
    std::string profileToProfileName(RecordingProfile profile);

    // Profile, run and calibration.
    void SetProfile(RecordingProfile profile);
    void Start();
    void Stop();
    void Trigger();
    void StartCalibrating();
    void StopCalibrating();

    // Arena: centimetres and degrees.
    void SetArenaX(double minimum, double maximum, double resolution);
    void SetArenaY(double minimum, double maximum, double resolution);
    void SetArenaZ(double minimum, double maximum, double resolution);
    void SetArenaR(double minimum, double maximum, double resolution);
    void SetArenaTheta(double minimum, double maximum, double resolution);
    void SetArenaPhi(double minimum, double maximum, double resolution);
    std::tuple<double, double, double> GetArenaX();
    std::tuple<double, double, double> GetArenaY();
    std::tuple<double, double, double> GetArenaZ();
    std::tuple<double, double, double> GetArenaR();
    std::tuple<double, double, double> GetArenaTheta();
    std::tuple<double, double, double> GetArenaPhi();
    void SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                            double zMin, double zMax, double zRes);
    void SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin, double phiMax,
                                 double phiRes, double rMin, double rMax, double rRes);

    // Imaging parameters.
    void SetThreshold(double threshold);
    double GetThreshold();
    void SetTrackerAquisitionThreshold(double value);
    void SetDynamicImageFilter(ImagingFilterType filter);
    ImagingFilterType GetDynamicImageFilter();
    void SetDielectricConstant(double value);
    double GetDielectricConstant();
    void SetAxisToReduce(int32_t axis);
    int32_t GetAxisToReduce();
    double GetConfidenceFactor();
    int32_t GetNumberOfTargets();

    // Frame handling helpers.
    void RateMonitorUpdateValue(double value, double interval);
    std::tuple<double, double, double> RateMonitorGetRate(double window, double minimum, double maximum,
                                                          double resolution);
    double GetFrameRate();
    void ConfigureDebugDataSaving(const DebugDataSavingConfig& config);
    void EnableDebugDataSaving();
    void DisableDebugDataSaving();
    void SetMeasurementFile(const std::string& fileName);

    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs();

    // Surface correlation of the current frame.
    bool IsFullArrayCorrelating(struct_correlationCfg& cfg);

private:
    friend class KorvatLibImpl;
    std::unique_ptr<KorvatLibImpl> impl_;
};

}  // namespace Korvat
