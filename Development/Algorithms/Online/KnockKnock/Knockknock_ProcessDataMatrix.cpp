#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"

#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

// Codes of the knockKnockImaging keyword table.
enum ProcessMethod { None = 28, UncorrelatePca = 29, Pca3 = 30, PcaN = 31, RmsDepth = 32, RmsDelay = 33 };

// The first three principal components, each turned so that its largest-magnitude
// entry is positive (the decomposition's sign is arbitrary).
XMat<double> principalComponents(const XMat<double>& X, bool scaled)
{
    // Three components need three rows and three columns; fewer would read columns
    // of U that the economy decomposition does not form.
    if (std::min(X.rows(), X.cols()) < 3)
        throw MatlabError("internal error");
    const auto [U, S, V] = svd(X, "econ");
    XMat<double> out = U.leftCols(3);
    for (Eigen::Index c = 0; c < 3; ++c) {
        Eigen::Index r = 0;
        for (Eigen::Index i = 1; i < out.rows(); ++i)
            if (std::abs(out(i, c)) > std::abs(out(r, c)))
                r = i;
        out.col(c) *= out(r, c) / std::abs(out(r, c));
    }
    if (scaled) {
        const XMat<double> hi = max_imp(out, 1);
        const XMat<double> lo = std::get<0>(min_imp(out, 1));
        for (Eigen::Index c = 0; c < 3; ++c)
            out.col(c) = (out.col(c).array() - lo(0, c)) / (hi(0, c) - lo(0, c));
    }
    return out;
}

// Power-weighted mean delay of every row, as a one-way distance.
XMat<double> rmsDepth(const XMat<double>& X, const XMat<double>& t, double velocity)
{
    if (t.size() != X.cols())
        throw MatlabError("Knockknock: the delay axis must have one delay per data-matrix column");
    Eigen::MatrixXd P = X.array().square().matrix();
    const Eigen::VectorXd power = P.rowwise().sum();
    P.array().colwise() /= power.array();
    const Eigen::Map<const Eigen::VectorXd> tau(t.data(), t.size());
    return XMat<double>(velocity * (P * tau) / 2);
}

} // namespace

XMat<double> Knockknock_ProcessDataMatrix(const XMat<double>& X, const XMat<double>& t, const struct_Cfg& Cfg,
                                          const struct_GeneratedData&, const struct_C& C)
{
    static const KeywordUser& methods = KeywordTables::user("Knockknock_ProcessDataMatrix");
    switch (methods.require(Cfg.Knockknock.ProcessMethod)) {
    case Pca3:
        return principalComponents(X, true);
    case PcaN:
        return principalComponents(X, false);
    case RmsDepth:
    case RmsDelay:
        return rmsDepth(X, t, C.Vacuum_Velocity);
    default: // None, UncorrelatePca
        return X;
    }
}
