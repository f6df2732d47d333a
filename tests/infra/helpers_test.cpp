/*
 * Tests small utilities: GCD and rounding to a multiple, frequency, time and decibel conversion,
 * string splitting, binary text formatting, and the time helpers. Most tests are tables of cases,
 * and SCOPED_TRACE names the input of any row that fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "Libraries/Infra/PrintfConversion.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/Infra/TimeUtils.h"
#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/Infra/Utility.h"

using Korvat::Infra::TimeUtils;
using Korvat::Infra::Utility;
using namespace Korvat::Utils;

TEST(Utility, GcdAndRoundingFollowTheirSignAndZeroRules)
{
    struct Gcd { int a, b, want; };
    // A zero argument gives the other value (0 and 5 give 5), and 0 and 0 give 0.
    for (const Gcd& c : {Gcd{12, 18, 6}, Gcd{0, 5, 5}, Gcd{5, 0, 5}, Gcd{-3, 6, 6}, Gcd{4, -2, 4},
                         Gcd{7, 13, 1}, Gcd{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(Utility::GCD(c.a, c.b), c.want);
    }
    struct Round { uint32_t value, step, up, down; };
    // A step of 0 returns the value unchanged. Rounding 4294967295 up to a multiple of 2 gives
    // 4294967296, which wraps to 0 in uint32_t, while rounding down gives 4294967294.
    for (const Round& c : {Round{10, 4, 12, 8}, Round{12, 4, 12, 12}, Round{7, 0, 7, 7},
                           Round{0, 5, 0, 0}, Round{4294967295u, 2, 0, 4294967294u}}) {
        SCOPED_TRACE(std::to_string(c.value) + "/" + std::to_string(c.step));
        EXPECT_EQ(Utility::RoundUpToMultiply(c.value, c.step), c.up);
        EXPECT_EQ(Utility::RoundDownToMultiply(c.value, c.step), c.down);
    }
}

TEST(UnitsConverter, ScalesByPowersOfTenAndConvertsDecibels)
{
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertFrequency(1.5, GHz, MHz), 1500.0);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertFrequency(250.0, KHz, Hz), 250000.0);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertFrequency(62.5, MHz, GHz), 0.0625);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertTime(2.0, Sec, MicroSec), 2e6);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertTime(3.0, MicroSec, Sec), 3e-6);

    // The amplitude form uses 20·log10 and the power form 10·log10: 20 dB is amplitude 10 and
    // power 100, amplitude 100 is 40 dB, and power 1000 is 30 dB.
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertDbToAmplitude(20.0), 10.0);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertAmplitudeToDb(100.0), 40.0);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertDbToPower(20.0), 100.0);
    EXPECT_DOUBLE_EQ(UnitsConverter::ConvertPowerToDb(1000.0), 30.0);
    // log10(0) is negative infinity, so a zero power has no finite decibel value.
    EXPECT_TRUE(std::isinf(UnitsConverter::ConvertPowerToDb(0.0)));
}

TEST(UnitsConverter, ConvertPowerPicksTheDirectionByUnit)
{
    struct Case { double value; int from, to; double want; };
    // Matching units return the value as is. Linear to Db gives 10·log10(100) = 20, and Db to
    // Linear gives 10^(10/10) = 10. The unknown source 7 is converted as if it were the unit other
    // than the target.
    for (const Case& c : {Case{3.0, Db, Db, 3.0}, Case{3.0, Linear, Linear, 3.0},
                          Case{100.0, Linear, Db, 20.0}, Case{10.0, Db, Linear, 10.0},
                          Case{100.0, 7, Db, 20.0},  // unknown source: taken as the other unit
                          Case{10.0, 7, Linear, 10.0}}) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        EXPECT_DOUBLE_EQ(UnitsConverter::ConvertPower(c.value, static_cast<PowerRatioUnit>(c.from),
                                                      static_cast<PowerRatioUnit>(c.to)),
                         c.want);
    }
    try {
        // An unknown target unit throws rather than guessing.
        UnitsConverter::ConvertPower(1.0, Db, static_cast<PowerRatioUnit>(2));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown PowerRatioUnit");
    }
}

TEST(StringSplitter, TokensFollowSeparatorRules)
{
    using List = std::vector<std::string>;
    struct Case { const char* text; List want; };
    // An empty string gives no tokens. A leading separator yields an empty first token, but a
    // trailing one adds none, so "," gives one empty token and "a,,b," gives three.
    for (const Case& c : {Case{"a,,b,", {"a", "", "b"}}, Case{"", {}}, Case{"abc", {"abc"}},
                          Case{",a", {"", "a"}}, Case{",", {""}}, Case{"a,b", {"a", "b"}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringSplitter().split(c.text, ','), c.want);
    }
    List tokens{"kept"};
    // This overload appends to the vector it is given and does not clear it.
    StringSplitter().split("x;y", ';', tokens);
    EXPECT_EQ(tokens, (List{"kept", "x", "y"}));
}

TEST(PrintfConversion, BinaryTextIsPaddedToSixteenDigits)
{
    struct Case { int value; const char* want; };
    // At least sixteen digits and a trailing 'b'. Larger values keep every digit (65536 needs
    // seventeen), and -7 comes out as all zeros.
    for (const Case& c : {Case{1, "0000000000000001b"}, Case{5, "0000000000000101b"},
                          Case{0, "0000000000000000b"}, Case{-7, "0000000000000000b"},
                          Case{65535, "1111111111111111b"}, Case{65536, "10000000000000000b"},
                          Case{0x7fffffff, "1111111111111111111111111111111b"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PrintfConversion().IntToBinaryPresentation(c.value), c.want);
    }
}

TEST(TimeUtils, NowHasMillisecondResolutionAndTextHasThreeDecimals)
{
    const double now = TimeUtils::Now();
    const double ms = now * 1000.0;
    // If Now has millisecond resolution, seconds × 1000 is a whole number to within 1e-3.
    EXPECT_NEAR(ms, std::round(ms), 1e-3);
    const double clock = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(now, clock, 60.0);

    EXPECT_EQ(TimeUtils::ToString(1.5), "1.500");
    // Always three decimals: .1234 prints as .123, and 0 prints as "0.000".
    EXPECT_EQ(TimeUtils::ToString(1718000000.1234), "1718000000.123");
    EXPECT_EQ(TimeUtils::ToString(0.0), "0.000");
}
