/*
 * Turns the learning accumulators into a rate for an averaging window. The window's unit keyword
 * selects one element of the stored frames, time and length triples, scaled to milliseconds or
 * centimetres where the unit asks for it. The rate is that element's delta divided by the window
 * length, clamped to [0, 1]. It is returned together with the scaled accumulated and delta values.
 */
#include <algorithm>
#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Compared with the codes from the keyword table; they start at 26 and run consecutively.
enum Unit { Frames = 26, Sec, Msec, Metre, Centimetre };

} // namespace

std::tuple<double, double, double> LearningAccumulatorsGetLearningRate(const struct_AvgWindow& window,
                                                                       const struct_learningAccumulators& acc,
                                                                       double startFlag, const struct_Cfg&)
{
    const XMat<double>& accum = acc.Accum_Frame_Time_Length;
    const XMat<double>& delta = acc.Delta_Frame_Time_Length;
    // Both triples empty gives rate 1 before the unit is looked up, so the unit name is not
    // checked on that path.
    if (accum.size() == 0 && delta.size() == 0)
        return {1.0, 0.0, 0.0};

    const int unit = KeywordTables::user("LearningAccumulatorsGetLearningRate").require(window.units);
    if (accum.size() < 3 || delta.size() < 3)
        throw MatlabError("Learning accumulators must hold frames, time and length");

    int element = 0;
    double scale = 1;
    switch (unit) {
    case Frames: element = 0; break;
    case Sec: element = 1; break;
    case Msec: element = 1; scale = 1000; break;
    case Metre: element = 2; break;
    case Centimetre: element = 2; scale = 100; break;
    }
    const double A = accum.data()[element] * scale;
    const double D = delta.data()[element] * scale;

    // Only the accumulated value is checked for NaN; a NaN delta passes into the rate.
    if (std::isnan(A)) {
        if (unit == Sec || unit == Msec)
            throw MatlabError("Learning rate in TIME units is not defined (probably because there are no time "
                              "stamps / assumed frame rate)");
        throw MatlabError("Learning rate in LENGTH units is not defined (probably because delta_XYZ is not given)");
    }

    // While less than one window has accumulated, the rate averages what there is.
    double r = startFlag != 0 ? D / std::min(window.value, A) : D / window.value;
    // A NaN rate passes the clamp unchanged, because both comparisons are false.
    if (r < 0)
        r = 0;
    else if (r > 1)
        r = 1;
    return {r, A, D};
}
