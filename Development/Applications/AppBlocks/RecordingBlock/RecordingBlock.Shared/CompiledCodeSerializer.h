#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class SeqPage;
class SweepParameters;

// The cache folder of the settings: their setting folder and "/BuiltSweep/".
std::string GetSequencerCodeDirPath(const SweepParameters& settings);

// The key of one compiled-code cache entry: a SHA-256 over everything the
// compiled code depends on. It starts with the file format version, the
// library version and the build id, so a new library never serves code an
// older one compiled; the builder adds the instrument database and the
// settings.
class CompiledCodeCacheKey {
public:
    using Digest = std::array<uint8_t, 32>;

    CompiledCodeCacheKey();

    // Each field is tagged with its kind and, for texts, its length, so two
    // different field sequences never hash the same bytes.
    CompiledCodeCacheKey& Add(std::string_view text);
    CompiledCodeCacheKey& Add(int64_t value);
    CompiledCodeCacheKey& Add(double value);
    CompiledCodeCacheKey& Add(const std::vector<int>& values);

    Digest Finish() const;
    // 64 lower-case hexadecimal digits.
    static std::string Hex(const Digest& digest);

private:
    std::string fields;
};

// Checks a served program against what it is loaded for. Every record's
// group and frequency index must lie below these counts.
struct CompiledCodeLimits {
    int groupCount = 0;
    int frequencyCount = 0;

    // Groups x frequencies. A program records at most once a step and has a
    // breakable position after each; the compiler ends a page only at one, so
    // a program has at most one page more than this.
    uint64_t Steps() const;

    // The entries a page's label table can hold: a parameter per word of
    // parameter memory, the trace pointer, and the labels of the sweep's
    // steps (a page carries those of the pages before it) with its init,
    // start and stop code counted as one step more.
    uint64_t LabelsPerPage() const;
};

// The page lists of the compiled-code cache and the files that hold them.
//
// Payload: a u32 page count, then per page the code size in bytes (u32), the
// code words, the record count (u32), each record object and the page's label
// table. A cache file wraps it in a header: magic, format version (u32), the
// key (32 bytes), the payload length (u64) and the SHA-256 over key and
// payload (32 bytes). The code is loaded into the chips, so a file that does
// not match in every byte is never served.
class CompiledCodeSerializer {
public:
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr std::string_view kMagic{"SVCCODE\x1A", 8};
    static constexpr std::size_t kHeaderBytes = 8 + 4 + 32 + 8 + 32;
    // Far above any sweep a chip can hold; a larger payload is refused before
    // a byte of it is read.
    static constexpr uint64_t kMaxPayloadBytes = 256ull << 20;

    // Writes the payload.
    static void SaveProgramToFile(std::ostream& out, const std::vector<SeqPage*>& pages);
    // Empties `pages` (without deleting what it held) and fills it with new
    // pages and new record objects, both owned by the caller (FreeProgram).
    // A payload that is short, odd, oversized or names more than the stream
    // holds, or more than `maxPages` pages or `maxRecords` records in all,
    // or a page with more than `maxLabels` labels, raises 0xE0072 "Bad sweep
    // file format detected" before making them; what was made is freed and
    // `pages` is left empty.
    static void GetProgramFromFile(std::istream& in, std::vector<SeqPage*>& pages,
                                   uint64_t maxPages = UINT64_MAX, uint64_t maxRecords = UINT64_MAX,
                                   uint64_t maxLabels = UINT64_MAX);
    // Deletes the pages and the record objects they refer to; empties the list.
    static void FreeProgram(std::vector<SeqPage*>& pages);

    // `sweepName` + the key's hex + "_chip" + chip + "_CompiledInit.bin" or
    // "_CompiledCode.bin".
    static std::string FileName(const std::string& sweepName, const CompiledCodeCacheKey::Digest& key, int chip,
                                bool init);

    // A whole cache file: the header, the digest and the payload.
    static std::string FileBytes(const CompiledCodeCacheKey::Digest& key, const std::string& payload);
    // The entries (one key's files) a cache folder keeps: the newest by last
    // write or use (a served entry's access time is set). Calibrated values
    // are in the key, so each calibration that changes the code adds an
    // entry; this bounds the folder at kKeptEntries x 2 files per chip.
    static constexpr std::size_t kKeptEntries = 8;

    // Serves `pages` from an opened cache file: the payload is hashed as it
    // is read, never held whole, and only once its digest matched is it read
    // again from the same place and parsed. False, with `pages` empty and the
    // cause in `reason`, for any header or digest mismatch, a stream that
    // cannot go back to the payload, a payload that does not read back byte
    // for byte, no page, or a page or record the chip or `limits` cannot
    // hold (a recorded port without its memory index included), or more
    // pages or records than the steps of `limits` make, or a page with more
    // labels than LabelsPerPage.
    static bool ReadCacheFile(std::istream& in, const CompiledCodeCacheKey::Digest& key,
                              const CompiledCodeLimits& limits, std::vector<SeqPage*>& pages, std::string& reason);
};

// A cache file opened in its folder, read through Stream().
class CompiledCodeFile {
public:
    // Takes `fd` over; it is closed with the object.
    explicit CompiledCodeFile(int fd);
    ~CompiledCodeFile();
    CompiledCodeFile(const CompiledCodeFile&) = delete;
    CompiledCodeFile& operator=(const CompiledCodeFile&) = delete;

    std::istream& Stream() { return stream; }
    // A served file counts as new: its access time is set, its write time
    // stays that of its build.
    void MarkUsed() const;

private:
    int fd;
    std::unique_ptr<std::streambuf> buffer;
    std::istream stream;
};

// The cache folder, opened once without following a link and examined as
// opened. Its files are opened, written and removed relative to it, so a
// name exchanged after the check (the folder's parent may be writable by
// others) changes nothing that is read or written.
class CompiledCodeFolder {
public:
    // Opens `folder` (trailing slashes ignored); with `create`, a missing
    // folder is made owner-only first.
    explicit CompiledCodeFolder(const std::string& folder, bool create = false);
    ~CompiledCodeFolder();
    CompiledCodeFolder(const CompiledCodeFolder&) = delete;
    CompiledCodeFolder& operator=(const CompiledCodeFolder&) = delete;

    // Why the folder may not hold cache files, or empty when it may: it must
    // be a folder (not a link) of the process's user that neither group nor
    // others may write, since its files are loaded into the chips. A missing
    // folder is empty (nothing to distrust).
    const std::string& Distrust() const { return distrust; }

    // Opens `name` for reading without following a link and examines the
    // file opened: a plain file of the process's user that neither group nor
    // others may write. Never waits: a FIFO, device or socket is refused.
    // Null with `why` empty when the file or the folder is missing; null
    // with `why` telling the cause when it is not to be used.
    std::unique_ptr<CompiledCodeFile> Open(const std::string& name, std::string& why) const;

    // Writes `name` under a temporary name and renames it into place; a
    // folder that could not be opened, or that Distrust refuses, is not
    // written to. A failure is traced at severity 2 and leaves no file
    // behind; the result tells whether the file was written.
    bool Write(const std::string& name, const CompiledCodeCacheKey::Digest& key,
               const std::vector<SeqPage*>& pages) const;

    // Removes the files of every entry but `keep` (a file name up to
    // "_chip") and the kKeptEntries - 1 newest others. Files of another user
    // or that are not plain files are left alone.
    void Prune(const std::string& keep) const;

private:
    std::string path;
    int fd = -1;
    std::string distrust;
    // Why the folder is not open when it is not.
    std::string failure;
};
