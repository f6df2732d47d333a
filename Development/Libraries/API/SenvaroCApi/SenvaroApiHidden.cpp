/*
 * Gives C callers the time-domain signal, antenna positions and, through one selector-driven entry
 * point, a few extra operations. Each export runs its work in ApiCall with the session and hands
 * back pointers into file-level vectors. A returned array therefore holds the caller's data only
 * until the next call of the same kind refills that vector. Senvaro_Hidden picks the operation by
 * selector and passes on the untyped argument, which each helper casts to its own request record.
 * SetConfigParam and the unknown-selector path take the library lock themselves and run through
 * GuardedCall instead of ApiCall.
 */
#include <complex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace {

// The exported pointers point into these vectors, so the next call of the same export replaces the
// data an earlier caller was handed.
std::vector<double> g_TimeSignals;
std::vector<double> g_TimeAxis;
std::vector<xcomplex_struct> g_FreqSignals;
std::vector<double> g_FreqAxis;
std::vector<double> g_image;

SENVARO_RESULT SetMeasurementFile(void* argument)
{
    return ApiCall("Senvaro_Hidden", {argument}, [&](KorvatLib& session) {
        session.SetMeasurementFile(static_cast<const char*>(argument));
    });
}

SENVARO_RESULT GetSignalFreqDomain(void* argument)
{
    auto* request = static_cast<HiddenFreqSignal_struct*>(argument);
    // The frame tests the argument before the outputs inside it.
    if (request == nullptr)
        return ApiCall("Senvaro_Hidden", {nullptr}, [](KorvatLib&) {});
    return ApiCall("Senvaro_Hidden", {request->count, request->signal, request->frequencies}, [&](KorvatLib& session) {
        g_FreqSignals.clear();
        g_FreqAxis.clear();
        // The session reports std::complex values, and they are copied one by one into
        // xcomplex_struct pairs of real and imaginary part, the form the C caller reads; for
        // example, phasor (0.3, -1.5) becomes {0.3, -1.5}.
        std::vector<std::complex<double>> phasors;
        session.GetSignalFreqDomain(request->txAntenna, request->rxAntenna, phasors, g_FreqAxis);
        g_FreqSignals.resize(phasors.size());
        for (std::size_t i = 0; i < phasors.size(); ++i)
            g_FreqSignals[i] = xcomplex_struct{phasors[i].real(), phasors[i].imag()};
        *request->count = static_cast<int32_t>(g_FreqSignals.size());
        *request->frequencies = FirstElement(g_FreqAxis);
        *request->signal = FirstElement(g_FreqSignals);
    });
}

SENVARO_RESULT GetRawImage(void* argument)
{
    auto* request = static_cast<HiddenRawImage_struct*>(argument);
    if (request == nullptr)
        return ApiCall("Senvaro_Hidden", {nullptr}, [](KorvatLib&) {});
    return ApiCall("Senvaro_Hidden", {request->image, request->size1, request->size2, request->size3},
                   [&](KorvatLib& session) {
                       KorvatLib::RawImage image = session.GetRawImage();
                       // Moving the values into g_image keeps them alive after the session's
                       // RawImage is destroyed, so the pointer written below stays readable until
                       // the next GetRawImage replaces g_image.
                       g_image = std::move(image.values);
                       *request->size1 = image.sizeDim1;
                       *request->size2 = image.sizeDim2;
                       *request->size3 = image.sizeDim3;
                       *request->image = FirstElement(g_image);
                   });
}

SENVARO_RESULT SetConfigParam(void* argument)
{
    // The lock is held from here to the return, covering the null check and the write to the
    // shared g_extraConfigParams.
    LibraryLock lock;
    // A null argument has nothing to read; a null key or value inside it
    // cannot make a text.
    if (argument == nullptr)
        return FailCall("Senvaro_Hidden", kNullOutput);
    const auto* pair = static_cast<const HiddenConfigParam_struct*>(argument);
    // The key and value check runs inside the body handed to GuardedCall, so a null key or value
    // ends as a thrown std::invalid_argument within that call.
    auto body = [pair] {
        if (pair->key == nullptr || pair->value == nullptr)
            throw std::invalid_argument("configuration key or value is null");
        g_extraConfigParams[pair->key] = pair->value;
    };
    return GuardedCall("Senvaro_Hidden", body);
}

}  // namespace

extern "C" {

SENVARO_API SENVARO_RESULT Senvaro_GetSignal(int32_t txAntenna, int32_t rxAntenna, double** signal, double** timeAxis,
                                             int32_t* count)
{
    // Both vectors start empty before the session fills them; count is the signal length and
    // timeAxis points at the matching axis buffer.
    return ApiCall("Senvaro_GetSignal", {signal, timeAxis, count}, [&](KorvatLib& session) {
        g_TimeSignals.clear();
        g_TimeAxis.clear();
        session.GetSignalTimeDomain(txAntenna, rxAntenna, g_TimeSignals, g_TimeAxis);
        *count = static_cast<int32_t>(g_TimeSignals.size());
        *signal = FirstElement(g_TimeSignals);
        *timeAxis = FirstElement(g_TimeAxis);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_GetAntennaLocation(int32_t antenna, double* x, double* y, double* z)
{
    return ApiCall("Senvaro_GetAntennaLocation", {x, y, z}, [&](KorvatLib& session) {
        // std::tie unpacks the three coordinates returned for the antenna straight into the
        // caller's outputs.
        std::tie(*x, *y, *z) = session.GetAntennaLocation(antenna);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_Hidden(int32_t selector, void* argument)
{
    // Each known selector forwards the untyped argument to the helper that knows its record type.
    switch (selector) {
    case HIDDEN_FUNC_SET_MEASUREMENT_FILE: return SetMeasurementFile(argument);
    case HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN: return GetSignalFreqDomain(argument);
    case HIDDEN_FUNC_GET_RAW_IMAGE: return GetRawImage(argument);
    case HIDDEN_FUNC_SET_CONFIG_PARAM: return SetConfigParam(argument);
    // Any other selector still takes the library lock and goes through GuardedCall, so it ends as
    // a KorvatLibUserError "Invalid parameter" on the same path as other failures.
    default: {
        LibraryLock lock;
        auto body = [] { throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid parameter"); };
        return GuardedCall("Senvaro_Hidden", body);
    }
    }
}

}  // extern "C"
