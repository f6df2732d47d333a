/*
 * Calibrates the selected frames of a measurement buffer in place. Each frame's S_mat is first
 * rotated to take out a fixed delay. When a ports calibration file is configured, it is then
 * divided by a ports transfer function. Frames aligned with the first one use the transfer
 * function prepared in the generated data; any other frame recomputes its own from the calibration
 * files, with its own frequencies and pairs.
 */
#include <complex>

#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Bsxfun.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

// An empty set of flags counts as all true.
bool allTrue(const XMat<bool>& flags)
{
    for (Eigen::Index k = 0; k < flags.size(); ++k)
        if (!flags.data()[k])
            return false;
    return true;
}

} // namespace

XMat<struct_avgMeasurements>& Model_DoCalibration(XMat<struct_avgMeasurements>& Measurements, const struct_Cfg& Cfg,
                                                  const struct_GeneratedData& GeneratedData, const struct_C&,
                                                  const XMat<double>& indices)
{
    // A nonempty index list is used as given, zeros included; an empty one selects every position.
    const XMat<double> positions = indices.rows() > 0 && indices.cols() > 0
                                       ? indices
                                       : colon(1, static_cast<double>(BufferSlots::length(Measurements)));

    // The fixed delay of the RF path, taken out of every frequency point.
    for (Eigen::Index k = 0; k < positions.size(); ++k) {
        struct_avgMeasurements& m = BufferSlots::slot(Measurements, positions.data()[k]);
        // A frame without data or without frequencies is left with an empty S_mat.
        if (m.S_mat.size() == 0 || m.Freqs.size() == 0) {
            m.S_mat = XMat<Cx>();
            continue;
        }
        XMat<Cx> E(m.Freqs.rows(), m.Freqs.cols());
        // Example: f = 1 GHz and fix_delay = 0.25 ns give a phase of −π/2, which is a factor of
        // −i.
        for (Eigen::Index j = 0; j < E.size(); ++j)
            E.data()[j] = std::exp(Cx(0, -kTwoPi * m.Freqs.data()[j] * Cfg.Calib.fix_delay));
        // The frequency factors broadcast over S_mat when each dimension matches or is 1; any
        // other shape throws below.
        if (E.rows() == m.S_mat.rows() || E.rows() == 1 || m.S_mat.rows() == 1) {
            if (E.cols() == m.S_mat.cols() || E.cols() == 1 || m.S_mat.cols() == 1) {
                m.S_mat = bsxfun(bsxfun_times, m.S_mat, E);
                continue;
            }
        }
        throw MatlabError("Model_DoCalibration: the frequencies do not match the columns of S_mat");
    }

    if (Cfg.Calib.PortsCalibFile.empty())
        return Measurements;

    const XMat<Cx>& prepared = GeneratedData.Prep.Ports_Calibration;
    for (Eigen::Index k = 0; k < positions.size(); ++k) {
        struct_avgMeasurements& m = BufferSlots::slot(Measurements, positions.data()[k]);
        // A frame not aligned with the reset's pairs and frequencies gets a
        // transfer function of its own, read from the file again.
        XMat<Cx> own;
        const bool usePrepared = prepared.rows() > 0 && prepared.cols() > 0 && allTrue(m.AlignWithFirst);
        if (!usePrepared)
            own = std::get<0>(Calib_CalcPortsTransferFunction(Cfg.Calib.PortsCalibFile, Cfg.Calib.ShortedCalibFile,
                                                              m.Freqs, false, m.Pairs, Cfg.Calib.PortsCalibVersion));
        const XMat<Cx>& T = usePrepared ? prepared : own;
        // Whichever function is used must match the frame's S_mat exactly before the entrywise
        // division.
        if (T.rows() != m.S_mat.rows() || T.cols() != m.S_mat.cols())
            throw MatlabError("Model_DoCalibration: the ports transfer function does not match the size of S_mat");
        m.S_mat = m.S_mat.cwiseQuotient(T);
    }
    return Measurements;
}
