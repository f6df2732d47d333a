/*
 * Exports C entry points that set and read the arena's extent along six axes, set the detection
 * and tracker acquisition thresholds, and set or read the dynamic image filter. The twelve axis
 * calls are one-line forwards to SetAxis or GetAxis. Each passes its own name and a pointer to the
 * matching session member, so the call handling is written only once. Filter codes cross the
 * boundary through two convertFilterType overloads, which check the range before casting in either
 * direction.
 */
#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace {

using Setter = void (KorvatLib::*)(double, double, double);
using Getter = std::tuple<double, double, double> (KorvatLib::*)();

// Invokes the member through the pointer with start, end and resolution in that order. Every axis
// setter shares this three-double signature.
SENVARO_RESULT SetAxis(const char* function, Setter setter, double start, double end, double resolution)
{
    return ApiCall(function, {}, [&](KorvatLib& session) { (session.*setter)(start, end, resolution); });
}

SENVARO_RESULT GetAxis(const char* function, Getter getter, double* start, double* end, double* resolution)
{
    return ApiCall(function, {start, end, resolution}, [&](KorvatLib& session) {
        // The outputs are written only after the getter returns, so a getter that throws leaves
        // all three untouched.
        const auto [a, b, c] = (session.*getter)();
        *start = a;
        *end = b;
        *resolution = c;
    });
}

}  // namespace

// The exported filter codes and the session's have the same numbers; any
// other code is refused before the session is asked.
KorvatLib::ImagingFilterType convertFilterType(FILTER_TYPE filter)
{
    // Relies on the codes from SENVARO_FILTER_NONE to SENVARO_FILTER_MTI being contiguous. For
    // example, a code one above MTI throws here and never reaches the cast.
    if (filter < SENVARO_FILTER_NONE || filter > SENVARO_FILTER_MTI)
        throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid dynamic image filter");
    return static_cast<KorvatLib::ImagingFilterType>(filter);
}

FILTER_TYPE convertFilterType(KorvatLib::ImagingFilterType filter)
{
    // Because the reverse direction is checked too, a session value outside NoFilter to MtiFilter
    // is reported as an error rather than handed back as an unknown code.
    if (filter < KorvatLib::NoFilter || filter > KorvatLib::MtiFilter)
        throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid dynamic image filter");
    return static_cast<FILTER_TYPE>(filter);
}

extern "C" {

// Each setter forwards its own name for the call record and the member to invoke. Here s, e and r
// are start, end and resolution.
SENVARO_API SENVARO_RESULT Senvaro_SetArenaX(double s, double e, double r) { return SetAxis("Senvaro_SetArenaX", &KorvatLib::SetArenaX, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_SetArenaY(double s, double e, double r) { return SetAxis("Senvaro_SetArenaY", &KorvatLib::SetArenaY, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_SetArenaZ(double s, double e, double r) { return SetAxis("Senvaro_SetArenaZ", &KorvatLib::SetArenaZ, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_SetArenaR(double s, double e, double r) { return SetAxis("Senvaro_SetArenaR", &KorvatLib::SetArenaR, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_SetArenaTheta(double s, double e, double r) { return SetAxis("Senvaro_SetArenaTheta", &KorvatLib::SetArenaTheta, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_SetArenaPhi(double s, double e, double r) { return SetAxis("Senvaro_SetArenaPhi", &KorvatLib::SetArenaPhi, s, e, r); }

// The getters mirror the setters and write the session's start, end and resolution through the
// three pointers.
SENVARO_API SENVARO_RESULT Senvaro_GetArenaX(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaX", &KorvatLib::GetArenaX, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_GetArenaY(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaY", &KorvatLib::GetArenaY, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_GetArenaZ(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaZ", &KorvatLib::GetArenaZ, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_GetArenaR(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaR", &KorvatLib::GetArenaR, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_GetArenaTheta(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaTheta", &KorvatLib::GetArenaTheta, s, e, r); }
SENVARO_API SENVARO_RESULT Senvaro_GetArenaPhi(double* s, double* e, double* r) { return GetAxis("Senvaro_GetArenaPhi", &KorvatLib::GetArenaPhi, s, e, r); }

SENVARO_API SENVARO_RESULT Senvaro_SetThreshold(double threshold)
{
    return ApiCall("Senvaro_SetThreshold", {}, [&](KorvatLib& session) { session.SetThreshold(threshold); });
}

SENVARO_API SENVARO_RESULT Senvaro_GetThreshold(double* threshold)
{
    return ApiCall("Senvaro_GetThreshold", {threshold}, [&](KorvatLib& session) {
        // The value is read into a local first, so *threshold changes only after the session call
        // has returned.
        const double value = session.GetThreshold();
        *threshold = value;
    });
}

SENVARO_API SENVARO_RESULT Senvaro_SetTrackerAquisitionThreshold(double threshold)
{
    return ApiCall("Senvaro_SetTrackerAquisitionThreshold", {},
                   [&](KorvatLib& session) { session.SetTrackerAquisitionThreshold(threshold); });
}

SENVARO_API SENVARO_RESULT Senvaro_SetDynamicImageFilter(FILTER_TYPE filter)
{
    return ApiCall("Senvaro_SetDynamicImageFilter", {}, [&](KorvatLib& session) {
        // The conversion can throw for an out-of-range code, and in that case the session is never
        // asked to change its filter.
        session.SetDynamicImageFilter(convertFilterType(filter));
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetDynamicImageFilter(FILTER_TYPE* filter)
{
    return ApiCall("Senvaro_GetDynamicImageFilter", {filter}, [&](KorvatLib& session) {
        // A session value that fails conversion throws before *filter is written.
        const FILTER_TYPE code = convertFilterType(session.GetDynamicImageFilter());
        *filter = code;
    });
}

}  // extern "C"
