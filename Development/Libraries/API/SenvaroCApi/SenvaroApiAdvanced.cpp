/*
 * Exports C entry points for named tuning parameters, feature flags, the rate monitor and the
 * library version string. Most calls pass ApiCall the function name, any output pointers and a
 * lambda that works on the session. An unknown parameter name reaches InvalidName, which throws a
 * user error. The supported-features query uses UnlockedCall instead, and its lambda returns an
 * error text, or nullptr on success. The version string is built once into g_libraryVersion while
 * LibraryLock is held.
 */
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/LibraryServices/Version.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace {

constexpr char kInvalidName[] = "Invalid parameter name";

// Built by the first version query, kept while the library is loaded.
std::string g_libraryVersion;

[[noreturn]] void InvalidName()
{
    throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), kInvalidName);
}

// Truncation toward zero of a value that an int can hold; anything else
// becomes 0, which the session refuses as out of bounds after its own
// checks.
int32_t AxisArgument(double value)
{
    // Worked cases: 2.9 gives 2 and -2.9 gives -2, while 3e9 fails the upper bound and gives 0.
    const double truncated = std::trunc(value);
    // The test is written as a negation so that NaN, which fails both comparisons, also lands in
    // the branch that returns 0.
    if (!(truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(truncated);
}

}  // namespace

extern "C" {

SENVARO_API SENVARO_RESULT Senvaro_SetAdvancedParameter(const char* name, double value)
{
    return ApiCall("Senvaro_SetAdvancedParameter", {name}, [&](KorvatLib& session) {
        // Names are matched exactly and are case-sensitive. Only these two names can be set here,
        // while the getter below reads four more.
        const std::string key = name;
        if (key == "DielectricConstant")
            session.SetDielectricConstant(value);
        else if (key == "AxisToReduce")
            session.SetAxisToReduce(AxisArgument(value));
        else
            InvalidName();
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetAdvancedParameter(const char* name, double* value)
{
    return ApiCall("Senvaro_GetAdvancedParameter", {name, value}, [&](KorvatLib& session) {
        const std::string key = name;
        // Each branch writes *value only on a match, so an unknown name throws before the output
        // is touched.
        if (key == "DielectricConstant")
            *value = session.GetDielectricConstant();
        else if (key == "AxisToReduce")
            *value = session.GetAxisToReduce();
        else if (key == "ConfidenceFactor")
            *value = session.GetConfidenceFactor();
        else if (key == "NumberOfTargets")
            *value = session.GetNumberOfTargets();
        else if (key == "FrameRate")
            *value = session.GetFrameRate();
        else if (key == "CalibMode")
            *value = session.GetCalibrationMode();
        else
            InvalidName();
    });
}

SENVARO_API SENVARO_RESULT SenvaroAPI_DisableFeature(int32_t features)
{
    // The flags are captured by value, and the session decides what each bit means.
    return ApiCall("SenvaroAPI_DisableFeature", {}, [features](KorvatLib& session) { session.DisableFeature(features); });
}

SENVARO_API SENVARO_RESULT SenvaroAPI_GetSupportedFeatures(int32_t* features)
{
    // No library lock, as for the status query.
    return UnlockedCall("SenvaroAPI_GetSupportedFeatures", [features](KorvatLib* session) -> const char* {
        // The session is checked before the output pointer, so an uninitialised library reports
        // kNotInitialized even when features is null.
        if (session == nullptr)
            return kNotInitialized;
        if (features == nullptr)
            return kNullOutput;
        *features = session->GetSupportedFeatures();
        return nullptr;
    });
}

SENVARO_API SENVARO_RESULT SenvaroAPI_RateMonitorUpdateValue(double value, double interval)
{
    return ApiCall("SenvaroAPI_RateMonitorUpdateValue", {},
                   [=](KorvatLib& session) { session.RateMonitorUpdateValue(value, interval); });
}

SENVARO_API SENVARO_RESULT SenvaroAPI_RateMonitorGetRate(double* rate, double* peakToMean, double* peak,
                                                         double window, double lowestRate, double highestRate,
                                                         double resolution)
{
    return ApiCall("SenvaroAPI_RateMonitorGetRate", {rate, peakToMean, peak}, [&](KorvatLib& session) {
        // std::tie unpacks the session's tuple in order into rate, peakToMean and peak.
        std::tie(*rate, *peakToMean, *peak) = session.RateMonitorGetRate(window, lowestRate, highestRate, resolution);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetVersion(const char** version)
{
    LibraryLock lock;
    if (version == nullptr)
        return FailCall("Senvaro_GetVersion", kNullOutput);
    // The string is built only while it is empty and is never changed afterwards, so the c_str
    // pointer handed to earlier callers stays valid.
    if (g_libraryVersion.empty())
        g_libraryVersion = Korvat::Infra::ToString(Korvat::Infra::SenvaroVersion) + "_" + Korvat::Infra::BuildId();
    *version = g_libraryVersion.c_str();
    return SENVARO_RESULT_SUCCESS;
}

}  // extern "C"
