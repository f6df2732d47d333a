/*
 * Builds the knock-knock data matrix from the buffered measurements that carry a location: one row
 * per measurement and pair set, one column per delay sample and pair, with the x y z of every row.
 * It advances the frame mark in state, subtracts an optional background, scales by the normalisers
 * from Knockknock_PrepareWhitening, and picks pair rows and delay samples through
 * GeneratedData.Knockknock. Rows outside Cfg.Knockknock.LimitArenaTo are dropped last. Every
 * layout comes from the first valid measurement, and the others are checked against it.
 */
#include <algorithm>
#include <vector>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Runtime/Bsxfun.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Index = Eigen::Index;

const struct_avgMeasurements& at(const XMat<struct_avgMeasurements>& buffer, double position)
{
    return buffer(static_cast<Index>(position));
}

XMat<double> rowOfPositions(const std::vector<double>& positions)
{
    XMat<double> m(1, static_cast<Index>(positions.size()));
    std::copy(positions.begin(), positions.end(), m.data());
    return m;
}

bool sameSize(const XMat<double>& a, const XMat<double>& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols();
}

// The pair rows of every measurement's S_mat_td, one row per set.
XMat<double> pairRows(const struct_avgMeasurements& m1, const struct_Cfg& Cfg, const struct_GeneratedData& gd)
{
    XMat<double> Q = gd.Knockknock.PairSelect.PairIndexPerSet;
    // Without purging, each buffer's S_mat_td rows follow GeneratedData.Ants_Tx_Rx_Pairs, so
    // PairIndexPerSet already names them.
    if (!Cfg.Common.PurgeBufferedSignals)
        return Q;
    const XMat<double>& all = gd.Ants_Tx_Rx_Pairs;
    // Row i of selected is the pair named by Q's i-th entry in storage order.
    XMat<double> selected(Q.size(), all.cols());
    for (Index i = 0; i < Q.size(); ++i) {
        const double r = Q.data()[i];
        if (!(r >= 1) || r > static_cast<double>(all.rows()))
            throw MatlabError("Expecting GeneratedData.Knockknock.PairSelect.PairIndexPerSet to name rows of "
                              "GeneratedData.Ants_Tx_Rx_Pairs");
        selected.row(i) = all.row(static_cast<Index>(r) - 1);
    }
    // Buffers that hold exactly the selected pairs, in the selection's order.
    if (sameSize(m1.Pairs, selected) && m1.Pairs == selected) {
        // Entry i in storage order becomes i + 1: with Q = [5; 9] and buffers holding just pairs 5
        // and 9, Q becomes [1; 2].
        for (Index i = 0; i < Q.size(); ++i)
            Q.data()[i] = static_cast<double>(i + 1);
        return Q;
    }
    // Shapes are checked before each element comparison, so == only ever compares matrices of one
    // size.
    if (sameSize(m1.Pairs, all) && m1.Pairs == all)
        return Q;
    throw MatlabError("Pair ordering is unfamiliar to knockknock - need to handle this case.");
}

} // namespace

std::tuple<XMat<double>, XMat<double>, XMat<double>, struct_knockknockState&>
Knockknock_PrepareDataMatrix(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                             const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData, const struct_C& C,
                             const struct_indices_list_struct& indices)
{
    const XMat<double> positions =
        findMeasurementWithTag(measurements, BufferTag::kBuffered, XMat<double>(), "all", indices);
    // valid holds the positions with a location; fresh holds those whose frame is newer than any
    // used before.
    std::vector<double> valid, fresh;
    double maxFrame = state.lastUsedFrameIndex;
    for (Index i = 0; i < positions.size(); ++i) {
        const double p = positions.data()[i];
        const struct_avgMeasurements& m = at(measurements, p);
        if (m.Coordinates.Location.size() == 0)
            continue;
        valid.push_back(p);
        if (m.FrameIndex > state.lastUsedFrameIndex)
            fresh.push_back(p);
        if (m.FrameIndex > maxFrame)
            maxFrame = m.FrameIndex;
    }
    // Raised whatever follows, so a measurement counts as new in one run only.
    state.lastUsedFrameIndex = maxFrame;
    // At least three located measurements are needed; with fewer, all three matrices come back
    // empty.
    if (valid.size() <= 2)
        return {XMat<double>(), XMat<double>(), XMat<double>(), state};
    // Sorted positions fix the order of D's row blocks and of the background and whitening inputs.
    std::sort(valid.begin(), valid.end());
    std::sort(fresh.begin(), fresh.end());
    const XMat<double> V = rowOfPositions(valid);

    // Window positions, pair rows and normaliser come from the first valid
    // measurement: every other must share its layout.
    const struct_avgMeasurements& m1 = at(measurements, valid.front());
    for (const double p : valid) {
        const struct_avgMeasurements& m = at(measurements, p);
        if (m.S_mat_td.rows() != m1.S_mat_td.rows() || m.S_mat_td.cols() != m1.S_mat_td.cols() ||
            !sameSize(m.Time, m1.Time))
            throw MatlabError("Expecting every located measurement to have the Time and S_mat_td sizes of the first");
        if (m.Coordinates.Location.cols() < 3)
            throw MatlabError("Expecting Coordinates.Location to hold x, y and z");
    }

    // Background is the mean of every valid measurement, or zeros shaped like S_mat_td so the
    // subtraction leaves the signal as it is.
    const XMat<double> B = Cfg.Knockknock.RemoveBackground
                               ? calculateAverageMeasurement(measurements, V)
                               : XMat<double>(m1.S_mat_td.rows(), m1.S_mat_td.cols(), 0.0);
    // With no fresh measurement A is empty, and the whitening returns the normalisers already
    // stored in state.
    const XMat<double> A = Cfg.Knockknock.useOnlyNewMsrForTdwAccEnable ? rowOfPositions(fresh) : V;
    auto [W, s] = Knockknock_PrepareWhitening(state, measurements, B, A, Cfg, GeneratedData, C);
    (void)s;

    const XMat<double> Q = pairRows(m1, Cfg, GeneratedData);
    const Index nR = Q.rows(), nC = Q.cols();
    for (Index i = 0; i < Q.size(); ++i)
        if (!(Q.data()[i] >= 1) || Q.data()[i] > static_cast<double>(m1.S_mat_td.rows()))
            throw MatlabError("Expecting the knock-knock pairs to be rows of every measurement's S_mat_td");

    const XMat<double>& bounds = GeneratedData.Knockknock.DelayBounds;
    if (bounds.size() < 2)
        throw MatlabError("Expecting GeneratedData.Knockknock.DelayBounds to hold the first and the last delay");
    const double lo = bounds.data()[0], hi = bounds.data()[1];
    std::vector<Index> S;
    // Inclusive window: with Time = [0 1 2 3] ns and bounds [1 2] ns, S = {1, 2}; bounds given in
    // reverse order select no sample.
    for (Index s2 = 0; s2 < m1.Time.size(); ++s2)
        if (lo <= m1.Time.data()[s2] && m1.Time.data()[s2] <= hi)
            S.push_back(s2);
    const auto nT = static_cast<Index>(S.size());

    // Column (s - 1) nC + c is sample s of the set's pair c: t repeats each delay nC times.
    XMat<double> t(1, nT * nC);
    // With nC = 2 and kept delays [1 2] ns, t = [1 1 2 2] ns.
    for (Index s2 = 0; s2 < nT; ++s2)
        for (Index c = 0; c < nC; ++c)
            t(0, s2 * nC + c) = m1.Time.data()[S[static_cast<std::size_t>(s2)]];

    // Product of all normalisers, broadcast over S_mat_td's shape starting from ones.
    XMat<double> G(m1.S_mat_td.rows(), m1.S_mat_td.cols(), 1.0);
    for (const XMat<double>& w : W)
        G = bsxfun(bsxfun_times, G, w);

    const auto nV = static_cast<Index>(valid.size());
    // Measurement k fills rows k nR to k nR + nR - 1: with nR = 3, the third valid measurement
    // fills rows 6 to 8.
    XMat<double> D(nV * nR, nT * nC, 0.0), L(nV * nR, 3, 0.0);
    const XMat<double>& offsets = GeneratedData.Knockknock.PairSelect.SetLocation;
    if (offsets.rows() != nR || offsets.cols() != 3)
        throw MatlabError("Expecting GeneratedData.Knockknock.PairSelect.SetLocation of x, y and z for every pair set");
    for (Index k = 0; k < nV; ++k) {
        const struct_avgMeasurements& m = at(measurements, valid[static_cast<std::size_t>(k)]);
        // Real part, background removed, then scaled element by element.
        const XMat<double> X((m.S_mat_td.real() - B).cwiseProduct(G));
        const Index o = k * nR;
        for (Index r = 0; r < nR; ++r) {
            for (Index c = 0; c < nC; ++c) {
                const Index row = static_cast<Index>(Q(r, c)) - 1;
                for (Index s2 = 0; s2 < nT; ++s2)
                    D(o + r, s2 * nC + c) = X(row, S[static_cast<std::size_t>(s2)]);
            }
            // A row's location is the measurement's first location row moved by the set's offset.
            for (Index a = 0; a < 3; ++a)
                L(o + r, a) = m.Coordinates.Location(0, a) + offsets(r, a);
        }
    }

    const XMat<double>& limit = Cfg.Knockknock.LimitArenaTo;
    // An empty limit keeps every row.
    if (limit.size() == 0)
        return {D, t, L, state};
    if (limit.size() < 6)
        throw MatlabError("Expecting Cfg.Knockknock.LimitArenaTo to hold [xmin xmax ymin ymax zmin zmax]");
    std::vector<Index> keep;
    for (Index i = 0; i < L.rows(); ++i) {
        bool inside = true;
        // Bounds are read in storage order as min and max per axis, both inclusive.
        for (Index a = 0; a < 3; ++a)
            inside = inside && limit.data()[2 * a] <= L(i, a) && L(i, a) <= limit.data()[2 * a + 1];
        if (inside)
            keep.push_back(i);
    }
    const auto n = static_cast<Index>(keep.size());
    // D and L are filtered together so each kept row keeps its location; t is unchanged.
    XMat<double> Dk(n, D.cols()), Lk(n, 3);
    for (Index i = 0; i < n; ++i) {
        Dk.row(i) = D.row(keep[static_cast<std::size_t>(i)]);
        Lk.row(i) = L.row(keep[static_cast<std::size_t>(i)]);
    }
    return {Dk, t, Lk, state};
}
