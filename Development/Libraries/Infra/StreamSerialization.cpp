/*
 * Fixed-width record format built on two helpers. WriteField lays a 64-bit value out lowest byte
 * first, and ReadField gathers the bytes back or raises the bad-format XException on a short read.
 * Typed writers widen or bit-cast to 64 bits, and readers narrow back. Counted containers write
 * their size first, and their readers check it against the bytes still in the stream. Each reader
 * assigns the caller's value only after every field was read.
 */
#include "Libraries/Infra/StreamSerialization.h"

#include <bit>
#include <limits>
#include <string>

#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr std::size_t kFieldBytes = 8;
constexpr ErrorsList kBadFileFormat = 0xE0072;
constexpr const char* kSourceFile = "Development/Libraries/Infra/StreamSerialization";

// Never returns, so ReadField needs no value after calling it on a short read.
[[noreturn]] void RaiseBadFormat(const std::string& detail, const char* function)
{
    RaiseXException(1, kBadFileFormat, 0, detail, kSourceFile, function, __LINE__);
}

// Least significant byte first, so the layout does not depend on the host's byte order; width may
// not exceed kFieldBytes, the buffer size. Example: 0x0102 with width 4 gives 02 01 00 00.
void WriteField(std::ostream& out, uint64_t bits, std::size_t width = kFieldBytes)
{
    char bytes[kFieldBytes];
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    out.write(bytes, static_cast<std::streamsize>(width));
}

uint64_t ReadField(std::istream& in, const char* function, std::size_t width = kFieldBytes)
{
    unsigned char bytes[kFieldBytes];
    // A short read fails the stream, and gcount still tells how many bytes arrived, e.g. "expected
    // 8 bytes, got 3".
    if (!in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(width)))
        RaiseBadFormat("Binary record truncated or unreadable: expected " + std::to_string(width) + " bytes, got " +
                           std::to_string(in.gcount()),
                       function);
    uint64_t bits = 0;
    for (std::size_t i = 0; i < width; ++i)
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return bits;
}

// Bytes between the read position and the end, when the stream can tell;
// -1 for streams that cannot seek.
std::streamoff BytesLeft(std::istream& in)
{
    // tellg gives -1 on a stream that cannot seek or has already failed; its length then counts as
    // unknown.
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    // After a failed seek to the end, the flags are cleared and the position restored, so the
    // reads that follow still work.
    if (end == std::streampos(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return end - here;
}

struct Count {
    uint64_t value;
    // The stream's length vouches for the count, so it may size an allocation.
    bool checked;
};

// Reads a count and checks that `recordBytes` per entry can still follow.
Count ReadCount(std::istream& in, std::size_t recordBytes, const char* function)
{
    const uint64_t count = ReadField(in, function);
    const std::streamoff left = BytesLeft(in);
    // Dividing the bytes left rather than multiplying the count cannot overflow on a huge damaged
    // count. Example: 20 bytes left at 8 per entry allows 2 entries, so a count of 3 is refused.
    // An unknown length (-1) skips the check.
    if (left >= 0 && count > static_cast<uint64_t>(left) / recordBytes)
        RaiseBadFormat("Binary record count " + std::to_string(count) + " exceeds the " +
                           std::to_string(left) + " bytes left in the stream",
                       function);
    return {count, left >= 0};
}

int32_t ReadInt(std::istream& in, const char* function)
{
    // The writer sign-extends, so only the low 32 bits carry the value: -1 is stored as all ones
    // and narrows back to -1.
    return static_cast<int32_t>(static_cast<uint32_t>(ReadField(in, function)));
}

}  // namespace

uint64_t StreamBytesLeft(std::istream& in)
{
    const std::streamoff left = BytesLeft(in);
    // An unknown length becomes the largest value, so a size compared against it is never refused.
    return left < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(left);
}

void SerializeInt(std::ostream& out, int32_t value)
{
    // Sign-extends through int64_t: -2 is written as FE followed by seven FF bytes.
    WriteField(out, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void SerializeUnsignedInt(std::ostream& out, uint32_t value)
{
    WriteField(out, value);
}

void SerializeUnsignedLong(std::ostream& out, uint64_t value)
{
    WriteField(out, value);
}

void SerializeSize_t(std::ostream& out, std::size_t value)
{
    WriteField(out, static_cast<uint64_t>(value));
}

void SerializeDouble(std::ostream& out, double value)
{
    // The IEEE bit pattern is stored as is, so negative zero and NaN payloads come back unchanged.
    WriteField(out, std::bit_cast<uint64_t>(value));
}

void SerializeVector(std::ostream& out, const std::vector<int32_t>& values)
{
    SerializeSize_t(out, values.size());
    for (int32_t v : values)
        SerializeInt(out, v);
}

void SerializeMap(std::ostream& out, const std::map<int32_t, int32_t>& values)
{
    SerializeSize_t(out, values.size());
    for (const auto& [key, value] : values) {
        SerializeInt(out, key);
        SerializeInt(out, value);
    }
}

void SerializeUInt32(std::ostream& out, uint32_t value)
{
    WriteField(out, value, 4);
}

void DeserializeUInt32(std::istream& in, uint32_t& value)
{
    value = static_cast<uint32_t>(ReadField(in, "DeserializeUInt32", 4));
}

void DeserializeInt(std::istream& in, int32_t& value)
{
    value = ReadInt(in, "DeserializeInt");
}

void DeserializeUnsignedInt(std::istream& in, uint32_t& value)
{
    value = static_cast<uint32_t>(ReadField(in, "DeserializeUnsignedInt"));
}

void DeserializeUnsignedLong(std::istream& in, uint64_t& value)
{
    value = ReadField(in, "DeserializeUnsignedLong");
}

void DeserializeSize_t(std::istream& in, std::size_t& value)
{
    value = static_cast<std::size_t>(ReadField(in, "DeserializeSize_t"));
}

void DeserializeDouble(std::istream& in, double& value)
{
    value = std::bit_cast<double>(ReadField(in, "DeserializeDouble"));
}

void DeserializeVector(std::istream& in, std::vector<int32_t>& values)
{
    const Count count = ReadCount(in, kFieldBytes, "DeserializeVector");
    // On a stream that cannot tell its length the list grows as records
    // arrive, so a damaged count fails at the first missing record rather
    // than in the allocator.
    std::vector<int32_t> read;
    // Reserves only when the stream's length vouched for the count, so the allocation is bounded
    // by the file size.
    if (count.checked)
        read.reserve(static_cast<std::size_t>(count.value));
    for (uint64_t i = 0; i < count.value; ++i)
        read.push_back(ReadInt(in, "DeserializeVector"));
    // Reached only after every element was read, so a throw in the loop leaves the caller's list
    // as it was.
    values = std::move(read);
}

void DeserializeMap(std::istream& in, std::map<int32_t, int32_t>& values)
{
    const Count count = ReadCount(in, 2 * kFieldBytes, "DeserializeMap");
    // Works on a copy so a failure midway changes nothing; a later duplicate key overwrites an
    // earlier one.
    std::map<int32_t, int32_t> merged = values;
    for (uint64_t i = 0; i < count.value; ++i) {
        const int32_t key = ReadInt(in, "DeserializeMap");
        merged[key] = ReadInt(in, "DeserializeMap");
    }
    values = std::move(merged);
}
