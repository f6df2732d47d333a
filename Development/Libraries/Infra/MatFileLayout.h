#pragma once

// Header-only: both MAT readers use it, and neither engine's component links
// anything but matio and zlib.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Infra/Descriptor.h"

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
    Damaged,      // an element runs past the end
    NotVersion5,  // another format (version 4, version 7.3 in HDF5): refused
    Oversized,    // an array declares more elements than the file holds
};

// matio builds every element of a structure or cell array before handing the
// variable over, from the dimensions alone: a few hundred bytes that declare
// 2^31 elements cost minutes and gigabytes before a reader sees anything. A
// file holds each field of each element, and each cell, as an element of its
// own of at least 8 bytes, which bounds such an array by the bytes it spans.
// A structure array without fields has nothing in the file per element, so it
// is held to this many elements; a reader builds each of them.
inline constexpr std::uint64_t kMaxFieldlessStructElements = 65536;

struct MatFileLayout {
    MatFileShape shape = MatFileShape::Damaged;
    std::vector<MatFileElement> elements;
    // NotVersion5: which format; Oversized: which variable, and what it
    // declares. The words a reader's refusal gives.
    std::string refusal;
};

namespace MatFileLayoutDetail {

inline constexpr long long kHeaderSize = 128;
inline constexpr std::uint32_t kCompressed = 15;

inline std::uint32_t Word(const unsigned char* bytes, bool swap)
{
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    return swap ? __builtin_bswap32(w) : w;
}

inline constexpr std::uint32_t kMatrix = 14;
inline constexpr std::uint32_t kInt32 = 5;
inline constexpr std::uint32_t kUint32 = 6;
inline constexpr int kMaxArrayDepth = 256;

// The walk's reads: large enough that a file of dense tags costs few system
// calls, small enough that a first walk in a process faults in few pages.
inline constexpr std::size_t kWalkRead = 16384;

// The file's bytes, read in order through a buffer of their own: the walk
// steps over most of what it passes, a field or a number at a time, and a
// seek for each cost a system call.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(new unsigned char[kWalkRead]) {}
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t Position() const { return start_ + pos_; }
    // Moves to `offset`, kept within the file; the buffer is kept when it
    // holds the offset.
    void Seek(std::uint64_t offset)
    {
        offset = std::min(offset, size_);
        if (offset >= start_ && offset - start_ <= end_) {
            pos_ = static_cast<std::size_t>(offset - start_);
        } else {
            start_ = offset;
            pos_ = end_ = 0;
        }
    }
    bool Read(unsigned char* out, std::size_t n)
    {
        while (n > 0) {
            const unsigned char* data = nullptr;
            const std::size_t got = Take(data, n);
            if (got == 0)
                return false;
            std::memcpy(out, data, got);
            out += got;
            n -= got;
        }
        return true;
    }
    bool Skip(std::uint64_t n)
    {
        if (n > size_ - Position())
            return false;
        Seek(Position() + n);
        return true;
    }
    // Up to `most` of the next bytes, in place in the buffer; 0 at the end of
    // the file or when it cannot be read.
    std::size_t Take(const unsigned char*& data, std::size_t most)
    {
        if (pos_ == end_ && !Fill())
            return 0;
        const std::size_t got = std::min(most, end_ - pos_);
        data = buffer_.get() + pos_;
        pos_ += got;
        return got;
    }

private:
    bool Fill()
    {
        start_ += end_;
        pos_ = end_ = 0;
        if (start_ >= size_)
            return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWalkRead, size_ - start_));
        ssize_t got;
        do {
            got = ::pread(fd_, buffer_.get(), want, static_cast<off_t>(start_));
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        end_ = static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    std::uint64_t size_;
    std::unique_ptr<unsigned char[]> buffer_;  // not cleared: only what was read is looked at
    std::uint64_t start_ = 0;  // the file offset of the buffer's first byte
    std::size_t pos_ = 0, end_ = 0;
};

// The bytes a compressed element inflates to, read in order as they are
// inflated from the `bytes` bytes at the file's position.
class InflatedBytes {
public:
    InflatedBytes(FileBytes& file, std::uint64_t bytes) : file_(file), left_(bytes), out_(65536)
    {
        ready_ = inflateInit(&z_) == Z_OK;
    }
    ~InflatedBytes()
    {
        if (ready_)
            inflateEnd(&z_);
    }
    InflatedBytes(const InflatedBytes&) = delete;
    InflatedBytes& operator=(const InflatedBytes&) = delete;

    bool Read(unsigned char* out, std::size_t n)
    {
        while (n > 0) {
            if (!Fill())
                return false;
            const std::size_t take = std::min(n, end_ - pos_);
            std::memcpy(out, out_.data() + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
        }
        return true;
    }
    bool Skip(std::uint64_t n)
    {
        while (n > 0) {
            if (!Fill())
                return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
            pos_ += take;
            n -= take;
        }
        return true;
    }
    // The stream ends with the last of its bytes and inflates to nothing more.
    bool AtEnd()
    {
        return ready_ && pos_ == end_ && !Fill() && status_ == Z_STREAM_END && left_ == 0 && z_.avail_in == 0;
    }

private:
    bool Fill()
    {
        if (!ready_)
            return false;
        while (pos_ == end_) {
            if (status_ == Z_STREAM_END)
                return false;
            if (z_.avail_in == 0) {
                if (left_ == 0)
                    return false;
                const unsigned char* data = nullptr;
                const std::size_t chunk = file_.Take(data, static_cast<std::size_t>(std::min<std::uint64_t>(left_, 1u << 30)));
                if (chunk == 0)
                    return false;
                left_ -= chunk;
                z_.next_in = const_cast<unsigned char*>(data);
                z_.avail_in = static_cast<uInt>(chunk);
            }
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            status_ = inflate(&z_, Z_NO_FLUSH);
            if (status_ != Z_OK && status_ != Z_STREAM_END)
                return false;
            pos_ = 0;
            end_ = out_.size() - z_.avail_out;
        }
        return true;
    }

    FileBytes& file_;
    std::uint64_t left_;
    std::vector<unsigned char> out_;
    z_stream z_{};
    bool ready_ = false;
    int status_ = Z_OK;
    std::size_t pos_ = 0, end_ = 0;
};

// What a walk over an array element found.
struct ArrayWalk {
    bool swap = false;
    std::string variable;   // the top-level variable's name
    std::string oversized;  // empty while every array fits its bytes
};

// The tag of one sub-element inside an array element: its type and size (a
// small element's data, at most 4 bytes, lies in the tag and is kept).
struct SubElement {
    std::uint32_t type = 0;
    std::uint64_t size = 0;
    unsigned char small[4] = {};
    bool isSmall = false;
};

template <typename Bytes>
bool NextSubElement(Bytes& in, std::uint64_t& left, bool swap, SubElement& sub)
{
    unsigned char tag[8];
    if (left < 8 || !in.Read(tag, 8))
        return false;
    left -= 8;
    const std::uint32_t first = Word(tag, swap);
    sub.isSmall = (first >> 16) != 0;
    if (sub.isSmall) {
        sub.type = first & 0xFFFFu;
        sub.size = first >> 16;
        std::memcpy(sub.small, tag + 4, 4);
        return sub.size <= 4;
    }
    sub.type = first;
    sub.size = Word(tag + 4, swap);
    return true;
}

// Reads (up to `keep` bytes of) a sub-element's data into `out` and steps
// over the rest and its padding to 8 bytes.
template <typename Bytes>
bool SubElementData(Bytes& in, std::uint64_t& left, const SubElement& sub, std::string* out, std::size_t keep)
{
    if (sub.isSmall) {
        if (out)
            out->assign(reinterpret_cast<const char*>(sub.small), static_cast<std::size_t>(sub.size));
        return true;
    }
    const std::uint64_t padded = (sub.size + 7) / 8 * 8;
    if (padded < sub.size || padded > left)
        return false;
    left -= padded;
    std::uint64_t skip = padded;
    if (out) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(sub.size, keep));
        out->resize(take);
        if (take > 0 && !in.Read(reinterpret_cast<unsigned char*>(out->data()), take))
            return false;
        skip -= take;
    }
    return in.Skip(skip);
}

// Walks the contents of an array element of `bytes` bytes: its flags,
// dimensions and name, and for structure and cell arrays each field or cell,
// an array element of its own, in turn. False when the element does not
// parse; an array that declares more than it can hold is told in
// walk.oversized and ends the walk.
template <typename Bytes>
bool WalkArrayElement(Bytes& in, std::uint64_t bytes, ArrayWalk& walk, int depth)
{
    if (bytes == 0)
        return true;  // an empty field or cell
    if (depth > kMaxArrayDepth)
        return false;
    std::uint64_t left = bytes;
    SubElement sub;
    std::string flags;
    if (!NextSubElement(in, left, walk.swap, sub) || sub.type != kUint32 || sub.size != 8 ||
        !SubElementData(in, left, sub, &flags, 8))
        return false;
    const std::uint32_t cls = Word(reinterpret_cast<const unsigned char*>(flags.data()), walk.swap) & 0xFFu;
    constexpr std::uint32_t kCell = 1, kStruct = 2, kObject = 3;
    if (cls != kCell && cls != kStruct && cls != kObject)
        return in.Skip(left);
    // The dimensions, read one at a time: their count is the file's word.
    if (!NextSubElement(in, left, walk.swap, sub) || sub.type != kInt32 || sub.size % 4 != 0)
        return false;
    std::uint64_t elements = 1;
    bool overflow = false;
    std::string shape;
    auto dimension = [&](const unsigned char* word) {
        const std::uint32_t d = Word(word, walk.swap);
        overflow |= __builtin_mul_overflow(elements, std::uint64_t{d}, &elements);
        if (shape.size() < 256)
            shape += (shape.empty() ? "" : " x ") + std::to_string(d);
    };
    if (sub.isSmall) {
        if (sub.size == 4)
            dimension(sub.small);
    } else {
        const std::uint64_t padded = (sub.size + 7) / 8 * 8;
        if (padded > left)
            return false;
        left -= padded;
        for (std::uint64_t k = 0; k < sub.size; k += 4) {
            unsigned char word[4];
            if (!in.Read(word, 4))
                return false;
            dimension(word);
        }
        if (!in.Skip(padded - sub.size))
            return false;
    }
    std::string name;
    if (!NextSubElement(in, left, walk.swap, sub) || !SubElementData(in, left, sub, depth == 0 ? &name : nullptr, 256))
        return false;
    if (depth == 0)
        walk.variable = name;
    std::uint64_t slots = elements;
    std::string what = "a cell array of " + shape + " cells";
    if (cls != kCell) {
        if (cls == kObject && (!NextSubElement(in, left, walk.swap, sub) || !SubElementData(in, left, sub, nullptr, 0)))
            return false;
        std::string length;
        if (!NextSubElement(in, left, walk.swap, sub) || sub.type != kInt32 || sub.size != 4 ||
            !SubElementData(in, left, sub, &length, 4))
            return false;
        const std::uint32_t nameLength = Word(reinterpret_cast<const unsigned char*>(length.data()), walk.swap);
        if (!NextSubElement(in, left, walk.swap, sub) || !SubElementData(in, left, sub, nullptr, 0))
            return false;
        const std::uint64_t fields = nameLength == 0 ? 0 : sub.size / nameLength;
        what = "a structure array of " + shape + " elements";
        if (fields == 0) {
            if (overflow || elements > kMaxFieldlessStructElements) {
                walk.oversized = what + " without fields, more than the " +
                                 std::to_string(kMaxFieldlessStructElements) + " such elements read";
                return true;
            }
            return in.Skip(left);
        }
        what += " of " + std::to_string(fields) + (fields == 1 ? " field" : " fields");
        overflow |= __builtin_mul_overflow(elements, fields, &slots);
    }
    if (overflow || slots > left / 8) {
        walk.oversized = what + ", more than its " + std::to_string(bytes) + " bytes in the file hold";
        return true;
    }
    for (std::uint64_t k = 0; k < slots; ++k) {
        if (!NextSubElement(in, left, walk.swap, sub) || sub.isSmall || sub.type != kMatrix || sub.size > left)
            return false;
        left -= sub.size;
        if (!WalkArrayElement(in, sub.size, walk, depth + 1))
            return false;
        if (!walk.oversized.empty())
            return true;
    }
    return in.Skip(left);
}

// A compressed element's deflate stream ends exactly where the element ends
// and inflates to exactly the element its own tag declares; an array inside
// is walked as it is inflated.
inline bool CompressedElementIsWhole(FileBytes& file, std::uint64_t bytes, ArrayWalk& walk)
{
    InflatedBytes in(file, bytes);
    unsigned char tag[8];
    if (!in.Read(tag, sizeof tag))
        return false;
    const std::uint64_t size = Word(tag + 4, walk.swap);
    if (Word(tag, walk.swap) == kMatrix) {
        if (!WalkArrayElement(in, size, walk, 0))
            return false;
        if (!walk.oversized.empty())
            return true;
    } else if (!in.Skip(size)) {
        return false;
    }
    return in.AtEnd();
}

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
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0)
        return layout;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    FileBytes file(fd.fd, size);
    // A file shorter than the header has no version word: whatever matio
    // opened in it is of another version.
    unsigned char header[kHeaderSize] = {};
    if (size >= kHeaderSize && !file.Read(header, sizeof header))
        return layout;
    // Version 0x0100 with the endian mark "IM" (as written) or "MI" (swapped).
    const bool plain = header[126] == 'I' && header[127] == 'M';
    const bool swap = header[126] == 'M' && header[127] == 'I';
    const unsigned version = swap ? (header[124] << 8 | header[125]) : (header[125] << 8 | header[124]);
    if ((!plain && !swap) || version != 0x0100) {
        // Only the version-5 walk bounds what an array declares by what its
        // bytes hold; in an HDF5 file a few kilobytes declare gigabytes that
        // matio allocates and reads, and the library writes version 5 only.
        layout.shape = MatFileShape::NotVersion5;
        layout.refusal = (plain || swap) && version == 0x0200
                             ? "it is a MAT file of version 7.3 (HDF5); only version 5 is read"
                             : "it is not a MAT file of version 5 (version 4 or another format); only version 5 is read";
        return layout;
    }
    std::uint64_t pos = kHeaderSize;
    while (pos < size) {
        unsigned char tag[8];
        file.Seek(pos);
        if (size - pos < 8 || !file.Read(tag, sizeof tag))
            return layout;
        const std::uint32_t type = Word(tag, swap);
        const std::uint64_t bytes = Word(tag + 4, swap);
        if (bytes > size - pos - 8)
            return layout;
        ArrayWalk walk;
        walk.swap = swap;
        if (type == kCompressed && !CompressedElementIsWhole(file, bytes, walk))
            return layout;
        if (type == kMatrix && !WalkArrayElement(file, bytes, walk, 0))
            return layout;
        if (!walk.oversized.empty()) {
            layout.shape = MatFileShape::Oversized;
            layout.refusal = "variable \"" + walk.variable + "\" holds " + walk.oversized;
            return layout;
        }
        layout.elements.push_back({bytes, type == kCompressed});
        pos += 8 + bytes;
    }
    layout.shape = MatFileShape::Whole;
    return layout;
}

// Why matio could not make a file, from the errno it left.
inline std::string MatFileCreateFailureReason(int error)
{
    return error != 0 ? std::strerror(error) : "the file could not be created";
}

// Why a save failed, for the words a caller shows. matio reports neither
// why a file could not be made nor that a write failed; what the C library
// left in errno says it. Only the errors of a write that did not reach the
// disk are taken from it: a stream also leaves unrelated values there while
// it works.
inline std::string MatFileWriteFailureReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
        return std::string("the file was cut short: ") + std::strerror(error);
    default:
        return "the file was cut short";
    }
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
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.fd;
    if (fd < 0)
        return false;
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
