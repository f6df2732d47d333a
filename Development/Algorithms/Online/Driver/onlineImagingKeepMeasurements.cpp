/*
 * Decides what stays of the operational frame just processed and prepares a slot for the next one.
 * When knock-knock is on or imaging is deferred, the slot is re-tagged as buffered. With purging
 * on, the slot is either turned back into a reservation, when registration does not recommend
 * keeping it, or diluted by trajectory and trimmed to the needed pairs and band edges. A copy of
 * the kept slot is then appended as the next reserved slot. The buffer changes in place and comes
 * back by reference with the index lists and dilution state.
 */
#include <vector>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Rows of m in the given order, all columns; every row must exist.
template <typename T> XMat<T> selectRows(const XMat<T>& m, const std::vector<Eigen::Index>& rows, const char* what)
{
    // Rows are 1-based: rows {3,1} of a 3-row matrix give its third row and then its first, and a
    // 0 or a 4 throws.
    XMat<T> out(static_cast<Eigen::Index>(rows.size()), m.cols());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] < 1 || rows[i] > m.rows())
            throw MatlabError(what);
        out.row(static_cast<Eigen::Index>(i)) = m.row(rows[i] - 1);
    }
    return out;
}

std::vector<Eigen::Index> pairRowsToKeep(const struct_avgMeasurements& kept, const struct_Cfg& Cfg,
                                         const struct_GeneratedData& GeneratedData)
{
    std::vector<Eigen::Index> rows;
    // With knock-knock on and imaging not deferred, only the pairs named by its pair selection are
    // kept; otherwise every pair row is listed, so trimming keeps them all.
    if (Cfg.Knockknock.Enable && Cfg.Common.deferImagingToFinal == 0) {
        const XMat<double>& selection = GeneratedData.Knockknock.PairSelect.PairIndexPerSet;
        // Only a matrix with one row or one column passes.
        if (selection.rows() != 1 && selection.cols() != 1)
            throw MatlabError("Column reference matrix must be a vector!");
        for (Eigen::Index k = 0; k < selection.size(); ++k)
            rows.push_back(static_cast<Eigen::Index>(selection.data()[k]));
    } else {
        for (Eigen::Index r = 1; r <= kept.Pairs.rows(); ++r)
            rows.push_back(r);
    }
    return rows;
}

// A kept frame needs only its time-domain signals of the pairs later stages use,
// and its band edges.
void trim(struct_avgMeasurements& m, const std::vector<Eigen::Index>& rows)
{
    // Both selections are made before anything is assigned, so a bad row throws while the slot is
    // still unchanged.
    const XMat<double> pairs = selectRows(m.Pairs, rows, "Selected pair row is outside the measurement's pairs");
    XMat<std::complex<double>> td;
    if (m.S_mat_td.size() != 0)
        td = selectRows(m.S_mat_td, rows, "Selected pair row is outside the measurement's time signals");
    if (m.Freqs.size() != 0) {
        // The edges keep the orientation of Freqs: a column of several rows gives a 2x1 column and
        // anything else a 1x2 row, so 1x5 [f1..f5] becomes [f1 f5] and a single f becomes [f f].
        const bool column = m.Freqs.cols() == 1 && m.Freqs.rows() > 1;
        XMat<double> edges = column ? XMat<double>(2, 1) : XMat<double>(1, 2);
        edges.data()[0] = m.Freqs.data()[0];
        edges.data()[1] = m.Freqs.data()[m.Freqs.size() - 1];
        m.Freqs = std::move(edges);
    }
    // A trimmed slot holds no frequency-domain data and is no longer marked for alignment.
    m.AlignWithFirst = XMat<bool>(1, 2, false);
    m.S_mat = XMat<std::complex<double>>();
    m.Pairs = pairs;
    m.S_mat_td = std::move(td);
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_indices_list_struct, struct_DiluteMsrByTrajState>
onlineImagingKeepMeasurements(const struct_iState& iState, XMat<struct_avgMeasurements>& buffer, double position,
                              const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData, const struct_C&)
{
    // One result, returned by name from every exit: records have no cheap move,
    // and a copy of the index lists costs the length of the session.
    std::tuple<XMat<struct_avgMeasurements>&, struct_indices_list_struct, struct_DiluteMsrByTrajState> result{
        buffer, iState.indices_list_struct, iState.DiluteMsrByTrajState};
    struct_indices_list_struct& L = std::get<1>(result);
    struct_DiluteMsrByTrajState& D = std::get<2>(result);
    const double m = position;
    // With knock-knock off and imaging not deferred, the slot stays tagged as measurement and no
    // new slot is added, so the next frame reuses it.
    if (!Cfg.Knockknock.Enable && !(Cfg.Common.deferImagingToFinal > 0))
        return result;

    // The slot and the index lists are re-tagged together, so searches through either agree.
    BufferSlots::slot(buffer, m).Tag = BufferTag::kBuffered;
    L = &updateIndicesListStruct(XMat<double>(m), BufferTag::kBuffered, buffer, L);

    if (Cfg.Common.PurgeBufferedSignals) {
        // A registration state that exists and does not recommend keeping the frame makes the slot
        // the next frame's reservation, with no slot appended.
        if (!isempty(iState.regState) && !iState.regState.recommendToKeep) {
            BufferSlots::slot(buffer, m).Tag = BufferTag::kReservedForMeasurement;
            L = &updateIndicesListStruct(XMat<double>(m), BufferTag::kReservedForMeasurement, buffer, L);
            return result;
        }
        // The pair rows are read from the slot before dilution and applied to the slot at the same
        // position after it.
        const std::vector<Eigen::Index> rows = pairRowsToKeep(BufferSlots::slot(buffer, m), Cfg, GeneratedData);
        auto [b, d, l] = diluteMsrByTraject(buffer, D, iState.regState.lastValidTarjectoryIndex, L, Cfg);
        buffer = &b;
        D = &d;
        L = &l;
        trim(BufferSlots::slot(buffer, m), rows);
    }

    // The next frame's slot starts as a copy of the kept one; copy before growing,
    // growth moves the records.
    struct_avgMeasurements next = BufferSlots::slot(buffer, m);
    // The new slot's position, one past the current end: 5 when the buffer holds 4 slots.
    const double n = static_cast<double>(BufferSlots::length(buffer)) + 1;
    struct_avgMeasurements& added = BufferSlots::append(buffer);
    // Swapping moves the copy into the new record without copying it again.
    added.swap(next);
    added.Tag = BufferTag::kReservedForMeasurement;
    L = &updateIndicesListStruct(XMat<double>(n), BufferTag::kReservedForMeasurement, buffer, L);
    return result;
}
