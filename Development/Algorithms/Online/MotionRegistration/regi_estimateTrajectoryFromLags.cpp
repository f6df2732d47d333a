#include <Eigen/QR>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

const char* const kWholeLags = "Expecting lags of whole frames!!!";

// One equation: at most three unknowns (0-based columns) with their weights.
struct Equation {
    std::array<Eigen::Index, 3> col{};
    std::array<double, 3> w{};
    int terms = 0;
    double rhs = 0;
};

} // namespace

// Every equation has at most three non-zeros, so AᵀA and Aᵀb are summed
// equation by equation instead of through the dense product.
std::tuple<XMat<double>, double> regi_estimateTrajectoryFromLags(double step, const XMat<double>& lags,
                                                                 const XMat<bool>& valid, const struct_Cfg&)
{
    const Eigen::Index K = lags.size();
    std::vector<Eigen::Index> frames;
    for (Eigen::Index n = 1; n <= K && n <= valid.size(); ++n)
        if (valid.data()[n - 1])
            frames.push_back(n);
    if (frames.empty())
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    double firstFrame = std::numeric_limits<double>::infinity();
    for (const Eigen::Index n : frames)
        firstFrame = std::min(firstFrame, static_cast<double>(n) - lags.data()[n - 1]);
    if (!std::isfinite(firstFrame) || firstFrame != std::floor(firstFrame))
        throw MatlabError(kWholeLags);
    const double Pd = static_cast<double>(K) - firstFrame + 1;
    const auto P = static_cast<Eigen::Index>(Pd);

    std::vector<Equation> eqs;
    // Smoothness: minus half the second difference, weight 1. Sections of
    // fewer than three positions have none and solve the other equations.
    for (Eigen::Index j = 0; j + 2 < P; ++j)
        eqs.push_back({{j, j + 1, j + 2}, {-0.5, 1, -0.5}, 3, 0});
    eqs.push_back({{0}, {1}, 1, 0}); // the anchor
    for (const Eigen::Index n : frames) {
        const double lag = lags.data()[n - 1];
        // A lag of 0 measures no step: its equation would pull -x(n) to the step.
        if (lag == 0)
            continue;
        const double to = static_cast<double>(n) - firstFrame + 1, from = to - lag;
        if (!(from >= 1) || from > Pd || from != std::floor(from))
            throw MatlabError(kWholeLags);
        eqs.push_back({{static_cast<Eigen::Index>(to) - 1, static_cast<Eigen::Index>(from) - 1}, {1, -1}, 2, step});
    }
    Eigen::MatrixXd AtA = Eigen::MatrixXd::Zero(P, P);
    Eigen::VectorXd Atb = Eigen::VectorXd::Zero(P);
    for (const Equation& e : eqs)
        for (int i = 0; i < e.terms; ++i) {
            Atb(e.col[i]) += e.w[i] * e.rhs;
            for (int j = 0; j < e.terms; ++j)
                AtA(e.col[i], e.col[j]) += e.w[i] * e.w[j];
        }
    const Eigen::VectorXd x = AtA.colPivHouseholderQr().solve(Atb);
    XMat<double> positions(P, 1);
    for (Eigen::Index j = 0; j < P; ++j)
        positions(j, 0) = x(j) - x(0);
    return {positions, firstFrame};
}
