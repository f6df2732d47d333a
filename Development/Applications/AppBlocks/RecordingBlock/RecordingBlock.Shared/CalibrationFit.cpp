// The DC offset grids, the coarse search, the paraboloid fit and the sanity
// check of the LO leakage calibration.
#include <Eigen/Dense>
#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"

void CalibrationBlockLib::SetDC_IandDC_Qvalues(std::vector<double>& dcIValues, std::vector<double>& dcQValues,
                                               int index, double centreI, double centreQ,
                                               const std::vector<double>& widths, int n)
{
    // Zero or negative n appends nothing.
    if (n <= 0)
        return;
    // at() throws std::out_of_range when index is outside widths.
    const double w = widths.at(static_cast<std::size_t>(index));
    // The step is w/(n-1), so both edges centre ± w/2 are grid points. For example, w = 0.2 and n
    // = 5 give a step of 0.05 and offsets of centre −0.1, −0.05, 0, +0.05 and +0.1.
    const double step = (0.5 * w - (-0.5 * w)) / (n - 1);
    for (int i = 0; i < n; ++i)
        for (int m = 0; m < n; ++m) {
            dcIValues.push_back(centreI - 0.5 * w + i * step);
            dcQValues.push_back(centreQ - 0.5 * w + m * step);
        }
}

int CalibrationBlockLib::CoarseBest(const std::vector<double>& phasorI, const std::vector<double>& phasorQ,
                                    std::size_t count, std::vector<double>& power)
{
    // With count 0 or empty phasors, nothing is appended and 0 is returned.
    int best = 0;
    double bestPower = 0;
    for (std::size_t j = 0; j < count && j < phasorI.size() && j < phasorQ.size(); ++j) {
        const double p = phasorI[j] * phasorI[j] + phasorQ[j] * phasorQ[j];
        power.push_back(p);
        // Ties keep the earlier point.
        if (j == 0 || p < bestPower) {
            best = static_cast<int>(j);
            bestPower = p;
        }
    }
    return best;
}

bool CalibrationBlockLib::FitParaboloidMinimum(const std::vector<double>& power, const std::vector<double>& dcIValues,
                                               const std::vector<double>& dcQValues, double& x, double& y)
{
    const std::size_t g = std::min({power.size(), dcIValues.size(), dcQValues.size()});
    // The paraboloid has six coefficients, so fewer than six points cannot fix it.
    if (g < 6)
        return false;
    Eigen::MatrixXd a(static_cast<Eigen::Index>(g), 6);
    Eigen::VectorXd p(static_cast<Eigen::Index>(g));
    for (std::size_t j = 0; j < g; ++j) {
        const double xj = dcIValues[j];
        const double yj = dcQValues[j];
        // Row j of the design matrix for the model p = c0 + c1·x + c2·y + c3·x² + c4·x·y + c5·y².
        a.row(static_cast<Eigen::Index>(j)) << 1.0, xj, yj, xj * xj, xj * yj, yj * yj;
        p(static_cast<Eigen::Index>(j)) = power[j];
    }
    // Least squares through the normal equations AᵀA·c = Aᵀp. The fixed 6×6 size works because A
    // always has six columns.
    const Eigen::Matrix<double, 6, 6> normal = a.transpose() * a;
    const Eigen::PartialPivLU<Eigen::Matrix<double, 6, 6>> lu(normal);
    // A grid that does not determine the six coefficients.
    if (!(lu.rcond() > 1e-13))
        return false;
    const Eigen::Matrix<double, 6, 1> c = lu.solve(a.transpose() * p);
    Eigen::Matrix2d h;
    // With this symmetric h, the surface is c0 + [c1 c2]·v + vᵀ·h·v, so its curvatures are the
    // eigenvalues of h.
    h << c(3), c(4) / 2, c(4) / 2, c(5);
    // Only a minimum lowers the leakage: a maximum, a saddle or a flat
    // surface would store offsets that worsen every later tune. Curvatures
    // at rounding level of the coefficients count as flat.
    const Eigen::Vector2d curvature = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(h).eigenvalues();
    // The threshold is relative to the largest non-constant coefficient. The negated comparison
    // also rejects NaN.
    if (!(curvature.minCoeff() > 1e-9 * c.tail<5>().cwiseAbs().maxCoeff()))
        return false;
    // Setting the gradient [c1 c2] + 2·h·v to zero gives v = −½·h⁻¹·[c1 c2]. For example, c3 = c5
    // = 1, c4 = 0, c1 = −0.2 and c2 = 0.4 give x = 0.1 and y = −0.2.
    const Eigen::Vector2d v = h.partialPivLu().solve(Eigen::Vector2d(c(1), c(2)));
    x = -0.5 * v(0);
    y = -0.5 * v(1);
    return std::isfinite(x) && std::isfinite(y);
}

void CalibrationBlockLib::GetMin2DParabola(int gridSize, const std::vector<double>& power,
                                           const std::vector<double>& dcIValues,
                                           const std::vector<double>& dcQValues, int resultIndex)
{
    // at() throws when resultIndex has no result.
    CalibrationResults& result = results.at(static_cast<std::size_t>(resultIndex));
    // A negative gridSize counts as zero, and g never exceeds the shortest list.
    const std::size_t g = std::min({static_cast<std::size_t>(std::max(gridSize, 0)), power.size(),
                                    dcIValues.size(), dcQValues.size()});
    // Only power is cut to g points. The fit still reads at most g points of the offset lists
    // because it takes the minimum length itself.
    const std::vector<double> p(power.begin(), power.begin() + static_cast<std::ptrdiff_t>(g));
    double x = 0;
    double y = 0;
    if (FitParaboloidMinimum(p, dcIValues, dcQValues, x, y)) {
        result.dcI = x;
        result.dcQ = y;
        return;
    }
    // No usable minimum: the measured point of lowest power.
    if (g == 0)
        return;
    std::size_t best = 0;
    // Strict comparison, so on equal power the earliest point wins.
    for (std::size_t j = 1; j < g; ++j)
        if (p[j] < p[best])
            best = j;
    result.dcI = dcIValues[best];
    result.dcQ = dcQValues[best];
}

bool CalibrationBlockLib::CalibreationSenityCheck(double txMrValue, double dcI, double dcQ)
{
    const double x = txMrValue / 32767;
    // Both bounds are strict. For example, txMrValue = 16384 gives x ≈ 0.5: dcI = 0.4 passes at
    // 0.9, while dcI = 0.6 fails at 1.1.
    return std::abs(dcI + x) < 1 && std::abs(x + dcQ) < 1;
}

int CalibrationBlockLib::LoKey(double loFrequencyGHz)
{
    // Rounds rather than truncates. For example, 5.8199999 GHz gives 5819.9999 MHz, which becomes
    // 5820.
    return static_cast<int>(std::lround(loFrequencyGHz * 1000));
}
