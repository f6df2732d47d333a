/*
 * Completes the latest logged section of the trajectory from a configured section vector V. Up to
 * three policies are tried in the order 1, 2, 3; the first that applies edits rs and returns its
 * number, and 0 means nothing changed. Policy 1 rescales a section detected in V's direction to
 * V's length. Policy 2 replaces an undetected section with a straight run in V's direction, chosen
 * by its best path likelihood. Policy 3 inserts a step of V between two opposite detected sections
 * that run perpendicular to V.
 */
#include <cmath>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Directions and lengths agree within this much.
constexpr double kTolerance = 1e-8;

bool enabled(const XMat<double>& policy, double p)
{
    return (policy.array() == p).any();
}

double maxAbs(const XMat<double>& m)
{
    // NaN for an empty matrix makes the length comparisons that use it fail.
    return m.size() ? m.cwiseAbs().maxCoeff() : std::nan("");
}

double maxAbsDiff(const XMat<double>& a, const XMat<double>& b)
{
    if (a.size() != b.size() || a.size() == 0)
        return std::nan("");
    double worst = 0;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        worst = std::max(worst, std::abs(a.data()[k] - b.data()[k]));
    return worst;
}

double dot(const XMat<double>& a, const XMat<double>& b)
{
    if (a.size() != b.size())
        throw MatlabError("Expecting directions of three values!!!");
    double s = 0;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        s += a.data()[k] * b.data()[k];
    return s;
}

// First and last frame of a section, when both are rows of the trajectory.
bool frameRange(const struct_nLog& E, const XMat<double>& T, Eigen::Index& a, Eigen::Index& b)
{
    if (E.ActualFrameRange.size() < 2)
        return false;
    const double first = E.ActualFrameRange.data()[0], last = E.ActualFrameRange.data()[1];
    if (!(first >= 1) || !(last >= first) || last > static_cast<double>(T.rows()) || first != std::floor(first) ||
        last != std::floor(last))
        return false;
    a = static_cast<Eigen::Index>(first) - 1;
    b = static_cast<Eigen::Index>(last) - 1;
    return true;
}

} // namespace

std::tuple<struct_regState&, double> inertialRegi_AutocompleteSection(struct_regState& rs, const struct_Cfg& Cfg)
{
    const struct_InertialRegistration& r = Cfg.InertialRegistration;
    const XMat<double>& policy = r.AutocompletePolicy;
    if (policy.size() == 0)
        return {rs, 0.0};
    if (r.AutocompleteSection.size() != 3)
        throw MatlabError("Expecting AutocompleteSection of three values!!!");
    const XMat<double> V = r.AutocompleteSection.reshaped(1, 3);
    const double lengthV = std::sqrt(V.squaredNorm());
    const XMat<double> U = V / lengthV;
    // Held as a copy, so E keeps the section's original values while rs.sectionsLog is rewritten
    // below.
    const XMat<struct_nLog> log = rs.sectionsLog;
    const double n = rs.numSections;
    if (!(n >= 1) || n > static_cast<double>(log.size()) || n != std::floor(n))
        throw MatlabError("Expecting one section log entry per section!!!");
    const auto last = static_cast<Eigen::Index>(n) - 1;
    const struct_nLog& E = log.data()[last];
    XMat<double>& T = rs.Trajectory;

    if (enabled(policy, 1)) {
        const double longest = maxAbs(E.Displacement);
        Eigen::Index a = 0, b = 0;
        // A section that did not move cannot be stretched to any length.
        if (E.DetectedDirection.size() != 0 && maxAbsDiff(E.DetectedDirection, U) < kTolerance && longest > 0 &&
            longest <= 1.5 * lengthV && frameRange(E, T, a, b)) {
            // Scales by the largest absolute component, not the norm: V = [3 0 0] and a
            // displacement of [2 0 0] give f = 1.5.
            const double f = lengthV / longest;
            const XMat<double> p = T.row(a);
            // Stretches rows a..b about the section's first row, which stays fixed.
            for (Eigen::Index row = a; row <= b; ++row)
                T.row(row) = p + (T.row(row) - p) * f;
            if (rs.GlobalMotionDetect.endMotion)
                rs.lastValidTarjectoryIndex = std::max(static_cast<double>(T.rows()), rs.lastValidTarjectoryIndex);
            rs.sectionsLog.data()[last].Displacement = E.Displacement * f;
            rs.sectionsLog.data()[last].AutoComplete = 1;
            return {rs, 1.0};
        }
    }

    if (enabled(policy, 2) && n > 1 && E.numHypAboveThreshold == 0 && E.pathLLRs.size() != 0 &&
        E.pathLLRs.maxCoeff() > 0) {
        Eigen::Index k = 0;
        // The first maximum wins; pathLLRs is read column-major, so k splits into an axis row and
        // a column.
        for (Eigen::Index i = 1; i < E.pathLLRs.size(); ++i)
            if (E.pathLLRs.data()[i] > E.pathLLRs.data()[k])
                k = i;
        const Eigen::Index axis = k % E.pathLLRs.rows(), column = k / E.pathLLRs.rows();
        const XMat<double>& axes = r.movement_axes;
        if (axis >= axes.rows())
            throw MatlabError("Expecting a movement axis for every row of the section's path LLRs!!!");
        // Column 0 gives the axis direction and column 1 its opposite; for example, two rows and k
        // = 3 give axis 1 negated.
        const XMat<double> v = axes.row(axis) / std::sqrt(axes.row(axis).squaredNorm()) * (1 - 2.0 * column);
        const double first = E.ActualFrameRange.size() >= 2 ? E.ActualFrameRange.data()[0] : std::nan("");
        const double m = E.ActualFrameRange.size() >= 2 ? E.ActualFrameRange.data()[1] - first : std::nan("");
        // Fewer than two frames give no run to spread the section over.
        if (maxAbsDiff(v, U) < kTolerance && m >= 1) {
            const auto rows = static_cast<Eigen::Index>(m) + 1;
            XMat<double> run(rows, 3);
            for (Eigen::Index j = 0; j < rows; ++j)
                run.row(j) = static_cast<double>(j) / m * V;
            const double gap = first - 1 - rs.lastValidTarjectoryIndex;
            // The gap after the last valid trajectory index is clamped at 0, while NaN passes
            // through unchanged.
            setTrajectoryVect(run, std::isnan(gap) ? gap : std::max(0.0, gap), rs);
            struct_nLog& entry = rs.sectionsLog.data()[last];
            entry.DetectedDirection = v;
            entry.Displacement = V;
            entry.AutoComplete = 2;
            return {rs, 2.0};
        }
    }

    if (enabled(policy, 3) && n >= 2 && E.DetectedDirection.size() != 0) {
        Eigen::Index j = last - 1;
        while (j >= 0 && log.data()[j].DetectedDirection.size() == 0)
            --j;
        if (j < 0)
            return {rs, 0.0};
        // Normalised directions round: [1 1 0] against its opposite is -0.9999999999999998.
        if (!(std::abs(dot(E.DetectedDirection, log.data()[j].DetectedDirection) + 1) < kTolerance) ||
            !(std::abs(dot(E.DetectedDirection, U)) < kTolerance))
            return {rs, 0.0};
        // Rows from the frame before the section up to the last valid one, capped at the
        // trajectory's length, are shifted by V.
        const double s = E.ActualFrameRange.size() ? E.ActualFrameRange.data()[0] - 1 : std::nan("");
        const double to = std::min(rs.lastValidTarjectoryIndex, static_cast<double>(T.rows()));
        for (double row = std::max(1.0, s); row <= to; ++row)
            T.row(static_cast<Eigen::Index>(row) - 1) += V;
        struct_nLog step;
        step.DetectedFrameRange = XMat<double>(1, 2, s);
        step.ActualFrameRange = XMat<double>(1, 2, s);
        step.pathLLRs = E.pathLLRs * 0.0;
        step.DetectedDirection = XMat<double>(1, 3, 0.0);
        step.Displacement = V;
        step.AutoComplete = 3;
        step.numHypAboveThreshold = 0;
        // The log may grow by one entry only when it has at most one row.
        if (last + 2 > rs.sectionsLog.size() && rs.sectionsLog.rows() > 1)
            throw MatlabError("Expecting one section log entry per section!!!");
        // E moves to the next slot and the step entry takes its place, so the step is logged ahead
        // of the section.
        rs.sectionsLog(last + 2) = E;
        rs.sectionsLog.data()[last] = step;
        rs.numSections = n + 1;
        return {rs, 3.0};
    }
    return {rs, 0.0};
}
