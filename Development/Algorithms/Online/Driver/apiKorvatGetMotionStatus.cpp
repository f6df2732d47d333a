/*
 * Reports motion registration to the caller: disabled when configured off, failure when the
 * registration state is empty, and otherwise the motion flags, direction with its confidence, the
 * last trajectory point and the relative velocity. getDirection picks the largest path likelihood,
 * names it by row and column, and divides it by a configured threshold.
 */
#include <cmath>

#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<std::string, struct_registrationMetaData> apiKorvatGetMotionStatus(const struct_iState& iState)
{
    struct_registrationMetaData status{EmptyMatrix()};
    // This stays (0, 0) when the result is disabled or failed, or when the trajectory is empty.
    status.last_trajectory = XMat<double>(1, 2, 0.0);
    if (!iState.Cfg.InertialRegistration.Enable)
        return {EngineStatus::kDisabled, std::move(status)};
    const struct_regState& reg = iState.regState;
    if (isempty(reg))
        return {EngineStatus::kFailure, std::move(status)};
    status.endMotion = reg.MotionDetect.endMotion;
    status.isMotion = reg.MotionDetect.isMotion;
    status.startMotion = reg.MotionDetect.startMotion;
    std::tie(status.direction_confidence, status.direction_str) = getDirection(reg.pathLLRs, iState.Cfg);
    // An empty trajectory keeps the zeros; a trajectory of one column cannot give both x and y, so
    // it is refused.
    if (reg.Trajectory.rows() >= 1 && reg.Trajectory.cols() >= 1) {
        if (reg.Trajectory.cols() < 2)
            throw MatlabError(OutputText::kIndexExceeds);
        const Eigen::Index last = reg.Trajectory.rows() - 1;
        status.last_trajectory(0, 0) = reg.Trajectory(last, 0);
        status.last_trajectory(0, 1) = reg.Trajectory(last, 1);
    }
    status.relative_velocity = reg.GlobalMotionDetect.realtiveVelocity;
    return {EngineStatus::kSuccess, std::move(status)};
}

std::tuple<double, std::string> getDirection(const XMat<double>& pathLLRs, const struct_Cfg& Cfg)
{
    if (pathLLRs.size() == 0)
        throw MatlabError("Expecting path likelihoods to find a direction in!!!");
    // This finds the first maximum by column-major index; a NaN start is replaced by the first
    // non-NaN value, and a later NaN never wins because comparisons with NaN are false.
    Eigen::Index position = 0;
    double best = pathLLRs.data()[0];
    for (Eigen::Index p = 1; p < pathLLRs.size(); ++p) {
        const double v = pathLLRs.data()[p];
        if (v > best || (std::isnan(best) && !std::isnan(v))) {
            best = v;
            position = p;
        }
    }
    // The row picks the axis and the column the sense. For a 2x2 matrix whose maximum is at linear
    // index 3, row 1 and column 1 give "-Y"; rows or columns past the second add no text.
    const Eigen::Index row = position % pathLLRs.rows(), column = position / pathLLRs.rows();
    static const char* const axes[2] = {"X", "Y"};
    static const char* const senses[2] = {"+", "-"};
    std::string direction = std::string(column < 2 ? senses[column] : "") + (row < 2 ? axes[row] : "");

    const struct_InertialRegistration& reg = Cfg.InertialRegistration;
    // LLR_gain must be one row, and each of its values pairs with the LLR_Dy_Threshold value at
    // the same position.
    if (reg.LLR_gain.rows() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    if (reg.LLR_Dy_Threshold.size() < reg.LLR_gain.cols())
        throw MatlabError("Expecting a LLR_Dy_Threshold value for every LLR_gain value!!!");
    double weighted = 0;
    for (Eigen::Index k = 0; k < reg.LLR_gain.cols(); ++k)
        weighted += reg.LLR_gain.data()[k] * reg.LLR_Dy_Threshold.data()[k];
    // For example, gains [1 2], thresholds [3 4] and DetectLlrThreshold 0.5 give 0.5*11 = 5.5, so
    // a best LLR of 11 gives confidence 2.
    const double threshold = reg.DetectLlrThreshold * weighted;
    // The negated test also refuses a NaN threshold.
    if (!(threshold > 0))
        throw MatlabError("Expecting direction threshold to be real positive number!!!");
    return {best / threshold, std::move(direction)};
}
