/*
 * Drives the session's life cycle from C: listing instruments, connecting, choosing a profile,
 * starting, stopping, triggering, calibrating and reading status. Most exports run one session
 * call inside ApiCall. C values are turned into session types on the way in, and ToSessionProfile
 * and TextArgument throw on codes or texts the session cannot take. Senvaro_GetStatus alone skips
 * the library lock and runs through UnlockedCall, receiving a session pointer that may be null.
 * Senvaro_Start also zeroes the knock-knock image sizes that the result exports report.
 */
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ApiCallFrame.h"
#include "Libraries/Device/DeviceDescriptor.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace {

// Each application profile code has one session profile; an unknown code throws a user error
// carrying the number, so 42 gives "Invalid profile: 42".
KorvatLib::RecordingProfile ToSessionProfile(APP_PROFILE code)
{
    switch (code) {
    case SENVARO_PROFILE_IMAGING: return KorvatLib::Imaging;
    case SENVARO_PROFILE_IMAGING_SMALL_PAIRS: return KorvatLib::ImagingSmallPairs;
    case SENVARO_PROFILE_KNOCK_KNOCK: return KorvatLib::DorodEruvo;
    case SENVARO_PROFILE_SENSOR: return KorvatLib::Sensor;
    case SENVARO_PROFILE_SENSOR_NARROW: return KorvatLib::SensorNarrow;
    case SENVARO_PROFILE_TRACKER: return KorvatLib::Tracker;
    case SENVARO_PROFILE_WIDE_BAND: return KorvatLib::WideBand;
    default:
        throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid profile: " + std::to_string(code));
    }
}

// There is no default, so each listed state returns inside the switch and a value outside them
// falls through to the throw below.
APP_STATUS convert(KorvatLib::State state)
{
    switch (state) {
    case KorvatLib::Disconnected: return SENVARO_STATUS_DISCONNECTED;
    case KorvatLib::Connected: return SENVARO_STATUS_CONNECTED;
    case KorvatLib::Configured: return SENVARO_STATUS_CONFIGURED;
    case KorvatLib::Calibrating: return SENVARO_STATUS_CALIBRATING;
    case KorvatLib::CalibratingNoMovement: return SENVARO_STATUS_CALIBRATING_NO_MOVEMENT;
    case KorvatLib::Scanning: return SENVARO_STATUS_SCANNING;
    }
    throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Invalid application status");
}

// A null text would reach a string constructor; refuse it as the standard
// library would.
std::string TextArgument(const char* text, const char* what)
{
    if (text == nullptr)
        throw std::invalid_argument(std::string(what) + " is null");
    return text;
}

}  // namespace

extern "C" {

SENVARO_API SENVARO_RESULT Senvaro_GetInstrumentsList(int bufferSize, char* buffer)
{
    return ApiCall("Senvaro_GetInstrumentsList", {buffer}, [&](KorvatLib& session) {
        // Each instrument becomes one line, with uid and description separated by a tab.
        std::ostringstream list;
        for (const KorvatLib::Instrument& instrument : session.GetInstruments())
            list << instrument.uid << '\t' << instrument.description << '\n';
        const std::string text = list.str();
        // The text and its terminating zero must fit, so 30 characters need a bufferSize of 31 or
        // more; a non-positive size is refused before the cast, where a negative int would become
        // a huge size_t.
        if (bufferSize <= 0 || text.size() >= static_cast<std::size_t>(bufferSize))
            throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "Buffer is too small");
        // Copies size()+1 bytes so the terminating zero from c_str() is included.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_Connect(const char* deviceId)
{
    return ApiCall("Senvaro_Connect", {}, [&](KorvatLib& session) {
        session.Connect(TextArgument(deviceId, "device identifier"));
    });
}

SENVARO_API SENVARO_RESULT Senvaro_ConnectOnAndroid(int64_t fileDescriptor, const char* devicePath)
{
    return ApiCall("Senvaro_ConnectOnAndroid", {}, [&](KorvatLib& session) {
        // The descriptor carries the caller's file descriptor and path; a null path throws before
        // the session is asked to connect.
        Korvat::Interface::DeviceDescriptor descriptor;
        descriptor.fd = fileDescriptor;
        descriptor.path = TextArgument(devicePath, "device path");
        session.ConnectWithDeviceDescriptor(descriptor);
    });
}

SENVARO_API SENVARO_RESULT Senvaro_ConnectAny(void)
{
    return ApiCall("Senvaro_ConnectAny", {}, [](KorvatLib& session) { session.ConnectAny(); });
}

SENVARO_API SENVARO_RESULT Senvaro_Disconnect(void)
{
    return ApiCall("Senvaro_Disconnect", {}, [](KorvatLib& session) { session.Disconnect(); });
}

SENVARO_API SENVARO_RESULT Senvaro_SetProfile(APP_PROFILE profile)
{
    return ApiCall("Senvaro_SetProfile", {}, [&](KorvatLib& session) {
        session.SetProfile(ToSessionProfile(profile));
    });
}

SENVARO_API SENVARO_RESULT Senvaro_Start(void)
{
    return ApiCall("Senvaro_Start", {}, [](KorvatLib& session) {
        // The sizes are cleared only after session.Start() returns, so a failing start keeps the
        // last reported knock-knock sizes.
        session.Start();
        g_rawKnockKnockImageSizeX = 0;
        g_rawKnockKnockImageSizeY = 0;
    });
}

SENVARO_API SENVARO_RESULT Senvaro_Stop(void)
{
    return ApiCall("Senvaro_Stop", {}, [](KorvatLib& session) { session.Stop(); });
}

SENVARO_API SENVARO_RESULT Senvaro_Trigger(void)
{
    return ApiCall("Senvaro_Trigger", {}, [](KorvatLib& session) { session.Trigger(); });
}

SENVARO_API SENVARO_RESULT Senvaro_StartCalibration(void)
{
    return ApiCall("Senvaro_StartCalibration", {}, [](KorvatLib& session) { session.StartCalibrating(); });
}

SENVARO_API SENVARO_RESULT Senvaro_CancelCalibration(void)
{
    return ApiCall("Senvaro_CancelCalibration", {}, [](KorvatLib& session) { session.StopCalibrating(); });
}

SENVARO_API SENVARO_RESULT Senvaro_GetStatus(APP_STATUS* status, double* statusParam)
{
    // No library lock: the status answers while another thread is inside a
    // long export, and the counted reference keeps Senvaro_Clean from
    // deleting the session while it is read here.
    if (status == nullptr)
        return FailCall("Senvaro_GetStatus", kNullOutput);
    return UnlockedCall("Senvaro_GetStatus", [status, statusParam](KorvatLib* session) -> const char* {
        // A null session is reported as NOT_INITIALIZED and returns no error text, so the call
        // succeeds.
        if (session == nullptr) {
            *status = SENVARO_STATUS_NOT_INITIALIZED;
            return nullptr;
        }
        const APP_STATUS code = convert(session->GetState());
        *status = code;
        // While calibrating, statusParam is required and gets the calibration percentage, and
        // status is already written when a null statusParam fails the call; in other states
        // statusParam is optional and receives the calibration mode.
        if (code == SENVARO_STATUS_CALIBRATING || code == SENVARO_STATUS_CALIBRATING_NO_MOVEMENT) {
            if (statusParam == nullptr)
                return kNullOutput;
            *statusParam = static_cast<double>(session->GetCalibratingPercents());
        } else if (statusParam != nullptr) {
            *statusParam = session->GetCalibrationMode();
        }
        return nullptr;
    });
}

}  // extern "C"
