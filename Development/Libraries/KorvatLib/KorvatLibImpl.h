#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Algo/Source/RateMonitor.h"
#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/Infra/TimeMeasurmentTool.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/RecordingThread.h"
#include "Libraries/KorvatLib/SessionSeams.h"
#include "Libraries/KorvatLib/StudFinder.h"
#include "Libraries/KorvatLib/StudFinderConfig.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "Libraries/LibraryServices/Library.h"
#include "Libraries/ProjectUtils/BlockTimer.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/IRecorderFactory.h"

namespace Korvat {

// A double as "%.*g" with 17 digits writes it, for call texts.
std::string FormatArgument(double value);

// Everything the session keeps. Members are in the order the session's
// destruction wants them released (reverse order).
class KorvatLibImpl {
public:
    KorvatLibImpl(KorvatLib& owner, Korvat::Interface::ILibrary& library,
                  Korvat::Recording::IRecorderFactory& recorderFactory);

    Korvat::Interface::Services& Services() { return library.GetServices(); }

    // Builds the error, hands it to the error accessor and throws it.
    [[noreturn]] void FailUser(const char* function, const std::string& message);
    [[noreturn]] void FailLibrary(const char* function, const std::string& message);
    // The engine's MAT writer reports a file it could not write as a bare
    // text naming the file and why; the application gets those words.
    template <typename Write>
    void WritingDebugFiles(const char* function, const Write& write)
    {
        try {
            write();
        } catch (const std::string& text) {
            FailLibrary(function, text);
        }
    }

    // The call frame's entry log and timer; the returned timer lives as long
    // as the operation.
    std::unique_ptr<Korvat::ProjectUtils::BlockTimer> Enter(const std::string& callText);
    void LogInfo(const std::string& message);
    void LogExit(const std::string& callText);

    void RequireConnected(const char* function);
    void RequireConfigured(const char* function);
    void RequireWorkingState(const char* function);
    void RequireScanningOrCalibrating(const char* function);
    void RefuseTracker(const char* function);
    // The guard of the imaging-parameter calls, in this order: connected, not
    // the tracker, the entry log, then a configured or running state.
    std::unique_ptr<Korvat::ProjectUtils::BlockTimer> EnterImagingCall(const char* function,
                                                                       const std::string& callText);

    // The imaging block the current profile's operations act on; refused
    // when the session has none (knock-knock before any imaging profile).
    IImagingBlock& Block(const char* function);
    ITrackerAlgorithm& TrackerAlgo(const char* function);
    Korvat::Recording::IRecorder& Recorder(const char* function);

    KorvatLib::State CurrentState() const { return state.load(); }
    void SetState(KorvatLib::State value) { state.store(value); }
    bool IsConnected() const { return CurrentState() != KorvatLib::Disconnected; }
    bool IsRunning() const
    {
        const auto s = CurrentState();
        return s == KorvatLib::Calibrating || s == KorvatLib::CalibratingNoMovement || s == KorvatLib::Scanning;
    }
    bool IsTracker() const { return profile == KorvatLib::Tracker; }
    bool IsCartesian() const { return profile == KorvatLib::Imaging || profile == KorvatLib::ImagingSmallPairs; }

    std::string ModelName();
    void HandleRecordingResult(const Korvat::Recording::RecordId& record);
    void HandleImagingFrame(const Korvat::Recording::RecordId& record);
    void ReleaseCurrentRecord();
    // Makes the current profile's image when a newer frame came since it was
    // last made.
    void GenerateImageByProfile();
    void GenerateSensorImage(const char* function);
    // Every result of the current frame is made again when next asked for:
    // a new frame, or a setting the images depend on.
    void MarkResultsStale();
    // The board's "3D_enable", read at the first sensor targets of a
    // configuration.
    bool ThreeDEnabled();
    KorvatLib::ImagingTarget GetPipeTarget();
    // The stud finder's decision once the surface and pipe are prepared.
    std::vector<KorvatLib::ImagingTarget> DecideImagingTargets(bool runStudFinder);
    // Magnitudes of the pair's calibrated time signal, and its time axis.
    std::vector<double> PairSignal(int32_t tx, int32_t rx, std::vector<double>& time);
    std::size_t PeakWithin(const std::vector<double>& signal, double count, double& value);
    void PairOf(const Xalgo::XMat<double>& group, Eigen::Index row, int32_t& tx, int32_t& rx);
    // Undoes a start that failed part way: nothing may record on a recorder
    // that a later disconnect releases.
    void AbandonStart() noexcept;

    // Values of the arena setters; `axis` 0..5 is X, Y, Z, R, Theta, Phi.
    void SetArenaAxis(const char* function, int axis, double minimum, double maximum, double resolution);
    std::tuple<double, double, double> GetArenaAxis(const char* function, int axis);

    KorvatLib& owner;
    Korvat::Interface::ILibrary& library;
    std::optional<Korvat::Id> deviceId;
    Korvat::Recording::IRecorderFactory& recorderFactory;
    std::unique_ptr<Korvat::Recording::RecorderObjs> recorderObjs;
    std::unique_ptr<RecordingThread> recordingThread;
    std::vector<Korvat::Interface::AntennaPair> antennaPairs;
    Korvat::Recording::RecordId currentRecord;
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> deviceAccessor;
    SessionSeams seams;
    std::string algoMatFile;
    std::atomic<KorvatLib::State> state{KorvatLib::Disconnected};
    bool sensorImageDirty = true;
    // Set with the image flags on every frame, but cleared only when the
    // targets were listed: an image getter that generated the sensor image
    // first must not leave the previous frame's list in place.
    bool sensorTargetsDirty = true;
    bool rawImageDirty = true;
    bool pipeImageDirty = true;
    std::optional<bool> threeDEnabled;
    bool profiling = false;
    bool savePhasors = false;
    bool loadPhasors = false;
    std::string savePhasorsFolder = ".";
    std::string loadPhasorsFolder = ".";
    bool saveOutput = false;
    std::string saveOutputFolder = ".";
    // No profile matches before the first SetProfile.
    int32_t profile = -1;
    bool usesProcessingAlgorithm = false;
    std::shared_ptr<IImagingBlock> imagingBlock;
    std::unordered_map<int32_t, std::shared_ptr<IImagingBlock>> imagingBlocks;
    std::atomic<int32_t> enabledFeatures{-1};
    std::atomic<double> calibrationMode{0.0};
    std::chrono::system_clock::time_point calibrationStartTime{};
    std::chrono::system_clock::time_point lastCorrelatingFrameTime{};
    ComplexMat correlationNMean;
    Xalgo::RateMonitor rateMonitor;
    uint32_t calibrationFrameCount = 0;
    uint32_t lkgCorrelatingFrameCount = 0;
    int32_t calibrationFrameLimit = 10000;
    int32_t calibrationCountdown = -2;
    bool calibrationRequested = false;
    std::atomic<int32_t> calibrationPercent{0};
    std::unique_ptr<IKnockKnockAlgorithm> knockKnockAlgorithm;
    std::unique_ptr<ITrackerAlgorithm> trackerAlgorithm;
    StudFinderSettings studFinder;
    bool isCalibSurface = false;
    bool isImagingSurface = false;
    std::unique_ptr<DebugDataSavingConfig> debugDataSavingConfig;
    // 1 until a profile's configuration names a factor: the threshold then
    // reads back as it was set.
    double trackerThresholdFactor = 1.0;
    TimeMeasurmentTool frameTimer;
    bool frameTimerRunning = false;
    // The tracker's assumed frame rate: the session clock at the first
    // trigger, and the tracker-target calls counted up to 30.
    std::optional<std::chrono::system_clock::time_point> firstTriggerTime;
    int32_t trackerTargetCalls = 0;
    // Stud-finder decisions shown by the debug dictionary.
    std::vector<double> studSumSamples;
    int32_t sumMaxRegion = -1;
    std::vector<bool> studNNFlags;
    std::vector<bool> stud90NNFlags;
    std::vector<bool> metalStudNNFlags;
    int32_t studNNCount = 0;
    int32_t stud90NNCount = 0;
    int32_t metalStudNNCount = 0;
    int32_t studFinderPosition = 666;
    int32_t studFinderTargetType = 666;
    int32_t studFinderSuspectedPos = 666;
    double studFinderIntensCentroid = 666.0;
    double studFinderIntensCentroid90 = 666.0;
};

}  // namespace Korvat
