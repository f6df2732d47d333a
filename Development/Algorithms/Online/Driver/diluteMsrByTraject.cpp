/*
 * Thins buffered measurements by how far the sensor has moved. Starting from an anchor slot,
 * Buffered slots whose x and y stay within one resolution step of the anchor are collected. When a
 * slot moves past the step, a new anchor is set and the collected slots are retagged as reserved
 * for measurement and entered in the index lists. The state keeps the anchor's frame index and
 * position between calls and is set up on first use. Configuration switches, a zero frame index or
 * a zero step turn the thinning off.
 */
#include <cmath>
#include <vector>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/Driver/Values.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

struct XY
{
    double x, y;
};

// The sensor's x and y when the frame was taken.
XY planePosition(const struct_avgMeasurements& m)
{
    if (m.Coordinates.Location.size() < 2)
        throw MatlabError("Expecting the location of a buffered measurement to hold x and y");
    return {m.Coordinates.Location.data()[0], m.Coordinates.Location.data()[1]};
}

XY firstTwo(const XMat<double>& v, const char* what)
{
    if (v.size() < 2)
        throw MatlabError(what);
    return {v.data()[0], v.data()[1]};
}

// The thinning step in x and y; a zero in either disables the thinning.
XY resolutionStep(const struct_Cfg& Cfg)
{
    // Without deferral, the knock-knock resolution is used; with a positive deferral, the finer of
    // it and the arena's, per axis; a negative or NaN deferral turns thinning off.
    if (Cfg.Knockknock.Enable) {
        const double defer = Cfg.Common.deferImagingToFinal;
        if (defer != 0 && !(defer > 0))
            return {0, 0};
        const XY knock = firstTwo(Cfg.Knockknock.ImageResolution,
                                  "Expecting Cfg.Knockknock.ImageResolution to hold x and y");
        if (defer == 0)
            return knock;
        return {std::min(knock.x, Cfg.Arena.xi_res), std::min(knock.y, Cfg.Arena.yi_res)};
    }
    // With knock-knock off, imaging engines 1 and 2 use the arena resolution, and every other
    // engine turns thinning off.
    if (Cfg.ImagingEngine == 1 || Cfg.ImagingEngine == 2)
        return {Cfg.Arena.xi_res, Cfg.Arena.yi_res};
    return {0, 0};
}

// Sets the anchor both for the later comparisons in this call and for the next call.
void setAnchor(struct_DiluteMsrByTrajState& D, const struct_avgMeasurements& m)
{
    const XY at = planePosition(m);
    D.last_anchor_frame_index = m.FrameIndex;
    D.last_anchor_traject = XMat<double>(1, 2);
    D.last_anchor_traject(0, 0) = at.x;
    D.last_anchor_traject(0, 1) = at.y;
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_DiluteMsrByTrajState&, struct_indices_list_struct&>
diluteMsrByTraject(XMat<struct_avgMeasurements>& buffer, struct_DiluteMsrByTrajState& state, double frameIndex,
                   struct_indices_list_struct& lists, const struct_Cfg& Cfg)
{
    struct_DiluteMsrByTrajState& D = state;
    const double f = frameIndex;
    // Every early return hands back the buffer, state and lists untouched.
    if (!Cfg.Common.diluteMsrByTrajectEnable || !Cfg.Common.PurgeBufferedSignals || f == 0)
        return {buffer, state, lists};

    // On first use, the anchor is the first Buffered slot in list order that has a location and a
    // frame index in 1..f.
    if (D.isInit == 0) {
        D.last_anchor_frame_index = 0;
        D.last_anchor_traject = XMat<double>(1, 2, 0.0);
        const XMat<double> kept = findMeasurementWithTag(buffer, BufferTag::kBuffered, XMat<double>(), "all", lists);
        for (Eigen::Index k = 0; k < kept.size(); ++k) {
            const struct_avgMeasurements& m = BufferSlots::slot(buffer, kept.data()[k]);
            if (m.Coordinates.Location.size() != 0 && m.FrameIndex > 0 && m.FrameIndex <= f) {
                setAnchor(D, m);
                break;
            }
        }
        // If no slot qualifies, isInit stays 0, so the next call searches again.
        if (!(D.last_anchor_frame_index > 0))
            return {buffer, state, lists};
        D.isInit = 1;
    }

    const XY r = resolutionStep(Cfg);
    if (r.x == 0 || r.y == 0)
        return {buffer, state, lists};

    const XMat<double> B = findMeasurementWithTag(buffer, BufferTag::kBuffered, XMat<double>(), "all", lists);
    const auto [aPos, aExact, aAfter, aBefore] = quickSearchFrameIndex(buffer, B, D.last_anchor_frame_index);
    if (!aExact)
        throw MatlabError("We didn't find the anchor measurement at the buffer!!!");
    // The anchor must be found exactly, while the current frame may also give the "after" result.
    const auto [bPos, bExact, bAfter, bBefore] = quickSearchFrameIndex(buffer, B, f);
    if (!bExact && !bAfter)
        throw MatlabError("We didn't find the last valid measurement at the buffer!!!");
    (void)aAfter, (void)aBefore, (void)bBefore;
    if (aPos >= bPos)
        return {buffer, state, lists};

    // S holds B's entries from list position aPos to bPos inclusive, both 1-based; for example,
    // aPos 3 and bPos 6 give four slots.
    std::vector<double> S(B.data() + static_cast<Eigen::Index>(aPos) - 1, B.data() + static_cast<Eigen::Index>(bPos));
    std::vector<double> K(S.size());
    std::size_t c = 0;
    for (std::size_t l = 0; l < S.size(); ++l) {
        const double s = S[l];
        const XY at = planePosition(BufferSlots::slot(buffer, s));
        // This is read on every pass, so after a new anchor is set, later slots are measured from
        // it.
        const XY anchor = firstTwo(D.last_anchor_traject, "Expecting the anchor position to hold x and y");
        // A difference exactly equal to the step still counts as inside.
        const bool outside = std::abs(at.x - anchor.x) > r.x || std::abs(at.y - anchor.y) > r.y;
        if (!outside) {
            K[c++] = s;
            continue;
        }
        if (l == 0)
            throw MatlabError(
                "We expect to find the next anchor after the 1st measurement at the sorted measurements list!!!");
        // Normally the last slot still inside becomes the anchor and is dropped from K, so it is
        // not released; if that slot is the old anchor, the moved slot becomes the anchor. For
        // example, with step 1 and x = 0, 0.5, 0.8, 1.5, the slot at 0.8 becomes the anchor and
        // the first two slots are released.
        double newAnchor = S[l - 1];
        if (BufferSlots::slot(buffer, S[l - 1]).FrameIndex == D.last_anchor_frame_index)
            newAnchor = s;
        else
            --c;
        setAnchor(D, BufferSlots::slot(buffer, newAnchor));
        // A copy of the first c kept positions, taken before c is reset.
        const std::vector<double> released(K.begin(), K.begin() + static_cast<std::ptrdiff_t>(c));
        for (double p : released)
            BufferSlots::slot(buffer, p).Tag = BufferTag::kReservedForMeasurement;
        lists = &updateIndicesListStruct(DriverValues::row(released), BufferTag::kReservedForMeasurement, buffer, lists);
        // K(1) keeps the candidate it held, so a later release in this call names it again.
        c = 1;
    }
    return {buffer, state, lists};
}
