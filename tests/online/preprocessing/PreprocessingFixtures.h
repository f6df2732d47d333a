#pragma once

// Builders shared by the measurement-preprocessing tests.

#include <complex>
#include <initializer_list>
#include <string>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/OnlineTestSupport.h"

namespace PreprocessingTest {

using Cx = std::complex<double>;

// Accumulators of `frames` frames at 20 frames/s with no displacement (the
// first update only initialises them).
inline struct_learningAccumulators afterFrames(int frames)
{
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = 20;
    struct_learningAccumulators acc{EmptyMatrix()};
    const XMat<struct_avgMeasurements> buffer(1, 1);
    for (int k = 0; k <= frames; ++k)
        LearningAccumulatorsUpdate(acc, buffer, XMat<double>(), Cfg, struct_GeneratedData(), struct_C());
    return acc;
}

inline struct_AvgWindow window(const std::string& units, double value)
{
    struct_AvgWindow w;
    w.units = units;
    w.value = value;
    return w;
}

// Pairs as rows of [tx rx].
inline XMat<double> pairs(std::initializer_list<std::initializer_list<double>> rows)
{
    XMat<double> p(static_cast<Eigen::Index>(rows.size()), 2);
    Eigen::Index r = 0;
    for (const auto& row : rows) {
        Eigen::Index c = 0;
        for (double v : row)
            p(r, c++) = v;
        ++r;
    }
    return p;
}

inline XMat<Cx> filled(Eigen::Index rows, Eigen::Index cols, Cx value)
{
    return XMat<Cx>(rows, cols, value);
}

// A tagged record of `rows` pairs (1-10, 2-11, ...) over the given frequencies.
inline struct_avgMeasurements record(const std::string& tag, const XMat<Cx>& S,
                                     const XMat<double>& freqs = XMat<double>())
{
    struct_avgMeasurements m;
    m.Tag = tag;
    m.S_mat = S;
    m.Pairs = XMat<double>(S.rows(), 2);
    for (Eigen::Index p = 0; p < S.rows(); ++p) {
        m.Pairs(p, 0) = static_cast<double>(p + 1);
        m.Pairs(p, 1) = static_cast<double>(p + 10);
    }
    m.Freqs = freqs;
    if (freqs.size() == 0) {
        m.Freqs = XMat<double>(1, S.cols());
        for (Eigen::Index f = 0; f < S.cols(); ++f)
            m.Freqs(0, f) = 1e9 + 1e8 * static_cast<double>(f);
    }
    m.AlignWithFirst = XMat<bool>(1, 2, true);
    return m;
}

// One symmetric group per listed set of pairs.
inline CellArray<struct_emp_sym_groups> groups(std::initializer_list<XMat<double>> sets)
{
    CellArray<struct_emp_sym_groups> out;
    for (const XMat<double>& s : sets)
        out(out.size() + 1).pairs = s;
    return out;
}

} // namespace PreprocessingTest
