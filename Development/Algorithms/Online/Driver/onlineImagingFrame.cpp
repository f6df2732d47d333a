/*
 * Processes one measurement frame into the shared measurement buffer and, for operational frames,
 * into an image. The frame is written into a slot chosen by tag, indexed, added to the learning
 * accumulators and preprocessed; leakage frames may be averaged and end there. Operational frames
 * go through inertial registration, signal estimators, an optional knock-knock pass and, unless
 * imaging is deferred, imaging. onlineImagingKeepMeasurements then re-tags the slot and reserves
 * the next one. Each stage writes its state back into iState for the next, so the order of calls
 * matters.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/Driver/OnlineImagingSteps.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace OnlineImagingSteps {

namespace {

using Buffer = XMat<struct_avgMeasurements>;

// Searches the whole buffer, through the current index lists when they exist and through the
// stored tags otherwise.
XMat<double> find(const struct_iState& iState, const char* tag, const char* preference)
{
    return findMeasurementWithTag(iState.Measurements, tag, XMat<double>(), preference, iState.indices_list_struct);
}

// The slot that receives the frame: a leakage frame the reserved or stored
// leakage slot, an operational frame the reserved slot, else the newest
// measurement; with none of them a new slot at the end.
double chooseSlot(const struct_iState& iState, bool leakage)
{
    XMat<double> found;
    if (leakage) {
        found = find(iState, BufferTag::kReservedForLeakage, "all");
        if (found.size() == 0)
            found = find(iState, BufferTag::kLeakage, "all");
    } else {
        found = find(iState, BufferTag::kReservedForMeasurement, "last");
        if (found.size() == 0)
            found = find(iState, BufferTag::kMeasurement, "last");
    }
    if (found.size() != 0)
        return found.data()[0];
    // One past the end, which frame compares against to know it must append: with 2 slots and no
    // match this returns 3.
    return static_cast<double>(BufferSlots::length(iState.Measurements)) + 1;
}

// Running mean of the leakage frames since the reset: n counts every stored frame.
void averageLeakage(struct_avgMeasurements& slot, const XMat<std::complex<double>>& previous, double n)
{
    // Checked first because the weighted sum needs equal shapes.
    if (previous.rows() != slot.S_mat.rows() || previous.cols() != slot.S_mat.cols())
        throw MatlabError("Expecting every leakage frame to hold the same pairs and frequencies");
    // With n=3 the slot becomes (2*previous+new)/3, treating the previous data as the mean of two
    // frames.
    slot.S_mat = XMat<std::complex<double>>((previous * (n - 1) + slot.S_mat) / n);
}

// Builds the shown image: a snapshot is combined from the buffer, then optionally converted and
// pan-combined, then post-processed and passed to the image estimators. onlineImage keeps the
// unprocessed image and imgOut the processed one.
void image(struct_iState& iState, const struct_Cfg& Cfg)
{
    struct_GeneratedData& gd = iState.GeneratedData;
    {
        auto [img, g] = runImagingCombiner(iState.Measurements, Cfg, gd, iState.C, iState.gpuPresent);
        iState.snapshot = std::move(img);
        gd = &g;
    }
    // An empty combining method means no pan combining, so the snapshot is used as it is.
    if (Cfg.PanCombiner.pan_combining_method.empty()) {
        iState.onlineImage = iState.snapshot;
    } else {
        // Not on Cartesian axes with CombineCartesian off, the image is combined as it is.
        if (iState.snapshot.axis_type != 1 && Cfg.PanCombiner.CombineCartesian != 0) {
            auto [img, state] = imageConvertToCartesian(iState.snapshot, iState.snapshot.convertState, Cfg, gd,
                                                        iState.C);
            iState.snapshot = &img;
            iState.snapshot.convertState = &state;
        }
        // The last-image combine replaces iState before the strip combine reads iState.Pan and the
        // coordinates.
        iState = &panCombineOnLastImage(iState, iState.snapshot, iState.Delta_XYZ, Cfg);
        auto [pan, combined] = panCombineOnStrip(iState.Pan, iState.snapshot, true, iState.Coordinates, Cfg);
        iState.Pan = &pan;
        iState.onlineImage = std::move(combined);
    }
    struct_data img = iState.onlineImage;
    {
        auto [processed, pp] = ImagePostProcess(img, iState.ppState, Cfg, gd, iState.C);
        img = &processed;
        iState.ppState = &pp;
    }
    iState = &PostProcessingImageEstimators(img, iState, Cfg);
    iState.imgOut = std::move(img);
}

} // namespace

void frame(struct_iState& iState, const std::string& mode, const struct_avgMeasurements& M, const struct_Cfg& Cfg,
           const struct_online_imaging_input& online_imaging_input)
{
    const bool L = strcmpi(mode, "Leakage_offline");
    struct_GeneratedData& gd = iState.GeneratedData;
    const struct_C& C = iState.C;

    // The slot is chosen before any tag changes, so a reserved or stored slot is reused before a
    // new one is added.
    const double ix = chooseSlot(iState, L);
    // Only the one-past-the-end answer grows the buffer; a found slot is overwritten in place.
    if (ix == static_cast<double>(BufferSlots::length(iState.Measurements)) + 1)
        BufferSlots::append(iState.Measurements);
    {
        struct_avgMeasurements& slot = BufferSlots::slot(iState.Measurements, ix);
        // Tagging first means the index update below reads this tag from the slot.
        slot.Tag = L ? BufferTag::kLeakage : BufferTag::kMeasurement;
        slot.AlignWithFirst = XMat<bool>(1, 2, true);
        slot.Purge = false;
    }
    // usedPairs applies the same removal call to the pair list, so the stored pairs line up with
    // the rows of S.
    XMat<std::complex<double>> S = Func_RemoveUnusedAntennas(M.S_mat, XMat<double>(), M.Pairs, Cfg);
    const XMat<double> pairs = usedPairs(M.Pairs, Cfg);
    // Counts leakage frames too; the value becomes this slot's FrameIndex and the averaging
    // weight.
    iState.imagingCounter += 1;
    // Only operational frames update the current location stored in the slot below.
    if (!L)
        iState = &updateCurrentLocation(iState, online_imaging_input, Cfg);

    XMat<std::complex<double>> previousLeakage;
    const bool prerecorded = !Cfg.Calib.PrerecodedLeakageFileName.empty();
    const bool averaging = Cfg.Calib.ReduceLeakage.average_offline_leakage_enable;
    // With a prerecorded leakage the slot keeps its data, only its tag changes.
    if (!(L && prerecorded)) {
        struct_avgMeasurements& slot = BufferSlots::slot(iState.Measurements, ix);
        // The old leakage data is saved before it is overwritten so it can be averaged in after
        // preprocessing.
        if (L && averaging)
            previousLeakage = slot.S_mat;
        slot.S_mat = std::move(S);
        slot.Freqs = M.Freqs;
        slot.Pairs = pairs;
        slot.Coordinates.Location = iState.Coordinates.Location;
        slot.Coordinates.RotationAngle_XY = iState.Coordinates.RotationAngle_XY;
        slot.FrameIndex = iState.imagingCounter;
        slot.TimeStampPerPair = M.TimeStampPerPair;
        const std::string tag = slot.Tag;
        iState.indices_list_struct =
            &updateIndicesListStruct(XMat<double>(ix), tag, iState.Measurements, iState.indices_list_struct);
        BufferSlots::slot(iState.Measurements, ix).SourceDir = M.SourceDir;
    }

    // Leakage frames feed the calibration accumulators with no motion offset, operational frames
    // the main ones with Delta_XYZ; preprocessing then reads the set just updated.
    struct_learningAccumulators* accumulators = nullptr;
    if (L) {
        iState.learningAccumulatorsCalib = &LearningAccumulatorsUpdate(
            iState.learningAccumulatorsCalib, iState.Measurements, XMat<double>(), Cfg, gd, C);
        accumulators = &iState.learningAccumulatorsCalib;
    } else {
        iState.learningAccumulators = &LearningAccumulatorsUpdate(iState.learningAccumulators, iState.Measurements,
                                                                  iState.Delta_XYZ, Cfg, gd, C);
        accumulators = &iState.learningAccumulators;
    }
    {
        // Preprocessing is given only this slot's position; its buffer, state, generated data and
        // index lists replace those in iState.
        auto [b, prep, g, lists] = MeasurementsPreprocessing(mode, iState.Measurements, iState.prepState,
                                                             *accumulators, Cfg, gd, C, XMat<double>(ix),
                                                             iState.indices_list_struct);
        iState.Measurements = &b;
        iState.prepState = &prep;
        gd = &g;
        iState.indices_list_struct = &lists;
    }
    // Averaging follows preprocessing, so it mixes the preprocessed new frame with the saved data.
    // A first leakage frame into a reserved slot finds no saved data, since reserveSlot empties
    // S_mat, and is kept as it is.
    if (L && previousLeakage.size() != 0 && averaging && !prerecorded)
        averageLeakage(BufferSlots::slot(iState.Measurements, ix), previousLeakage, iState.imagingCounter);

    // Registration runs only for operational frames; its TrajectoryUpdateFlag and endMotion drive
    // the knock-knock pass below.
    if (!L) {
        auto [r, b, g] = InertialRegistration(iState.regState, iState.learningAccumulators, iState.Measurements, Cfg,
                                              gd, C, iState.indices_list_struct);
        iState.regState = &r;
        iState.Measurements = &b;
        gd = &g;
    }

    // Leakage frames end here, with no output images.
    if (L) {
        iState.Status.lastCallStatus = 0;
        iState.imgOut.images = CellArray<cube3d<std::complex<double>>>();
        return;
    }

    // The "last" and "first" searches return at most one position, so these checks throw when no
    // slot with the tag exists.
    const XMat<double> op = find(iState, BufferTag::kMeasurement, "last");
    if (op.size() != 1)
        throw MatlabError(
            "internal bug - there should be exactly one operational measurement in xwall iState.Measurements database");
    XMat<double> lk = find(iState, BufferTag::kLeakage, "first");
    if (lk.size() == 0)
        lk = find(iState, BufferTag::kReservedForLeakage, "first");
    if (lk.size() != 1)
        throw MatlabError("internal bug - there should be exactly one lkg measurement (or reserved place for lkg) in "
                          "xwall iState.Measurements database");

    iState = &SignalBasedEstimators(iState, iState.Measurements, Cfg);

    // Knock-knock runs only when it is enabled, set to trigger from registration, and registration
    // updated the trajectory; otherwise its images are cleared for this frame.
    if (Cfg.Knockknock.Enable && Cfg.Knockknock.TriggerFromInertialRegistration &&
        iState.regState.TrajectoryUpdateFlag) {
        auto [img, state, g] = knockKnockImaging(iState.knockknockState, iState.Measurements, Cfg, gd, C,
                                                 iState.indices_list_struct,
                                                 iState.regState.GlobalMotionDetect.endMotion);
        iState.knockknockImg = std::move(img);
        iState.knockknockState = &state;
        gd = &g;
    } else {
        iState.knockknockImg.images = CellArray<cube3d<std::complex<double>>>();
    }

    // With deferred imaging no image is built per frame, and imgOut is left with no images.
    if (Cfg.Common.deferImagingToFinal == 0)
        image(iState, Cfg);
    else
        iState.imgOut.images = CellArray<cube3d<std::complex<double>>>();

    {
        // Keeping runs last, on the operational slot found above; it may re-tag that slot and
        // reserve the next frame's slot, and its lists are swapped in rather than copied.
        auto [b, lists, dilute] = onlineImagingKeepMeasurements(iState, iState.Measurements, op.data()[0], Cfg, gd, C);
        iState.DiluteMsrByTrajState = dilute;
        iState.Measurements = &b;
        iState.indices_list_struct.swap(lists);
    }
    iState.Status.lastCallStatus = 0;
}

} // namespace OnlineImagingSteps
