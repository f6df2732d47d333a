/*
 * Table-driven checks of std::hex_to_num for int, unsigned int and unsigned short. The rows show
 * leading blanks, an optional sign and an optional 0x prefix being skipped. Reading stops at the
 * first non-hex character, and text with no hex digits after the prefix gives 0. Results that do
 * not fit are clamped to the target type's limits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Core/xCore/xCore.Shared/Model/ToNum.h"

namespace {

// One input with its expected result for each of the three target types; asShort holds the
// unsigned short expectation.
struct Case {
    const char* text;
    long long asInt;
    unsigned long long asUnsigned;
    unsigned asShort;
};

}  // namespace

TEST(HexToNum, ReadsLeadingHexNumberAndSaturates)
{
    // For unsigned int a negative value wraps when its magnitude fits, as -0x10 gives 0xFFFFFFF0
    // and -0x80000001 gives 0x7FFFFFFF, while -0x100000000 pins at UINT_MAX like a positive
    // overflow.
    const Case cases[] = {
        {"12ab", 0x12ab, 0x12ab, 0x12ab},
        {"  0X1f rest", 0x1f, 0x1f, 0x1f},
        {"34CD", 0x34cd, 0x34cd, 0x34cd},
        {"FFFFF", 0xFFFFF, 0xFFFFF, 0xFFFF},
        {"12zz", 0x12, 0x12, 0x12},
        {"zz", 0, 0, 0},
        {"0x", 0, 0, 0},
        {"0xg1", 0, 0, 0},
        {"", 0, 0, 0},
        {"   ", 0, 0, 0},
        {"-", 0, 0, 0},
        {"+a", 10, 10, 10},
        {"-1", -1, UINT_MAX, 0xFFFF},
        {"-0x10", -16, 0x100000000ull - 16, 0x10000 - 16},
        {"FFFFFFFF", INT_MAX, UINT_MAX, 0xFFFF},
        {"7FFFFFFF", INT_MAX, 0x7FFFFFFF, 0xFFFF},
        {"-80000000", INT_MIN, 0x80000000u, 0xFFFF},
        {"-80000001", INT_MIN, 0x7FFFFFFFu, 0xFFFF},
        {"100000000", INT_MAX, UINT_MAX, 0xFFFF},
        {"-100000000", INT_MIN, UINT_MAX, 0xFFFF},
        {"123456789abcdef0123456789", INT_MAX, UINT_MAX, 0xFFFF},
        {"-123456789abcdef0123456789", INT_MIN, UINT_MAX, 0xFFFF},
    };
    for (const Case& c : cases) {
        // Every row runs inside one test, so the trace tags each failure with the input that
        // caused it.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::hex_to_num<int>(c.text), c.asInt);
        EXPECT_EQ(std::hex_to_num<unsigned int>(c.text), c.asUnsigned);
        EXPECT_EQ(std::hex_to_num<unsigned short>(c.text), c.asShort);
    }
}
