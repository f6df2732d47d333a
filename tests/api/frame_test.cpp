// The exported call frame: refusals before initialisation and for null
// outputs, the last-error text, and the catch ladder that turns every kind of
// failure into a result and a text.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "ApiCallFrame.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/LibraryServices/Library.h"
#include "Libraries/ProjectUtils/XException.h"
#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"

using namespace SessionTest;

namespace {

// The exact text that every refused export is expected to leave as the error string while no
// library has been initialised.
constexpr char kNotInitialized[] = "Senvaro library is not initialized";

// Reads the newest error held by the library's error accessor, passing boost::none and an index of
// -1. Its text is the long reported form, not the short string from Senvaro_GetErrorString. It
// dereferences g_library, so it is only called while an ApiFixture keeps a library alive.
const Korvat::Interface::Error* LastReported()
{
    int32_t index = -1;
    return SenvaroApi::g_library.load()->GetServices().errorAccessor->GetLastError(boost::none, index);
}

}  // namespace

// Without Senvaro_Initialize, the error string starts as "No Error" and the extended error as 0.
// Every export in the list then fails with the not-initialised text, even calls whose arguments
// would be refused on their own, so the initialisation check runs before any argument check.
// Senvaro_GetStatus is the one export that succeeds here, and it still refuses a null status
// pointer.
TEST(ApiFrame, BeforeInitialisationEveryExportIsRefused)
{
    EXPECT_STREQ(Senvaro_GetErrorString(), "No Error");
    EXPECT_EQ(Senvaro_GetExtendedError(), 0);

    // The outputs are preset so that the checks after the loop show that refused calls wrote
    // nothing.
    char buffer[16] = "untouched";
    double a = 7, b = 8, c = 9;
    FILTER_TYPE filter = 5;
    const std::function<SENVARO_RESULT()> calls[] = {
        [&] { return Senvaro_GetInstrumentsList(sizeof buffer, buffer); },
        [&] { return Senvaro_GetInstrumentsList(0, nullptr); },
        [] { return Senvaro_Connect("1"); },
        [] { return Senvaro_Connect(nullptr); },
        [] { return Senvaro_ConnectOnAndroid(3, "/dev/bus/usb/001/002"); },
        [] { return Senvaro_ConnectAny(); },
        [] { return Senvaro_Disconnect(); },
        [] { return Senvaro_SetProfile(SENVARO_PROFILE_IMAGING); },
        [] { return Senvaro_Start(); },
        [] { return Senvaro_Stop(); },
        [] { return Senvaro_Trigger(); },
        [] { return Senvaro_StartCalibration(); },
        [] { return Senvaro_CancelCalibration(); },
        [] { return Senvaro_SetArenaX(-5, 5, 1); },
        [] { return Senvaro_SetArenaTheta(-5, 5, 1); },
        [&] { return Senvaro_GetArenaY(&a, &b, &c); },
        [] { return Senvaro_GetArenaPhi(nullptr, nullptr, nullptr); },
        [] { return Senvaro_SetThreshold(10); },
        [] { return Senvaro_GetThreshold(nullptr); },
        [] { return Senvaro_SetTrackerAquisitionThreshold(1); },
        [] { return Senvaro_SetDynamicImageFilter(7); },
        [&] { return Senvaro_GetDynamicImageFilter(&filter); },
        [] { return Senvaro_Clean(); },
    };
    int index = 0;
    for (const auto& call : calls) {
        // The lambdas have no names, so each failure is tagged with the call's position in the
        // array.
        SCOPED_TRACE(index++);
        EXPECT_EQ(call(), SENVARO_RESULT_FAILURE);
        EXPECT_STREQ(Senvaro_GetErrorString(), kNotInitialized);
    }
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(a, 7);
    EXPECT_EQ(filter, 5);

    APP_STATUS status = -1;
    double param = -1;
    // Status reads SENVARO_STATUS_NOT_INITIALIZED, while param keeps its -1, so this path writes
    // only the status.
    EXPECT_EQ(Senvaro_GetStatus(&status, &param), SENVARO_RESULT_SUCCESS);
    EXPECT_EQ(status, SENVARO_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(param, -1);
    // The null-output check applies even without a library, and its text replaces the
    // not-initialised one.
    EXPECT_EQ(Senvaro_GetStatus(nullptr, &param), SENVARO_RESULT_FAILURE);
    EXPECT_STREQ(Senvaro_GetErrorString(), "Output parameter can't be null");
}

// The getters check every output pointer before they write any value. In the first call, a comes
// before the null pointer and still keeps its 1.
TEST(ApiFrame, NullOutputsAreRefusedInArgumentOrderWithoutTouchingTheOthers)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    double a = 1, b = 2, c = 3;
    EXPECT_REFUSED(Senvaro_GetArenaX(&a, nullptr, &c), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetArenaR(nullptr, &b, &c), "Output parameter can't be null");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_REFUSED(Senvaro_GetThreshold(nullptr), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetDynamicImageFilter(nullptr), "Output parameter can't be null");
    // A nonzero size with a null buffer is refused like any other null output.
    EXPECT_REFUSED(Senvaro_GetInstrumentsList(100, nullptr), "Output parameter can't be null");
    // For argument refusals, the reported error is the short text alone, with no "has been caught"
    // prefix.
    EXPECT_STREQ(LastReported()->what(), "Output parameter can't be null");

    // A success leaves the text of the last failure.
    EXPECT_OK(Senvaro_GetArenaX(&a, &b, &c));
    EXPECT_STREQ(Senvaro_GetErrorString(), "Output parameter can't be null");
}

// Each case makes the block's SetThreshold throw one kind of exception. The short text and the
// start of the reported text show which rung caught it. A KorvatLibUserError is reported on the
// std-exception rung yet keeps its own message. All three USB error types collapse to "USB
// communication error", while a plain Interface::Error keeps its message.
TEST(ApiFrame, CatchLadderTurnsEachKindIntoItsText)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    StandInImagingBlock& block = api.standIns.LastBlock();
    using Korvat::Interface::ErrorSrcInfo;

    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string text;
        std::string reportedPrefix;
    };
    // The device code 0x30002 appears in decimal as 196610. bad_alloc gives Type 1, and a thrown
    // int gives Type 0 with a reported text that has no trailing " : ".
    const Case cases[] = {
        {"user error", [] { throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "You can call SetProfile only on state Connected or Configured"); },
         "You can call SetProfile only on state Connected or Configured", "std exception has been caught : "},
        {"device exception", [] { RAISE_XEXCEPTION(1, static_cast<ErrorsList>(0x30002), 0, "reason"); },
         "Internal error: Type 3, code 196610", "XSDK exception has been caught : "},
        {"usb call failure", [] { throw Korvat::Device::LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), "libusb_open failed", -3); },
         "USB communication error", "Library error exception has been caught : "},
        {"usb usage", [] { throw Korvat::Device::LibUsbUsageError(KORVAT_ERROR_SRC_INFO(), "bad use"); },
         "USB communication error", "Library error exception has been caught : "},
        {"usb wrapper", [] { throw Korvat::Interface::ErrorSubclassWithExceptionInfo<Korvat::Device::LibUsbError>(KORVAT_ERROR_SRC_INFO(), std::runtime_error("x"), "failed to read data from ram"); },
         "USB communication error", "Library error exception has been caught : "},
        {"library error", [] { throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), "Debug data saving had not been configured"); },
         "Debug data saving had not been configured", "Library error exception has been caught : "},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Internal error: Type 1", "std exception has been caught : "},
        {"integer", [] { throw 42; }, "Internal error: Type 0", "Unknown exception has been caught"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook runs inside the block's SetThreshold, and each case replaces the previous one.
        block.failSetThreshold = c.raise;
        EXPECT_REFUSED(Senvaro_SetThreshold(50), c.text.c_str());
        const std::string reported = LastReported()->what();
        // Only the prefix is compared, and the whole reported text is printed when it differs.
        EXPECT_EQ(reported.substr(0, c.reportedPrefix.size()), c.reportedPrefix) << reported;
    }
    // Once the hook is cleared, the same call succeeds, so eight failures in a row leave the
    // session usable.
    block.failSetThreshold = nullptr;
    EXPECT_OK(Senvaro_SetThreshold(50));
}

// An XException built directly with code -5 must print as "code -5". An unsigned 32-bit reading
// would print 4294967291 instead.
TEST(ApiFrame, NegativeDeviceCodesKeepTheirSign)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    api.standIns.LastBlock().failSetThreshold = [] {
        throw XException(TRACE_SEVERITY_ENUM(1), "", static_cast<ErrorsList>(-5), "d", 0, "", "f", "g", 1);
    };
    EXPECT_REFUSED(Senvaro_SetThreshold(50), "Internal error: Type 3, code -5");
}

// WrapApiCall runs a callable under a signature text, logs a Begin record and a Finish record
// around it, and maps failures with a shorter ladder. User and USB errors keep their own message,
// a device exception gives "Internal error: Type 1" instead of the full ladder's "Type 3, code
// ...", and anything else gives Type 0.
TEST(ApiFrame, WrappedCallsLogAroundTheWorkAndUseTheShortLadder)
{
    ApiFixture api;
    {
        // This reference is scoped to the block and is not used after the Senvaro_Clean below.
        Korvat::Interface::Services& services = SenvaroApi::g_library.load()->GetServices();
        struct Case {
            const char* name;
            std::function<SENVARO_RESULT()> call;
            SENVARO_RESULT result;
            const char* text;
        };
        const Case cases[] = {
            {"success", [] { return SENVARO_RESULT_SUCCESS; }, SENVARO_RESULT_SUCCESS, nullptr},
            {"user error", [] () -> SENVARO_RESULT { throw Korvat::KorvatLibUserError(KORVAT_ERROR_SRC_INFO(), "wrong use"); },
             SENVARO_RESULT_FAILURE, "wrong use"},
            {"usb error", [] () -> SENVARO_RESULT { throw Korvat::Device::LibUsbUsageError(KORVAT_ERROR_SRC_INFO(), "usb"); },
             SENVARO_RESULT_FAILURE, "usb"},
            {"device exception", [] () -> SENVARO_RESULT { RAISE_XEXCEPTION(1, static_cast<ErrorsList>(0x30002), 0, ""); },
             SENVARO_RESULT_FAILURE, "Internal error: Type 1"},
            {"integer", [] () -> SENVARO_RESULT { throw 3; }, SENVARO_RESULT_FAILURE, "Internal error: Type 0"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = [&c] { return c.call(); };
            EXPECT_EQ(SenvaroApi::WrapApiCall(services, "SENVARO_RESULT Senvaro_Example()", call), c.result);
            // The success case has a null text, so the error string is not checked for it.
            if (c.text) {
                EXPECT_STREQ(Senvaro_GetErrorString(), c.text);
            }
        }
    }
    ASSERT_OK(Senvaro_Clean());
    int begins = 0, finishes = 0;
    for (const auto& record : TestSupport::ReadOperationalLogFolder(api.settings.logFolder())) {
        begins += record.message == "<Begin>: SENVARO_RESULT Senvaro_Example()";
        finishes += record.message == "<Finish>: SENVARO_RESULT Senvaro_Example()";
    }
    // Five wrapped calls, one success and four throws, each log exactly one Begin and one Finish.
    // So Finish is written even when the callable throws.
    EXPECT_EQ(begins, 5);
    EXPECT_EQ(finishes, 5);
}
