#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

constexpr char kNotInWideBand[] = "This function can not be called in wide band Profile";
constexpr char kOnlyKnockKnock[] = "Profile must be knockKnock for this function";

// Imaging and sensor targets come from an imaging block; the knock-knock
// profile makes none.
void RequireTargetProfile(KorvatLibImpl& d, const char* function)
{
    d.RefuseTracker(function);
    if (d.profile == KorvatLib::WideBand)
        d.FailUser(function, kNotInWideBand);
    if (d.profile == KorvatLib::DorodEruvo)
        d.FailUser(function, "Capability not supported in this profile!");
}

void RequireKnockKnock(KorvatLibImpl& d, const char* function, const std::string& callText)
{
    d.RequireConnected(function);
    auto timer = d.Enter(callText);
    d.RequireScanningOrCalibrating(function);
    if (d.profile != KorvatLib::DorodEruvo || !d.knockKnockAlgorithm)
        d.FailUser(function, kOnlyKnockKnock);
}

int32_t Channel(float value)
{
    // Channels are 0..1; anything outside is clipped rather than spilling
    // into a neighbouring colour.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
}

// Number of the next wall-image file, for the life of the process.
int write_knock_knock_num = 0;

void SaveWallImage(const std::string& folderPrefix, const KorvatLib::KnockKnockImage& image)
{
    Xalgo::XMat<double> matrix(image.sizeX, image.sizeY);
    for (int32_t k = 0; k < image.sizeY; ++k)
        for (int32_t i = 0; i < image.sizeX; ++i)
            matrix(i, k) = image.pixels[static_cast<std::size_t>(i + image.sizeX * k)];
    Xalgo::MatFileHandler file;
    file.container.AddObjValue("RawKnockKnockImage", matrix);
    file.Save(folderPrefix + "RawKnockKnockImage_" + std::to_string(write_knock_knock_num) + ".mat");
    ++write_knock_knock_num;
}

double AxisElement(const std::vector<double>& axis, std::size_t index)
{
    if (index >= axis.size())
        throw std::runtime_error("Out of boundaries");
    return axis[index];
}

}  // namespace

// The targets of the last sensor image, kept across calls within a frame.
std::vector<KorvatLib::SensorTarget>& SensorTargetsCache()
{
    static std::vector<KorvatLib::SensorTarget> targets;
    return targets;
}

std::vector<KorvatLib::SensorTarget> KorvatLib::GetSensorTargets()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetSensorTargets");
    RequireTargetProfile(d, "GetSensorTargets");
    auto timer = d.Enter("KorvatLib: GetSensorTargets()");
    d.RequireScanningOrCalibrating("GetSensorTargets");
    std::vector<SensorTarget>& targets = SensorTargetsCache();
    // Whatever marks the sensor image stale for a new frame or setting marks
    // the list too; a 3-D image made since on a Cartesian profile only took
    // the sensor image's place in the block, and making it again would run
    // its temporal filter twice over one frame.
    if (d.sensorTargetsDirty) {
        IImagingBlock& block = d.Block("GetSensorTargets");
        // The board's table is read before anything of the frame is made, and
        // the kept list is replaced only once the new one is whole: a call
        // that fails leaves the frame as it found it, so asking again fails
        // again the same way instead of handing out a half-made list.
        const bool threeD = d.ThreeDEnabled();
        if (d.sensorImageDirty)
            d.GenerateSensorImage("GetSensorTargets");
        std::vector<SensorTarget> listed;
        for (const LocatedTarget& t : block.GetSensorTargets())
            if (t.amplitude != 0.0)
                listed.push_back(SensorTarget{threeD ? 100.0 * t.x : 0.0, 100.0 * t.y, 100.0 * t.z, t.amplitude});
        targets = std::move(listed);
        d.sensorTargetsDirty = false;
    }
    return targets;
}

bool KorvatLibImpl::ThreeDEnabled()
{
    // A table read costs about an eighth of a sensor frame; the value is the
    // board's and changes only with the configuration.
    if (!threeDEnabled)
        threeDEnabled = GeneralParametersTable(ModelName(), "").GetValueAsUnsignedIntOrDefault("3D_enable", 0) == 1;
    return *threeDEnabled;
}

KorvatLib::ImagingTarget KorvatLibImpl::GetPipeTarget()
{
    const PipeEstimate pipe = Block("GetPipeTarget").GetPipeEstimate();
    KorvatLib::ImagingTarget target;
    if (!pipe.found)
        return target;
    target.targetType = 1;
    target.angleDegrees = -pipe.angle * 180.0 / M_PI;
    if (target.angleDegrees > 180.0)
        target.angleDegrees -= 180.0;
    target.posX = pipe.offset * std::cos(pipe.angle) * 100.0;
    target.posY = -(pipe.offset * std::sin(pipe.angle) * 100.0);
    target.posZ = 100.0 * pipe.depth;
    target.spare = -1.0;
    target.amplitude = pipe.amplitude;
    // Only pipes near the middle line count.
    if (std::abs(target.posX) > 2.0)
        target.targetType = 0;
    return target;
}

std::vector<KorvatLib::ImagingTarget> KorvatLib::GetImagingTargets()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetImagingTargets");
    RequireTargetProfile(d, "GetImagingTargets");
    auto timer = d.Enter("KorvatLib: GetImagingTargets()");
    d.RequireScanningOrCalibrating("GetImagingTargets");
    IImagingBlock& block = d.Block("GetImagingTargets");

    const double epsR = block.GetInnerMediumEpsR();
    if ((GetSupportedFeatures() & 2) != 0 && epsR < 1.1) {
        d.isImagingSurface = IsFullArrayCorrelating(d.studFinder.corrSurfaceCfg);
    } else {
        block.MeasurementsPreprocessingTD();
        d.isImagingSurface = false;
    }
    if (!d.isImagingSurface && d.pipeImageDirty) {
        block.GeneratePipeImage();
        d.pipeImageDirty = false;
    }
    const bool studFinder = (GetSupportedFeatures() & 1) != 0 && epsR <= 1.0;
    return d.DecideImagingTargets(studFinder);
}

KorvatLib::TrackerTargets KorvatLib::GetTrackerTargets()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetTrackerTargets");
    if (d.profile == WideBand)
        d.FailUser("GetTrackerTargets", kNotInWideBand);
    auto timer = d.Enter("KorvatLib: GetTrackerTargets()");
    d.RequireScanningOrCalibrating("GetTrackerTargets");
    if (d.profile != Tracker)
        d.FailUser("GetTrackerTargets", "Profile must be tracker for this function");
    ITrackerAlgorithm& tracker = d.TrackerAlgo("GetTrackerTargets");
    if (d.trackerTargetCalls < 30 && ++d.trackerTargetCalls == 30) {
        // Without a trigger there is no start and no rate: the tracker keeps
        // its configured one.
        if (d.firstTriggerTime) {
            const double seconds = std::chrono::duration<double>(d.seams.clock->Now() - *d.firstTriggerTime).count();
            // An application that idled after its first trigger would
            // measure a rate that rounds to 0, and the tracker's frame time
            // 1 / rate would be infinite for good: the slowest rate assumed
            // is one frame per second.
            if (seconds > 0.0)
                tracker.SetAssumedFrameRate(std::max(1.0, std::round(30.0 / seconds)));
        }
    }
    TrackerTargets result;
    Xalgo::XMat<double> matrix;
    tracker.GetTrackerTargets(result.count, matrix);
    result.rows.resize(static_cast<std::size_t>(matrix.rows()));
    for (Eigen::Index r = 0; r < matrix.rows(); ++r)
        for (Eigen::Index c = 0; c < matrix.cols(); ++c)
            result.rows[static_cast<std::size_t>(r)].push_back(matrix(r, c));
    return result;
}

KorvatLib::KnockKnockImage KorvatLib::GetRawKnockKnockImage(bool final)
{
    KorvatLibImpl& d = *impl_;
    RequireKnockKnock(d, "GetRawKnockKnockImage", "KorvatLib: GetRawKnockKnockImage()");
    KnockKnockSnapshot snapshot;
    KnockKnockImage result;
    if (!d.knockKnockAlgorithm->TakeKnockKnockDataSnapshot(final, snapshot))
        return result;
    const Korvat::Matrix3D<float>& rgb = snapshot.rgb;
    const auto sizeX = static_cast<int32_t>(rgb.Size1());
    const auto sizeY = static_cast<int32_t>(rgb.Size2());
    result.pixels.assign(static_cast<std::size_t>(sizeX) * static_cast<std::size_t>(sizeY), 0);
    for (int32_t x = 0; x < sizeX; ++x)
        for (int32_t y = sizeY - 1; y >= 0; --y) {
            const int32_t pixel = Channel(rgb(x, y, 0)) << 16 | Channel(rgb(x, y, 1)) << 8 | Channel(rgb(x, y, 2));
            result.pixels[static_cast<std::size_t>((sizeY - 1 - y) * sizeX + x)] = pixel;
        }
    result.sizeX = sizeX;
    result.sizeY = sizeY;
    result.xAxisLeft = 100.0 * AxisElement(snapshot.xAxis, 0);
    result.xAxisRight = 100.0 * AxisElement(snapshot.xAxis, snapshot.xAxis.size() - 1);
    result.yAxisBottom = 100.0 * AxisElement(snapshot.yAxis, 0);
    result.yAxisTop = 100.0 * AxisElement(snapshot.yAxis, snapshot.yAxis.size() - 1);
    if (d.saveOutput)
        d.WritingDebugFiles("GetRawKnockKnockImage", [&] { SaveWallImage(d.saveOutputFolder, result); });
    return result;
}

KorvatLib::MovementStatus KorvatLib::GetRawKnockKnockMovementStatus()
{
    KorvatLibImpl& d = *impl_;
    RequireKnockKnock(d, "GetRawKnockKnockMovementStatus", "KorvatLib: GetRawKnockKnockMovementStatus()");
    KnockKnockMotion motion;
    MovementStatus status;
    if (!d.knockKnockAlgorithm->GetKnockKnockMotionStatus(motion))
        return status;
    status.isMotion = motion.isMotion;
    status.startMotion = motion.startMotion;
    status.endMotion = motion.endMotion;
    status.velocityZero = motion.hasRelativeVelocity && motion.relativeVelocity == 0.0;
    status.velocityOne = motion.hasRelativeVelocity && motion.relativeVelocity == 1.0;
    if (!motion.direction.empty() && motion.directionConfidence >= 1.0) {
        static const std::map<std::string, Direction> directions{
            {"+X", Right}, {"-Y", Down}, {"-X", Left}, {"+Y", Up}};
        status.direction = directions.at(motion.direction);
    }
    return status;
}

void KorvatLib::SetRawKnockKnockMovementStatus(Direction direction)
{
    KorvatLibImpl& d = *impl_;
    RequireKnockKnock(d, "SetRawKnockKnockMovementStatus",
                      "KorvatLib: SetRawKnockKnockMovementStatus(" + std::to_string(direction) + ")");
    if (direction == None)
        return;
    static const std::map<Direction, std::string> texts{{Right, "right"}, {Down, "down"}, {Left, "left"}, {Up, "up"}};
    d.knockKnockAlgorithm->SetKnockKnockMotionStatus(texts.at(direction));
}

}  // namespace Korvat
