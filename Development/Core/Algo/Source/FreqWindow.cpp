/*
 * Builds a frequency-domain weighting window over equally spaced frequencies and stacks it into
 * the requested number of rows. CreateFreqWindow maps the window name to a kind and checks that
 * Window.freq holds the band edges that kind reads (EdgesRead). It then fills a 1 x L row with a
 * trapeze, a raised-cosine taper or a cosine sum, which CosineSumAt evaluates from the CosineSum
 * table. Row positions are 1-based and come from each frequency's offset from the lowest, in steps
 * of the first spacing.
 */
#include "Core/Algo/Source/SignalChain.h"

#include <cmath>
#include <vector>

#include "Core/Algo/Source/EngineNameTables.h"

namespace Xalgo {

namespace {

constexpr double kPi = 3.141592653589793;

// Cosine-sum coefficients, signs alternating from the second on.
const std::vector<double>& CosineSum(enum_smap kind)
{
    static const std::vector<double> bh = {0.35875, 0.48829, 0.14128, 0.01168};
    static const std::vector<double> nt4c = {0.3635819, 0.4891775, 0.1365995, 0.0106411};
    static const std::vector<double> nt4 = {0.338946, 0.481973, 0.161054, 0.018027};
    static const std::vector<double> hft116d = {1, 1.9575375, 1.4780705, 0.6367431, 0.1228389, 0.0066288};
    static const std::vector<double> al4 = {0.2318028013590306,    0.39325754717894884,  0.23854347649707475,
                                            0.10143704377852399,   0.029115160619180038, 0.005280988177252079,
                                            0.0005382909093381946, 2.442086527507868e-05, 2.7061537642050435e-07};
    // Any other kind gets the bh table.
    switch (kind) {
    case smap_window_nt4c: return nt4c;
    case smap_window_nt4: return nt4;
    case smap_window_hft116d: return hft116d;
    case smap_window_al4: return al4;
    default: return bh;
    }
}

// Evaluates a0 - a1 cos x + a2 cos 2x - a3 cos 3x ... at x. For bh at x = pi every term adds,
// giving 1; at x = 0 the signs alternate, giving 0.00006.
double CosineSumAt(const std::vector<double>& a, double x)
{
    double w = a[0];
    for (std::size_t m = 1; m < a.size(); ++m) {
        const double term = a[m] * (m == 2 ? std::cos(x + x) : std::cos(x * static_cast<double>(m)));
        w += (m % 2 == 1) ? -term : term;
    }
    return w;
}

// How many entries of Window.freq the switch in CreateFreqWindow reads for each kind.
int EdgesRead(enum_smap kind)
{
    switch (kind) {
    case smap_window_none: return 0;
    case smap_window_trapeze:
    case smap_window_rc: return 4;
    default: return 2;
    }
}

}  // namespace

XMat<double> CreateFreqWindow(const XMat<double>& freqs, const struct_Window& window, double rows, bool)
{
    const enum_smap kind = LookupWindowName(window.name);
    if (kind == smap_window_congauss)
        error("Window type not supported !");
    if (freqs.rows() > 1 && freqs.cols() > 1)
        throw static_cast<const char*>(Msg::kScalarConversion);
    const Eigen::Index L = std::max(freqs.rows(), freqs.cols());

    XMat<double> w;
    if (kind == smap_window_none) {
        w = XMat<double>::Ones(freqs.rows(), freqs.cols());
    } else {
        // Band edges that the kind reads and the window does not hold would
        // be read past the edge list.
        if (window.freq.size() < EdgesRead(kind))
            error("Window \"" + window.name + "\" needs " + std::to_string(EdgesRead(kind)) +
                  " band edges in FreqToTime.Window.freq, it has " + std::to_string(window.freq.size()));
        if (L < 2)
            error("Window \"" + window.name + "\" needs at least two frequencies");
        w = XMat<double>::Zero(1, L);
        const double fmin = freqs.minCoeff();
        // Spacing comes from the first two samples only: for freqs 1..10 and f = 3, p = 2.
        const double df = freqs(1) - freqs(0);
        auto F = [&](Eigen::Index k) { return freqs(k - 1); };
        auto p = [&](double f) { return (f - fmin) / df; };
        // Window positions are 1-based and kept within the row.
        auto index = [&](double v) -> Eigen::Index {
            // Written this way so a NaN position also maps to 1; L + 1 means past the row, which
            // set ignores.
            if (!(v >= 1.0))
                return 1;
            return v > static_cast<double>(L + 1) ? L + 1 : static_cast<Eigen::Index>(v);
        };
        // e is the 1-based index of the first frequency at or above f, and s is the one after it
        // (1 and 2 below the grid). For freqs 1..10, both f = 3 and f = 2.5 give e = 3, s = 4.
        auto s = [&](double f) { return p(f) < 0 ? Eigen::Index(2) : index(std::ceil(p(f)) + 2); };
        auto e = [&](double f) { return p(f) < 0 ? Eigen::Index(1) : index(std::ceil(p(f)) + 1); };
        auto set = [&](Eigen::Index k, double value) {
            if (k >= 1 && k <= L)
                w(k - 1) = value;
        };
        const XMat<double>& edge = window.freq;

        switch (kind) {
        // With freqs 1..10 and edges 2, 4, 7, 9: a = 3, b = 5, c = 8, d = 10. So k = 3, 4 get 0
        // and 1, k = 5..7 get 1, and k = 8, 9 get 1 and 0.5.
        case smap_window_trapeze: {
            const Eigen::Index a = s(edge(0)), b = s(edge(1)), c = std::min(L, s(edge(2))), d = std::min(L, s(edge(3)));
            for (Eigen::Index k = a; k < b; ++k)
                set(k, static_cast<double>(k - a) / static_cast<double>(b - a - 1));
            for (Eigen::Index k = b; k < c; ++k)
                set(k, 1.0);
            for (Eigen::Index k = c; k < d; ++k)
                set(k, static_cast<double>(d - k) / static_cast<double>(d - c));
            break;
        }
        // A half-cosine rises from 0 at f1 to 1 at f2, ones run up to f3, then it falls to 0 at
        // f4, using each sample's own frequency F(k).
        case smap_window_rc: {
            const double f1 = edge(0), f2 = edge(1), f3 = edge(2), f4 = edge(3);
            for (Eigen::Index k = s(f1); k < s(f2) && k <= L; ++k)
                set(k, (std::cos((f2 - F(k)) * (kPi / (f2 - f1))) + 1) * 0.5);
            for (Eigen::Index k = s(f2); k < s(f3); ++k)
                set(k, 1.0);
            for (Eigen::Index k = s(f3); k <= std::min(L, s(f4)); ++k)
                set(k, (std::cos((F(k) - f3) * (kPi / (f4 - f3))) + 1) * 0.5);
            break;
        }
        case smap_window_nt4: {
            const double fa = edge(0), fb = edge(1);
            // i1 and i2 are the first samples at or above fa and fb, with i2 capped at L by the
            // min with L - 1; if i1 falls past the row the window stays zero.
            const Eigen::Index i1 = p(fa) < 0 ? 1 : index(std::ceil(p(fa)) + 1);
            const Eigen::Index i2 = index(std::ceil(std::min(static_cast<double>(L - 1), p(fb))) + 1);
            if (i1 > L || i2 > L)
                break;
            const double flo = F(i1), fhi = F(i2);
            // x runs from 0 at flo to 2 pi at fhi, so the midpoint gets the x = pi value.
            for (Eigen::Index k = i1; k <= i2; ++k)
                set(k, CosineSumAt(CosineSum(kind), (F(k) - flo) * (2 * kPi / (fhi - flo))));
            break;
        }
        default: {
            // "bh", "nt4c", "hft116d" and "al4": a cosine sum between the
            // first frequency at or above the lower edge and the last at or
            // below the upper one.
            const double fa = edge(0), fb = edge(1);
            // The NaN seeds let the first qualifying frequency win, since !(f >= NaN) is true;
            // after that only a lower flo or a higher fhi replaces them, and with no qualifying
            // frequency they stay NaN.
            double flo = std::nan(""), fhi = std::nan("");
            for (Eigen::Index k = 0; k < freqs.size(); ++k) {
                if (freqs(k) >= fa && !(freqs(k) >= flo))
                    flo = freqs(k);
                if (freqs(k) <= fb && !(freqs(k) <= fhi))
                    fhi = freqs(k);
            }
            for (Eigen::Index k = s(fa); k <= e(fb) && k <= L; ++k)
                set(k, CosineSumAt(CosineSum(kind), (F(k) - flo) * (2 * kPi / (fhi - flo))));
            break;
        }
        }
    }

    // Truncated toward zero, and anything below 1 gives no rows: rows = 3.7 stacks w three times,
    // with row i copying row i mod w.rows().
    const auto R = rows >= 1 ? static_cast<Eigen::Index>(rows) : Eigen::Index(0);
    XMat<double> result(static_cast<std::uint64_t>(R * w.rows()), static_cast<std::uint64_t>(w.cols()));
    for (Eigen::Index i = 0; i < result.rows(); ++i)
        result.row(i) = w.row(i % w.rows());
    return result;
}

}  // namespace Xalgo
