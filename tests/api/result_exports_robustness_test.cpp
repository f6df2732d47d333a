// Every result export with a null output, a NaN or an out-of-range argument:
// nothing crashes, and each refuses with a text unless that input is valid.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

// One row of the table: a label for SCOPED_TRACE, the export call wrapped in a lambda so the loop
// below can run it against the session that is already scanning, and the outcome that call must
// give.
struct Case {
    const char* name;
    std::function<SENVARO_RESULT()> call;
    // The expected text, "" for success, or null when either outcome is
    // sound (a failure then still has a text).
    const char* expected;
};

// The refusal text that every null output argument must produce; most rows share it, so a change
// in its wording fails all of them together.
const char* const kNull = "Output parameter can't be null";

}  // namespace

TEST(ApiResultExports, BadArgumentsNeverCrash)
{
    // The session is taken all the way to scanning with one frame triggered, so exports that need
    // a frame have one, and any refusal below comes from the bad argument rather than from the
    // session's state.
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());

    // NaN and infinity feed the advanced-parameter and rate-monitor rows; the dielectric and axis
    // rows expect them to be refused with the same out-of-bounds text as any other out-of-range
    // value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Shared output targets: every lambda captures them by reference, so a row that succeeds may
    // overwrite what an earlier row left there, and no row reads them afterwards.
    int32_t* ints = nullptr;
    double* doubles = nullptr;
    int32_t i = 0;
    double d = 0;
    bool b = false;
    const char* text = nullptr;
    SensorTarget_struct* sensor = nullptr;
    TrackerTarget_struct* tracker = nullptr;

    // All rows run in order on one session, so any state a row changes is seen by every row after
    // it. Under the imaging profile the movement codes 7 and -1 are expected to succeed, while
    // code 1 is refused because the profile is not knock-knock.
    const Case cases[] = {
        {"raw image, no sizes", [&] { return Senvaro_GetRawImage(&ints, nullptr, &i, &i, &d); }, kNull},
        {"raw image, no array", [&] { return Senvaro_GetRawImage(nullptr, &i, &i, &i, &d); }, kNull},
        {"slice, no depth", [&] { return Senvaro_GetRawImageSlice(&ints, &i, &i, nullptr, &d); }, kNull},
        {"energy, no output", [&] { return Senvaro_GetImageEnergy(nullptr); }, kNull},
        {"sweep, no array", [&] { return Senvaro_GetRawImageSweep(nullptr, &i, &i, 0, 0, 0, 0, 0); }, kNull},
        {"sensor targets, no count", [&] { return Senvaro_GetSensorTargets(&sensor, nullptr); }, kNull},
        {"imaging targets, no array", [&] { return Senvaro_GetImagingTargets(nullptr, &i); }, kNull},
        {"tracker targets, no count", [&] { return Senvaro_GetTrackerTargets(&tracker, nullptr); }, kNull},
        {"antenna pairs, no array", [&] { return Senvaro_GetAntennaPairs(nullptr, &i); }, kNull},
        {"knock-knock image, no sizeY",
         [&] { return Senvaro_GetRawKnockKnockImage(&ints, &i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true); },
         kNull},
        {"movement status, no direction",
         [&] { return Senvaro_GetKnockKnockMovementStatus(&b, &b, &b, &b, &b, nullptr); }, kNull},
        {"movement code 7", [&] { return Senvaro_SetKnockKnockMovementStatus(7); }, ""},
        {"movement code -1", [&] { return Senvaro_SetKnockKnockMovementStatus(-1); }, ""},
        {"movement code 1 outside knock-knock", [&] { return Senvaro_SetKnockKnockMovementStatus(1); },
         "Profile must be knockKnock for this function"},
        {"signal, no time axis", [&] { return Senvaro_GetSignal(1, 2, &doubles, nullptr, &i); }, kNull},
        {"signal, negative antennas", [&] { return Senvaro_GetSignal(-1, -7, &doubles, &doubles, &i); },
         "Internal error: Type 3, code 7"},
        {"antenna location, no z", [&] { return Senvaro_GetAntennaLocation(1, &d, &d, nullptr); }, kNull},
        {"antenna location, huge number",
         [&] { return Senvaro_GetAntennaLocation(std::numeric_limits<int32_t>::max(), &d, &d, &d); },
         "Internal error: Type 3, code 14"},
        {"hidden, no argument", [&] { return Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, nullptr); }, kNull},
        {"hidden, no measurement file", [&] { return Senvaro_Hidden(HIDDEN_FUNC_SET_MEASUREMENT_FILE, nullptr); }, kNull},
        {"hidden, unknown selector", [&] { return Senvaro_Hidden(0, nullptr); }, "Invalid parameter"},
        {"advanced, NaN dielectric", [&] { return Senvaro_SetAdvancedParameter("DielectricConstant", nan); },
         "Dielectric constant out of bounds"},
        {"advanced, infinite axis", [&] { return Senvaro_SetAdvancedParameter("AxisToReduce", inf); },
         "Axis to reduce is out of bounds"},
        {"advanced, NaN axis", [&] { return Senvaro_SetAdvancedParameter("AxisToReduce", nan); },
         "Axis to reduce is out of bounds"},
        {"advanced, empty name", [&] { return Senvaro_SetAdvancedParameter("", 1); }, "Invalid parameter name"},
        {"advanced get, no value", [&] { return Senvaro_GetAdvancedParameter("FrameRate", nullptr); }, kNull},
        {"advanced get, no name", [&] { return Senvaro_GetAdvancedParameter(nullptr, &d); }, kNull},
        {"features, no output", [&] { return SenvaroAPI_GetSupportedFeatures(nullptr); }, kNull},
        {"features, disable all bits", [&] { return SenvaroAPI_DisableFeature(-1); }, ""},
        {"rate monitor, NaN values", [&] { return SenvaroAPI_RateMonitorUpdateValue(nan, nan); }, ""},
        {"rate monitor, NaN window", [&] { return SenvaroAPI_RateMonitorGetRate(&d, &d, &d, nan, nan, nan, nan); },
         nullptr},
        {"rate monitor, no peak", [&] { return SenvaroAPI_RateMonitorGetRate(&d, &d, nullptr, 8, 1, 2, 0.1); }, kNull},
        {"debug items, no array", [&] { return SenvaroAPI_GetDebugItems(nullptr, &i); }, kNull},
        {"debug saving, no record", [&] { return Senvaro_ConfigureDebugDataSaving(nullptr); }, kNull},
        {"version, no output", [&] { return Senvaro_GetVersion(nullptr); }, kNull},
        {"version", [&] { return Senvaro_GetVersion(&text); }, ""},
        {"status, no parameter while scanning", [&] {
             // The parameter pointer is null here and success is expected: unlike the outputs in
             // the other null rows, this one may be left out.
             APP_STATUS status = 0;
             return Senvaro_GetStatus(&status, nullptr);
         }, ""},
    };
    // SCOPED_TRACE is set before the call so that any failed expectation names its row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SENVARO_RESULT result = c.call();
        // Three kinds of expectation: null means either outcome is accepted, but a failure must
        // still leave a non-empty text; an empty string means success, printing the error text if
        // it is not; any other text means failure with exactly that text.
        if (c.expected == nullptr) {
            if (result == SENVARO_RESULT_FAILURE) {
                EXPECT_STRNE(Senvaro_GetErrorString(), "");
            }
        } else if (*c.expected == '\0') {
            EXPECT_EQ(result, SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
        } else {
            EXPECT_EQ(result, SENVARO_RESULT_FAILURE);
            EXPECT_STREQ(Senvaro_GetErrorString(), c.expected);
        }
    }
}
