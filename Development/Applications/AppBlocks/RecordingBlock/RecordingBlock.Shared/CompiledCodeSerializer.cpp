#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"

#include <cryptopp/sha.h>
#include <dirent.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Core/xCore/xCore.Shared/Database/AuthenticationUtils.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/LibraryServices/Version.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/MemoryMap.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace {

const char* const kCompiledCodeFile = "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer";
constexpr ErrorsList kCompiledCodeBadFile = 0xE0072;
constexpr int kCompiledCodePortsPerChip = 24;
// The compiler never links past this instruction; each instruction is four
// 16-bit code words.
constexpr uint64_t kCompiledCodeMaxCodeBytes = (uint64_t{SeqCompiler::kLinkerPcLimit} + 1) * 4 * 2;
// Code size, record count and label count of a page, and the fixed fields of
// a record object (a 32-byte sweep index, eight 8-byte fields).
constexpr uint64_t kCompiledCodeMinPageBytes = 12;
constexpr uint64_t kCompiledCodeMinRecordBytes = 32 + 8 * 8;
// Far more labels than the builder's code places in a step (a few dozen
// block, tuning and recording labels): a table entry costs several times its
// bytes to hold, so a table is held to what the sweep can make before it is
// built.
constexpr uint64_t kCompiledCodeLabelsPerStep = 4096;

[[noreturn]] void CompiledCodeBadPayload(const std::string& what)
{
    RaiseXException(1, kCompiledCodeBadFile, 0, what, kCompiledCodeFile, "GetProgramFromFile", __LINE__);
}

uint32_t CompiledCodeRead32(std::istream& in)
{
    uint32_t value = 0;
    DeserializeUInt32(in, value);
    return value;
}

uint64_t CompiledCodeBankWords(BusTypeAttr attribute)
{
    for (const MemBank& bank : MemoryMap::Instance().Banks())
        if (bank.attribute == attribute)
            return bank.size;
    return 0;
}

// Empty when the record fits the chip and the settings, else why not.
std::string CompiledCodeRecordDamage(RecordObject& record, const CompiledCodeLimits& limits)
{
    const auto* index = dynamic_cast<const RecBlockSweepIndex*>(record.GetSweepIndex());
    if (index == nullptr)
        return "a record without a recording-block sweep index";
    if (index->GetGroupIndex() < 0 || index->GetGroupIndex() >= limits.groupCount)
        return "group index " + std::to_string(index->GetGroupIndex()) + " outside the settings";
    if (index->GetFreqIndex() < 0 || index->GetFreqIndex() >= limits.frequencyCount)
        return "frequency index " + std::to_string(index->GetFreqIndex()) + " outside the settings";
    if (record.GetNumberOfSamples() < 0 || record.GetCyclesPerPort() < 0)
        return "a negative sample count";
    std::set<int> ports;
    for (int port : record.GetRxPorts()) {
        if (port < 0 || port >= kCompiledCodePortsPerChip)
            return "receive port " + std::to_string(port) + " outside the chip";
        if (!ports.insert(port).second)
            return "receive port " + std::to_string(port) + " recorded twice";
    }
    const std::map<int, int>& memoryIndexes = record.GetRxPortsToMemoryIndexes();
    const uint64_t segment = record.GetSegmentSize();
    for (const auto& [port, memoryIndex] : memoryIndexes) {
        if (!ports.count(port))
            return "memory index of port " + std::to_string(port) + " that the record does not record";
        if (memoryIndex < 0 || static_cast<uint64_t>(memoryIndex) + static_cast<uint64_t>(record.GetNumberOfSamples()) > segment)
            return "samples of port " + std::to_string(port) + " beyond the record's segment";
    }
    // A port without its index would read another port's samples.
    for (int port : ports)
        if (!memoryIndexes.count(port))
            return "receive port " + std::to_string(port) + " without a memory index";
    return {};
}

std::string CompiledCodeProgramDamage(const std::vector<SeqPage*>& pages, const CompiledCodeLimits& limits)
{
    if (pages.empty())
        return "no page";
    const uint64_t rxMemoryWords = CompiledCodeBankWords(BUS_RX_MEMORY);
    for (SeqPage* page : pages) {
        uint64_t rxWords = 0;
        for (RecordObject* record : page->GetRecordObj()) {
            std::string damage = CompiledCodeRecordDamage(*record, limits);
            if (!damage.empty())
                return damage;
            rxWords += record->GetSegmentSize();
        }
        if (rxWords > rxMemoryWords)
            return "a page recording more than the receive memory holds";
    }
    return {};
}

void CompiledCodeAppendLE(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t CompiledCodeTakeLE(const std::string& in, std::size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

// SHA-256 over the key and then the payload, fed as the bytes pass.
class CompiledCodeHasher {
public:
    explicit CompiledCodeHasher(const CompiledCodeCacheKey::Digest& key) { hash.Update(key.data(), key.size()); }
    void Add(const char* bytes, std::size_t n) { hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes), n); }
    std::string Final()
    {
        std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
        hash.Final(reinterpret_cast<CryptoPP::byte*>(digest.data()));
        return digest;
    }

private:
    CryptoPP::SHA256 hash;
};

std::string CompiledCodeDigest(const CompiledCodeCacheKey::Digest& key, const std::string& payload)
{
    CompiledCodeHasher hasher(key);
    hasher.Add(payload.data(), payload.size());
    return hasher.Final();
}

// The payload of a cache file as the parser consumes it: at most `length`
// bytes of `source`, in chunks. Positions are payload offsets; the parser's
// checks of the bytes left (a seek to the end and back) are answered from
// `length` without moving.
class CompiledCodePayloadBuf : public std::streambuf {
public:
    CompiledCodePayloadBuf(std::istream& source, uint64_t length) : source(source), length(length) {}

    // Whether the parser took the payload to its last byte.
    bool AllTaken() const { return Here() == length; }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (taken >= length)
            return traits_type::eof();
        source.read(buffer, static_cast<std::streamsize>(std::min<uint64_t>(sizeof buffer, length - taken)));
        const std::size_t got = static_cast<std::size_t>(source.gcount());
        if (got == 0)
            return traits_type::eof();
        taken += got;
        setg(buffer, buffer, buffer + got);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        if (off != 0 || dir == std::ios_base::beg)
            return pos_type(off_type(-1));
        if (dir == std::ios_base::end)
            atEnd = true;
        return pos_type(static_cast<off_type>(atEnd ? length : Here()));
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        if (static_cast<uint64_t>(static_cast<off_type>(pos)) != Here())
            return pos_type(off_type(-1));
        atEnd = false;
        return pos;
    }

private:
    std::istream& source;
    uint64_t length;
    uint64_t Here() const { return taken - static_cast<uint64_t>(egptr() - gptr()); }

    uint64_t taken = 0;
    // A seek to the end only reports the length; the next seek comes back.
    bool atEnd = false;
    char buffer[1 << 16];
};

// Hashes up to `length` bytes of `in` in chunks, keeping none; the bytes
// hashed.
uint64_t CompiledCodeHashUpTo(std::istream& in, uint64_t length, CompiledCodeHasher& hasher)
{
    char buffer[1 << 16];
    uint64_t done = 0;
    while (done < length && in) {
        in.read(buffer, static_cast<std::streamsize>(std::min<uint64_t>(sizeof buffer, length - done)));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        hasher.Add(buffer, got);
        done += got;
    }
    return done;
}

// Hashes what is written to it and keeps nothing.
class CompiledCodeHashingSink : public std::streambuf {
public:
    explicit CompiledCodeHashingSink(CompiledCodeHasher& hasher) : hasher(hasher) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize n) override
    {
        hasher.Add(bytes, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            hasher.Add(&byte, 1);
        }
        return traits_type::not_eof(c);
    }

private:
    CompiledCodeHasher& hasher;
};

// Reads up to `limit` bytes; stops at the end of the stream.
std::string CompiledCodeReadUpTo(std::istream& in, uint64_t limit)
{
    std::string bytes;
    char buffer[1 << 16];
    while (bytes.size() < limit && in) {
        const uint64_t want = std::min<uint64_t>(sizeof buffer, limit - bytes.size());
        in.read(buffer, static_cast<std::streamsize>(want));
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

bool CompiledCodeWriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

uint64_t CompiledCodeLimits::Steps() const
{
    return static_cast<uint64_t>(std::max(groupCount, 0)) * static_cast<uint64_t>(std::max(frequencyCount, 0));
}

uint64_t CompiledCodeLimits::LabelsPerPage() const
{
    const uint64_t fixed = CompiledCodeBankWords(BUS_PARAM_MEMORY) + 1;
    const uint64_t steps = Steps();
    if (steps > (std::numeric_limits<uint64_t>::max() - fixed) / kCompiledCodeLabelsPerStep - 1)
        return std::numeric_limits<uint64_t>::max();
    return fixed + kCompiledCodeLabelsPerStep * (steps + 1);
}

std::string GetSequencerCodeDirPath(const SweepParameters& settings)
{
    return settings.GetSettingFolder() + "/BuiltSweep/";
}

CompiledCodeCacheKey::CompiledCodeCacheKey()
{
    Add(int64_t{CompiledCodeSerializer::kFormatVersion});
    const Korvat::Interface::Version& version = Korvat::Infra::SenvaroVersion;
    Add(int64_t{version.major}).Add(int64_t{version.minor}).Add(int64_t{version.patch});
    Add(std::string_view(Korvat::Infra::BuildId()));
}

CompiledCodeCacheKey& CompiledCodeCacheKey::Add(std::string_view text)
{
    fields.push_back('s');
    CompiledCodeAppendLE(fields, text.size(), 8);
    fields.append(text);
    return *this;
}

CompiledCodeCacheKey& CompiledCodeCacheKey::Add(int64_t value)
{
    fields.push_back('i');
    CompiledCodeAppendLE(fields, static_cast<uint64_t>(value), 8);
    return *this;
}

CompiledCodeCacheKey& CompiledCodeCacheKey::Add(double value)
{
    fields.push_back('d');
    CompiledCodeAppendLE(fields, std::bit_cast<uint64_t>(value), 8);
    return *this;
}

CompiledCodeCacheKey& CompiledCodeCacheKey::Add(const std::vector<int>& values)
{
    fields.push_back('v');
    CompiledCodeAppendLE(fields, values.size(), 8);
    for (int v : values)
        CompiledCodeAppendLE(fields, static_cast<uint64_t>(static_cast<int64_t>(v)), 8);
    return *this;
}

CompiledCodeCacheKey::Digest CompiledCodeCacheKey::Finish() const
{
    const std::string digest = AuthenticationUtils::Sha256(fields);
    Digest out{};
    std::memcpy(out.data(), digest.data(), out.size());
    return out;
}

std::string CompiledCodeCacheKey::Hex(const Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

void CompiledCodeSerializer::SaveProgramToFile(std::ostream& out, const std::vector<SeqPage*>& pages)
{
    SerializeUInt32(out, static_cast<uint32_t>(pages.size()));
    for (SeqPage* page : pages) {
        SerializeUInt32(out, static_cast<uint32_t>(2 * page->codeWords.size()));
        std::string code;
        for (uint16_t word : page->codeWords)
            CompiledCodeAppendLE(code, word, 2);
        out.write(code.data(), static_cast<std::streamsize>(code.size()));
        SerializeUInt32(out, static_cast<uint32_t>(page->GetRecordObj().size()));
        for (RecordObject* record : page->GetRecordObj())
            record->Serialize(out);
        page->labels.Serialize(out);
    }
}

void CompiledCodeSerializer::GetProgramFromFile(std::istream& in, std::vector<SeqPage*>& pages, uint64_t maxPages,
                                                uint64_t maxRecords, uint64_t maxLabels)
{
    pages.clear();
    // Everything read is owned here until the whole program has been read.
    std::vector<std::unique_ptr<SeqPage>> readPages;
    std::vector<std::unique_ptr<RecordObject>> readRecords;
    const uint32_t pageCount = CompiledCodeRead32(in);
    // A page costs far more to hold than its 12 bytes: the count is held to
    // what the sweep can have before a page is made.
    if (pageCount > maxPages)
        CompiledCodeBadPayload("More pages than the sweep has steps");
    if (uint64_t{pageCount} * kCompiledCodeMinPageBytes > StreamBytesLeft(in))
        CompiledCodeBadPayload("Page count exceeds the file");
    for (uint32_t p = 0; p < pageCount; ++p) {
        readPages.push_back(std::make_unique<SeqPage>());
        SeqPage& page = *readPages.back();
        const uint32_t codeBytes = CompiledCodeRead32(in);
        if (codeBytes % 2 != 0)
            CompiledCodeBadPayload("Odd code size");
        if (codeBytes > kCompiledCodeMaxCodeBytes)
            CompiledCodeBadPayload("Code size beyond the chip's program memory");
        if (codeBytes > StreamBytesLeft(in))
            CompiledCodeBadPayload("Code size exceeds the file");
        std::string code(codeBytes, '\0');
        if (!in.read(code.data(), codeBytes))
            CompiledCodeBadPayload("File ends inside the code");
        page.codeWords.resize(codeBytes / 2);
        for (std::size_t w = 0; w < page.codeWords.size(); ++w)
            page.codeWords[w] = static_cast<uint16_t>(CompiledCodeTakeLE(code, 2 * w, 2));
        const uint32_t recordCount = CompiledCodeRead32(in);
        if (recordCount > maxRecords - readRecords.size())
            CompiledCodeBadPayload("More records than the sweep has steps");
        if (uint64_t{recordCount} * kCompiledCodeMinRecordBytes > StreamBytesLeft(in))
            CompiledCodeBadPayload("Record count exceeds the file");
        for (uint32_t r = 0; r < recordCount; ++r) {
            readRecords.emplace_back(RecordObject::Deserialize(in));
            page.AddRecordObj(readRecords.back().get());
        }
        SeqLabelTable::Deserialize(in, page.labels, maxLabels);
    }
    for (auto& record : readRecords)
        record.release();
    for (auto& page : readPages)
        pages.push_back(page.release());
}

void CompiledCodeSerializer::FreeProgram(std::vector<SeqPage*>& pages)
{
    for (SeqPage* page : pages) {
        for (RecordObject* record : page->GetRecordObj())
            delete record;
        delete page;
    }
    pages.clear();
}

std::string CompiledCodeSerializer::FileName(const std::string& sweepName, const CompiledCodeCacheKey::Digest& key,
                                             int chip, bool init)
{
    return sweepName + CompiledCodeCacheKey::Hex(key) + "_chip" + std::to_string(chip) +
           (init ? "_CompiledInit.bin" : "_CompiledCode.bin");
}

std::string CompiledCodeSerializer::FileBytes(const CompiledCodeCacheKey::Digest& key, const std::string& payload)
{
    std::string file(kMagic);
    CompiledCodeAppendLE(file, kFormatVersion, 4);
    file.append(key.begin(), key.end());
    CompiledCodeAppendLE(file, payload.size(), 8);
    file += CompiledCodeDigest(key, payload);
    return file + payload;
}

namespace {

std::string CompiledCodeWithoutSlash(const std::string& path)
{
    std::string out = path;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool CompiledCodeLater(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Why a cache folder or file of this owner and mode is not to be trusted.
std::string CompiledCodeOwnerDistrust(const struct stat& st)
{
    if (st.st_uid != ::geteuid())
        return "owned by user " + std::to_string(st.st_uid) + ", not by this process's user " +
               std::to_string(::geteuid());
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("writable by group or others (mode ") + mode + ")";
    }
    return {};
}

// Why a cache file, as examined when opened, is not to be used; empty when
// it may be.
std::string CompiledCodeExaminedFileDistrust(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return "not a plain file";
    return CompiledCodeOwnerDistrust(st);
}

}  // namespace

CompiledCodeFile::CompiledCodeFile(int fd)
    : fd(fd),
      buffer(std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary)),
      stream(buffer.get())
{
}

CompiledCodeFile::~CompiledCodeFile() = default;

void CompiledCodeFile::MarkUsed() const
{
    const struct timespec usedNow[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::futimens(fd, usedNow);
}

CompiledCodeFolder::CompiledCodeFolder(const std::string& folder, bool create) : path(CompiledCodeWithoutSlash(folder))
{
    // Owner-only: the files hold code that is loaded into the chips.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        failure = "cannot create the folder: " + std::string(std::strerror(errno));
        return;
    }
    // O_PATH needs no right to read the folder, so one of another user is
    // still examined and named for its owner.
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link, even to a folder of ours, is a name others chose.
        if (errno == ELOOP || errno == ENOTDIR)
            distrust = "not a folder";
        else if (errno != ENOENT)
            distrust = "cannot be examined: " + std::string(std::strerror(errno));
        failure = distrust.empty() ? "the folder is missing" : "the folder is " + distrust;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        distrust = "cannot be examined: " + std::string(std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        distrust = "not a folder";
    else
        distrust = CompiledCodeOwnerDistrust(st);
    if (!distrust.empty()) {
        failure = "the folder is " + distrust;
        ::close(fd);
        fd = -1;
    }
}

CompiledCodeFolder::~CompiledCodeFolder()
{
    if (fd >= 0)
        ::close(fd);
}

std::unique_ptr<CompiledCodeFile> CompiledCodeFolder::Open(const std::string& name, std::string& why) const
{
    why.clear();
    if (fd < 0) {
        why = distrust;
        return nullptr;
    }
    // A FIFO, device or socket under the name is refused unopened; one put
    // there after this look cannot make the open wait (a FIFO no one writes)
    // and is refused as opened. O_NONBLOCK changes nothing on a plain file.
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            why = "cannot be examined: " + std::string(std::strerror(errno));
        return nullptr;
    }
    why = CompiledCodeExaminedFileDistrust(st);
    if (!why.empty())
        return nullptr;
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        // ELOOP: a link; ENXIO: a socket.
        if (errno == ELOOP || errno == ENXIO)
            why = "not a plain file";
        else if (errno != ENOENT)
            why = "cannot be opened: " + std::string(std::strerror(errno));
        return nullptr;
    }
    why = ::fstat(file, &st) != 0 ? "cannot be examined: " + std::string(std::strerror(errno))
                                  : CompiledCodeExaminedFileDistrust(st);
    if (!why.empty()) {
        ::close(file);
        return nullptr;
    }
    return std::make_unique<CompiledCodeFile>(file);
}

bool CompiledCodeFolder::Write(const std::string& name, const CompiledCodeCacheKey::Digest& key,
                               const std::vector<SeqPage*>& pages) const
{
    std::string reason = failure;
    std::string temporary;
    int out = -1;
    if (fd >= 0) {
        // A name of our own that no file holds yet; a name left by a process
        // that died is passed over.
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
            temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(serial++);
            out = ::openat(fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0 && errno != EEXIST)
                break;
        }
        if (out < 0)
            reason = "cannot create a temporary file: " + std::string(std::strerror(errno));
    }
    if (out >= 0) {
        std::ostringstream payload;
        CompiledCodeSerializer::SaveProgramToFile(payload, pages);
        if (!CompiledCodeWriteAll(out, CompiledCodeSerializer::FileBytes(key, payload.str())) || ::fsync(out) != 0)
            reason = "cannot write: " + std::string(std::strerror(errno));
        if (::close(out) != 0 && reason.empty())
            reason = "cannot close: " + std::string(std::strerror(errno));
        if (reason.empty() && ::renameat(fd, temporary.c_str(), fd, name.c_str()) != 0)
            reason = "cannot rename into place: " + std::string(std::strerror(errno));
        if (!reason.empty())
            ::unlinkat(fd, temporary.c_str(), 0);
    }
    if (reason.empty())
        return true;
    TraceClass::__Trace__(2, "SaveProgramToFile", "Compiled code cache file %s not written, %s",
                          (path + "/" + name).c_str(), reason.c_str());
    return false;
}

void CompiledCodeFolder::Prune(const std::string& keep) const
{
    if (fd < 0)
        return;
    static const std::regex cacheFile("(.*[0-9a-f]{64})_chip[0-9]+_Compiled(Init|Code)\\.bin");
    struct Entry {
        std::vector<std::string> names;
        struct timespec newest {};
    };
    std::map<std::string, Entry> entries;
    // The folder's own listing: a descriptor that reads the folder opened.
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
    if (!listing) {
        ::close(listed);
        return;
    }
    while (const dirent* e = ::readdir(listing.get())) {
        std::smatch match;
        const std::string name = e->d_name;
        if (!std::regex_match(name, match, cacheFile) || match[1].str() == keep)
            continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !CompiledCodeExaminedFileDistrust(st).empty())
            continue;
        Entry& entry = entries[match[1].str()];
        entry.names.push_back(name);
        // Written or served, whichever came last.
        const struct timespec used = CompiledCodeLater(st.st_atim, st.st_mtim) ? st.st_atim : st.st_mtim;
        if (CompiledCodeLater(used, entry.newest))
            entry.newest = used;
    }
    std::vector<const Entry*> byAge;
    for (const auto& [name, entry] : entries)
        byAge.push_back(&entry);
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const Entry* a, const Entry* b) { return CompiledCodeLater(a->newest, b->newest); });
    for (std::size_t i = CompiledCodeSerializer::kKeptEntries - 1; i < byAge.size(); ++i)
        for (const std::string& name : byAge[i]->names)
            ::unlinkat(fd, name.c_str(), 0);
}

bool CompiledCodeSerializer::ReadCacheFile(std::istream& in, const CompiledCodeCacheKey::Digest& key,
                                           const CompiledCodeLimits& limits, std::vector<SeqPage*>& pages,
                                           std::string& reason)
{
    pages.clear();
    const std::string header = CompiledCodeReadUpTo(in, kHeaderBytes);
    if (header.size() < kHeaderBytes) {
        reason = "shorter than its header";
        return false;
    }
    if (std::string_view(header).substr(0, kMagic.size()) != kMagic) {
        reason = "not a compiled code cache file";
        return false;
    }
    if (CompiledCodeTakeLE(header, 8, 4) != kFormatVersion) {
        reason = "format version " + std::to_string(CompiledCodeTakeLE(header, 8, 4));
        return false;
    }
    if (header.compare(12, key.size(), reinterpret_cast<const char*>(key.data()), key.size()) != 0) {
        reason = "built for other settings";
        return false;
    }
    const uint64_t payloadBytes = CompiledCodeTakeLE(header, 44, 8);
    if (payloadBytes > kMaxPayloadBytes) {
        reason = "payload length beyond any sweep";
        return false;
    }
    // A file whose length gives the promise away is refused unread.
    const uint64_t fileLeft = StreamBytesLeft(in);
    if (fileLeft != std::numeric_limits<uint64_t>::max() && fileLeft != payloadBytes) {
        reason = "payload length does not match the file";
        return false;
    }

    // First the digest over the whole payload, read as a stream and held
    // nowhere: no byte of it is parsed before the digest matched.
    const std::streampos payloadStart = in.tellg();
    CompiledCodeHasher hasher(key);
    const uint64_t hashed = CompiledCodeHashUpTo(in, payloadBytes, hasher);
    // One byte more than promised tells a longer file from an exact one.
    if (hashed != payloadBytes || in.peek() != std::char_traits<char>::eof())
        reason = "payload length does not match the file";
    else if (header.compare(52, 32, hasher.Final()) != 0)
        reason = "digest mismatch";
    if (!reason.empty())
        return false;

    // Then the payload is read again and parsed.
    in.clear();
    if (payloadStart == std::streampos(-1) || !in.seekg(payloadStart)) {
        reason = "cannot be read a second time";
        return false;
    }
    CompiledCodePayloadBuf payloadBuf(in, payloadBytes);
    std::istream payload(&payloadBuf);
    try {
        GetProgramFromFile(payload, pages, limits.Steps() + 1, limits.Steps(), limits.LabelsPerPage());
    } catch (const XException& e) {
        reason = e.ReasonDescription();
        return false;
    }
    const bool trailing = !payloadBuf.AllTaken();
    // Only the writer's own encoding is served: anything the readers would
    // tolerate (a repeated port, high bits, trailing bytes) is damage. The
    // encoding of what was parsed must hash as the file did, which also holds
    // the second read to the bytes the first one checked.
    CompiledCodeHasher again(key);
    CompiledCodeHashingSink sink(again);
    std::ostream encoded(&sink);
    SaveProgramToFile(encoded, pages);
    const bool sameEncoding = !trailing && header.compare(52, 32, again.Final()) == 0;
    reason = sameEncoding ? CompiledCodeProgramDamage(pages, limits) : "payload not in its written form";
    if (reason.empty())
        return true;
    FreeProgram(pages);
    return false;
}
