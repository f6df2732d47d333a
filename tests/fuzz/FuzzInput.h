#pragma once

// Helpers shared by the fuzz targets: turning the fuzzer's bytes into the
// files and pieces a reader expects.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input as an in-memory file, for readers that take a path; it keeps the
// run off the disk. Path() is empty when no such file could be made.
class MemFile {
public:
    MemFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz", 0))
    {
        std::size_t done = 0;
        while (fd_ >= 0 && done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    ~MemFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    std::string Path() const { return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Splits an input into `count` pieces: each but the last is a 2-byte
// little-endian length and that many bytes (cut short at the input's end),
// the last is the rest. Seeds are made with Frame, so the fuzzer mutates the
// pieces and their lengths alike.
inline std::vector<std::string> Split(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::size_t length = 0;
        if (at + 2 <= size)
            length = data[at] | (std::size_t{data[at + 1]} << 8);
        at = at + 2 <= size ? at + 2 : size;
        if (length > size - at)
            length = size - at;
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    pieces.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
    return pieces;
}

// The inverse of Split, for writing seeds; pieces but the last must be under 64 KiB.
inline std::string Frame(const std::vector<std::string>& pieces)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size()) {
            out += static_cast<char>(pieces[i].size() & 0xFF);
            out += static_cast<char>((pieces[i].size() >> 8) & 0xFF);
        }
        out += pieces[i];
    }
    return out;
}

}  // namespace fuzz
