/*
 * Tests stream records in which every field is eight little-endian bytes and vectors and maps are
 * written as a count followed by their items. Damaged input must raise XException 0xE0072 with a
 * reason that says what went wrong, and must leave the target unchanged. Hex makes byte mismatches
 * readable, Field hand-builds a single field, ExpectBadFormat checks the error, and NoSeekBuf
 * serves bytes that cannot be measured by seeking. The tests cover the byte layout, the round
 * trip, narrowing on read, replace and merge rules, and refusal of short or oversized input.
 */
#include "Libraries/Infra/StreamSerialization.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>

#include "Libraries/ProjectUtils/XException.h"
#include "support/TempDir.h"

namespace {

// The bytes as hex pairs, so a mismatch is readable.
std::string Hex(const std::string& bytes)
{
    // Each byte becomes its high nibble and then its low nibble, so 0x3f gives "3f".
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Builds one raw field, so tests can write counts and items that no serializer would produce
// together.
std::string Field(uint64_t v)
{
    std::ostringstream out;
    SerializeUnsignedLong(out, v);
    return out.str();
}

template <class Read>
void ExpectBadFormat(Read read, const char* detail)
{
    try {
        read();
        FAIL() << "no exception";
    } catch (const XException& e) {
        // Every damaged-input case must share this code and description; only the reason text
        // differs.
        EXPECT_EQ(e.Code(), 0xE0072);
        EXPECT_EQ(e.Description(), "Bad sweep file format detected");
        EXPECT_NE(e.ReasonDescription().find(detail), std::string::npos) << e.ReasonDescription();
    }
}

// A stream that cannot tell its length, as a pipe would be.
class NoSeekBuf : public std::streambuf {
public:
    // Only a read area is set; seekoff is not overridden, so the std::streambuf default reports
    // failure for every seek.
    explicit NoSeekBuf(std::string data) : data_(std::move(data))
    {
        setg(data_.data(), data_.data(), data_.data() + data_.size());
    }

private:
    std::string data_;
};

}  // namespace

TEST(StreamRecords, FieldsAreEightLittleEndianBytes)
{
    struct Case { std::string bytes; const char* hex; };
    auto write = [](auto fn) { std::ostringstream o; fn(o); return o.str(); };
    for (const Case& c : {
             // -1 is sign-extended to eight 0xff bytes, and 258 is 0x0102 written low byte first.
             // The uint32_t maximum is zero-extended, and 1.0 has IEEE bits 0x3ff0000000000000,
             // stored in reverse byte order.
             Case{write([](auto& o) { SerializeInt(o, -1); }), "ffffffffffffffff"},
             Case{write([](auto& o) { SerializeInt(o, 258); }), "0201000000000000"},
             Case{write([](auto& o) { SerializeUnsignedInt(o, 4294967295u); }), "ffffffff00000000"},
             Case{write([](auto& o) { SerializeSize_t(o, 3); }), "0300000000000000"},
             Case{write([](auto& o) { SerializeDouble(o, 1.0); }), "000000000000f03f"},
             Case{write([](auto& o) { SerializeMap(o, {{3, 30}, {1, 10}}); }),
                  "0200000000000000" "0100000000000000" "0a00000000000000"
                  "0300000000000000" "1e00000000000000"},
             Case{write([](auto& o) { SerializeVector(o, {7, -2}); }),
                  "0200000000000000" "0700000000000000" "feffffffffffffff"},
         }) {
        EXPECT_EQ(Hex(c.bytes), c.hex);
    }
}

TEST(StreamRecords, EveryRecordReadsBackAsWritten)
{
    std::stringstream s;
    SerializeInt(s, std::numeric_limits<int32_t>::min());
    SerializeUnsignedInt(s, 4294967295u);
    SerializeUnsignedLong(s, 0x0123456789abcdefull);
    SerializeSize_t(s, 42);
    // -0.1 is not exactly representable, so reading it back equal shows all 64 bits were kept.
    SerializeDouble(s, -0.1);
    SerializeVector(s, {1, -1, 5});
    SerializeMap(s, {{-4, 8}, {2, 3}});

    int32_t i = 0;
    uint32_t u = 0;
    uint64_t ul = 0;
    std::size_t sz = 0;
    double d = 0;
    std::vector<int32_t> v;
    std::map<int32_t, int32_t> m;
    DeserializeInt(s, i);
    DeserializeUnsignedInt(s, u);
    DeserializeUnsignedLong(s, ul);
    DeserializeSize_t(s, sz);
    DeserializeDouble(s, d);
    DeserializeVector(s, v);
    DeserializeMap(s, m);
    EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(ul, 0x0123456789abcdefull);
    EXPECT_EQ(sz, 42u);
    EXPECT_EQ(d, -0.1);
    EXPECT_EQ(v, (std::vector<int32_t>{1, -1, 5}));
    EXPECT_EQ(m, (std::map<int32_t, int32_t>{{-4, 8}, {2, 3}}));
}

TEST(StreamRecords, IntReaderKeepsTheLowThirtyTwoBits)
{
    // Of 0x1234567800000005, only the low 32 bits (5) reach the int32_t.
    std::istringstream in(Field(0x1234567800000005ull));
    int32_t v = 0;
    DeserializeInt(in, v);
    EXPECT_EQ(v, 5);
}

TEST(StreamRecords, VectorIsResizedAndMapIsMergedInto)
{
    std::stringstream s;
    SerializeVector(s, {8, 9});
    std::vector<int32_t> v{1, 2, 3, 4, 5};
    // The vector is replaced rather than appended to: five old items become the two read.
    DeserializeVector(s, v);
    EXPECT_EQ(v, (std::vector<int32_t>{8, 9}));

    // Count 2, key 1 twice: the last value wins; entries not in the stream stay.
    std::stringstream ms(Field(2) + Field(1) + Field(10) + Field(1) + Field(11));
    // The map is merged: 5/50 survives, and key 1 goes 0 → 10 → 11.
    std::map<int32_t, int32_t> m{{5, 50}, {1, 0}};
    DeserializeMap(ms, m);
    EXPECT_EQ(m, (std::map<int32_t, int32_t>{{1, 11}, {5, 50}}));
}

TEST(StreamRecordsDamaged, ShortOrFailedStreamIsRefusedAndValueUntouched)
{
    // Only four of the eight bytes a field needs.
    std::istringstream shortField(std::string("\x01\x02\x03\x04", 4));
    int32_t v = 77;
    ExpectBadFormat([&] { DeserializeInt(shortField, v); }, "truncated");
    EXPECT_EQ(v, 77);

    std::istringstream failed(Field(1));
    // A stream already in a failed state is refused even though a full field is present.
    failed.setstate(std::ios::failbit);
    double d = 2.5;
    ExpectBadFormat([&] { DeserializeDouble(failed, d); }, "truncated");
    EXPECT_EQ(d, 2.5);

    // The list promises three records and holds two.
    std::istringstream cut(Field(3) + Field(1) + Field(2));
    std::vector<int32_t> list{4};
    // A count of 3 needs 24 bytes after the count, but only 16 remain, so the read fails before
    // any item is stored.
    ExpectBadFormat([&] { DeserializeVector(cut, list); }, "exceeds");
    EXPECT_EQ(list, std::vector<int32_t>{4});
}

TEST(StreamRecordsDamaged, HugeCountInACacheFileIsRefusedBeforeAllocating)
{
    TestSupport::TempDir tmp;
    // A count of 2^60 against the 8 bytes that follow is refused by comparing the two sizes,
    // before any storage is reserved for the items.
    const std::string path = TestSupport::WriteFile(tmp.file("chip0_CompiledCode.bin"),
                                                    Field(0x1000000000000000ull) + Field(1));
    std::ifstream vectorFile(path, std::ios::binary);
    std::vector<int32_t> list;
    ExpectBadFormat([&] { DeserializeVector(vectorFile, list); }, "exceeds the 8 bytes left");
    EXPECT_TRUE(list.empty());

    // A fresh stream, because the first read consumed this file's count.
    std::ifstream mapFile(path, std::ios::binary);
    std::map<int32_t, int32_t> map{{1, 1}};
    ExpectBadFormat([&] { DeserializeMap(mapFile, map); }, "exceeds");
    EXPECT_EQ(map, (std::map<int32_t, int32_t>{{1, 1}}));
}

TEST(StreamRecordsDamaged, HugeCountOnAStreamThatCannotSeekFailsAtTheFirstMissingRecord)
{
    // Without seeking, the remaining length cannot be measured. The single Field(1) is read as the
    // first item, and the second item is found missing, so the error says "truncated", not
    // "exceeds".
    NoSeekBuf buf(Field(0x1000000000000000ull) + Field(1));
    std::istream in(&buf);
    std::vector<int32_t> list;
    ExpectBadFormat([&] { DeserializeVector(in, list); }, "truncated");
    EXPECT_TRUE(list.empty());
}
