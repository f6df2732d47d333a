/*
 * Tests how Parameters parses "key=value" items from text and reads them as typed values. It also
 * tests the std::to_num, std::hex_to_num and std::to_str conversions that those readers share.
 * Parse deserializes a text and Dump writes the stored set back in key order, so each case
 * compares one string per input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Core/xCore/xCore.Shared/Model/Parameters.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "model/RaisedBy.h"

using ModelTest::RaisedBy;

namespace {

Parameters Parse(const std::string& text)
{
    return Parameters(ParametersDeserializer::DeserializeParameters(text));
}

// The set as "key=value|..." in key order.
std::string Dump(const Parameters& p)
{
    std::string text;
    for (const auto& [key, value] : p.GetAll()) text += key + "=" + value + "|";
    return text;
}

}  // namespace

TEST(Parameters, ParsesItemsByTheSplittingRules)
{
    struct Case {
        const char* text;
        const char* want;
    };
    for (const Case& c : {
             // Items split on ";" and then on "=". A later key replaces an earlier one, and an
             // item with an empty value or with other than two parts is dropped. A trailing "="
             // adds no part, so "x=1=" keeps x=1. Keys and values keep their spaces.
             Case{"Gain=3;Mode=fast;Gain=5", "Gain=5|Mode=fast|"},
             Case{"a=;b=2", "b=2|"},
             Case{"x=1=2", ""},
             Case{"x=1=", "x=1|"},
             Case{"=5", "=5|"},
             Case{" a = 1", " a = 1|"},
             Case{";a=1;;b=2;", "a=1|b=2|"},
             Case{"flag;k=v", "k=v|"},
             Case{"", ""},
             Case{";", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dump(Parse(c.text)), c.want);
    }
}

TEST(Parameters, TypedGettersReadTheStoredText)
{
    Parameters p = Parse("Addr=0x1F;N=-1;F=2.5e3; a = 1;Big=FFFFFFFF;W=abc");
    EXPECT_EQ(p.GetHexValueAsUnsignedInt("Addr"), 31u);
    // The plain reader is decimal and stops at the "x", so "0x1F" gives 0.
    EXPECT_EQ(p.GetValueAsUnsignedInt("Addr"), 0u);
    EXPECT_EQ(p.GetValueAsInt("N"), -1);
    // -1 read as unsigned wraps to 4294967295.
    EXPECT_EQ(p.GetValueAsUnsignedInt("N"), 4294967295u);
    EXPECT_DOUBLE_EQ(p.GetValueAsDouble("F"), 2500);
    EXPECT_FALSE(p.Contains("a"));
    EXPECT_EQ(p.GetValueAsInt(" a "), 1);
    // Hex values too large for int saturate at INT_MAX rather than wrapping.
    EXPECT_EQ(p.GetHexValueAsIntOrDefault("Big", 3), INT_MAX);
    EXPECT_EQ(p.GetHexValueAsUnsignedIntOrDefault("Big", 3), UINT_MAX);
    // A present value is read even when it is not a number.
    EXPECT_EQ(p.GetValueAsIntOrDefault("W", 9), 0);
    EXPECT_DOUBLE_EQ(p.GetValueAsDoubleOrDefault("W", 9), 0);
    EXPECT_EQ(p.GetValueAsStringOrDefault("W", "d"), "abc");
}

TEST(Parameters, AbsentKeyRaisesOnlyFromThePlainGetters)
{
    // "a=" stores nothing, so a is absent and only the defaults apply to it.
    Parameters p = Parse("a=;b=2");
    EXPECT_EQ(p.GetValueAsIntOrDefault("a", 7), 7);
    EXPECT_EQ(p.GetValueAsUnsignedIntOrDefault("a", 8u), 8u);
    EXPECT_DOUBLE_EQ(p.GetValueAsDoubleOrDefault("a", 1.5), 1.5);
    EXPECT_EQ(p.GetHexValueAsUnsignedIntOrDefault("a", 9u), 9u);
    EXPECT_EQ(p.GetHexValueAsIntOrDefault("a", -9), -9);
    EXPECT_EQ(p.GetValueAsStringOrDefault("a", "x"), "x");
    for (auto read : std::initializer_list<void (*)(const Parameters&)>{
             [](const Parameters& q) { q.GetValueAsString("a"); },
             [](const Parameters& q) { q.GetValueAsInt("a"); },
             [](const Parameters& q) { q.GetValueAsUnsignedInt("a"); },
             [](const Parameters& q) { q.GetValueAsDouble("a"); },
             [](const Parameters& q) { q.GetHexValueAsUnsignedInt("a"); },
         }) {
        // Each plain getter raises the same code, with the missing key as the reason.
        auto raised = RaisedBy([&] { read(p); });
        EXPECT_EQ(raised.code, 0xDu);
        EXPECT_EQ(raised.reasonText, "a");
    }
}

TEST(Parameters, AddInsertsOrReplaces)
{
    Parameters p;
    p.Add("k", "1");
    p.Add("k", "2");
    p.Add("j", "3");
    // Add replaced k's value, and the set iterates by key, so j comes first.
    EXPECT_EQ(Dump(p), "j=3|k=2|");
}

TEST(NumberText, ReadersFollowOneSetOfRules)
{
    struct Case {
        const char* text;
        int asInt;
        unsigned asUnsigned;
        double asDouble;
    };
    for (const Case& c : {
             // Readers take the leading number after optional spaces and a sign, and stop at the
             // first character that does not fit: decimal only, no "0x", and "." ends an integer.
             // With no number they give 0, and "inf" gives 0 even as a double.
             Case{"12abc", 12, 12u, 12},
             Case{"0x10", 0, 0u, 0},
             Case{"abc", 0, 0u, 0},
             Case{"  -7", -7, UINT_MAX - 6, -7},
             Case{"+3", 3, 3u, 3},
             Case{"2147483648", INT_MAX, 2147483648u, 2147483648.0},
             Case{"-2147483649", INT_MIN, 2147483647u, -2147483649.0},
             Case{"4294967296", INT_MAX, UINT_MAX, 4294967296.0},
             Case{"-4294967296", INT_MIN, UINT_MAX, -4294967296.0},
             Case{"2.5e3", 2, 2u, 2500},
             Case{"inf", 0, 0u, 0},
             Case{"", 0, 0u, 0},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::to_num<int>(c.text), c.asInt);
        // A negative in range wraps when read as unsigned: "-7" gives UINT_MAX - 6 and
        // "-2147483649" gives 2147483647. Larger magnitudes of either sign give UINT_MAX, while
        // int saturates at INT_MAX or INT_MIN.
        EXPECT_EQ(std::to_num<unsigned int>(c.text), c.asUnsigned);
        EXPECT_DOUBLE_EQ(std::to_num<double>(c.text), c.asDouble);
    }
    EXPECT_EQ(std::hex_to_num<int>("FFFFFFFF"), INT_MAX);
}

TEST(NumberText, WriterUsesDefaultFormatting)
{
    EXPECT_EQ(std::to_str(-12), "-12");
    EXPECT_EQ(std::to_str(4294967295u), "4294967295");
    EXPECT_EQ(std::to_str(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(std::to_str(18446744073709551615ul), "18446744073709551615");
    EXPECT_EQ(std::to_str(2500.0), "2500");
    EXPECT_EQ(std::to_str(0.1), "0.1");
    // Doubles use the default stream format of six significant digits, which switches to exponent
    // form for 1234567.
    EXPECT_EQ(std::to_str(1234567.0), "1.23457e+06");
    EXPECT_EQ(std::to_str(3.14159265), "3.14159");
    // An RFSource enum is written as its integer value.
    EXPECT_EQ(std::to_str<Korvat::RFSource>(Korvat::RF_SOURCE_1), "1");
    EXPECT_EQ(std::to_str<Korvat::RFSource>(Korvat::RF_SOURCE_NONE), "3");
    // Whatever the writer gives, the reader reads back.
    for (int v : {0, 1, -1, INT_MAX, INT_MIN, 12345}) EXPECT_EQ(std::to_num<int>(std::to_str(v)), v);
}
