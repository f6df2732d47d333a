/*
 * Lists the tracker's targets that are both locked and valid, one row each of x, y, z and current
 * intensity, and returns their count. Locations are converted unless the output image's axis type
 * is 1.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<XMat<double>, double, std::string> apiKorvatGetTrackerTargets(const struct_iState& iState)
{
    const struct_Targets& targets = iState.TrackerState.Targets;
    if (targets.isLocked.size() != targets.isValid.size())
        throw MatlabError("Matrix dimensions must agree.");
    std::vector<Eigen::Index> selected;
    for (Eigen::Index s = 0; s < targets.isLocked.size(); ++s)
        if (targets.isLocked.data()[s] && targets.isValid.data()[s])
            selected.push_back(s);
    // A tracker state whose lists disagree must not be read past their ends.
    if (!selected.empty()) {
        const Eigen::Index last = selected.back();
        // Checking the last selected index is enough, because selections ascend.
        if (targets.Location.rows() <= last || targets.Location.cols() < 3 || targets.CurrIntensity.size() <= last)
            throw MatlabError(OutputText::kIndexExceeds);
    }
    const Eigen::Index n = static_cast<Eigen::Index>(selected.size());
    XMat<double> out(n, 4, 0.0);
    const double axisType = iState.imgOut.axis_type;
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Index s = selected[static_cast<std::size_t>(i)];
        double x = targets.Location(s, 0), y = targets.Location(s, 1), z = targets.Location(s, 2);
        if (axisType != 1)
            std::tie(x, y, z) = locationConvertAxisType(axisType, 1, x, y, z);
        out(i, 0) = x;
        out(i, 1) = y;
        out(i, 2) = z;
        out(i, 3) = targets.CurrIntensity.data()[s];
    }
    return {std::move(out), static_cast<double>(n), EngineStatus::kSuccess};
}
