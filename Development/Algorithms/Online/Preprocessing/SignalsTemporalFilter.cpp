#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// The averages follow the buffer's positions; a position past their end (the
// first frame after a reset lands behind the leakage slot) gets default
// records up to it.
struct_avgMeasurements& averageAt(XMat<struct_avgMeasurements>& averages, double position)
{
    const Eigen::Index b = static_cast<Eigen::Index>(position);
    if (averages.size() < b && averages.rows() > 1)
        throw MatlabError("SignalsTemporalFilter: the running averages are not a row");
    while (averages.size() < b)
        averages(averages.size() + 1);
    return averages(b);
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_tfState&>
SignalsTemporalFilter(XMat<struct_avgMeasurements>& Measurements, struct_tfState& tfState,
                      const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg)
{
    const struct_TemporalFilter& settings = Cfg.PreProcess.TemporalFilter;
    if (Measurements.rows() == 0 || Measurements.cols() == 0) {
        tfState.avgMeasurementsInitialized = false;
        return {Measurements, tfState};
    }
    if (settings.Type.empty())
        return {Measurements, tfState};
    if (lower(settings.Type) != "mti")
        throw MatlabError("Temporal command not supported");

    const XMat<double> P = findMeasurementWithTag(Measurements, BufferTag::kMeasurement, XMat<double>(), "all",
                                                  struct_indices_list_struct(EmptyMatrix()));
    if (P.size() == 0)
        return {Measurements, tfState};
    const double lr = std::get<0>(LearningAccumulatorsGetLearningRate(settings.MTI_AvgDurationWin,
                                                                      learningAccumulators, 0, Cfg));

    const bool seeding = !tfState.avgMeasurementsInitialized;
    for (Eigen::Index k = 0; k < P.size(); ++k) {
        struct_avgMeasurements& frame = BufferSlots::slot(Measurements, P.data()[k]);
        struct_avgMeasurements& average = averageAt(tfState.avgMeasurements, P.data()[k]);
        // A position first met while filtering has no background yet: it is
        // seeded from the frame, which passes unchanged this time.
        if (seeding || average.S_mat.rows() != frame.S_mat.rows() || average.S_mat.cols() != frame.S_mat.cols()) {
            average = frame;
            continue;
        }
        average.S_mat = (frame.S_mat - average.S_mat) * lr + average.S_mat;
        frame.S_mat = frame.S_mat - average.S_mat;
    }
    tfState.avgMeasurementsInitialized = true;
    return {Measurements, tfState};
}
