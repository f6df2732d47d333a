/*
 * Checks CertificateSerializer on in-memory streams. A record is a 0x01 version byte, the decimal
 * payload length and the payload, each followed by a comma. SerializeData writes that layout.
 * DeserializeData fills the certificate only when it accepts the record and leaves it untouched
 * otherwise.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Libraries/LibraryServices/CertificateSerializer.h"

namespace {

using KorvatDbCertificate::Certificate;
using KorvatDbCertificate::CertificateSerializer;

// Reads one record from the bytes into the certificate and returns whether it was accepted.
bool Read(const std::string& bytes, Certificate& certificate)
{
    std::istringstream stream(bytes);
    return CertificateSerializer::DeserializeData(certificate, stream);
}

std::string Write(const std::string& payload)
{
    std::ostringstream stream;
    EXPECT_TRUE(CertificateSerializer::SerializeData(Certificate{payload}, stream));
    return stream.str();
}

TEST(CertificateTest, RecordLayoutRoundTrips)
{
    // For 'abc' the record is the version byte, ',3,', the payload and a closing comma: 8 bytes in
    // all.
    EXPECT_EQ(Write("abc"), std::string("\x01,3,abc,", 8));
    EXPECT_EQ(Write(""), std::string("\x01,0,,", 5));
    // 327 characters is the longest payload; the reader refuses 328.
    for (const std::string& payload : {std::string("abc"), std::string(), std::string(327, 'K')}) {
        // Starting from 'unchanged' shows that the read really overwrites the payload, even with
        // an empty one.
        Certificate read{"unchanged"};
        ASSERT_TRUE(Read(Write(payload), read));
        EXPECT_EQ(read.payload, payload);
    }
}

TEST(CertificateTest, ReaderCases)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        std::string payload;  // what the record holds afterwards
    };
    const std::string kept = "kept";
    for (const Case& c : {
             // Leading blanks are skipped, a zero byte ends the payload early, the closing comma
             // may be missing, and an unreadable length is taken as an empty payload.
             Case{"leading blanks", std::string(" \n\x01,3,abc,"), true, "abc"},
             Case{"digit one as version", std::string("1,3,abc,"), false, kept},
             Case{"empty stream", std::string(), false, kept},
             Case{"zero byte ends the payload", std::string("\x01,5,ab\0cd,", 11), true, "ab"},
             Case{"no closing separator needed", std::string("\x01,3,abc"), true, "abc"},
             Case{"unreadable length", std::string("\x01,x,abc,"), true, ""},
             // Shorter than declared: refused instead of taken as a shorter payload.
             Case{"short payload", std::string("\x01,10,abc,"), false, kept},
             Case{"longer than a payload may be", "\x01,328," + std::string(328, 'K') + ",", false, kept},
             Case{"huge length", std::string("\x01,18446744073709551615,abc,"), false, kept},
             Case{"negative length", std::string("\x01,-3,abc,"), false, kept},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts from 'kept' so that a refused record can be seen to change nothing.
        Certificate certificate{kept};
        EXPECT_EQ(Read(c.bytes, certificate), c.accepted);
        EXPECT_EQ(certificate.payload, c.payload);
    }
}

}  // namespace
