#include <cmath>
#include <string>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

constexpr char kInvalidFilter[] = "Invalid dynamic image filter";

std::string CallText(const char* name, const std::string& argument)
{
    return std::string("KorvatLib: ") + name + "(" + argument + ")";
}

}  // namespace

// The block takes the session's filter numbers as they are.
int32_t convertFilterType(KorvatLibImpl& d, KorvatLib::ImagingFilterType filter)
{
    if (filter < 0 || filter > 2)
        d.FailUser("convertFilterType", kInvalidFilter);
    return filter;
}

KorvatLib::ImagingFilterType convertFilterType(KorvatLibImpl& d, int32_t blockFilter)
{
    if (blockFilter < 0 || blockFilter > 2)
        d.FailUser("convertFilterType", kInvalidFilter);
    return static_cast<KorvatLib::ImagingFilterType>(blockFilter);
}

void KorvatLib::SetThreshold(double threshold)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("SetThreshold");
    auto timer = d.Enter(CallText("SetThreshold", FormatArgument(threshold)));
    d.RequireWorkingState("SetThreshold");
    // Written so that a NaN is refused too.
    if (!(threshold >= 0.0 && threshold <= 100.0))
        d.FailUser("SetThreshold", "Threshold is out of bounds");
    // Applications set their settings again on every frame: the value in
    // force leaves the frame's results, the block's warm-up and the
    // tracker's tracks as they are.
    if (d.IsTracker()) {
        ITrackerAlgorithm& tracker = d.TrackerAlgo("SetThreshold");
        TrackerArenaParams params;
        tracker.GetArenaParams(params);
        const double stored = threshold / 100.0 * d.trackerThresholdFactor;
        if (params.threshold == stored)
            return;
        params.threshold = stored;
        // Re-applies the polar arena too, which restarts the tracker.
        tracker.SetArenaParams(params);
        return;
    }
    IImagingBlock& block = d.Block("SetThreshold");
    if (block.getThreshold() == threshold / 100.0)
        return;
    block.setThreshold(threshold / 100.0);
    // Images are scaled by the threshold as they are read; the located
    // targets and the pipe's acceptance are made under it.
    d.sensorTargetsDirty = true;
    d.pipeImageDirty = true;
}

double KorvatLib::GetThreshold()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetThreshold");
    auto timer = d.Enter("KorvatLib: GetThreshold()");
    d.RequireWorkingState("GetThreshold");
    if (d.IsTracker()) {
        TrackerArenaParams params;
        d.TrackerAlgo("GetThreshold").GetArenaParams(params);
        // A factor of 0 stores every threshold as 0; report that, not a
        // division by zero.
        if (d.trackerThresholdFactor == 0.0)
            return 0.0;
        return params.threshold * 100.0 / d.trackerThresholdFactor;
    }
    return d.Block("GetThreshold").getThreshold() * 100.0;
}

void KorvatLib::SetTrackerAquisitionThreshold(double value)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("SetTrackerAquisitionThreshold");
    auto timer = d.Enter(CallText("SetTrackerAquisitionThreshold", FormatArgument(value)));
    d.RequireWorkingState("SetTrackerAquisitionThreshold");
    if (!d.IsTracker())
        d.FailUser("SetTrackerAquisitionThreshold", "This function is only supported for tracker profile");
    d.TrackerAlgo("SetTrackerAquisitionThreshold").SetAquisitionThreshold(value);
}

void KorvatLib::SetDynamicImageFilter(ImagingFilterType filter)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("SetDynamicImageFilter");
    auto timer = d.Enter(CallText("SetDynamicImageFilter", std::to_string(static_cast<int32_t>(filter))));
    d.RequireConfigured("SetDynamicImageFilter");
    if (d.IsTracker()) {
        const char* name = nullptr;
        switch (filter) {
        case NoFilter: name = ""; break;
        case DerivativeFilter: name = "Derivative"; break;
        case MtiFilter: name = "MTI"; break;
        default: d.FailUser("SetDynamicImageFilter", "Unknown dynamic filter type!");
        }
        ITrackerAlgorithm& tracker = d.TrackerAlgo("SetDynamicImageFilter");
        // Any filter set restarts the tracker.
        if (tracker.GetDynamicImageFilter() != name)
            tracker.SetDynamicImageFilter(name);
        return;
    }
    const int32_t blockFilter = convertFilterType(d, filter);
    IImagingBlock& block = d.Block("SetDynamicImageFilter");
    // A new filter starts from nothing; the one in force keeps its history.
    if (block.GetDynamicImageFilter() != blockFilter)
        block.SetDynamicImageFilter(blockFilter);
}

KorvatLib::ImagingFilterType KorvatLib::GetDynamicImageFilter()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetDynamicImageFilter");
    auto timer = d.Enter("KorvatLib: GetDynamicImageFilter()");
    d.RequireWorkingState("GetDynamicImageFilter");
    if (d.IsTracker()) {
        const std::string name = d.TrackerAlgo("GetDynamicImageFilter").GetDynamicImageFilter();
        if (name.empty())
            return NoFilter;
        if (name == "Derivative")
            return DerivativeFilter;
        if (name == "MTI")
            return MtiFilter;
        d.FailUser("GetDynamicImageFilter", "Error getting dynamic filter type!");
    }
    return convertFilterType(d, d.Block("GetDynamicImageFilter").GetDynamicImageFilter());
}

void KorvatLib::SetDielectricConstant(double value)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("SetDielectricConstant", CallText("SetDielectricConstant", FormatArgument(value)));
    if (!(value >= 1.0 && value <= 30.0))
        d.FailUser("SetDielectricConstant", "Dielectric constant out of bounds");
    IImagingBlock& block = d.Block("SetDielectricConstant");
    // Rebuilding for the medium in force would only restart the temporal
    // filter: every target standing still would go into its background.
    if (block.GetInnerMediumEpsR() == value)
        return;
    block.SetInnerMediumEpsR(value);
    block.SetDirtyFlag();
    // Every image is formed through the medium.
    d.MarkResultsStale();
}

double KorvatLib::GetDielectricConstant()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetDielectricConstant", "KorvatLib: GetDielectricConstant()");
    return d.Block("GetDielectricConstant").GetInnerMediumEpsR();
}

void KorvatLib::SetAxisToReduce(int32_t axis)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("SetAxisToReduce", CallText("SetAxisToReduce", std::to_string(axis)));
    if (axis < 1 || axis > 3)
        d.FailUser("SetAxisToReduce", "Axis to reduce is out of bounds");
    d.Block("SetAxisToReduce").SetAxisToReduce(static_cast<uint32_t>(axis));
}

int32_t KorvatLib::GetAxisToReduce()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetAxisToReduce", "KorvatLib: GetAxisToReduce()");
    return static_cast<int32_t>(d.Block("GetAxisToReduce").GetAxisToReduce());
}

double KorvatLib::GetConfidenceFactor()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetConfidenceFactor", "KorvatLib: GetConfidenceFactor()");
    return d.Block("GetConfidenceFactor").GetConfidenceFactor();
}

int32_t KorvatLib::GetNumberOfTargets()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetNumberOfTargets", "KorvatLib: GetNumberOfTargets()");
    return static_cast<int32_t>(std::trunc(d.Block("GetNumberOfTargets").GetNumberOfTargets()));
}

}  // namespace Korvat
