/*
 * Turns the k-th kept whitening estimate Q into an entrywise normaliser 1 / sqrt(Q + loading ·
 * mean(Q)).
 */
#include <cmath>
#include <cstdio>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

XMat<double> WhiteningGetNormalizer(const struct_TdWhiteningState& wState, double k, double loading)
{
    const double entries = static_cast<double>(wState.Pwr.size());
    const double which = std::trunc(k);
    char text[128];
    // k is truncated, so 2.7 selects the second estimate; anything outside 1..count throws.
    if (!(which >= 1 && which <= entries)) {
        std::snprintf(text, sizeof text, "WhiteningGetNormalizer: k = %g is outside the %g whitening estimates", k,
                      entries);
        throw MatlabError(text);
    }
    XMat<double> Q = wState.Pwr[static_cast<std::size_t>(which) - 1];
    if (Q.size() == 0) {
        std::snprintf(text, sizeof text, "WhiteningGetNormalizer: whitening estimate %g is empty", which);
        throw MatlabError(text);
    }
    // The second estimate is a shape only: scaled to unit sum.
    if (which == 2) {
        const XMat<double> s = sum(Q);
        if (s.size() != 1)
            throw MatlabError("Converting matrix to scalar that is not 1x1");
        Q = Q / s(0, 0);
    }
    const double m = Q.mean();
    // Example: Q = [1 3] with loading 1 has mean 2 and gives [1/√3 1/√5].
    return XMat<double>((Q.array() + loading * m).sqrt().inverse());
}
