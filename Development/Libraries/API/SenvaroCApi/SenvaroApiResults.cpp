/*
 * Returns image, target, antenna-pair and knock-knock results from the session to C callers, each
 * export running its body through ApiCall. Results live in file-level buffers, and the caller gets
 * a pointer into them plus counts or sizes, valid until the next call of the same export. Target
 * lists are first converted into a scratch vector and moved in with Replace. Their pointer comes
 * from Storage, which keeps one address while a result fits the existing capacity. The knock-knock
 * export keeps the last image and its axes between calls and reports whether a new one arrived,
 * while Senvaro_Start in the session exports zeroes the shared knock-knock sizes.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace SenvaroApi {

// Shared with the session exports, where Senvaro_Start sets both to zero; after that the
// knock-knock export reports 0 by 0 until a new image arrives.
int32_t g_rawKnockKnockImageSizeX = 0;
int32_t g_rawKnockKnockImageSizeY = 0;

}  // namespace SenvaroApi

namespace {

// Library-owned result buffers: they outlive sessions and initialisations.
std::vector<int32_t> g_normalizedImage;
std::vector<int32_t> g_imageSlice;
std::vector<SensorTarget_struct> g_SensorTargets;
std::vector<ImagingTarget_struct> g_ImagingTargets;
std::vector<TrackerTarget_struct> g_TrackerTargets;
std::vector<AntennaPair_struct> g_AntannaPairs;
// The last knock-knock image that arrived; it and the axis bounds below are reported again by
// calls that bring no new pixels.
std::vector<int32_t> g_rawKnockKnockImage;
double g_rawKnockKnockXAxisLeft_cm = 0.0;
double g_rawKnockKnockXAxisRight_cm = 0.0;
double g_rawKnockKnockYAxisBottom_cm = 0.0;
double g_rawKnockKnockYAxisTop_cm = 0.0;

// The buffer's storage address, also while it is empty: results keep one
// address while they fit.
template <class T>
T* Storage(std::vector<T>& buffer)
{
    // Capacity, not size, decides: after ReserveResultBuffers or an earlier result an empty list
    // still yields its real storage address, and only a buffer that never had storage yields null.
    return buffer.capacity() == 0 ? nullptr : buffer.data();
}

// Converted results go into a scratch array first and replace the buffer
// only when every element converted, so a failure leaves the earlier result
// valid. Storage is reused while the result fits.
template <class T>
void Replace(std::vector<T>& buffer, std::vector<T>& converted)
{
    // Example: with buffer capacity 8 and 5 converted elements, assign copies into the same
    // storage and the caller's address stays; with 12 converted elements, swap takes the scratch
    // storage and the old storage leaves with converted when it goes out of scope.
    if (converted.size() <= buffer.capacity())
        buffer.assign(converted.begin(), converted.end());
    else
        buffer.swap(converted);
}

// Session target types 0 and 1 pass through, 2 to 5 all become 5, and any other value throws; that
// aborts the conversion before Replace, so the earlier target list stays.
int32_t ExportedKind(int32_t targetType)
{
    switch (targetType) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3:
    case 4:
    case 5: return 5;
    default: throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid target type");
    }
}

}  // namespace

// Reserving up front gives g_SensorTargets storage before the first result, so Storage returns a
// non-null address even for an empty first list.
void SenvaroApi::ReserveResultBuffers()
{
    g_SensorTargets.reserve(kSensorTargetsReserved);
}

extern "C" {

SENVARO_API SENVARO_RESULT Senvaro_GetRawImage(int32_t** image, int32_t* size1, int32_t* size2, int32_t* size3,
                                               double* power)
{
    return ApiCall("Senvaro_GetRawImage", {image, size1, size2, size3, power}, [&](KorvatLib& session) {
        KorvatLib::NormalizedImage result = session.GetNormalizedRawImage();
        // Moving the values into the file buffer keeps them alive after result is destroyed; the
        // returned pointer stays readable until the next call replaces g_normalizedImage.
        g_normalizedImage = std::move(result.values);
        *size1 = result.sizeDim1;
        *size2 = result.sizeDim2;
        *size3 = result.sizeDim3;
        *power = result.power;
        *image = FirstElement(g_normalizedImage);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetRawImageSlice(int32_t** image, int32_t* size1, int32_t* size2, double* depth,
                                                    double* power)
{
    return ApiCall("Senvaro_GetRawImageSlice", {image, size1, size2, depth, power}, [&](KorvatLib& session) {
        KorvatLib::ImageSlice result = session.GetRawImageSlice();
        g_imageSlice = std::move(result.values);
        *size1 = result.sizeDim1;
        *size2 = result.sizeDim2;
        *depth = result.position;
        *power = result.power;
        *image = FirstElement(g_imageSlice);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetImageEnergy(double* energy)
{
    return ApiCall("Senvaro_GetImageEnergy", {energy}, [&](KorvatLib& session) {
        // Only the first value is exported; at(0) throws std::out_of_range when the returned
        // vector is empty instead of reading past it.
        const std::vector<double> values = session.GetImageEnergy(KorvatLib::AllDimensions, {});
        *energy = values.at(0);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_StartImageSweep(void)
{
    return ApiCall("Senvaro_StartImageSweep", {}, [](KorvatLib& session) { session.StartImageSweep(); });
}

SENVARO_API SENVARO_RESULT Senvaro_StopImageSweep(void)
{
    return ApiCall("Senvaro_StopImageSweep", {}, [](KorvatLib& session) { session.StopImageSweep(); });
}

SENVARO_API SENVARO_RESULT Senvaro_GetRawImageSweep(int32_t** image, int32_t* size1, int32_t* size2, double*,
                                                    double*, double*, double*, int32_t*)
{
    return ApiCall("Senvaro_GetRawImageSweep", {image, size1, size2},
                   [](KorvatLib& session) { session.GetRawImageSweep(); });
}

SENVARO_API SENVARO_RESULT Senvaro_GetSensorTargets(SensorTarget_struct** targets, int32_t* count)
{
    return ApiCall("Senvaro_GetSensorTargets", {targets, count}, [&](KorvatLib& session) {
        const std::vector<KorvatLib::SensorTarget> result = session.GetSensorTargets();
        std::vector<SensorTarget_struct> converted;
        converted.reserve(result.size());
        for (const auto& t : result)
            converted.push_back(SensorTarget_struct{t.posX, t.posY, t.posZ, t.amplitude});
        Replace(g_SensorTargets, converted);
        *count = static_cast<int32_t>(g_SensorTargets.size());
        *targets = Storage(g_SensorTargets);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetImagingTargets(ImagingTarget_struct** targets, int32_t* count)
{
    return ApiCall("Senvaro_GetImagingTargets", {targets, count}, [&](KorvatLib& session) {
        const std::vector<KorvatLib::ImagingTarget> result = session.GetImagingTargets();
        std::vector<ImagingTarget_struct> converted;
        converted.reserve(result.size());
        for (const auto& t : result)
            converted.push_back(ImagingTarget_struct{ExportedKind(t.targetType), t.angleDegrees, t.posX, t.posY,
                                                     t.posZ, t.spare, t.amplitude});
        Replace(g_ImagingTargets, converted);
        *count = static_cast<int32_t>(g_ImagingTargets.size());
        *targets = Storage(g_ImagingTargets);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetTrackerTargets(TrackerTarget_struct** targets, int32_t* count)
{
    return ApiCall("Senvaro_GetTrackerTargets", {targets, count}, [&](KorvatLib& session) {
        const KorvatLib::TrackerTargets result = session.GetTrackerTargets();
        // A negative count is refused before it is cast to size_t, where it would turn into a huge
        // reservation.
        if (result.count < 0)
            throw std::runtime_error("Out of boundaries");
        std::vector<TrackerTarget_struct> converted;
        converted.reserve(static_cast<std::size_t>(result.count));
        for (std::size_t i = 0; i < static_cast<std::size_t>(result.count); ++i) {
            // Each of the first count rows must exist and hold at least four values; rows beyond
            // count are ignored.
            if (i >= result.rows.size() || result.rows[i].size() < 4)
                throw std::runtime_error("Out of boundaries");
            const std::vector<double>& row = result.rows[i];
            // The first three values are scaled by 100 and the fourth is copied unchanged; the row
            // {0.5, -1.2, 2.0, 0.8} becomes {50, -120, 200, 0.8}.
            converted.push_back(TrackerTarget_struct{row[0] * 100.0, row[1] * 100.0, row[2] * 100.0, row[3]});
        }
        Replace(g_TrackerTargets, converted);
        *count = static_cast<int32_t>(g_TrackerTargets.size());
        *targets = Storage(g_TrackerTargets);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetAntennaPairs(AntennaPair_struct** pairs, int32_t* count)
{
    return ApiCall("Senvaro_GetAntennaPairs", {pairs, count}, [&](KorvatLib& session) {
        const auto& result = session.GetAntennaPairs();
        std::vector<AntennaPair_struct> converted;
        converted.reserve(result.size());
        for (const auto& pair : result)
            converted.push_back(AntennaPair_struct{pair.tx, pair.rx});
        Replace(g_AntannaPairs, converted);
        *count = static_cast<int32_t>(g_AntannaPairs.size());
        *pairs = Storage(g_AntannaPairs);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetRawKnockKnockImage(int32_t** image, int32_t* sizeX, int32_t* sizeY,
                                                         bool* newImage, double* xAxisLeft, double* xAxisRight,
                                                         double* yAxisBottom, double* yAxisTop, bool finalize)
{
    return ApiCall("Senvaro_GetRawKnockKnockImage", {image, sizeX, sizeY}, [&](KorvatLib& session) {
        KorvatLib::KnockKnockImage result = session.GetRawKnockKnockImage(finalize);
        // An empty pixel vector means no new image: the stored image, sizes and axes are left as
        // they were and reported again.
        const bool arrived = !result.pixels.empty();
        if (arrived) {
            g_rawKnockKnockImage = std::move(result.pixels);
            g_rawKnockKnockImageSizeX = result.sizeX;
            g_rawKnockKnockImageSizeY = result.sizeY;
            g_rawKnockKnockXAxisLeft_cm = result.xAxisLeft;
            g_rawKnockKnockXAxisRight_cm = result.xAxisRight;
            g_rawKnockKnockYAxisBottom_cm = result.yAxisBottom;
            g_rawKnockKnockYAxisTop_cm = result.yAxisTop;
        }
        *image = FirstElement(g_rawKnockKnockImage);
        *sizeX = g_rawKnockKnockImageSizeX;
        *sizeY = g_rawKnockKnockImageSizeY;
        // newImage and the four axis outputs are optional and written only when non-null; newImage
        // is false when the call brought no pixels.
        if (newImage != nullptr)
            *newImage = arrived;
        if (xAxisLeft != nullptr)
            *xAxisLeft = g_rawKnockKnockXAxisLeft_cm;
        if (xAxisRight != nullptr)
            *xAxisRight = g_rawKnockKnockXAxisRight_cm;
        if (yAxisBottom != nullptr)
            *yAxisBottom = g_rawKnockKnockYAxisBottom_cm;
        if (yAxisTop != nullptr)
            *yAxisTop = g_rawKnockKnockYAxisTop_cm;
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetKnockKnockMovementStatus(bool* isMotion, bool* startMotion, bool* endMotion,
                                                               bool* velocityZero, bool* velocityOne,
                                                               int32_t* direction)
{
    return ApiCall("Senvaro_GetKnockKnockMovementStatus",
                   {isMotion, startMotion, endMotion, velocityZero, velocityOne, direction}, [&](KorvatLib& session) {
                       const KorvatLib::MovementStatus status = session.GetRawKnockKnockMovementStatus();
                       *isMotion = status.isMotion;
                       *startMotion = status.startMotion;
                       *endMotion = status.endMotion;
                       *velocityZero = status.velocityZero;
                       *velocityOne = status.velocityOne;
                       // Direction codes 1 to 4 pass through, and any other code from the session
                       // is reported as 0.
                       const int32_t code = status.direction;
                       *direction = code >= 1 && code <= 4 ? code : 0;
                   });
}

SENVARO_API SENVARO_RESULT Senvaro_SetKnockKnockMovementStatus(int32_t direction)
{
    return ApiCall("Senvaro_SetKnockKnockMovementStatus", {}, [direction](KorvatLib& session) {
        // Only codes 1 to 4 reach the session; any other direction is ignored without an error.
        if (direction >= 1 && direction <= 4)
            session.SetRawKnockKnockMovementStatus(static_cast<KorvatLib::Direction>(direction));
    });
}

}  // extern "C"
