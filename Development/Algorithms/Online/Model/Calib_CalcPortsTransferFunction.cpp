/*
 * Builds the per-pair ports transfer function from a ports calibration MAT file and fits it to the
 * measured frequencies. The file's rx and tx path matrices are each divided by the shorted
 * reference. A pair's row is the product of its receive antenna's rx row and its transmit
 * antenna's tx row. That product is returned as is when the frequencies match, decimated when the
 * measured grid is a coarser multiple lying on the file's grid, and otherwise linearly
 * interpolated. In every case the second result is the file's sw_freqs.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/Bsxfun.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;

// Reports both ranges in GHz (Hz divided by 1e9) and suggests their overlap as the load range; the
// first and last entries of x are taken as its ends.
[[noreturn]] void throwOutOfRange(const XMat<double>& x, const XMat<double>& xi)
{
    const double mlo = xi.minCoeff() / 1e9, mhi = xi.maxCoeff() / 1e9;
    const double clo = x.coeff(0) / 1e9, chi = x.coeff(x.size() - 1) / 1e9;
    char text[320];
    std::snprintf(text, sizeof text,
                  "Measured frequencies [%g,%g]Ghz are outside the range covered by the ports calibration file "
                  "[%g,%g]Ghz (may be solved by Cfg.Common.loadOnlyFreqRange=[%g,%g])",
                  mlo, mhi, clo, chi, std::max(mlo, clo), std::min(mhi, chi));
    throw MatlabError(text);
}

// The rows of the path matrix that pair column `col` names, checked against
// the file: the antenna numbers come from the configuration, the rows from the file.
Eigen::Index antennaRow(const XMat<double>& Pairs, Eigen::Index j, Eigen::Index col, const XMat<Cx>& path)
{
    // NaN, zero, fractions and numbers beyond the path rows are refused; antenna 3 becomes row
    // index 2.
    const double a = Pairs(j, col);
    if (!(a >= 1) || a != std::floor(a) || a > static_cast<double>(path.rows()))
        throw MatlabError(
            "Calib_CalcPortsTransferFunction: a pair names an antenna without a row in the ports calibration file");
    return static_cast<Eigen::Index>(a) - 1;
}

} // namespace

// Linear interpolation of every row of Y over x, taking the spacing from the first step h alone,
// so x is assumed evenly spaced; the trailing flag is not read.
XMat<double> my_interp(const XMat<double>& x, const XMat<double>& Y, const XMat<double>& xi, bool)
{
    if (x.size() < 2)
        throw MatlabError("my_interp: the abscissae need at least two values");
    if (Y.cols() != x.size())
        throw MatlabError("my_interp: Y needs one column per abscissa");
    const double h = x.coeff(1) - x.coeff(0);
    const Eigen::Index n = xi.size();
    std::vector<Eigen::Index> lo(static_cast<std::size_t>(n)), hi(static_cast<std::size_t>(n));
    std::vector<double> w(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k) {
        // p is a 1-based fractional column: x = 10,20,30 and xi = 25 give p = 2.5, lo = 2, hi = 3,
        // w = 0.5, halfway between Y's second and third columns.
        const double p = (xi.coeff(k) - x.coeff(0)) / h + 1;
        // No tolerance at either end; NaN positions (a flat grid) are out of range too.
        if (!(p >= 1) || !(std::ceil(p) <= static_cast<double>(x.size())))
            throwOutOfRange(x, xi);
        const auto uk = static_cast<std::size_t>(k);
        lo[uk] = static_cast<Eigen::Index>(std::trunc(p));
        hi[uk] = static_cast<Eigen::Index>(std::ceil(p));
        // On an exact sample lo equals hi and w is zero, so that column is copied.
        w[uk] = p - static_cast<double>(lo[uk]);
    }
    XMat<double> out(Y.rows(), n);
    for (Eigen::Index k = 0; k < n; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        out.col(k) = Y.col(lo[uk] - 1) + (Y.col(hi[uk] - 1) - Y.col(lo[uk] - 1)) * w[uk];
    }
    return out;
}

XMat<Cx> my_interp_complex(const XMat<double>& x, const XMat<Cx>& Y, const XMat<double>& xi, bool flag)
{
    // Real and imaginary parts use the same positions and weights, so the result equals complex
    // linear interpolation.
    const XMat<double> re = my_interp(x, Y.real(), xi, flag);
    const XMat<double> im = my_interp(x, Y.imag(), xi, flag);
    XMat<Cx> out(re.rows(), re.cols());
    for (Eigen::Index k = 0; k < out.size(); ++k)
        out.coeffRef(k) = Cx(re.coeff(k), im.coeff(k));
    return out;
}

std::tuple<XMat<Cx>, XMat<double>> Calib_CalcPortsTransferFunction(const std::string& portsCalibFile,
                                                                   const std::string& shortedCalibFile,
                                                                   const XMat<double>& Freqs, bool,
                                                                   const XMat<double>& Pairs, double)
{
    // Without the shorted reference the path matrices would stay empty and the
    // transfer function have no frequencies at all.
    if (!shortedCalibFile.empty())
        throw MatlabError("Calib_CalcPortsTransferFunction: a separate shorted-calibration file is not supported");
    // An empty Pairs passes and yields a transfer function with no rows.
    if (Pairs.size() != 0 && Pairs.cols() < 2)
        throw MatlabError("Calib_CalcPortsTransferFunction: the pairs need a transmit and a receive antenna per row");

    MatFileHandler file;
    file.Load(portsCalibFile);
    struct_ports ports;
    file.container.GetObjValue("ants_inds", ports.ants_inds);
    file.container.GetObjValue("sw_freqs", ports.sw_freqs);
    file.container.GetObjValue("switches_calib_mat_rx", ports.switches_calib_mat_rx);
    file.container.GetObjValue("switches_calib_mat_tx", ports.switches_calib_mat_tx);
    file.container.GetObjValue("switches_shorted_used", ports.switches_shorted_used);

    const XMat<double>& sw = ports.sw_freqs;
    // Divides each path matrix elementwise by the shorted reference; rows are antennas and columns
    // are frequencies.
    const XMat<Cx> RX = bsxfun(bsxfun_rdivide, ports.switches_calib_mat_rx, ports.switches_shorted_used);
    const XMat<Cx> TX = bsxfun(bsxfun_rdivide, ports.switches_calib_mat_tx, ports.switches_shorted_used);
    const Eigen::Index Fc = sw.size();
    if (RX.cols() != Fc || TX.cols() != Fc)
        throw MatlabError(
            "Calib_CalcPortsTransferFunction: the path matrices need one column per frequency of sw_freqs");

    const Eigen::Index P = Pairs.rows();
    XMat<Cx> T(P, Fc);
    for (Eigen::Index j = 0; j < P; ++j) {
        // Column 0 of a pair is the transmit antenna and column 1 the receive antenna.
        const Eigen::Index t = antennaRow(Pairs, j, 0, TX), r = antennaRow(Pairs, j, 1, RX);
        T.row(j) = RX.row(r).cwiseProduct(TX.row(t));
    }

    const Eigen::Index Fm = Freqs.size();
    // Same length and every measured frequency within 1e-6 of the file's: the product is returned
    // unchanged.
    if (Fm == Fc) {
        bool same = true;
        for (Eigen::Index i = 0; i < Fm && same; ++i)
            same = std::abs(Freqs.coeff(i) - sw.coeff(i)) <= 1e-6;
        if (same)
            return {T, sw};
    }
    if (Fm >= 2 && Fc >= 2) {
        const double Dm = Freqs.coeff(1) - Freqs.coeff(0), Dc = sw.coeff(1) - sw.coeff(0);
        const double r = std::fmod(Dm, Dc);
        // For example, Dc = 1 MHz and Dm = 3 MHz give r = 0, which is commensurate; Dm = 2.5 MHz
        // leaves r = 0.5 MHz and is not.
        const bool commensurate = r < 1e-5 || (r < 0 && r + Dc < 1e-5);
        // Both ends must equal a file frequency exactly; no tolerance is applied here.
        const double* first = std::find(sw.data(), sw.data() + Fc, Freqs.coeff(0));
        const double* last = std::find(sw.data(), sw.data() + Fc, Freqs.coeff(Fm - 1));
        // Only a strictly coarser measured step is decimated; an equal step with mismatched values
        // falls through to interpolation.
        if (commensurate && Dm > Dc && first != sw.data() + Fc && last != sw.data() + Fc) {
            const Eigen::Index i1 = first - sw.data(), i2 = last - sw.data();
            // s is the stride in file columns: with Dm/Dc = 3, i1 = 2 and i2 = 11, n = 4 and
            // columns 2, 5, 8 and 11 are kept.
            const auto s = static_cast<Eigen::Index>(std::floor(Dm / Dc));
            // A last frequency found before the first gives no columns.
            const Eigen::Index n = i2 >= i1 ? (i2 - i1) / s + 1 : 0;
            XMat<Cx> kept(P, n);
            for (Eigen::Index k = 0; k < n; ++k)
                kept.col(k) = T.col(i1 + k * s);
            return {kept, sw};
        }
    }
    // Any measured frequency outside sw_freqs makes my_interp throw the range message.
    return {my_interp_complex(sw, T, Freqs, false), sw};
}
