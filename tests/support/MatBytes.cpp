/*
 * Builds version-5 MAT file bytes by hand. Header, Element and Matrix wrap each array in a matrix
 * tag around its flags, dimensions and name, and the public builders append contents after that
 * header without checking them, so dimensions may claim far more than is stored. Compressed
 * deflates a finished element into a compressed tag, and File puts the 128-byte header in front.
 * OversizedArrays combines these into files whose one variable over-declares its size, each paired
 * with the refusal text a reader is expected to give.
 */
#include "support/MatBytes.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace TestSupport::MatBytes {

namespace {

constexpr std::uint32_t kInt8 = 1, kInt32 = 5, kUint32 = 6, kDouble = 9, kMatrix = 14, kCompressed = 15;
constexpr std::uint32_t kCellClass = 1, kStructClass = 2, kDoubleClass = 6;

// Appends the four bytes of v as they lie in memory, so the output follows this machine's byte
// order.
void Put32(std::string& out, std::uint32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// A data element in the long form, padded to 8 bytes.
std::string Element(std::uint32_t type, const std::string& data)
{
    std::string out;
    Put32(out, type);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    // Pads to the next multiple of 8 while the tag keeps the unpadded count: a 5-byte name gets (8
    // - 5) % 8 = 3 zeros, an 8-byte one gets (8 - 0) % 8 = 0.
    out.append((8 - data.size() % 8) % 8, '\0');
    return out;
}

std::string Header(std::uint32_t cls, const std::string& name, const std::vector<std::uint32_t>& dims)
{
    std::string flags;
    Put32(flags, cls);
    Put32(flags, 0);
    std::string d;
    for (std::uint32_t v : dims)
        Put32(d, v);
    // Array flags (class, then a zero word), the dimensions as 32-bit values, and the name, in
    // that order.
    return Element(kUint32, flags) + Element(kInt32, d) + Element(kInt8, name);
}

// Unlike Element this adds no padding, so the result is a multiple of 8 only when the body is.
std::string Matrix(const std::string& body)
{
    std::string out;
    Put32(out, kMatrix);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

}  // namespace

std::string Struct(const std::string& name, const std::vector<std::uint32_t>& dims,
                   const std::vector<std::string>& fieldNames, const std::vector<std::string>& fields)
{
    // Every field name takes 32 bytes, announced first in a one-value length element; resize cuts
    // longer names and zero-fills shorter ones.
    constexpr std::uint32_t kNameLength = 32;
    std::string length;
    Put32(length, kNameLength);
    std::string names;
    for (const std::string& f : fieldNames) {
        std::string padded = f;
        padded.resize(kNameLength, '\0');
        names += padded;
    }
    std::string body = Header(kStructClass, name, dims) + Element(kInt32, length) + Element(kInt8, names);
    for (const std::string& f : fields)
        body += f;
    return Matrix(body);
}

std::string Cell(const std::string& name, const std::vector<std::uint32_t>& dims, const std::vector<std::string>& cells)
{
    std::string body = Header(kCellClass, name, dims);
    for (const std::string& c : cells)
        body += c;
    return Matrix(body);
}

std::string Empty()
{
    return Matrix("");
}

std::string Doubles(const std::string& name, const std::vector<std::uint32_t>& dims, const std::vector<double>& values)
{
    // With no values the data element is empty and memcpy is skipped, since values.data() may then
    // be null.
    std::string data(values.size() * sizeof(double), '\0');
    if (!values.empty())
        std::memcpy(data.data(), values.data(), data.size());
    return Matrix(Header(kDoubleClass, name, dims) + Element(kDouble, data));
}

std::string Compressed(const std::string& element)
{
    // compressBound is the largest size deflate can produce; compress2 writes the actual size back
    // into size, which then trims the buffer.
    uLongf size = compressBound(static_cast<uLong>(element.size()));
    std::string deflated(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(element.data()),
                  static_cast<uLong>(element.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not deflate a MAT element");
    deflated.resize(size);
    std::string out;
    Put32(out, kCompressed);
    Put32(out, static_cast<std::uint32_t>(deflated.size()));
    return out + deflated;
}

std::string File(const std::vector<std::string>& elements)
{
    std::string out = "MATLAB 5.0 MAT-file, written byte by byte for a test";
    // Spaces pad the text to 116 bytes, and 116 + 8 subsystem bytes + 2 version bytes + 2 marker
    // bytes make the 128-byte header.
    out.resize(116, ' ');
    out.append(8, '\0');  // no subsystem data
    out += '\x00';
    out += '\x01';  // version 0x0100
    out += "IM";
    for (const std::string& e : elements)
        out += e;
    return out;
}

std::vector<OversizedArray> OversizedArrays()
{
    // Each element passed to held is a Matrix, so its size less the 8-byte tag is the body count
    // the tag declares.
    const std::string one = Doubles("", {1, 1}, {1.0});
    const std::string two = Doubles("", {1, 1}, {2.0});
    auto held = [](const std::string& element) {
        return ", more than its " + std::to_string(element.size() - 8) + " bytes in the file hold";
    };
    const std::string fieldless = Struct("big", {1, 10000000}, {}, {});
    const std::string twoOfMany = Struct("s", {1, 2147483648u}, {"a"}, {one, two});
    const std::string cells = Cell("c", {1, 134217728}, {one, two});
    const std::string overflow = Struct("s", {4294967295u, 4294967295u}, {"a"}, {one});
    // 1001 elements are declared but only 1000 empty fields are given, so the shortfall is a
    // single element.
    const std::string oneShort = Struct("e", {1, 1001}, {"a"}, std::vector<std::string>(1000, Matrix("")));
    // The second cell is a fieldless 70000 x 1 structure. Nested in the field of top inside a
    // compressed element, its refusal still names top.
    const std::string fieldlessInCell = Cell("", {1, 2}, {one, Struct("", {70000, 1}, {}, {})});
    std::vector<OversizedArray> cases{
        {"structure array without fields", File({fieldless}),
         "variable \"big\" holds a structure array of 1 x 10000000 elements without fields, more than the 65536 such "
         "elements read"},
        {"two elements of 2^31 declared", File({twoOfMany}),
         "variable \"s\" holds a structure array of 1 x 2147483648 elements of 1 field" + held(twoOfMany)},
        {"two cells of 2^27 declared", File({cells}),
         "variable \"c\" holds a cell array of 1 x 134217728 cells" + held(cells)},
        {"element count past 64 bits", File({overflow}),
         "variable \"s\" holds a structure array of 4294967295 x 4294967295 elements of 1 field" + held(overflow)},
        {"one element short", File({oneShort}),
         "variable \"e\" holds a structure array of 1 x 1001 elements of 1 field" + held(oneShort)},
        {"compressed", File({Doubles("x", {1, 1}, {3.0}), Compressed(twoOfMany)}),
         "variable \"s\" holds a structure array of 1 x 2147483648 elements of 1 field" + held(twoOfMany)},
        {"nested in a compressed variable", File({Compressed(Struct("top", {1, 1}, {"c"}, {fieldlessInCell}))}),
         "variable \"top\" holds a structure array of 70000 x 1 elements without fields, more than the 65536 such "
         "elements read"},
    };
    // Inside a field of a structure of its own: the variable is the outer one.
    const std::string innerTwo = Struct("", {1, 2147483648u}, {"a"}, {one, two});
    // innerTwo is a field value, so the refusal names cfg yet counts the bytes held by innerTwo's
    // own tag.
    const std::string outer = Struct("cfg", {1, 1}, {"gain", "inner"}, {one, innerTwo});
    cases.push_back({"inside a field", File({outer}),
                     "variable \"cfg\" holds a structure array of 1 x 2147483648 elements of 1 field" + held(innerTwo)});
    return cases;
}

}  // namespace TestSupport::MatBytes
