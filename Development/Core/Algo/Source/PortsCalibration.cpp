/*
 * Calibrates measurement S matrices. First a fixed delay is removed by a per-frequency phase
 * factor. Then, when a ports calibration file is configured, each record is divided by a per-pair
 * port transfer function. That function is built from the routing tables and the shorted
 * measurement that prepareInitialDataBase stores in data.Ports_Calibration, then moved from the
 * switch frequency grid onto the record's frequencies, either by picking columns or by linear
 * interpolation. An optional PortsTransferCache keeps the last transfer function across calls,
 * keyed by frequencies, pairs and both file names.
 */
#include "Core/Algo/Source/SignalChain.h"

#include <cmath>

#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

Eigen::Index Length(const XMat<double>& v)
{
    return std::max(v.rows(), v.cols());
}

// A row and a column holding the same values count as equal, because only the length and the
// element values are compared.
bool SameFrequencies(const XMat<double>& a, const XMat<double>& b, double tolerance)
{
    if (Length(a) != Length(b) || a.size() != b.size())
        return false;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        if (std::abs(a(k) - b(k)) > tolerance)
            return false;
    return true;
}

// The grid is taken as uniform, starting at x(0) with step x(1) - x(0); column c of Y is the
// sample at the c-th grid point. Positions are one-based. For example, x = [10 20 30] and xi = 25
// give pos 2.5, so the result is 0.5*(Y col 2 + Y col 3) in one-based terms. A matrix xi is
// rejected by throwing the scalar-conversion message.
template <typename T>
XMat<T> InterpUniform(const XMat<double>& x, const XMat<T>& Y, const XMat<double>& xi)
{
    if (xi.rows() > 1 && xi.cols() > 1)
        throw static_cast<const char*>(Msg::kScalarConversion);
    if (x.size() < 2 || Y.cols() < 1)
        error("Interpolation needs a grid of at least two points and one sample per point");
    const double x0 = x(0);
    const double step = x(1) - x(0);
    const Eigen::Index last = Y.cols();
    XMat<T> result(static_cast<std::uint64_t>(Y.rows()), static_cast<std::uint64_t>(xi.size()));
    for (Eigen::Index k = 0; k < xi.size(); ++k) {
        double pos = (xi(k) - x0) / step + 1.0;
        // NaN is handled before the clamp, because std::clamp passes NaN through and it would then
        // reach the index casts.
        if (std::isnan(pos)) {
            result.col(k).setConstant(T(std::nan("")));
            continue;
        }
        // Before the first point the first column holds, as the last one
        // does past the end.
        pos = std::clamp(pos, 1.0, static_cast<double>(last));
        const double lo = std::trunc(pos);
        const double hi = std::ceil(pos);
        const double frac = pos - lo;
        const auto l = static_cast<Eigen::Index>(lo) - 1;
        const auto h = static_cast<Eigen::Index>(hi) - 1;
        result.col(k) = Y.col(l) + (Y.col(h) - Y.col(l)) * frac;
    }
    return result;
}

}  // namespace

XMat<double> my_interp(const XMat<double>& x, const XMat<double>& Y, const XMat<double>& xi)
{
    return InterpUniform(x, Y, xi);
}

XMat<std::complex<double>> my_interp_complex(const XMat<double>& x, const XMat<std::complex<double>>& Y,
                                             const XMat<double>& xi)
{
    return InterpUniform(x, Y, xi);
}

// The two file-name arguments and the fourth matrix are not read; everything comes from data. The
// first value returned is the switch frequency grid.
std::pair<XMat<double>, XMat<std::complex<double>>> Calib_CalcPortsTransferFunction(
    const std::string&, const std::string&, const XMat<double>& freqs, const XMat<double>&, const XMat<double>& pairs,
    const struct_GeneratedData& data)
{
    const struct_sw_routing ports = data.Ports_Calibration.ports;
    XMat<std::complex<double>> Ss = data.Ports_Calibration.S_shorted.cast<std::complex<double>>();
    // The shorted measurement is moved onto the switch grid when the two grids differ by more than
    // 1e-6 anywhere.
    if (!SameFrequencies(ports.sw_freqs, data.Ports_Calibration.freqs_shorted, 1e-6))
        Ss = my_interp_complex(data.Ports_Calibration.freqs_shorted, Ss, ports.sw_freqs);
    // This check ensures switches_shorted_used can be indexed at every element of Ss in the loop
    // below.
    if (ports.switches_shorted_used.size() < Ss.size())
        error("The ports calibration has fewer shorted-switch values than shorted-calibration points");
    XMat<std::complex<double>> R(static_cast<std::uint64_t>(Ss.rows()), static_cast<std::uint64_t>(Ss.cols()));
    // R = switches_shorted_used / sqrt(Ss) elementwise. The transmit and receive tables are then
    // divided by R with broadcasting.
    for (Eigen::Index k = 0; k < Ss.size(); ++k)
        R(k) = ports.switches_shorted_used(k) / std::sqrt(Ss(k));
    const XMat<std::complex<double>> Tx = bsxfun(bsx_divide, ports.switches_calib_mat_tx, R);
    const XMat<std::complex<double>> Rx = bsxfun(bsx_divide, ports.switches_calib_mat_rx, R);

    if (pairs.cols() < 2)
        error("Antenna pairs need a transmit and a receive column");
    XMat<std::complex<double>> H0(static_cast<std::uint64_t>(pairs.rows()), static_cast<std::uint64_t>(Tx.cols()));
    // Row i of H0 is the transmit row of the pair's tx port times the receive row of its rx port.
    // Both are one-based and must be in range.
    for (Eigen::Index i = 0; i < pairs.rows(); ++i) {
        const double tx = pairs(i, 0), rx = pairs(i, 1);
        if (!(tx >= 1 && tx <= static_cast<double>(Tx.rows())) || !(rx >= 1 && rx <= static_cast<double>(Rx.rows())))
            error("Antenna pair (" + std::to_string(tx) + ", " + std::to_string(rx) +
                  ") is outside the ports calibration tables");
        H0.row(i) = Tx.row(static_cast<Eigen::Index>(tx) - 1).cwiseProduct(Rx.row(static_cast<Eigen::Index>(rx) - 1));
    }

    const XMat<double>& sw = ports.sw_freqs;
    XMat<std::complex<double>> H;
    if (SameFrequencies(freqs, sw, 1e-6)) {
        H = H0;
    } else {
        const Eigen::Index L = Length(freqs), Lsw = Length(sw);
        const double df = L > 1 ? freqs(1) - freqs(0) : std::nan("");
        const double dsw = Lsw > 1 ? sw(1) - sw(0) : std::nan("");
        Eigen::Index i1 = -1, i2 = -1;
        // i1 and i2 are the one-based switch-grid positions that exactly equal the first and last
        // requested frequency, or -1 when the grid has no such value.
        for (Eigen::Index k = 0; k < sw.size() && L > 0; ++k) {
            if (i1 < 0 && sw(k) == freqs(0))
                i1 = k + 1;
            if (i2 < 0 && sw(k) == freqs(L - 1))
                i2 = k + 1;
        }
        bool decimated = false;
        // When both ends lie on the grid and df is a whole multiple of the grid step, every
        // step-th column is taken. For example, a grid of 1..10 GHz with a step of 1 and freqs
        // 2,4,6,8 GHz give i1 = 2, i2 = 8, step 2 and n = 4, which picks the columns for 2, 4, 6
        // and 8 GHz.
        if (i1 > 0 && i2 > 0 && std::fmod(df, dsw) < 1e-5 && df >= dsw) {
            const double step = std::floor(df / dsw);
            const auto n = static_cast<Eigen::Index>(
                std::trunc((static_cast<double>(i2 - i1) + step + 2.220446049250313e-15) / step));
            const auto s = static_cast<Eigen::Index>(step);
            // If the last picked column would fall past H0, no columns are picked and the code
            // falls back to interpolation.
            if (n >= 0 && i1 - 1 + (n - 1) * s < H0.cols()) {
                H.resize(H0.rows(), n);
                for (Eigen::Index c = 0; c < n; ++c)
                    H.col(c) = H0.col(i1 - 1 + c * s);
                decimated = true;
            }
        }
        // Frequencies off the switch grid, or not both ends on it, are
        // interpolated.
        if (!decimated)
            H = my_interp_complex(sw, H0, freqs);
    }
    return {sw, H};
}

void Model_DoCalibration(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                         const struct_GeneratedData& data, const struct_C& constants, const XMat<double>& indexList)
{
    Model_DoCalibration(measurements, cfg, data, constants, indexList, nullptr);
}

void Model_DoCalibration(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                         const struct_GeneratedData& data, const struct_C&, const XMat<double>& indexList,
                         PortsTransferCache* cache)
{
    const std::vector<Eigen::Index> selected = detail::SelectedRecords(measurements, indexList);

    // Each factor is exp(-j*2*pi*f*fix_delay). bsxfun broadcasts this Freqs-shaped row over the S
    // matrix.
    const std::complex<double> minusJ2Pi(-0.0, -6.283185307179586);
    for (const Eigen::Index k : selected) {
        struct_Measurements& m = measurements(k);
        if (m.S_mat.size() == 0)
            continue;
        XMat<std::complex<double>> factors(static_cast<std::uint64_t>(m.Freqs.rows()),
                                           static_cast<std::uint64_t>(m.Freqs.cols()));
        for (Eigen::Index j = 0; j < m.Freqs.size(); ++j)
            factors(j) = std::exp(m.Freqs(j) * minusJ2Pi * cfg.Calib.fix_delay);
        m.S_mat = bsxfun(bsx_times, m.S_mat, factors);
    }

    // With no ports calibration file, only the delay correction is applied.
    if (cfg.Calib.PortsCalibFile.empty())
        return;
    XMat<double> previousFreqs;
    bool havePrevious = false;
    XMat<std::complex<double>> H;
    for (const Eigen::Index k : selected) {
        struct_Measurements& m = measurements(k);
        if (m.S_mat.size() == 0)
            continue;
        // The transfer function is rebuilt only when a record's frequencies differ from those of
        // the record before it. Consecutive records with the same Freqs reuse H.
        if (!havePrevious || previousFreqs.rows() != m.Freqs.rows() || previousFreqs.cols() != m.Freqs.cols() ||
            previousFreqs != m.Freqs) {
            previousFreqs = m.Freqs;
            havePrevious = true;
            // A cache hit requires the frequencies, the pairs and both file names to match. A
            // change in any of them recomputes H.
            if (cache != nullptr && cache->valid && SameMatrix(cache->freqs, m.Freqs) &&
                SameMatrix(cache->pairs, m.Pairs) && cache->portsFile == cfg.Calib.PortsCalibFile &&
                cache->shortedFile == cfg.Calib.ShortedCalibFile) {
                H = cache->H;
            } else {
                H = Calib_CalcPortsTransferFunction(cfg.Calib.PortsCalibFile, cfg.Calib.ShortedCalibFile, m.Freqs,
                                                    XMat<double>(), m.Pairs, data)
                        .second;
                if (cache != nullptr) {
                    // valid is cleared first and set last, so an exception during the copies
                    // cannot leave the cache marked valid with mixed contents.
                    cache->valid = false;
                    cache->freqs = m.Freqs;
                    cache->pairs = m.Pairs;
                    cache->portsFile = cfg.Calib.PortsCalibFile;
                    cache->shortedFile = cfg.Calib.ShortedCalibFile;
                    cache->H = H;
                    cache->valid = true;
                }
            }
        }
        // A shape mismatch with H is an error here, whereas leakage subtraction skips such
        // records.
        if (m.S_mat.rows() != H.rows() || m.S_mat.cols() != H.cols())
            error("The ports calibration (" + std::to_string(H.rows()) + "x" + std::to_string(H.cols()) +
                  ") does not match the measurement (" + std::to_string(m.S_mat.rows()) + "x" +
                  std::to_string(m.S_mat.cols()) + ")");
        m.S_mat = m.S_mat.cwiseQuotient(H);
    }
}

}  // namespace Xalgo
