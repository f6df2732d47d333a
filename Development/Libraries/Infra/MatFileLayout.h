#pragma once

// Header-only: both MAT readers use it, and neither engine's component links
// anything but matio and zlib.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Korvat::Infra {

// The top-level data elements of a version-5 MAT file, read from their tags
// alone, so a reader can tell a whole file from one that was cut short:
// matio stops at a damaged element just as at the end of the file, and fills
// data it could not read with zeros.
struct MatFileElement {
    std::uint64_t bytes;  // as the tag declares; compressed: the deflated size
    bool compressed;
};

enum class MatFileShape {
    Whole,        // every element lies within the file
    Damaged,      // shorter than a header, or an element runs past the end
    NotVersion5,  // another format (version 4, HDF5): matio alone judges it
};

struct MatFileLayout {
    MatFileShape shape = MatFileShape::Damaged;
    std::vector<MatFileElement> elements;
};

namespace MatFileLayoutDetail {

inline constexpr long long kHeaderSize = 128;
inline constexpr std::uint32_t kCompressed = 15;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

inline std::uint32_t Word(const unsigned char* bytes, bool swap)
{
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    return swap ? __builtin_bswap32(w) : w;
}

// Inflates `bytes` bytes at the file's position. The stream must end with the
// last of them and hold one element whose tag accounts for all it inflates to.
inline bool CompressedElementIsWhole(std::FILE* f, std::uint64_t bytes, bool swap)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, &inflateEnd);
    std::vector<unsigned char> in(16384), out(65536);
    unsigned char tag[8];
    std::uint64_t inflated = 0;
    std::uint64_t left = bytes;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (left == 0)
                return false;
            const std::size_t chunk = left < in.size() ? static_cast<std::size_t>(left) : in.size();
            if (std::fread(in.data(), 1, chunk, f) != chunk)
                return false;
            left -= chunk;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(chunk);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return false;
        const std::size_t produced = out.size() - z.avail_out;
        for (std::size_t k = 0; k < produced && inflated + k < sizeof tag; ++k)
            tag[inflated + k] = out[k];
        inflated += produced;
    }
    if (left != 0 || z.avail_in != 0 || inflated < sizeof tag)
        return false;
    return inflated == sizeof tag + static_cast<std::uint64_t>(Word(tag + 4, swap));
}

inline constexpr std::uint32_t kMatrix = 14;

// The sub-elements of an uncompressed array element, from `pos` for `bytes`
// bytes: each tag's data, padded to 8 bytes, lies within the element, and
// together they fill it exactly; nested arrays (cells, fields) alike. matio
// fixes an array's tag to the bytes that reached the file even when a write
// failed, so only the inner tags still tell the size it meant to write.
template <typename ReadTag>
bool ArrayElementIsWhole(const ReadTag& readTag, long long pos, std::uint64_t bytes, bool swap, int depth)
{
    if (depth > 256)
        return false;
    const long long end = pos + static_cast<long long>(bytes);
    while (pos < end) {
        unsigned char tag[8];
        if (end - pos < 8 || !readTag(pos, tag))
            return false;
        const std::uint32_t first = Word(tag, swap);
        if ((first >> 16) != 0) {  // a small element: its data lies in the tag
            pos += 8;
            continue;
        }
        const std::uint64_t size = Word(tag + 4, swap);
        const std::uint64_t padded = (size + 7) / 8 * 8;
        if (padded > static_cast<std::uint64_t>(end - pos - 8))
            return false;
        if (first == kMatrix && !ArrayElementIsWhole(readTag, pos + 8, size, swap, depth + 1))
            return false;
        pos += 8 + static_cast<long long>(padded);
    }
    return pos == end;
}

// Whole files up to this size are read at once for the check, into a buffer
// the thread keeps; larger ones tag by tag.
inline constexpr long long kWholeCheckRead = 8 << 20;

}  // namespace MatFileLayoutDetail

// Whole means: a 128-byte header, then elements whose declared sizes end
// inside the file with no partial tag after the last one; a compressed
// element's deflate stream ends exactly where the element ends and inflates
// to exactly the element its own tag declares.
inline MatFileLayout ReadMatFileLayout(const std::string& path)
{
    using namespace MatFileLayoutDetail;
    MatFileLayout layout;
    File f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0)
        return layout;
    const long long size = std::ftell(f.get());
    unsigned char header[kHeaderSize];
    if (size < kHeaderSize || std::fseek(f.get(), 0, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        return layout;
    // Version 0x0100 with the endian mark "IM" (as written) or "MI" (swapped).
    const bool plain = header[126] == 'I' && header[127] == 'M';
    const bool swap = header[126] == 'M' && header[127] == 'I';
    const unsigned version = swap ? (header[124] << 8 | header[125]) : (header[125] << 8 | header[124]);
    if ((!plain && !swap) || version != 0x0100) {
        layout.shape = MatFileShape::NotVersion5;
        return layout;
    }
    long long pos = kHeaderSize;
    while (pos < size) {
        unsigned char tag[8];
        if (size - pos < 8 || std::fseek(f.get(), static_cast<long>(pos), SEEK_SET) != 0 ||
            std::fread(tag, 1, sizeof tag, f.get()) != sizeof tag)
            return layout;
        const std::uint32_t type = Word(tag, swap);
        const std::uint64_t bytes = Word(tag + 4, swap);
        if (bytes > static_cast<std::uint64_t>(size - pos - 8))
            return layout;
        if (type == kCompressed && !CompressedElementIsWhole(f.get(), bytes, swap))
            return layout;
        layout.elements.push_back({bytes, type == kCompressed});
        pos += 8 + static_cast<long long>(bytes);
    }
    layout.shape = MatFileShape::Whole;
    return layout;
}

// matio reports success for writes that a full disk refused, leaving an
// empty or cut file behind: a written file counts only once, read back after
// matio closed it, it holds exactly the `variables` top-level elements, each
// whole down to its innermost data. The file is not synced: a full disk
// refuses the write itself, and a sync would cost a recording frame more than
// the whole save (about 16 ms for a 200 kB frame).
inline bool MatFileWrittenWhole(const std::string& path, std::size_t variables)
{
    using namespace MatFileLayoutDetail;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    unsigned char header[kHeaderSize];
    if (::fstat(fd, &st) != 0 || st.st_size < kHeaderSize ||
        ::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return false;
    const bool plain = header[126] == 'I' && header[127] == 'M';
    const bool swap = header[126] == 'M' && header[127] == 'I';
    if (!plain && !swap)
        return false;
    const long long size = st.st_size;
    // A frame is saved every few milliseconds: one read of the file costs
    // less than a system call per tag.
    thread_local std::vector<unsigned char> whole;
    const bool inMemory = size <= kWholeCheckRead;
    if (inMemory) {
        whole.resize(static_cast<std::size_t>(size));
        for (long long got = 0; got < size;) {
            const ssize_t n = ::pread(fd, whole.data() + got, static_cast<std::size_t>(size - got), got);
            if (n <= 0)
                return false;
            got += n;
        }
    }
    const auto readTag = [&](long long pos, unsigned char* tag) {
        if (inMemory) {
            std::memcpy(tag, whole.data() + pos, 8);
            return true;
        }
        return ::pread(fd, tag, 8, pos) == 8;
    };
    long long pos = kHeaderSize;
    std::size_t count = 0;
    while (pos < size) {
        unsigned char tag[8];
        if (size - pos < 8 || !readTag(pos, tag))
            return false;
        const std::uint32_t type = Word(tag, swap);
        const std::uint64_t bytes = Word(tag + 4, swap);
        if (type != kMatrix || bytes > static_cast<std::uint64_t>(size - pos - 8) ||
            !ArrayElementIsWhole(readTag, pos + 8, bytes, swap, 0))
            return false;
        pos += 8 + static_cast<long long>(bytes);
        ++count;
    }
    return count == variables;
}

}  // namespace Korvat::Infra
