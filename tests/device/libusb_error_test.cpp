/*
 * Checks that libusb return codes map to failure kinds, and that a call-failure error names its
 * code in its message and keeps its concrete type and code when cloned.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Libraries/Device/LibUsbError.h"

using Korvat::Device::LibUsbCallFailureError;
using Korvat::Device::TranslateErrCode;

TEST(LibUsbError, CodesTranslateToFailureKinds)
{
    struct Case {
        int32_t code;
        int32_t kind;
    };
    // Only -7 gives kind 2 and 0 gives 0; every other code tried, even positive or unlisted, gives
    // 1.
    for (const Case& c : {Case{-7, 2}, Case{0, 0}, Case{-1, 1}, Case{-4, 1}, Case{5, 1}, Case{-99, 1}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TranslateErrCode(c.code), c.kind);
    }
}

TEST(LibUsbError, CallFailureNamesTheCodeAndKeepsItsClassThroughClone)
{
    const LibUsbCallFailureError error(KORVAT_ERROR_SRC_INFO(), "libusb_open failed", -3);
    EXPECT_STREQ(error.what(), "libusb_open failed; libusb rc: -3");
    EXPECT_EQ(error.LibUsbCode(), -3);
    const std::unique_ptr<Korvat::Interface::Error> copy = error.Clone();
    // Clone must return the derived type, not just an Error base.
    const auto* same = dynamic_cast<const LibUsbCallFailureError*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_STREQ(same->what(), "libusb_open failed; libusb rc: -3");
    EXPECT_EQ(same->LibUsbCode(), -3);

    const LibUsbCallFailureError timeout(KORVAT_ERROR_SRC_INFO(), "libusb_bulk_transfer failed", -7);
    // The kind follows the stored code, as TranslateErrCode maps it.
    EXPECT_EQ(timeout.Kind(), 2);
    EXPECT_EQ(error.Kind(), 1);
}
