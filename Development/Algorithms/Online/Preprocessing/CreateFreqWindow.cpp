/*
 * Builds a weight for each entry of a frequency matrix, with the window shape chosen by the
 * keyword table from window.name. The None shape gives all ones. The raised-cosine shape gives a
 * trapezoid with cosine edges over four corner frequencies. The other shapes are cosine-sum
 * windows between two corners and zero outside them. The weight matrix is then stacked nrep times
 * along the rows. base_exp is a separate Gaussian helper.
 */
#include <cmath>
#include <string>
#include <vector>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// These values are compared with the codes that the keyword table's require returns; they start at
// 26 and run consecutively.
enum Type { None = 26, RaisedCosine, BlackmanHarris, Nt4c, Nt4, Hft116d, Al4 };

// Cosine-sum windows: coefficients of cos(k x), signs alternating, summed in
// this order. Unnormalised: the peak is the coefficient sum.
const std::vector<double>& coefficients(int type)
{
    static const std::vector<double> bh = {0.35875, 0.48829, 0.14128, 0.01168};
    static const std::vector<double> nt4c = {0.3635819, 0.4891775, 0.1365995, 0.0106411};
    static const std::vector<double> nt4 = {0.338946, 0.481973, 0.161054, 0.018027};
    static const std::vector<double> hft116d = {1, 1.9575375, 1.4780705, 0.6367431, 0.1228389, 0.0066288};
    static const std::vector<double> al4 = {0.2318028013590306,     0.39325754717894884,   0.23854347649707475,
                                            0.10143704377852399,    0.029115160619180038,  0.005280988177252079,
                                            0.0005382909093381946,  2.442086527507868e-05, 2.7061537642050435e-07};
    switch (type) {
    case BlackmanHarris: return bh;
    case Nt4c: return nt4c;
    case Nt4: return nt4;
    case Hft116d: return hft116d;
    default: return al4;
    }
}

bool withinUnit(double v)
{
    // Both ends are included, so 0 and 1 count as relative positions.
    return v >= 0 && v <= 1;
}

} // namespace

XMat<double> CreateFreqWindow(const XMat<double>& freqs, const struct_BPMWinStrcut& window, double nrep)
{
    const int type = KeywordTables::user("CreateFreqWindow").require(window.name);
    const std::size_t needed = type == None ? 0 : type == RaisedCosine ? 4 : 2;
    // Extra corners beyond the number needed are not used as corners, though they still count in
    // the relative check below.
    if (static_cast<std::size_t>(window.freq.size()) < needed)
        throw MatlabError(("Frequency window '" + window.name + "' needs " + std::to_string(needed) +
                           " corner frequencies")
                              .c_str());

    const Eigen::Index R = freqs.rows(), F = freqs.cols(), n = freqs.size();
    XMat<double> w(R, F);
    // An empty freqs gives an empty weight matrix, because the ones fill a matrix of the same
    // shape.
    if (type == None || n == 0) {
        w.setOnes();
    } else {
        // Corners inside [0, 1] are positions across the sweep; one outside makes
        // the whole list absolute frequencies.
        const double f1 = freqs.data()[0], fend = freqs.data()[n - 1];
        bool relative = true;
        // Every listed corner is checked, not only the ones used. For example, {0.1, 0.9} on a
        // sweep from 2 to 10 becomes corners 2.8 and 9.2.
        for (Eigen::Index k = 0; k < window.freq.size(); ++k)
            relative = relative && withinUnit(window.freq.data()[k]);
        std::vector<double> c(needed);
        for (std::size_t k = 0; k < needed; ++k) {
            const double v = window.freq.data()[k];
            c[k] = relative ? f1 + v * (fend - f1) : v;
        }
        for (Eigen::Index k = 0; k < n; ++k) {
            const double f = freqs.data()[k];
            double v = 0;
            if (type == RaisedCosine) {
                // The rise goes from 0 at c0 (cos(pi) = -1) to 1 at c1. The flat part excludes c1,
                // so no frequency is counted twice.
                if (c[0] <= f && f <= c[1])
                    v += 0.5 * (1 + std::cos(kPi * (c[1] - f) / (c[1] - c[0])));
                if (c[1] < f && f <= c[2])
                    v += 1;
                if (c[2] < f && f <= c[3])
                    v += 0.5 * (1 + std::cos(kPi * (f - c[2]) / (c[3] - c[2])));
            } else if (c[0] < f && f < c[1]) {
                // x runs from 0 to 2pi across the corners. At the centre x = pi, cos(t pi) =
                // (-1)^t cancels the alternating signs, so the peak is the coefficient sum.
                const double x = (f - c[0]) * kTwoPi / (c[1] - c[0]);
                const std::vector<double>& a = coefficients(type);
                for (std::size_t t = 0; t < a.size(); ++t)
                    v += a[t] * (t % 2 == 0 ? 1.0 : -1.0) * std::cos(static_cast<double>(t) * x);
            }
            w.data()[k] = v;
        }
    }

    // nrep is truncated toward zero, so 2.9 gives two copies and 0 gives a matrix with no rows.
    const Eigen::Index copies = static_cast<Eigen::Index>(static_cast<unsigned long long>(nrep));
    XMat<double> out(copies * R, F);
    for (Eigen::Index c = 0; c < copies; ++c)
        out.middleRows(c * R, R) = w;
    return out;
}

XMat<double> base_exp(const XMat<double>& x, double N, double sigma)
{
    XMat<double> out(x.rows(), x.cols());
    for (Eigen::Index k = 0; k < x.size(); ++k) {
        // Gaussian centred at (N-1)/2: for N = 9, sigma = 1 and x = 6, u = 1 and the value is
        // e^-1.
        const double u = (x.data()[k] - (N - 1) / 2) / (2 * sigma);
        out.data()[k] = std::exp(-(u * u));
    }
    return out;
}
