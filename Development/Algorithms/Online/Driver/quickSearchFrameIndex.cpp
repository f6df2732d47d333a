/*
 * Binary-searches a list of 1-based buffer positions, held in frame order, for a frame index. It
 * returns the list position together with three flags: an exact match, the position of the last
 * earlier frame, or a frame that precedes the first entry. It throws when no position in range is
 * found, as with an empty list.
 */
#include <cmath>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Runtime/MatlabError.h"

std::tuple<double, bool, bool, bool> quickSearchFrameIndex(const XMat<struct_avgMeasurements>& buffer,
                                                           const XMat<double>& list, double frameIndex)
{
    const auto frameAt = [&](double listPos) {
        return BufferSlots::slot(buffer, list.data()[static_cast<Eigen::Index>(listPos) - 1]).FrameIndex;
    };
    const double n = static_cast<double>(list.size());
    double lo = 1, hi = n, p = 0;
    bool exact = false, after = false, beforeFirst = false;
    // An empty list, or a frame index that compares neither way (NaN), ends the
    // search with no position; the range check below reports it.
    while (n > 0 && !exact && !after && !beforeFirst) {
        // mid is the lower middle; for example, lo 1 and hi 4 give 2.
        const double mid = std::floor((hi - lo) * 0.5) + lo;
        const double g = frameAt(mid);
        if (g == frameIndex) {
            exact = true;
            p = mid;
        } else if (frameIndex > g) {
            lo = mid + 1;
            if (lo > hi) {
                after = true;
                p = mid;
            }
        } else if (g > frameIndex) {
            hi = mid - 1;
            // The frame falls below the last tested entry, so the search scans backward for the
            // nearest earlier frame. If none exists, the index precedes the whole list and
            // position 1 is returned.
            if (lo > hi) {
                for (double k = hi; k >= 1; --k)
                    if (frameAt(k) < frameIndex) {
                        after = true;
                        p = k;
                        break;
                    }
                if (!after) {
                    beforeFirst = true;
                    p = 1;
                }
            }
        } else {
            break;
        }
    }
    if (!(p > 0) || p > n)
        throw MatlabError("We expect that the index in buffer will be in the range!!!");
    return {p, exact, after, beforeFirst};
}
