/*
 * Drives scanning and leakage calibration. Start builds the DorodEruvo algorithm when needed,
 * starts the recorder and a RecordingThread and handles the first record. Each Trigger releases
 * the record it holds and handles the next, and Stop tears this down in reverse order.
 * HandleRecordingResult can replace a record's phasors from saved frames or save them, then passes
 * them to the knock-knock or tracker algorithm or to HandleImagingFrame. StartCalibrating and
 * StopCalibrating only set flags and counters; calibration itself advances frame by frame in
 * HandleImagingFrame through calibrationCountdown.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

// Debug file numbers run for the whole process.
int read_frame_num = 0;
// The three advance independently: loaded frames, saved frames and leakage files keep separate
// numbers.
int write_frame_num = 0;
int write_leakage_num = 0;

// A calibrating frame more than 4 s after the previous correlating one reports
// CalibratingNoMovement instead of Calibrating.
constexpr std::chrono::nanoseconds kNoMovementAfter{4'000'000'000LL};
// Used both as the number of correlating frames that completes a calibration and as its time limit
// in seconds.
constexpr uint32_t kCalibrationFrames = 20;

std::string FrameFileName(const std::string& folder, int number)
{
    return folder + "/frame_" + std::to_string(number) + ".mat";
}

}  // namespace

void KorvatLibImpl::ReleaseCurrentRecord()
{
    currentRecord.Unlock();
}

// Undoes a partial Start without throwing: errors from unlocking or stopping are swallowed so
// Start can rethrow its own exception. The thread is dropped first, before the record and the
// recorder.
void KorvatLibImpl::AbandonStart() noexcept
{
    recordingThread.reset();
    try {
        if (currentRecord.GetOwner())
            currentRecord.Unlock();
    } catch (...) {
    }
    currentRecord = Korvat::Recording::RecordId();
    try {
        if (recorderObjs && recorderObjs->recorder)
            recorderObjs->recorder->Stop();
    } catch (...) {
    }
}

void KorvatLibImpl::HandleRecordingResult(const Korvat::Recording::RecordId& record)
{
    Korvat::Recording::IRecorder& recorder = Recorder("HandleRecordingResult");
    // Row i of the saved matrix replaces the phasors of antenna pair i in the profile's pair
    // order; extra rows are ignored. Loading comes before saving, so with both options on the
    // saved frames repeat the loaded ones.
    if (loadPhasors) {
        Xalgo::MatFileHandler file;
        file.Load(FrameFileName(loadPhasorsFolder, read_frame_num));
        ComplexMat phasors;
        file.container.GetObjValue("phasors", phasors);
        if (static_cast<std::size_t>(phasors.rows()) < antennaPairs.size())
            FailLibrary("HandleRecordingResult", "The loaded frame has fewer rows than the profile has antenna pairs");
        for (std::size_t i = 0; i < antennaPairs.size(); ++i) {
            const auto row = phasors.row(static_cast<Eigen::Index>(i));
            recorder.SetPhasors(record, antennaPairs[i], Korvat::Recording::Phasors(row.begin(), row.end()));
        }
        ++read_frame_num;
    }
    if (savePhasors && !antennaPairs.empty()) {
        // The first pair's phasor count sets the column count; a longer row is cut to it.
        const std::size_t columns = record.GetPhasors(antennaPairs.front()).size();
        ComplexMat phasors(antennaPairs.size(), columns);
        for (std::size_t i = 0; i < antennaPairs.size(); ++i) {
            const Korvat::Recording::Phasors& values = record.GetPhasors(antennaPairs[i]);
            for (std::size_t k = 0; k < columns && k < values.size(); ++k)
                phasors(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) = values[k];
        }
        Xalgo::MatFileHandler file;
        file.container.AddObjValue("phasors", phasors);
        file.Save(FrameFileName(savePhasorsFolder, write_frame_num));
        ++write_frame_num;
    }

    // These two profiles hand one PairPhasors per antenna pair to their algorithm instead of to an
    // imaging block.
    if (profile == KorvatLib::DorodEruvo || profile == KorvatLib::Tracker) {
        std::vector<PairPhasors> measurements;
        measurements.reserve(antennaPairs.size());
        for (const auto& pair : antennaPairs)
            measurements.push_back(PairPhasors{pair.tx, pair.rx, record.GetPhasors(pair)});
        if (profile == KorvatLib::DorodEruvo) {
            if (!knockKnockAlgorithm)
                FailLibrary("HandleRecordingResult", "The knock-knock algorithm has not been set up");
            knockKnockAlgorithm->Process(measurements, FrameLocation{});
        } else {
            TrackerAlgo("HandleRecordingResult").Process(measurements, FrameLocation{});
            // The tracker has no leakage calibration here: each frame reports it complete and puts
            // the library in Scanning.
            calibrationPercent.store(100);
            SetState(KorvatLib::Scanning);
        }
    } else {
        HandleImagingFrame(record);
    }
    MarkResultsStale();
    // The sensor image's temporal filter keeps state from frame to frame:
    // generated only when an application asks, it would see just the frames
    // that were looked at.
    const bool sensorProfile = profile == KorvatLib::Sensor || profile == KorvatLib::SensorNarrow;
    if (sensorProfile && imagingBlock && imagingBlock->GetDynamicImageFilter() != KorvatLib::NoFilter)
        GenerateImageByProfile();
}

void KorvatLibImpl::HandleImagingFrame(const Korvat::Recording::RecordId& record)
{
    IImagingBlock& block = Block("HandleRecordingResult");
    for (const auto& pair : antennaPairs)
        block.SetRawDataPair(pair.tx, pair.rx, record.GetPhasors(pair));
    // A request left by StartCalibrating becomes a countdown of calibrationFrameLimit frames at
    // the first imaging frame after it.
    if (calibrationRequested) {
        calibrationCountdown = calibrationFrameLimit;
        calibrationRequested = false;
    }
    const auto now = seams.clock->Now();
    // Taken before this frame can update it, so the movement test below measures the gap to the
    // previous correlating frame: correlating frames at 0 s and 5 s give 5 s at the second, hence
    // CalibratingNoMovement.
    const auto previous = lastCorrelatingFrameTime;
    if (calibrationCountdown >= 0) {
        const bool correlates =
            (owner.GetSupportedFeatures() & 2) != 0 ? owner.IsFullArrayCorrelating(studFinder.corrCalibCfg) : true;
        ++calibrationFrameCount;
        isCalibSurface = correlates;
        if (correlates) {
            ++lkgCorrelatingFrameCount;
            lastCorrelatingFrameTime = now;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - calibrationStartTime).count();
        // Once per frame and within 0..100: the status query reads it
        // without the library lock.
        const double byTime = std::floor(static_cast<double>(elapsed) / kCalibrationFrames * 100.0);
        const double byFrames = std::floor(static_cast<double>(lkgCorrelatingFrameCount) / kCalibrationFrames * 100.0);
        calibrationPercent.store(static_cast<int32_t>(std::clamp(std::max(byTime, byFrames), 0.0, 100.0)));
        for (const auto& pair : antennaPairs) {
            const Korvat::Recording::Phasors phasors = record.GetPhasors(pair);
            // Every frame enters the plain average with the total count; only correlating frames
            // enter the correlating average, with their own count.
            block.Lkg_AvgSetDataPair(pair.tx, pair.rx, phasors, calibrationFrameCount);
            if (correlates)
                block.Lkg_AvgCorrelatingSetDataPair(pair.tx, pair.rx, phasors, lkgCorrelatingFrameCount);
        }
        // Ends at 20 correlating frames or once 20 whole seconds have passed; countdown 0 lets the
        // block below apply the result in this same frame.
        if (lkgCorrelatingFrameCount > kCalibrationFrames - 1 || elapsed > static_cast<int64_t>(kCalibrationFrames - 1))
            calibrationCountdown = 0;
        SetState(now - previous < kNoMovementAfter ? KorvatLib::Calibrating : KorvatLib::CalibratingNoMovement);
    }
    // The countdown also falls by one each frame, so with the limit of 10000 the 10001st frame is
    // the last. Value 0 marks the last calibrating frame; the next frame takes -1 to -2, where
    // both branches stay off.
    if (calibrationCountdown >= -1) {
        const bool lastFrame = calibrationCountdown == 0;
        --calibrationCountdown;
        if (lastFrame) {
            // 2.0 when the full 20 correlating frames were reached, 1.0 when the time or frame
            // limit ended calibration first.
            calibrationMode.store(lkgCorrelatingFrameCount > kCalibrationFrames - 1 ? 2.0 : 1.0);
            block.Lkg_ApplyBoth(kCalibrationFrames, lkgCorrelatingFrameCount);
            SetState(KorvatLib::Scanning);
            calibrationPercent.store(0);
            if (saveOutput) {
                Xalgo::MatFileHandler file;
                file.container.AddObjValue("s_mat_lkg", block.get_lkg());
                // Joined with no separator after saveOutputFolder, as for the profile debug file.
                WritingDebugFiles("Trigger", [&] {
                    file.Save(saveOutputFolder + "leakage_" + std::to_string(write_leakage_num) + ".mat");
                });
                ++write_leakage_num;
            }
        }
    }
}

void KorvatLib::Start()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("Start");
    auto timer = d.Enter("KorvatLib: Start()");
    d.RequireConfigured("Start");
    Korvat::Recording::IRecorder& recorder = d.Recorder("Start");
    // Rebuilt on every Start with the recorder's current pairs and frequencies.
    if (d.profile == DorodEruvo) {
        d.knockKnockAlgorithm.reset();
        d.knockKnockAlgorithm = d.seams.processingFactory->CreateKnockKnockAlgorithm(d.Services());
        IKnockKnockAlgorithm& algorithm = *d.knockKnockAlgorithm;
        algorithm.Initialize(d.ModelName(), d.algoMatFile);
        algorithm.ConfigStart();
        algorithm.ConfigAntennaPairs(recorder.GetAntennaPairs());
        algorithm.ConfigFrequencies(recorder.GetFrequencies_Hz());
        algorithm.ConfigCommit();
        algorithm.Prepare(2);
    }
    // Outside the try: a throw from the recorder's start skips AbandonStart, as no thread exists
    // yet.
    recorder.Start();
    try {
        d.recordingThread.reset();
        d.recordingThread = std::make_unique<RecordingThread>(recorder, d.Services());
        d.recordingThread->Start();
        // The first record is fetched and handled before Start returns, so queries in Scanning
        // already have a frame.
        d.currentRecord = d.recordingThread->GetNextRecord(true);
        d.HandleRecordingResult(d.currentRecord);
    } catch (...) {
        // A start that fails leaves nothing recording: the state stays
        // Configured, in which neither Stop nor Disconnect would stop it.
        d.AbandonStart();
        throw;
    }
    // Reached only when the first frame was handled; it overrides any state HandleRecordingResult
    // set for that frame.
    d.SetState(Scanning);
}

void KorvatLib::Stop()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("Stop");
    auto timer = d.Enter("KorvatLib: Stop()");
    // Stopping when not running does nothing, so Stop can be called twice.
    if (!d.IsRunning())
        return;
    // The held record goes first, then the thread, and the recorder last, the reverse of Start.
    d.ReleaseCurrentRecord();
    if (d.recordingThread)
        d.recordingThread->Stop();
    d.recordingThread.reset();
    d.currentRecord = Korvat::Recording::RecordId();
    // A calibration in progress is dropped without applying leakage.
    d.calibrationRequested = false;
    d.calibrationCountdown = -2;
    d.Recorder("Stop").Stop();
    d.SetState(Configured);
}

void KorvatLib::Trigger()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("Trigger");
    const std::string callText = "KorvatLib: Trigger()";
    auto timer = d.Enter(callText);
    d.RequireScanningOrCalibrating("Trigger");
    // The frame timer and firstTriggerTime start at the first Trigger, not at Start.
    if (!d.frameTimerRunning) {
        d.frameTimer.Start();
        d.frameTimerRunning = true;
        d.firstTriggerTime = d.seams.clock->Now();
    }
    // The previous record is released before the next is fetched, so at most one record is held
    // between calls.
    d.ReleaseCurrentRecord();
    d.currentRecord = d.recordingThread->GetNextRecord(true);
    d.HandleRecordingResult(d.currentRecord);
    d.LogExit(callText);
}

void KorvatLib::StartCalibrating()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("StartCalibrating");
    auto timer = d.Enter("KorvatLib: StartCalibrating()");
    if (d.CurrentState() != Configured && d.CurrentState() != Scanning)
        d.FailUser("StartCalibrating", "This function works only in configured or scanning states");
    // Only imaging-block profiles have leakage averages to reset.
    if (!d.usesProcessingAlgorithm)
        d.Block("StartCalibrating").Lkg_Reset();
    // From Configured the state stays; the first calibrating frame sets Calibrating.
    if (d.CurrentState() == Scanning)
        d.SetState(Calibrating);
    d.calibrationMode.store(0.0);
    // The countdown itself is set on the next imaging frame, but counters and times start now, so
    // calibration time counts from this call.
    d.calibrationFrameLimit = 10000;
    d.calibrationRequested = true;
    d.calibrationFrameCount = 0;
    d.lkgCorrelatingFrameCount = 0;
    d.calibrationStartTime = d.seams.clock->Now();
    d.lastCorrelatingFrameTime = d.calibrationStartTime;
}

void KorvatLib::StopCalibrating()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("StopCalibrating");
    auto timer = d.Enter("KorvatLib: StopCalibrating()");
    d.RequireScanningOrCalibrating("StopCalibrating");
    // Drops both a pending request and a running countdown; averages gathered so far are not
    // applied.
    d.calibrationRequested = false;
    d.calibrationCountdown = -2;
    d.SetState(Scanning);
}

void KorvatLib::RateMonitorUpdateValue(double value, double interval)
{
    impl_->rateMonitor.UpdateValue(value, interval);
}

std::tuple<double, double, double> KorvatLib::RateMonitorGetRate(double window, double minimum, double maximum,
                                                                 double resolution)
{
    double ratio = 0.0;
    double peak = 0.0;
    // ratio and peak are filled by GetRate and returned after the rate.
    const double rate = impl_->rateMonitor.GetRate(window, ratio, peak, minimum, maximum, resolution);
    return {rate, ratio, peak};
}

double KorvatLib::GetFrameRate()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetFrameRate", "KorvatLib: GetFrameRate()");
    return d.Block("GetFrameRate").GetAssumedFrameRate();
}

void KorvatLib::ConfigureDebugDataSaving(const DebugDataSavingConfig& config)
{
    KorvatLibImpl& d = *impl_;
    // Refused before anything changes: the kept record stays as it was.
    IImagingBlock* block = config.imagingMeasurements ? &d.Block("ConfigureDebugDataSaving") : nullptr;
    // Recorder phasors need the recorder built by SetProfile.
    if (config.recorderPhasors && (!d.recorderObjs || !d.recorderObjs->phasorSaver))
        d.FailLibrary("ConfigureDebugDataSaving", "No recorder: set a profile first");
    // The config is copied and kept for EnableDebugDataSaving and DisableDebugDataSaving.
    d.debugDataSavingConfig = std::make_unique<DebugDataSavingConfig>(config);
    if (block)
        block->ConfigureDebugDataSaving(config.path);
    if (config.recorderPhasors) {
        Korvat::Recording::PhasorSaverConfig saverConfig;
        saverConfig.folder = config.path;
        saverConfig.flushInfoOnChange = true;
        saverConfig.format = Korvat::Recording::PhasorFileFormat::Mat;
        d.recorderObjs->phasorSaver->Configure(saverConfig);
    }
}

void KorvatLib::EnableDebugDataSaving()
{
    KorvatLibImpl& d = *impl_;
    // Needs an earlier ConfigureDebugDataSaving; the recorder saver is skipped without error if no
    // recorder exists now.
    if (!d.debugDataSavingConfig)
        d.FailLibrary("EnableDebugDataSaving", "Debug data saving had not been configured");
    if (d.debugDataSavingConfig->imagingMeasurements)
        d.Block("EnableDebugDataSaving").EnableDebugDataSaving();
    if (d.debugDataSavingConfig->recorderPhasors && d.recorderObjs && d.recorderObjs->phasorSaver)
        d.recorderObjs->phasorSaver->Enable();
}

void KorvatLib::DisableDebugDataSaving()
{
    KorvatLibImpl& d = *impl_;
    if (!d.debugDataSavingConfig)
        d.FailLibrary("DisableDebugDataSaving", "Debug data saving had not been configured");
    if (d.debugDataSavingConfig->imagingMeasurements)
        d.Block("DisableDebugDataSaving").DisableDebugDataSaving();
    if (d.debugDataSavingConfig->recorderPhasors && d.recorderObjs && d.recorderObjs->phasorSaver)
        d.recorderObjs->phasorSaver->Disable();
}

void KorvatLib::SetMeasurementFile(const std::string& fileName)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("SetMeasurementFile", "KorvatLib: SetMeasurementFile(" + fileName + ")");
    d.Block("SetMeasurementFile").DebugLoadMeasurementsFromFile(fileName);
    // The frame's results are now those of the loaded measurement.
    d.MarkResultsStale();
}

}  // namespace Korvat
