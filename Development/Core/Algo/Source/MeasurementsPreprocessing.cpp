/*
 * Preprocesses the selected measurement records of one frame in place, in a fixed order: delay and
 * ports calibration, then the frequency-to-time parameters when they are not yet valid, then
 * leakage subtraction, then, for imaging engine 3 only, conversion of the calibrated S matrices to
 * time-domain signals. Records are chosen by one-based indices, where an empty list or a single
 * zero means all records. The same selection helper is used by Model_DoCalibration, so both passes
 * touch the same records. The workspace overload keeps the ports cache and the transform buffers
 * between calls; the plain overload starts from a fresh workspace each time.
 */
#include "Core/Algo/Source/SignalChain.h"

#include <cmath>
#include <vector>

namespace Xalgo {

namespace {

constexpr char kMeasurementTag[] = "Measurement";
constexpr char kLeakageTag[] = "Leakage";

// The record matrix is treated as a vector whichever way it lies, so a 1x5 and a 5x1 both hold 5
// records.
Eigen::Index RecordCount(const XMat<struct_Measurements>& measurements)
{
    return std::max(measurements.rows(), measurements.cols());
}

}  // namespace

namespace detail {

// Returns zero-based positions in the order given, keeping duplicates. For example, with 4
// records, [2 4] gives {1, 3}, while [] or [0] gives {0, 1, 2, 3}.
std::vector<Eigen::Index> SelectedRecords(const XMat<struct_Measurements>& measurements,
                                          const XMat<double>& indexList)
{
    const Eigen::Index n = RecordCount(measurements);
    std::vector<Eigen::Index> selected;
    if (indexList.size() == 0 || (indexList.size() == 1 && indexList(0) == 0.0)) {
        for (Eigen::Index k = 0; k < n; ++k)
            selected.push_back(k);
        return selected;
    }
    for (Eigen::Index k = 0; k < indexList.size(); ++k) {
        const double v = indexList(k);
        // The negated range test also rejects NaN, because every comparison with NaN is false. The
        // trunc test rejects values such as 2.5.
        if (!(v >= 1.0 && v <= static_cast<double>(n)) || v != std::trunc(v))
            error("Measurement index " + std::to_string(v) + " is outside the " + std::to_string(n) +
                  " measurement records");
        selected.push_back(static_cast<Eigen::Index>(v) - 1);
    }
    return selected;
}

}  // namespace detail

// Returns a 1xK row of one-based indices of the records whose Tag equals tag, in record order, or
// an empty matrix when there are none. For example, with the tags [Leakage, Measurement,
// Measurement], "Measurement" gives [2 3]. With restrict set and an indexList of [3], it gives
// [3].
XMat<double> findMeasurementWithTag(const XMat<struct_Measurements>& measurements, const std::string& tag,
                                    const XMat<double>& indexList, bool restrict)
{
    std::vector<double> found;
    for (Eigen::Index k = 0; k < RecordCount(measurements); ++k) {
        if (measurements(k).Tag != tag)
            continue;
        const double index = static_cast<double>(k + 1);
        if (restrict && !(indexList.array() == index).any())
            continue;
        found.push_back(index);
    }
    if (found.empty())
        return XMat<double>();
    XMat<double> row(1, found.size());
    for (std::size_t k = 0; k < found.size(); ++k)
        row(static_cast<Eigen::Index>(k)) = found[k];
    return row;
}

// Nfft is the next power of two at or above 2*fmax/df*Oversampling, and Fs = df*Nfft. For example,
// fmax = 10e9, df = 0.1e9 and Oversampling 1 give log2(200) = 7.64, so Nfft = 256 and Fs = 25.6e9.
// The step is read from the first two frequencies only. The flag argument is not used.
std::pair<double, double> setFreqToTimeParams(const XMat<double>& freqs, const struct_Cfg& cfg, bool)
{
    if (cfg.FreqToTime.use_nfft)
        error("Old mode - not supported in current Zevide2D implementation");
    const Eigen::Index L = std::max(freqs.rows(), freqs.cols());
    // One frequency has no step, and a step that is not positive gives no
    // transform length: both would reach the FFT as a length of NaN or 0.
    if (L < 2 || freqs.size() < L || !(freqs(1) - freqs(0) > 0.0))
        error("The frequency-to-time transform needs at least two rising, equally spaced frequencies");
    const double fmax = freqs(L - 1);
    const double df = freqs(1) - freqs(0);
    const double Nfft = std::pow(2.0, std::ceil(std::log2((fmax + fmax) / df * cfg.FreqToTime.Oversampling)));
    // An Oversampling of 0, for example, gives log2(0) = -inf and so Nfft = 0, which this check
    // rejects.
    if (!(Nfft >= 2.0) || !std::isfinite(Nfft))
        error("The frequency-to-time transform length must be at least 2 (FreqToTime.Oversampling)");
    return {df * Nfft, Nfft};
}

// Nothing is removed here. The call only fails when KeepMeasurements is off, so the leakage record
// always stays in the database.
void purgeMeasurementsFromDatabase(XMat<struct_Measurements>&, XMat<double>, const struct_Cfg& cfg)
{
    if (!cfg.Common.KeepMeasurements)
        error("this mode is not supported");
}

void MeasurementsPreprocessing(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                               struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList)
{
    FrameWorkspace workspace;
    MeasurementsPreprocessing(measurements, cfg, data, constants, indexList, workspace);
}

// The step order matters: calibration must come before leakage subtraction and before the time
// transform, which work on the calibrated S matrices.
void MeasurementsPreprocessing(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                               struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList,
                               FrameWorkspace& workspace)
{
    // The selection is passed on as an explicit one-based list, so Model_DoCalibration selects
    // exactly the same records.
    const std::vector<Eigen::Index> selected = detail::SelectedRecords(measurements, indexList);
    XMat<double> working(1, selected.size());
    for (std::size_t k = 0; k < selected.size(); ++k)
        working(static_cast<Eigen::Index>(k)) = static_cast<double>(selected[k] + 1);

    Model_DoCalibration(measurements, cfg, data, constants, working, &workspace.ports);

    // Frequency decimation is rejected only when it is enabled and its parameters are also
    // non-empty.
    if (cfg.FreqDecimation.Enable && data.FreqDecimationParams.rows() > 0 && data.FreqDecimationParams.cols() > 0)
        error("Not supported in current Zevide2D implementation");

    // This branch does not set valid, so when prepareInitialDataBase has not run, the parameters
    // are derived again on every call. The first "Measurement" record's frequencies are used, else
    // the first "Leakage" record's; with neither, the fields are left unchanged.
    if (!data.FreqToTime.valid) {
        XMat<double> found = findMeasurementWithTag(measurements, kMeasurementTag, XMat<double>(), false);
        if (found.size() == 0)
            found = findMeasurementWithTag(measurements, kLeakageTag, XMat<double>(), false);
        if (found.size() > 0) {
            const auto [Fs, Nfft] =
                setFreqToTimeParams(measurements(static_cast<Eigen::Index>(found(0)) - 1).Freqs, cfg, false);
            data.FreqToTime.Nfft = Nfft;
            data.FreqToTime.Fs = Fs;
        }
    }

    // The test is written as !(x < 0) so that a NaN alg_to_use still runs the subtraction.
    if (!(cfg.Calib.ReduceLeakage.alg_to_use < 0.0)) {
        const XMat<double> leakageIndex = findMeasurementWithTag(measurements, kLeakageTag, XMat<double>(), false);
        if (leakageIndex.size() > 1)
            error("Exactly one leakage measurement is expected.");
        XMat<std::complex<double>> leakage;
        if (leakageIndex.size() == 1)
            leakage = measurements(static_cast<Eigen::Index>(leakageIndex(0)) - 1).S_mat;
        else if (!selected.empty()) {
            const XMat<std::complex<double>>& first = measurements(selected.front()).S_mat;
            leakage = XMat<std::complex<double>>::Zero(first.rows(), first.cols());
        }
        purgeMeasurementsFromDatabase(measurements, leakageIndex, cfg);
        // The leakage record itself, and any record whose shape differs from the leakage matrix,
        // are skipped without an error.
        for (const Eigen::Index k : selected) {
            struct_Measurements& m = measurements(k);
            if (m.Tag != kLeakageTag && m.S_mat.rows() == leakage.rows() && m.S_mat.cols() == leakage.cols())
                m.S_mat -= leakage;
        }
    }

    // Only "Measurement" records are transformed. Each one is first weighted elementwise by the
    // per-region antenna calibration factors, which must match its shape.
    if (cfg.ImagingEngine == 3.0) {
        const XMat<std::complex<double>>& factors = data.Ant_sim_calib.CalibFactorPerRegion;
        for (const Eigen::Index k : selected) {
            struct_Measurements& m = measurements(k);
            if (m.Tag != kMeasurementTag)
                continue;
            if (m.S_mat.rows() != factors.rows() || m.S_mat.cols() != factors.cols())
                error("The antenna calibration factors (" + std::to_string(factors.rows()) + "x" +
                      std::to_string(factors.cols()) + ") do not match the measurement (" +
                      std::to_string(m.S_mat.rows()) + "x" + std::to_string(m.S_mat.cols()) + ")");
            const XMat<std::complex<double>> X = m.S_mat.cwiseProduct(factors);
            // The workspace keeps the transform's matrices, and the record
            // keeps its own between frames.
            TimeDomainFromS(X, m.Freqs, cfg.FreqToTime.Window, data.FreqToTime.Nfft, cfg.FreqToTime.TimeDomainMethod,
                            false, workspace.time, workspace.timeSignals, workspace.freqToTime);
            const XMat<double>& t = workspace.time;
            // n ends up one past the last time sample at or below the threshold. Later samples,
            // and the matching signal columns, are dropped.
            Eigen::Index n = 0;
            for (Eigen::Index j = 0; j < t.size(); ++j)
                if (t(j) <= 1e17)
                    n = j + 1;
            m.S_mat_td.noalias() = workspace.timeSignals.leftCols(n);
            m.Time.noalias() = t.leftCols(n);
        }
    } else {
        // Other engines keep no time-domain data, so these fields are cleared rather than left
        // from an earlier frame.
        for (const Eigen::Index k : selected) {
            measurements(k).S_mat_td.resize(0, 0);
            measurements(k).Time.resize(0, 0);
        }
    }
}

}  // namespace Xalgo
