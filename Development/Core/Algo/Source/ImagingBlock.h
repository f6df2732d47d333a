#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/Matrix3D.h"
#include "Core/Algo/Source/Records.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace Xalgo {

struct FrameWorkspace;
struct RangeEcho;

// Axis along which an image is reduced to a slice; the slicer also takes
// the negatives.
enum AxisToReduce_3Dto2D : int { eAxis1 = 1, eAxis2 = 2, eAxis3 = 3 };

// How a slice is made from the image.
enum eSliceMethod : int {
    eSliceThroughPeak = 0,
    eSliceMeanPower = 1,
    eSliceUnsupported = 2,
    eSliceThroughPeakRamp = 3,
    eSliceRms = 4,
};

double CalculateCartesianSquaredDistance(double x, double y, double z);

// The imaging object of one scan profile: its configuration, measurements,
// imaging database, last image and the state kept between frames. Data
// members are public: the session reads and writes some directly. Not safe
// for concurrent use; only debugSaving has a lock of its own.
class ImagingBlock {
public:
    enum eFilterType : int { eNoFilter = 0, eDerivativeFilter = 1, eMTIFilter = 2 };
    enum eMediumType : int { eAir = 0, eConcrete = 1, eBlocks = 2 };

    struct DebugDataSaving {
        std::string path;
        bool enabled = false;
        std::uint64_t fileCounter = 0;
    };

    using Phasors = std::vector<std::complex<double>>;
    using OneSlice = Korvat::SlicedMatrix3D<std::complex<double>, 1>;

    // Idle until the first rebuild.
    static constexpr int kWarmUpIdle = -2;

    AxisToReduce_3Dto2D axisToReduce = eAxis1;
    double numberOfTargets = 0.0;
    double confidence = 0.0;
    std::string dataFolder;
    bool dirty = false;
    std::string arrayName;
    double referenceRange = 0.05;
    bool pipeFound = false;
    double pipeAngle = 0.0;
    double pipeDistance = 0.0;
    double pipeDepth = 0.0;
    double pipeAmplitude = 0.0;
    double threshold = 0.2;
    double thresholdFactor = 1.0;
    MatFileHandler configFile;
    XMat<struct_Measurements> measurements;
    struct_Cfg cfg;
    struct_GeneratedData generatedData;
    struct_C constants;
    struct_data lastImage;
    struct_Measurements* currentMeasurement = nullptr;
    struct_Measurements* leakageMeasurement = nullptr;
    XMat<std::complex<double>> leakage;
    XMat<std::complex<double>> leakageTimeDomain;
    XMat<std::complex<double>> referenceSMatrix;
    // (transmit, receive) -> 1-based pair row.
    std::map<std::pair<int, int>, int> pairsMap;
    std::vector<XMat<std::complex<double>>> leakageFrames;
    XMat<std::complex<double>> leakageAverage;
    XMat<std::complex<double>> leakageAverageCorrelating;
    struct_ppState ppState;
    int warmUpCounter = kWarmUpIdle;
    bool prepared = false;
    DebugDataSaving debugSaving;
    std::mutex debugMutex;

    explicit ImagingBlock(const std::string& dataFolder);
    ~ImagingBlock();
    ImagingBlock(const ImagingBlock&) = delete;
    ImagingBlock& operator=(const ImagingBlock&) = delete;

    // Configuration and state.
    void Init(const std::string& configPath, const std::string& arrayName);
    void PrepareDB();
    void ProcessDirtyState();
    void SetDirtyFlag() { dirty = true; }
    void SetFreqs(std::vector<double> frequencies, bool setWindow);
    void ChangeReflModel(bool on);
    void SetMediumType(eMediumType medium);
    double getThreshold() const { return threshold; }
    double getThresholdFactor() const { return thresholdFactor; }
    void setThreshold(double value);
    void setThresholdFactor(double factor);
    void SetDynamicImageFilter(eFilterType filter);
    eFilterType GetDynamicImageFilter() const;
    // Centimetres: x min, max, step, y min, max, step, z min, max, step.
    void GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax, double& yRes,
                            double& zMin, double& zMax, double& zRes) const;
    void SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes, double zMin,
                            double zMax, double zRes);
    // Degrees and centimetres; both do nothing while Arena.axis is empty.
    void GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes, double& phiMin, double& phiMax,
                                 double& phiRes, double& rMin, double& rMax, double& rRes) const;
    void SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin, double phiMax,
                                 double phiRes, double rMin, double rMax, double rRes);

    // Pairs, raw and leakage data.
    void SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs);
    void build_tx_rx_pairs_map(const std::vector<Korvat::Interface::AntennaPair>& pairs);
    int get_pair_index_onebased_from_txrx(int tx, int rx) const;
    void SetRawDataPair(int tx, int rx, const Phasors& phasors);
    void SetLeakageDataPair(int tx, int rx, const Phasors& phasors);
    void SetLeakageDataPairAveraging(int tx, int rx, const Phasors& phasors, int frame);
    void Lkg_Reset();
    void Lkg_AvgSetDataPair(int tx, int rx, const Phasors& phasors, unsigned int count);
    void Lkg_AvgCorrelatingSetDataPair(int tx, int rx, const Phasors& phasors, unsigned int count);
    void Lkg_ApplyAvg();
    void Lkg_ApplyAvgCorrelating();
    struct_Measurements* GetCurrentMeasurement();
    XMat<std::complex<double>>& get_lkg() { return leakage; }
    XMat<std::complex<double>>& get_lkg_td() { return leakageTimeDomain; }
    void GetAntennaLocation(int antenna, double* x, double* y, double* z) const;
    // A pipe estimate has set the pipe members and confidence.
    bool PipeEstimated() const { return pipeEstimated; }

    // Images, slices and targets.
    void Generate3DImage();
    void GenerateSensorImage();
    void GeneratePipeImage();
    static void Get2DImageFrom3D(const struct_data& image, AxisToReduce_3Dto2D axis, eSliceMethod method,
                                 double threshold, std::vector<int>& values, int& width, int& height);
    double Get2DSensorImageSlice(std::vector<int>& values, int& width, int& height, double& power,
                                 AxisToReduce_3Dto2D axis);
    double Get2DImageSlice(std::vector<int>& values, int& width, int& height, double& power);
    void GetSensorTargets(std::vector<std::tuple<double, double, double, double>>& targets);
    // The first cube of the last image, or an empty one.
    const cube3d<std::complex<double>>& get3dImage() const;
    // A copy of it, first index fastest.
    Korvat::Matrix3D<std::complex<double>> getMatrix3dImage() const;

    // Time-domain signals and calibration queries.
    void MeasurementsPreprocessingTD();
    void MeasurementsPreprocessingTDNoLeakage();
    void GetSignalTime(int tx, int rx, std::vector<double>& signal, std::vector<double>& time);
    void GetSignalTimeCalibratedComplex(int tx, int rx, XMat<std::complex<double>>& signal, XMat<double>& time,
                                        const XMat<std::complex<double>>& input);
    void GetSignalTimeCalibrated(int tx, int rx, XMat<double>& amplitude, XMat<double>& time);
    std::unique_ptr<OneSlice> GetPortCalibMatrix();
    std::unique_ptr<OneSlice> GetAntennaGainsMatrix() const;
    double GetReferencePowerDiff();
    void Lkg_ApplyBoth(int total, int correlating);

    // Debug saving and loading.
    void ConfigureDebugDataSaving(const std::string& folder);
    void EnableDebugDataSaving();
    void DisableDebugDataSaving();
    void DebugLoadMeasurementsFromFile(const std::string& path);
    void DebugLoadMeasurements(XMat<std::complex<double>> S, XMat<std::complex<double>> leakageMatrix,
                               XMat<double> freqs, XMat<double> pairs);

private:
    // Puts a record's raw data back however the operation ends.
    class RawDataGuard {
    public:
        explicit RawDataGuard(struct_Measurements& record) : record_(record), raw_(record.S_mat) {}
        ~RawDataGuard() { record_.S_mat = std::move(raw_); }
        RawDataGuard(const RawDataGuard&) = delete;
        RawDataGuard& operator=(const RawDataGuard&) = delete;

    private:
        struct_Measurements& record_;
        XMat<std::complex<double>> raw_;
    };

    void ResetPostProcessing();
    void AirOrConcrete(double epsR, const char* simSuffix);
    std::string SimFile(const char* suffix) const;
    // Points the two record pointers at the records tagged "Measurement" and
    // "Leakage" (null where there is not exactly one). Required: refuses,
    // changing nothing, unless there is one of each.
    void LocateMeasurementRecords(bool required);
    struct_Measurements& Current(const char* operation);
    // The record of the time-domain operations: the first if it is tagged
    // "Measurement", else the second.
    struct_Measurements& TaggedOrSecond(bool checkCount);
    void WriteRow(XMat<std::complex<double>>& target, int tx, int rx, const Phasors& phasors) const;
    void Average(XMat<std::complex<double>>& average, int tx, int rx, const Phasors& phasors, unsigned int count);
    void PreprocessTD(bool subtractLeakage);
    // Rebuilds when due, hands the leakage to the "Leakage" record and runs
    // the pipeline; the raw data is put back however it ends.
    void RunPipeline(const char* operation, const std::function<void()>& pipeline);
    void DelayAndSum();
    void FindPeak();
    void ModifyDebugSaving(void (*change)(DebugDataSaving&, const std::string&), const std::string& argument);
    void InstallMeasurements(XMat<struct_Measurements> records);

    // The last image came from the delay-and-sum pipeline, whose cube runs
    // along y first (ny x nx x nz).
    bool lastImageIsDelayAndSum = false;
    // Buffers, cached values and threads of the frames; dropped with the
    // imaging database.
    std::unique_ptr<FrameWorkspace> workspace;
    bool pipeEstimated = false;
    cube3d<std::complex<double>> emptyCube;
    // The sensor image's range echo and what it was made from.
    const RangeEcho& SensorEcho();
    std::shared_ptr<const RangeEcho> sensorEcho;
    std::vector<double> sensorEchoFrom;
    std::string sensorEchoWindow;
};

// Writes one measurement record as a numbered MAT file when the settings
// say so.
void SaveMeasurementsToFile(const std::string& stage, const ImagingBlock::DebugDataSaving& settings,
                            const struct_Measurements& record);

}  // namespace Xalgo
