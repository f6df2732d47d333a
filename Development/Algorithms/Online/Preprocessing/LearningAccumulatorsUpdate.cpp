/*
 * Keeps running totals of frames, time and path length for the learning rate. The first call, when
 * isInit is 0, only sets up zero triples and a NaN previous time. Each later call builds a delta
 * of one frame, the elapsed time and the distance moved, and adds it to the totals. The elapsed
 * time comes from the newest time stamp in the measurement buffer compared with the stored
 * previous time. When the buffer has no usable stamps, the elapsed time is one frame period at the
 * assumed frame rate.
 */
#include <cmath>
#include <limits>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

template <typename T> bool hasData(const XMat<T>& m)
{
    // Both dimensions must be positive, so a 0xN matrix counts as empty.
    return m.rows() > 0 && m.cols() > 0;
}

double single(const XMat<double>& m, const char* text)
{
    if (m.rows() != 1 || m.cols() != 1)
        throw MatlabError(text);
    return m(0, 0);
}

// The buffer's newest time: the latest mean time stamp over its records, or
// NaN when the frames carry no time stamps.
double newestTimeStamp(const XMat<struct_avgMeasurements>& buffer)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!hasData(buffer))
        return none;
    const XMat<double>& first = buffer.data()[0].TimeStampPerPair;
    const XMat<double>& last = buffer.data()[buffer.size() - 1].TimeStampPerPair;
    if (!hasData(first) || !hasData(last))
        return none;
    // The last record's stamps must reduce to a 1x1 mean, or an error is thrown. A mean that is
    // not above zero, NaN included, means no time stamps.
    if (!(single(mean(mean(last)), "Converting matrix to scalar that is not 1x1") > 0))
        return none;
    double newest = 0;
    for (Eigen::Index k = 0; k < buffer.size(); ++k) {
        const XMat<double>& stamps = buffer.data()[k].TimeStampPerPair;
        // A record without stamps in the middle of the buffer has no time to offer.
        if (!hasData(stamps))
            continue;
        // newest starts at 0, so a record whose mean is not positive cannot become the newest.
        newest = std::max(newest, single(mean(stamps), "This function works only with matrix of size 1"));
    }
    return newest;
}

XMat<double> triple(double a, double b, double c)
{
    XMat<double> out(1, 3);
    out(0, 0) = a;
    out(0, 1) = b;
    out(0, 2) = c;
    return out;
}

} // namespace

struct_learningAccumulators& LearningAccumulatorsUpdate(struct_learningAccumulators& acc,
                                                        const XMat<struct_avgMeasurements>& Measurements,
                                                        const XMat<double>& Delta_XYZ, const struct_Cfg& Cfg,
                                                        const struct_GeneratedData&, const struct_C&)
{
    // The first call accumulates nothing; the following call is the first to add a delta.
    if (acc.isInit == 0) {
        acc.PreviousTime = std::numeric_limits<double>::quiet_NaN();
        acc.Delta_Frame_Time_Length = triple(0, 0, 0);
        acc.Accum_Frame_Time_Length = triple(0, 0, 0);
        acc.isInit = 1;
        return acc;
    }

    // Everything that can fail is read before the record changes.
    const double newest = newestTimeStamp(Measurements);
    double dt = 0;
    double previous = acc.PreviousTime;
    if (!std::isnan(newest)) {
        // The first stamped call after setup has a NaN previous time, so its dt is 0. Later, a
        // previous time of 10.0 and a newest of 10.04 give dt = 0.04.
        dt = std::isnan(previous) ? 0 : newest - previous;
        previous = newest;
    } else {
        // With no stamps, PreviousTime is kept, and 25 frames per second gives dt = 0.04.
        dt = 1 / Cfg.Common.AssumedFrameRate;
    }
    const double* d = Delta_XYZ.data();
    // Fewer than three entries make the length NaN. Added to the total, that makes the accumulated
    // length NaN on every later call.
    const double dL = Delta_XYZ.size() >= 3 ? std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
                                            : std::numeric_limits<double>::quiet_NaN();

    acc.PreviousTime = previous;
    acc.Delta_Frame_Time_Length = triple(1, dt, dL);
    // A total of the wrong size is reset to zeros before the delta is added.
    if (acc.Accum_Frame_Time_Length.size() != 3)
        acc.Accum_Frame_Time_Length = triple(0, 0, 0);
    for (int k = 0; k < 3; ++k)
        acc.Accum_Frame_Time_Length.data()[k] += acc.Delta_Frame_Time_Length.data()[k];
    return acc;
}
