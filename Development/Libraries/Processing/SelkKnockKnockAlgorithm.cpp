/*
 * Implements knock-knock scanning over the shared Algorithm base: ConfigParams reshapes the
 * imaging configuration, Prepare only records the mode, and the snapshot and motion calls read the
 * engine state after a recommit when the last commit failed. Results go into two separate pools
 * through PoolWrite, so a failed conversion gives its slot back and an engine failure takes no
 * slot at all.
 */
#include "Libraries/Processing/SelkKnockKnockAlgorithm.h"

#include <stdexcept>

#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Records/structs.h"
#include "Libraries/Processing/KnockKnockShape.h"
#include "Libraries/Processing/PoolWrite.h"
#include "Libraries/Processing/SelkAlgorithmUtils.h"

namespace Korvat::Processing {

struct SelkKnockKnockAlgorithmImpl {
    std::shared_ptr<Korvat::SlotListWithId<SelkKnockKnockAlgorithmData>> imagePool;
    std::shared_ptr<Korvat::SlotListWithId<SelkKnockKnockMotionData>> motionPool;
};

SelkKnockKnockAlgorithm::SelkKnockKnockAlgorithm(Korvat::Interface::Services& services_)
    : Algorithm(services_), knockImpl(new SelkKnockKnockAlgorithmImpl)
{
    // Both pools draw slot ids from the shared id generator; images and motion status live in
    // separate pools, so writing one kind never reuses the other's slots.
    knockImpl->imagePool = std::make_shared<Korvat::SlotListWithId<SelkKnockKnockAlgorithmData>>(
        services.idGenerator, 3, 2, "SelkKnockKnock");
    knockImpl->motionPool = std::make_shared<Korvat::SlotListWithId<SelkKnockKnockMotionData>>(
        services.idGenerator, 3, 2, "SelkKnockKnockMotionStatus");
}

SelkKnockKnockAlgorithm::~SelkKnockKnockAlgorithm() = default;

void SelkKnockKnockAlgorithm::Prepare(Mode mode)
{
    // All three modes are accepted; any other value, such as an out-of-range int cast to Mode,
    // throws before the stored mode changes.
    if (mode != Calibration && mode != Imaging && mode != Leakage)
        throw std::runtime_error(kUnsupportedMode);
    SetMode(mode);
}

void SelkKnockKnockAlgorithm::ConfigParams(const SelkKnockKnockAlgorithmParams&)
{
    // The params carry nothing: the current imaging configuration is copied, reshaped and stored
    // back.
    struct_Cfg cfg = GetImagingCfg();
    ApplyKnockKnockShape(cfg);
    SetImagingCfg(std::move(cfg));
}

AlgorithmId<SelkKnockKnockAlgorithmData> SelkKnockKnockAlgorithm::TakeKnockKnockDataSnapshot(bool finalize)
{
    // With finalize the engine's final pass runs; otherwise the state is only brought up to date
    // by a recommit when needed.
    if (finalize)
        Finalize();
    else
        RecommitIfNeeded();
    const auto [status, image] = apiKorvatGetKnockKnockImage(GetState());
    if (status != EngineStatus::kSuccess)
        return {};
    // The slot is taken only after the engine succeeds; if ConvertToImageRgb throws, the PoolWrite
    // destructor releases it unpublished.
    PoolWrite<SelkKnockKnockAlgorithmData> write(*knockImpl->imagePool);
    SelkAlgorithmUtils::ConvertToImageRgb(image, struct_xMetaData(), write.Data());
    return write.Publish();
}

AlgorithmId<SelkKnockKnockMotionData> SelkKnockKnockAlgorithm::GetKnockKnockMotionStatus()
{
    RecommitIfNeeded();
    const auto [status, motion] = apiKorvatGetMotionStatus(GetState());
    if (status != EngineStatus::kSuccess)
        return {};
    PoolWrite<SelkKnockKnockMotionData> write(*knockImpl->motionPool);
    SelkKnockKnockMotionData& data = write.Data();
    data.direction = motion.direction_str;
    data.directionConfidence = motion.direction_confidence;
    data.endMotion = motion.endMotion;
    data.isMotion = motion.isMotion;
    data.startMotion = motion.startMotion;
    // Velocity and trajectory stay unset when the engine returns an empty matrix; otherwise only
    // their first element is kept.
    if (motion.relative_velocity.rows() >= 1 && motion.relative_velocity.cols() >= 1)
        data.relativeVelocity = motion.relative_velocity.data()[0];
    if (motion.last_trajectory.rows() >= 1 && motion.last_trajectory.cols() >= 1)
        data.lastTrajectory = motion.last_trajectory.data()[0];
    return write.Publish();
}

void SelkKnockKnockAlgorithm::SetKnockKnockMotionStatus(std::string direction)
{
    RecommitIfNeeded();
    struct_ExtMotionDetect motion;
    motion.direction = std::move(direction);
    // The given direction is reported to the engine as motion in progress; a status other than
    // success throws.
    motion.isMotion = true;
    const auto [status, state] = apiKorvatSetMotion(GetState(), motion);
    if (status != EngineStatus::kSuccess)
        throw std::runtime_error("Invalid return value from apiKorvatSetMotion");
}

}  // namespace Korvat::Processing
