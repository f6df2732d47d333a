/*
 * Declares the session object that the exported interface drives, and the plain result types its
 * calls return. A session moves through the State values: connect to an instrument, choose a
 * recording profile, set arena and imaging parameters in Configured, then scan or calibrate and
 * read frame results. Results come back as value structs and vectors. GetAntennaPairs is the
 * exception: it returns a reference into the session. All state sits behind impl_, so this header
 * needs only forward declarations of the library interfaces and algorithm configs it names.
 */
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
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

// Settings for debug data saving: a target path and two flags choosing which data is kept; both
// flags default to off.
struct DebugDataSavingConfig {
    std::string path;
    bool imagingMeasurements = false;
    bool recorderPhasors = false;
};

// These are only named here; the stud and correlation calls take them by reference, and
// RunStudFinderNeuralNetwork returns a StudNetworkResult by value, so its callers need the full
// definition.
struct struct_correlationCfg;
struct struct_correlationGroupCfg;
struct struct_maxIntensitySumCfg;
struct struct_NNCfg;
struct StudNetworkResult;
class KorvatLibImpl;

// The state machine of one sensor session. The exported interface owns one and
// calls it under its library lock; GetState, GetCalibratingPercents,
// GetCalibrationMode and GetSupportedFeatures are also called without it.
class KorvatLib {
public:
    // Int32-backed with fixed numbers. RequireWorkingState accepts Configured or a running
    // session, while the arena setters need exactly Configured.
    enum State : int32_t {
        Disconnected = 0,
        Connected = 1,
        Configured = 2,
        Calibrating = 3,
        CalibratingNoMovement = 4,
        Scanning = 5,
    };

    // Under Tracker the imaging calls are refused, and arena calls read and write the tracker
    // algorithm's record instead of an imaging block.
    enum RecordingProfile : int32_t {
        Imaging = 0,
        ImagingSmallPairs = 1,
        DorodEruvo = 2,
        Sensor = 3,
        SensorNarrow = 4,
        Tracker = 5,
        WideBand = 6,
    };

    // Filter choices for SetDynamicImageFilter and GetDynamicImageFilter.
    enum ImagingFilterType : int32_t {
        NoFilter = 0,
        DerivativeFilter = 1,
        MtiFilter = 2,
    };

    // Numbered from 1, not 0.
    enum ImageDimensions : int32_t {
        Dimension1 = 1,
        Dimension2 = 2,
        Dimension3 = 3,
        AllDimensions = 4,
    };

    // None, 0, is the default for MovementStatus::direction.
    enum Direction : int32_t {
        None = 0,
        Right = 1,
        Down = 2,
        Left = 3,
        Up = 4,
    };

    // Sizes stand third dimension first.
    struct NormalizedImage {
        double power = 0.0;
        int32_t sizeDim3 = 0;
        int32_t sizeDim2 = 0;
        int32_t sizeDim1 = 0;
        std::vector<int32_t> values;
    };

    struct RawImage {
        int32_t sizeDim3 = 0;
        int32_t sizeDim2 = 0;
        int32_t sizeDim1 = 0;
        std::vector<double> values;
    };

    struct ImageSlice {
        double power = 0.0;
        double position = 0.0;
        int32_t sizeDim2 = 0;
        int32_t sizeDim1 = 0;
        std::vector<int32_t> values;
    };

    // Centimetres.
    struct SensorTarget {
        double posX = 0.0;
        double posY = 0.0;
        double posZ = 0.0;
        double amplitude = 0.0;
    };

    // targetType: 1 pipe, 2 to 5 stud-finder outcomes.
    struct ImagingTarget {
        int32_t targetType = 0;
        double angleDegrees = 0.0;
        double posX = 0.0;
        double posY = 0.0;
        double posZ = 0.0;
        double spare = 0.0;
        double amplitude = 0.0;
    };

    struct TrackerTargets {
        int32_t count = 0;
        // One row per target: x, y, z in metres, amplitude.
        std::vector<std::vector<double>> rows;
    };

    // Pixels packed 0xRRGGBB, last y row first; axis ends in centimetres.
    struct KnockKnockImage {
        std::vector<int32_t> pixels;
        int32_t sizeX = 0;
        int32_t sizeY = 0;
        double xAxisLeft = 0.0;
        double xAxisRight = 0.0;
        double yAxisBottom = 0.0;
        double yAxisTop = 0.0;
    };

    struct MovementStatus {
        bool isMotion = false;
        bool startMotion = false;
        bool endMotion = false;
        bool velocityZero = false;
        bool velocityOne = false;
        Direction direction = None;
    };

    struct Instrument {
        std::string uid;
        std::string description;
    };

    // Creates the device accessor and reads the debug settings at once; no device is connected
    // yet.
    KorvatLib(Korvat::Interface::ILibrary& library, Korvat::Recording::IRecorderFactory& recorderFactory);
    // Stops, disconnects and flushes without letting any exception escape.
    ~KorvatLib();
    // Copying is deleted; one object stands for one session.
    KorvatLib(const KorvatLib&) = delete;
    KorvatLib& operator=(const KorvatLib&) = delete;

    // State queries.
    State GetState();
    // These two queries do no logging and have no guards, so they are cheap to poll.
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
    // Sets all nine values at once after checking the cell count against the recorder's antenna
    // pairs; the polar and Cartesian single-axis setters finish through these two calls.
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

    // Needs a connection and a working state; the reference stays valid only while this object
    // lives.
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs();
    void GetSignalTimeDomain(int32_t tx, int32_t rx, std::vector<double>& signal, std::vector<double>& time);
    void GetSignalFreqDomain(int32_t tx, int32_t rx, std::vector<std::complex<double>>& phasors,
                             std::vector<double>& frequencies);
    std::tuple<double, double, double> GetAntennaLocation(int32_t antenna);

    // Image results of the current frame; each image is made at most once
    // per frame.
    NormalizedImage GetNormalizedRawImage();
    RawImage GetRawImage();
    std::vector<double> GetImageEnergy(ImageDimensions dimension, std::vector<double> fractions);
    ImageSlice GetRawImageSlice();
    void StartImageSweep();
    void StopImageSweep();
    void GetRawImageSweep();

    // Targets and knock-knock results.
    std::vector<SensorTarget> GetSensorTargets();
    std::vector<ImagingTarget> GetImagingTargets();
    TrackerTargets GetTrackerTargets();
    KnockKnockImage GetRawKnockKnockImage(bool final);
    MovementStatus GetRawKnockKnockMovementStatus();
    void SetRawKnockKnockMovementStatus(Direction direction);

    // Named stud-finder and surface values; any state, changes nothing.
    std::unordered_map<std::string, std::string> GetDebugDictionary();

    // Stud finder over the current measurement.
    void GetStudTarget_Sums(const struct_maxIntensitySumCfg& cfg);
    StudNetworkResult RunStudFinderNeuralNetwork(const struct_NNCfg& nn);

    // Surface correlation of the current frame.
    bool IsFullArrayCorrelating(struct_correlationCfg& cfg);

private:
    // Lets the implementation reach its owner's private members.
    friend class KorvatLibImpl;
    std::unique_ptr<KorvatLibImpl> impl_;
};

}  // namespace Korvat
