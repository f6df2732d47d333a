/*
 * Rebuilds the engine state for a new session from a measurement that names the pairs and
 * frequencies. State is cleared and the buffer becomes two reserved slots, leakage at 1 and
 * measurement at 2. Preprocessing, both accumulator sets, registration, autofocus, post-processing
 * and media estimation are then each called once with empty input. The reset_and_trans_calib_data
 * mode keeps calibration data, lets it adjust the configuration first and applies it to the
 * offline leakage at the end. The caller's working configuration is updated in place.
 */
#include <limits>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/OnlineImagingSteps.h"
#include "Algorithms/Online/Driver/Values.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace OnlineImagingSteps {

namespace {

// Empties a slot's data, tags it and records the position under that tag in the index lists.
void reserveSlot(struct_iState& iState, double position, const char* tag)
{
    struct_avgMeasurements& slot = iState.Measurements(static_cast<Eigen::Index>(position));
    slot.Tag = tag;
    slot.AlignWithFirst = XMat<bool>(1, 2, true);
    slot.Purge = false;
    slot.S_mat = XMat<std::complex<double>>();
    slot.S_mat_td = XMat<std::complex<double>>();
    slot.Time = XMat<double>();
    slot.FrameIndex = -1;
    iState.indices_list_struct =
        &updateIndicesListStruct(XMat<double>(position), tag, iState.Measurements, iState.indices_list_struct);
}

} // namespace

// Runs the antenna filter on the pair list itself, cast to complex and back, so the kept pairs
// match the rows the same filter keeps in signal data.
XMat<double> usedPairs(const XMat<double>& pairs, const struct_Cfg& Cfg)
{
    const XMat<std::complex<double>> asComplex(pairs.cast<std::complex<double>>());
    return XMat<double>(Func_RemoveUnusedAntennas(asComplex, XMat<double>(), pairs, Cfg).real());
}

void reset(struct_iState& iState, const std::string& mode, const struct_avgMeasurements& M, const struct_Cfg& Cfg,
           struct_Cfg& working)
{
    using Buffer = XMat<struct_avgMeasurements>;
    iState.Cfg = Cfg;
    iState.mode = mode;

    iState.onlineImage.images = CellArray<cube3d<std::complex<double>>>();
    iState.gpuPresent = 0;
    iState.Sar.shift_global_counter = XMat<double>(1, 3, 0.0);
    iState.Sar.Strip = XMat<double>();
    iState.Pan.strip = CellArray<struct_data>();
    iState.imagingCounter = 0;

    iState.GeneratedData = struct_GeneratedData(EmptyMatrix());
    iState.SingleTargetEstResultHist = CellArray<struct_SingleTargetEstResult>();
    iState.indices_list_struct = struct_indices_list_struct(EmptyMatrix());
    // Only a plain reset drops calibration data; the hand-over mode keeps it for the steps at the
    // end.
    if (strcmpi(mode, "Reset"))
        iState.calibData = struct_calibData(EmptyMatrix());

    iState.Coordinates.Location = XMat<double>();
    iState.Coordinates.RotationAngle_XY = std::numeric_limits<double>::quiet_NaN();
    iState.C = ModelConstants();
    iState.Status.lastCallStatus = 0;
    iState.Status.stopRecording = false;

    // The buffer is rebuilt before the measurement is checked, so a reset that throws still leaves
    // the two reserved slots.
    iState.Measurements = Buffer();
    iState.Measurements(1) = struct_avgMeasurements(EmptyMatrix());
    iState.Measurements(2) = struct_avgMeasurements(EmptyMatrix());
    reserveSlot(iState, 1, BufferTag::kReservedForLeakage);
    reserveSlot(iState, 2, BufferTag::kReservedForMeasurement);

    if (isempty(M) || M.Pairs.size() == 0 || M.Freqs.size() == 0)
        throw MatlabError("onlineImaging reset should be done with Measurement including Pairs and Freqs. "
                          "Otherwise, skip reset");
    // Filtered with the caller's configuration, before any hand-over change to it.
    const XMat<double> pairs = usedPairs(M.Pairs, working);

    const bool handOver = strcmpi(mode, "reset_and_trans_calib_data");
    // The hand-over may change iState.Cfg, so working is refreshed from it and the initialisation
    // below uses it.
    if (handOver) {
        iState = &onlineImaging_calibUpdateConfig(iState);
        working = iState.Cfg;
    }

    struct_GeneratedData& gd = iState.GeneratedData;
    const struct_C& C = iState.C;
    // Cleared again, then rebuilt from the filtered pairs and the frequencies; each later stage
    // reads it.
    gd = struct_GeneratedData(EmptyMatrix());
    gd = &prepareInitialDataBase(working, C, pairs, M.Freqs, false, gd);

    // Each stage's isInit is cleared right before that stage is called with empty input.
    iState.prepState.isInit = 0;
    {
        Buffer empty;
        auto [b, prep, g, lists] =
            MeasurementsPreprocessing(mode, empty, iState.prepState, struct_learningAccumulators(EmptyMatrix()),
                                      working, gd, C, XMat<double>(), iState.indices_list_struct);
        (void)b;
        iState.prepState = &prep;
        gd = &g;
        iState.indices_list_struct = &lists;
    }

    // The main and calibration accumulators are initialised the same way, with no buffer and no
    // motion offset.
    for (struct_learningAccumulators* acc : {&iState.learningAccumulators, &iState.learningAccumulatorsCalib}) {
        acc->isInit = 0;
        *acc = &LearningAccumulatorsUpdate(*acc, Buffer(), XMat<double>(), working, gd, C);
    }

    iState.regState = struct_regState(EmptyMatrix());
    {
        Buffer empty;
        auto [r, b, g] = InertialRegistration(iState.regState, iState.learningAccumulators, empty, working, gd, C,
                                              iState.indices_list_struct);
        iState.regState = &r;
        (void)b;
        gd = &g;
    }
    iState.knockknockState.isInit = 0;

    iState.AfDb = struct_AfDb(EmptyMatrix());
    // Autofocus is cleared at the mean of the measurement's frequencies.
    iState.AfDb = &Autofocus_Clear(iState.AfDb, working, C, 0, DriverValues::meanOf(M.Freqs));

    iState.ppState.isInit = 0;
    {
        // Post-processing runs on the emptied online image, and the estimators then read its
        // result.
        auto [img, pp] = ImagePostProcess(iState.onlineImage, iState.ppState, working, gd, C);
        iState.onlineImage = &img;
        iState.ppState = &pp;
    }
    iState = &PostProcessingImageEstimators(iState.onlineImage, iState, working);

    iState.MediaEstState.isInit = false;
    {
        auto [result, state, g] =
            MediaEstimation(Buffer(), 0, iState.MediaEstState, iState.learningAccumulators, working, gd, C);
        iState.MediaEstRes = result;
        iState.MediaEstState = &state;
        gd = &g;
    }
    iState.MoistureEstState.isInit = false;
    iState.DiluteMsrByTrajState.isInit = 0;

    // Calibration data is applied last, after each stage has its fresh state.
    if (handOver)
        iState = &onlineImaging_calibUpdateState(iState, pairs, M.Freqs);
}

} // namespace OnlineImagingSteps
