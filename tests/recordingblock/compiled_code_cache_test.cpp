#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "support/CodeOf.h"
#include "support/ScopedTraceCallback.h"
#include "support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator keeps its own count.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Digest = CompiledCodeCacheKey::Digest;

// The fields of one record object as the payload holds them, in order; the
// map is a list so that a forged file can repeat a port.
struct RecordFields {
    int64_t freqIndex = 0;
    double freqMhz = 6000.0;
    int64_t group = 0;
    int samples = 4;
    int cycles = 8;
    std::vector<int> ports{1, 2};
    std::vector<std::pair<int, int>> map{{1, 0}, {2, 8}};
    int64_t typeId = 0;
};

RecordObject* MakeRecord(const RecordFields& f)
{
    auto* record = new RecordObject(new RecBlockSweepIndex(static_cast<int>(f.freqIndex), f.freqMhz,
                                                           static_cast<int>(f.group)));
    MedusanRxLineupParameters params;
    params.globalAddress = 0x100000;
    params.rxMemorySampleFrequency = 12.5;
    record->SetRecordingParameters(params, f.samples, f.cycles);
    record->SetRecordingPorts(f.ports);
    record->SetDeltaBetweenPorts(3);
    record->specificRecordAddress = 7;
    record->SetRxPortsToMemoryIndexes(std::map<int, int>(f.map.begin(), f.map.end()));
    return record;
}

// The bytes RecordObject::Serialize writes, from raw fields.
std::string RecordBytes(const RecordFields& f)
{
    std::ostringstream out;
    SerializeUnsignedLong(out, static_cast<uint64_t>(f.typeId));
    SerializeUnsignedLong(out, static_cast<uint64_t>(f.freqIndex));
    SerializeDouble(out, f.freqMhz);
    SerializeUnsignedLong(out, static_cast<uint64_t>(f.group));
    SerializeDouble(out, 12.5);
    SerializeInt(out, f.samples);
    SerializeInt(out, f.cycles);
    SerializeUnsignedLong(out, 0x100000);
    SerializeInt(out, 3);
    SerializeVector(out, f.ports);
    SerializeUnsignedInt(out, 7);
    SerializeSize_t(out, f.map.size());
    for (auto [port, index] : f.map) {
        SerializeInt(out, port);
        SerializeInt(out, index);
    }
    return out.str();
}

std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A label table of `count` labels with distinct four-byte names, in the
// order the writer puts them.
std::string LabelTableBytes(uint32_t count)
{
    std::string out = Le32(count);
    out.reserve(4 + 16ull * count);
    for (uint32_t i = 0; i < count; ++i) {
        out += Le32(4);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((i >> shift) & 0xFF));
        out += Le32(2) + Le32(i);
    }
    return out;
}

// One page of a payload: code words, records and a label table of `labels`
// labels.
std::string PageBytes(const std::vector<uint16_t>& code, const std::vector<RecordFields>& records,
                      uint32_t labels = 0)
{
    std::ostringstream out;
    SerializeUInt32(out, static_cast<uint32_t>(2 * code.size()));
    for (uint16_t w : code) {
        out.put(static_cast<char>(w & 0xFF));
        out.put(static_cast<char>(w >> 8));
    }
    SerializeUInt32(out, static_cast<uint32_t>(records.size()));
    for (const RecordFields& r : records)
        out << RecordBytes(r);
    out << LabelTableBytes(labels);
    return out.str();
}

std::string Payload(const std::vector<std::string>& pages)
{
    std::ostringstream out;
    SerializeUInt32(out, static_cast<uint32_t>(pages.size()));
    for (const std::string& p : pages)
        out << p;
    return out.str();
}

// Owns a page list and the record objects its pages refer to.
struct Program {
    std::vector<SeqPage*> pages;
    Program() = default;
    Program(const Program&) = delete;
    ~Program() { CompiledCodeSerializer::FreeProgram(pages); }

    SeqPage& AddPage(std::vector<uint16_t> code)
    {
        pages.push_back(new SeqPage());
        pages.back()->codeWords = std::move(code);
        return *pages.back();
    }
};

// Two pages: the first with two records and two labels, the second empty.
void FillSample(Program& program)
{
    SeqPage& first = program.AddPage({0x1234, 0xABCD, 0x0001, 0xFFFF});
    first.AddRecordObj(MakeRecord({}));
    RecordFields second;
    second.freqIndex = 1;
    second.freqMhz = 6500.25;
    second.group = 1;
    second.ports = {5, 0, 2};
    second.map = {{0, 14}, {2, 10}, {5, 16}};
    first.AddRecordObj(MakeRecord(second));
    first.labels.SetLabel("SweepStart", 3);
    first.labels.SetParamter("LoopCounter0", 0x80002);
    program.AddPage({0x0042});
}

// Everything of a page list that the payload carries, as text.
std::string Describe(const std::vector<SeqPage*>& pages)
{
    std::ostringstream out;
    for (SeqPage* page : pages) {
        out << "page code";
        for (uint16_t w : page->codeWords)
            out << ' ' << std::hex << w << std::dec;
        out << '\n';
        for (RecordObject* r : page->GetRecordObj()) {
            const auto& index = static_cast<const RecBlockSweepIndex&>(*r->GetSweepIndex());
            out << " record f" << index.GetFreqIndex() << ' ' << index.GetFreq() << " g" << index.GetGroupIndex()
                << " fs" << r->GetRxMemorySampleFrequency() << " n" << r->GetNumberOfSamples() << " c"
                << r->GetCyclesPerPort() << " a" << r->GetGlobalAddress() << " d" << r->GetDeltaBetweenPorts()
                << " s" << r->specificRecordAddress << " ports";
            for (int p : r->GetRxPorts())
                out << ' ' << p;
            out << " map";
            for (auto [p, i] : r->GetRxPortsToMemoryIndexes())
                out << ' ' << p << ':' << i;
            out << '\n';
        }
        for (const auto& [name, entry] : page->labels.Entries())
            out << " label " << name << ' ' << entry.type << ' ' << entry.value << '\n';
    }
    return out.str();
}

std::string PayloadOf(const std::vector<SeqPage*>& pages)
{
    std::ostringstream out;
    CompiledCodeSerializer::SaveProgramToFile(out, pages);
    return out.str();
}

Digest KeyOf(const std::string& text)
{
    return CompiledCodeCacheKey().Add(text).Finish();
}

const CompiledCodeLimits kLimits{2, 2};

// Serves `bytes` as a cache file; the description of the pages, or "miss: "
// and the reason.
std::string Serve(const std::string& bytes, const Digest& key = KeyOf("k"), CompiledCodeLimits limits = kLimits)
{
    std::istringstream in(bytes);
    Program program;
    std::string reason;
    if (!CompiledCodeSerializer::ReadCacheFile(in, key, limits, program.pages, reason)) {
        EXPECT_TRUE(program.pages.empty());
        return "miss: " + reason;
    }
    return Describe(program.pages);
}

std::vector<std::pair<int, std::string>> g_traces;

void CaptureTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char*, const char* text)
{
    g_traces.emplace_back(severity, text);
}

TEST(CompiledCodePayload, EmptyAndCodeOnlyPagesTakeTheirFixedSizes)
{
    Program empty;
    EXPECT_EQ(PayloadOf(empty.pages), std::string(4, '\0'));

    Program one;
    one.AddPage({0x0102, 0x0304, 0x0506});
    const std::string bytes = PayloadOf(one.pages);
    ASSERT_EQ(bytes.size(), 4u + 4 + 6 + 4 + 4);
    EXPECT_EQ(bytes, std::string("\1\0\0\0\6\0\0\0\2\1\4\3\6\5\0\0\0\0\0\0\0\0", 22));
}

TEST(CompiledCodePayload, RoundTripKeepsPagesRecordsAndLabels)
{
    Program written;
    FillSample(written);
    std::istringstream in(PayloadOf(written.pages));
    Program read;
    SeqPage held;  // the list is emptied, not deleted
    read.pages.push_back(&held);
    CompiledCodeSerializer::GetProgramFromFile(in, read.pages);
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(Describe(read.pages), Describe(written.pages));
    EXPECT_NE(Describe(read.pages).find("label SweepStart 2 3"), std::string::npos);
}

// Every cut of a payload, and counts the stream cannot hold, raise 0xE0072
// and leave nothing behind (the sanitizer build sees any leak or overread).
TEST(CompiledCodePayload, ShortOrImpossiblePayloadsRaiseBadFileFormat)
{
    Program written;
    FillSample(written);
    const std::string full = PayloadOf(written.pages);
    std::vector<std::string> cases;
    for (std::size_t length = 0; length < full.size(); ++length)
        cases.push_back(full.substr(0, length));
    std::string odd = Payload({PageBytes({1, 2}, {})});
    odd[4] = 3;  // code size 3
    cases.push_back(odd);
    std::string oversized = Payload({PageBytes({}, {})});
    oversized.replace(4, 4, std::string("\0\0\x10\0", 4));  // 1 MiB of code promised
    cases.push_back(oversized + std::string(1 << 20, '\0'));
    cases.push_back(std::string("\xFF\xFF\xFF\xFF", 4));                          // pages beyond the file
    cases.push_back(Payload({PageBytes({}, {})}).replace(8, 4, "\xFF\xFF\0\0"));  // records beyond the file
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        std::istringstream in(bytes);
        std::vector<SeqPage*> pages;
        EXPECT_EQ(TestSupport::CodeOf([&] { CompiledCodeSerializer::GetProgramFromFile(in, pages); }), 0xE0072u);
        EXPECT_TRUE(pages.empty());
    }
}

TEST(CompiledCodeCacheKeyTest, FieldsAreTaggedAndNamesCarryTheKey)
{
    const auto key = [](auto... fields) {
        CompiledCodeCacheKey k;
        (k.Add(fields), ...);
        return k.Finish();
    };
    EXPECT_EQ(key(std::string_view("ab"), int64_t{1}), key(std::string_view("ab"), int64_t{1}));
    EXPECT_NE(key(std::string_view("ab"), std::string_view("c")), key(std::string_view("a"), std::string_view("bc")));
    EXPECT_NE(key(int64_t{1}), key(1.0));
    EXPECT_NE(key(std::vector<int>{1, 2}), key(std::vector<int>{1}, std::vector<int>{2}));
    EXPECT_NE(key(-0.0), key(0.0));

    const Digest d = KeyOf("k");
    const std::string hex = CompiledCodeCacheKey::Hex(d);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(CompiledCodeSerializer::FileName("", d, 3, false), hex + "_chip3_CompiledCode.bin");
    EXPECT_EQ(CompiledCodeSerializer::FileName("front", d, 12, true), "front" + hex + "_chip12_CompiledInit.bin");
}

TEST(CompiledCodeCacheFile, WrittenOwnerOnlyByRenameAndServedBack)
{
    TestSupport::TempDir dir;
    const std::string folder = dir.file("BuiltSweep");
    Program written;
    FillSample(written);
    ASSERT_TRUE(CompiledCodeFolder(folder, true).Write("a.bin", KeyOf("k"), written.pages));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second write replaces the file whole and leaves no temporary behind.
    Program other;
    other.AddPage({9});
    ASSERT_TRUE(CompiledCodeFolder(folder, true).Write("a.bin", KeyOf("k"), other.pages));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.bin"});

    const std::string bytes = TestSupport::ReadFile(folder + "/a.bin");
    EXPECT_EQ(bytes, CompiledCodeSerializer::FileBytes(KeyOf("k"), PayloadOf(other.pages)));
    EXPECT_EQ(Serve(bytes), Describe(other.pages));
    EXPECT_EQ(Serve(CompiledCodeSerializer::FileBytes(KeyOf("k"), PayloadOf(written.pages))),
              Describe(written.pages));
}

TEST(CompiledCodeCacheFile, AFailedWriteIsTracedAtSeverityTwoAndLeavesNoFile)
{
    const TestSupport::ScopedTraceCallback tracing(&CaptureTrace);
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("plain"), "x");
    Program program;
    program.AddPage({1});
    for (const std::string& folder : {dir.file("missing/BuiltSweep"), dir.file("plain")}) {
        SCOPED_TRACE(folder);
        g_traces.clear();
        EXPECT_FALSE(CompiledCodeFolder(folder, true).Write("a.bin", KeyOf("k"), program.pages));
        ASSERT_EQ(g_traces.size(), 1u);
        EXPECT_EQ(g_traces[0].first, 2);
        EXPECT_NE(g_traces[0].second.find(folder + "/a.bin"), std::string::npos) << g_traces[0].second;
        EXPECT_FALSE(std::filesystem::exists(folder + "/a.bin"));
    }
}

// Every cut and every single flipped byte of a valid file is a miss.
TEST(CompiledCodeCacheFile, EveryTruncationAndFlippedByteIsAMiss)
{
    Program written;
    FillSample(written);
    const std::string file = CompiledCodeSerializer::FileBytes(KeyOf("k"), PayloadOf(written.pages));
    ASSERT_EQ(Serve(file), Describe(written.pages));
    for (std::size_t length = 0; length < file.size(); ++length)
        ASSERT_EQ(Serve(file.substr(0, length)).rfind("miss: ", 0), 0u) << "cut at " << length;
    for (std::size_t at = 0; at < file.size(); ++at) {
        std::string flipped = file;
        flipped[at] = static_cast<char>(~flipped[at]);
        ASSERT_EQ(Serve(flipped).rfind("miss: ", 0), 0u) << "flipped byte " << at;
    }
}

// Files whose digest matches but whose content the chip or the settings
// cannot hold (forged, or written by a faulty build) are misses too.
TEST(CompiledCodeCacheFile, ContentTheChipOrSettingsCannotHoldIsAMiss)
{
    const auto with = [](auto change) {
        RecordFields r;
        change(r);
        return Payload({PageBytes({1, 2}, {r})});
    };
    const std::string good = with([](RecordFields&) {});
    ASSERT_EQ(Serve(CompiledCodeSerializer::FileBytes(KeyOf("k"), good)).rfind("page code 1 2\n record f0", 0), 0u);

    std::string oldVersion = CompiledCodeSerializer::FileBytes(KeyOf("k"), good);
    oldVersion[8] = 0;
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const auto file = [](const std::string& payload) { return CompiledCodeSerializer::FileBytes(KeyOf("k"), payload); };
    const Case cases[] = {
        {"other key", CompiledCodeSerializer::FileBytes(KeyOf("other"), good), "built for other settings"},
        {"old version", oldVersion, "format version 0"},
        {"trailing byte", file(good) + "x", "payload length does not match the file"},
        {"no page", file(Payload({})), "no page"},
        {"port beyond the chip", file(with([](RecordFields& r) { r.ports = {1, 24}; r.map = {{1, 0}}; })),
         "receive port 24 outside the chip"},
        {"negative port", file(with([](RecordFields& r) { r.ports = {-1}; r.map = {}; })),
         "receive port -1 outside the chip"},
        {"port recorded twice", file(with([](RecordFields& r) { r.ports = {2, 2}; r.map = {}; })),
         "receive port 2 recorded twice"},
        {"map port repeated", file(with([](RecordFields& r) { r.map = {{1, 0}, {1, 8}}; })),
         "payload not in its written form"},
        {"map port not recorded", file(with([](RecordFields& r) { r.map = {{1, 0}, {3, 8}}; })),
         "memory index of port 3 that the record does not record"},
        {"recorded port without an index", file(with([](RecordFields& r) { r.map = {{1, 0}}; })),
         "receive port 2 without a memory index"},
        {"samples beyond the segment", file(with([](RecordFields& r) { r.map = {{1, 0}, {2, 13}}; })),
         "samples of port 2 beyond the record's segment"},
        {"negative memory index", file(with([](RecordFields& r) { r.map = {{1, -1}}; })),
         "samples of port 1 beyond the record's segment"},
        {"group outside the settings", file(with([](RecordFields& r) { r.group = 2; })),
         "group index 2 outside the settings"},
        {"frequency outside the settings", file(with([](RecordFields& r) { r.freqIndex = -1; })),
         "frequency index -1 outside the settings"},
        {"high bits of an index", file(with([](RecordFields& r) { r.freqIndex = int64_t{1} << 32; })),
         "payload not in its written form"},
        {"unknown sweep index type", file(with([](RecordFields& r) { r.typeId = 1; })), nullptr},
        {"page beyond receive memory", file(with([](RecordFields& r) { r.cycles = 0x40001; })),
         "a page recording more than the receive memory holds"},
        {"negative samples", file(with([](RecordFields& r) { r.samples = -4; })), "a negative sample count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string served = Serve(c.file);
        if (c.reason == nullptr)
            EXPECT_EQ(served.rfind("miss: ", 0), 0u) << served;
        else  // the first line only: a served table would print every label
            EXPECT_EQ(served.substr(0, served.find('\n')), std::string("miss: ") + c.reason);
    }
}


// Folders and files of the cache are trusted only when the process's user
// owns them and no one else may write them; the test runs as root, so
// another user is uid 65534.
TEST(CompiledCodeCacheFile, OnlyAFolderAndFilesOfOurOwnThatNoOneElseMayWriteAreTrusted)
{
    TestSupport::TempDir dir;
    const auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
        const std::string path = dir.file(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return path;
    };
    const uid_t me = ::geteuid();
    const std::string mine = folder("mine", 0700, me);
    const auto distrust = [](const std::string& path) { return CompiledCodeFolder(path).Distrust(); };
    EXPECT_EQ(distrust(mine), "");
    EXPECT_EQ(distrust(mine + "/"), "");
    EXPECT_EQ(distrust(folder("readable", 0755, me)), "");
    EXPECT_EQ(distrust(dir.file("missing")), "");
    ASSERT_EQ(::symlink(mine.c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        std::string why;
    };
    const Case distrusted[] = {
        {folder("open", 0777, me), "writable by group or others (mode 0777)"},
        {folder("group", 0770, me), "writable by group or others (mode 0770)"},
        {folder("sticky", 01777, me), "writable by group or others (mode 1777)"},
        {folder("theirs", 0700, 65534), "owned by user 65534, not by this process's user " + std::to_string(me)},
        {dir.file("link"), "not a folder"},
        {dir.file("link") + "/", "not a folder"},
    };
    const TestSupport::ScopedTraceCallback tracing(&CaptureTrace);
    Program program;
    program.AddPage({1});
    for (const Case& c : distrusted) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(distrust(c.path), c.why);
        struct stat before {};
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
        g_traces.clear();
        EXPECT_FALSE(CompiledCodeFolder(c.path, true).Write("a.bin", KeyOf("k"), program.pages));
        ASSERT_EQ(g_traces.size(), 1u);
        EXPECT_NE(g_traces[0].second.find(c.why), std::string::npos) << g_traces[0].second;
        EXPECT_FALSE(std::filesystem::exists(mine + "/a.bin"));
        EXPECT_FALSE(std::filesystem::exists(c.path + "/a.bin"));
        // Left as found: nothing the process did not make is changed.
        struct stat after {};
        ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }

    ASSERT_TRUE(CompiledCodeFolder(mine, true).Write("a.bin", KeyOf("k"), program.pages));
    const std::string file = mine + "/a.bin";
    // Why the file is not used, or its first bytes when it is.
    const auto open = [&](const std::string& name) {
        std::string why;
        const std::unique_ptr<CompiledCodeFile> opened = CompiledCodeFolder(mine).Open(name, why);
        EXPECT_EQ(opened == nullptr, !why.empty() || name == "missing.bin") << name;
        if (!opened)
            return why;
        std::string head(CompiledCodeSerializer::kMagic.size(), '\0');
        opened->Stream().read(head.data(), static_cast<std::streamsize>(head.size()));
        return head;
    };
    EXPECT_EQ(open("a.bin"), std::string(CompiledCodeSerializer::kMagic));
    EXPECT_EQ(open("missing.bin"), "");
    ASSERT_EQ(::symlink(file.c_str(), (mine + "/b.bin").c_str()), 0);
    EXPECT_EQ(open("b.bin"), "not a plain file");
    ASSERT_EQ(::mkdir((mine + "/c.bin").c_str(), 0700), 0);
    EXPECT_EQ(open("c.bin"), "not a plain file");
    ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
    EXPECT_EQ(open("a.bin"), "writable by group or others (mode 0620)");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(open("a.bin").rfind("owned by user 65534", 0), 0u);
    // Nothing is opened in a folder that is not trusted.
    ASSERT_EQ(::chmod(mine.c_str(), 0770), 0);
    EXPECT_EQ(open("b.bin"), "writable by group or others (mode 0770)");
}

// What `body` returned, run in a child process that an alarm ends after
// `seconds`; how the child ended when body never returned.
std::string InChildWithin(unsigned seconds, const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        const std::string out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " after: " + out;
    return out;
}

// Why the folder does not serve `name`, or its magic when it does.
std::string OpenedHead(const std::string& folder, const std::string& name)
{
    std::string why;
    const std::unique_ptr<CompiledCodeFile> opened = CompiledCodeFolder(folder).Open(name, why);
    if (!opened)
        return why.empty() ? "missing" : why;
    std::string head(CompiledCodeSerializer::kMagic.size(), '\0');
    opened->Stream().read(head.data(), static_cast<std::streamsize>(head.size()));
    return head;
}

// A name in the cache folder that is no plain file (a FIFO no one writes, a
// socket, a device, a link to one) is refused at once, never waited on;
// also while a plain file and a FIFO trade places under the name. Each case
// runs in a child process that an alarm ends should it wait.
TEST(CompiledCodeCacheFile, NothingNamedAsACacheFileMakesItsOpeningWait)
{
    TestSupport::TempDir dir;
    const std::string folder = dir.file("BuiltSweep");
    Program program;
    program.AddPage({1});
    ASSERT_TRUE(CompiledCodeFolder(folder, true).Write("a.bin", KeyOf("k"), program.pages));
    const std::string magic(CompiledCodeSerializer::kMagic);
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    ASSERT_EQ(::mkfifo(at("fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(at("fifo.bin").c_str(), at("fifolink.bin").c_str()), 0);
    ASSERT_EQ(::mknod(at("null.bin").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(at("socket.bin").size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("socket.bin").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);

    for (const char* name : {"fifo.bin", "fifolink.bin", "null.bin", "socket.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(InChildWithin(20, [&] { return OpenedHead(folder, name); }), "not a plain file");
    }
    EXPECT_EQ(OpenedHead(folder, "a.bin"), magic);

    // The name trades places between the file and the FIFO while it is
    // opened: each opening serves the file or refuses the FIFO.
    ASSERT_EQ(::link(at("a.bin").c_str(), at("served.bin").c_str()), 0);
    const std::string outcomes = InChildWithin(60, [&] {
        std::atomic<bool> stop{false};
        std::thread trader([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, at("served.bin").c_str(), AT_FDCWD, at("fifo.bin").c_str(), RENAME_EXCHANGE);
        });
        std::string odd;
        for (int round = 0; round < 3000; ++round) {
            const std::string got = OpenedHead(folder, "served.bin");
            if (got != magic && got != "not a plain file" && odd.empty())
                odd = got;
        }
        stop = true;
        trader.join();
        return odd.empty() ? "each served or refused" : odd;
    });
    EXPECT_EQ(outcomes, "each served or refused");
}

// Entries (one key's files, any chip) beyond the newest kKeptEntries go,
// by last write or use; the entry just written always stays; files of
// another user and names that are not the cache's are left alone.
TEST(CompiledCodeCacheFile, PruningKeepsTheEntryWrittenAndTheNewestOthers)
{
    TestSupport::TempDir dir;
    const std::string folder = dir.file("BuiltSweep");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::size_t entries = CompiledCodeSerializer::kKeptEntries + 4;
    const auto entryName = [](std::size_t i) { return CompiledCodeCacheKey::Hex(KeyOf("k" + std::to_string(i))); };
    // Access (use) and write times.
    const auto touch = [&](const std::string& name, time_t when, time_t used = 0) {
        const std::string path = TestSupport::WriteFile(folder + "/" + name, "x");
        const struct timespec times[2] = {{used == 0 ? when : used, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    // Entry i written at 1000 + i seconds, two chips each; entry 1, the
    // second oldest written, was served last.
    for (std::size_t i = 0; i < entries; ++i)
        for (const char* file : {"_chip0_CompiledCode.bin", "_chip0_CompiledInit.bin", "_chip1_CompiledInit.bin"})
            touch(entryName(i) + file, static_cast<time_t>(1000 + i), i == 1 ? 2000 : 0);
    touch("front" + entryName(99) + "_chip0_CompiledCode.bin", 500);
    const std::string theirs = touch(entryName(98) + "_chip0_CompiledCode.bin", 400);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    touch("notes.txt", 300);

    // Entry 0 (the oldest) was just written.
    CompiledCodeFolder(folder + "/").Prune(entryName(0));
    std::set<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        kept.insert(e.path().filename().string());
    std::set<std::string> want{"notes.txt", entryName(98) + "_chip0_CompiledCode.bin"};
    for (std::size_t i = 0; i < entries; ++i)
        if (i <= 1 || i >= entries - (CompiledCodeSerializer::kKeptEntries - 2))
            for (const char* file : {"_chip0_CompiledCode.bin", "_chip0_CompiledInit.bin", "_chip1_CompiledInit.bin"})
                want.insert(entryName(i) + file);
    EXPECT_EQ(kept, want);
}

// A payload is hashed before a byte of it is parsed: a file whose digest is
// wrong costs one read of the file, with the heap in use staying far below
// the payload; a payload beyond kMaxPayloadBytes or one the file cannot hold
// is refused unread.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A cache file made as it is read: `header`, then a payload of `length`
// bytes that starts with `first` when read the first time and with `again`
// every later time (a file rewritten between the hashing and the parsing
// pass), zeros after. One that is not `seekable`, like a pipe, tells neither
// its size nor a place to come back to, so a reader takes all of it to judge
// it. Counts the bytes it serves and notes the most heap in use; past
// `heapBound` it ends early, so that a reader holding gigabytes (parsing
// pages before their digest matched) fails the test rather than the machine.
// `first` and `again` are held by reference: a payload they fill is not
// copied into the heap being watched.
class MadeFile : public std::streambuf {
public:
    MadeFile(std::string header, std::string_view first, std::string_view again, uint64_t length,
             std::size_t heapBound = std::numeric_limits<std::size_t>::max(), bool seekable = true)
        : header(std::move(header)), first(first), again(again), length(length), heapBound(heapBound),
          seekable(seekable)
    {
    }
    uint64_t served = 0;
    std::size_t mostHeap = 0;
    // Where the reader is: the bytes it took, when it never went back.
    uint64_t taken() const { return end - static_cast<uint64_t>(egptr() - gptr()); }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        mostHeap = std::max(mostHeap, HeapInUse());
        if (mostHeap > heapBound || end >= header.size() + length)
            return traits_type::eof();
        std::size_t n = 0;
        if (end < header.size()) {
            n = header.copy(chunk, sizeof chunk, end);
        } else {
            const uint64_t at = end - header.size();
            const std::string_view prefix = pass == 0 ? first : again;
            n = at < prefix.size() ? prefix.copy(chunk, sizeof chunk, at)
                                   : static_cast<std::size_t>(std::min<uint64_t>(sizeof zeros, length - at));
            if (at >= prefix.size())
                std::copy_n(zeros, n, chunk);
        }
        setg(chunk, chunk, chunk + n);
        end += n;
        served += n;
        furthest = std::max(furthest, end);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        if (!seekable)
            return pos_type(off_type(-1));
        const uint64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? taken() : header.size() + length;
        const uint64_t to = base + static_cast<uint64_t>(off);
        // Back to the payload after it was read: the next read is another pass.
        if (to <= header.size() && furthest > header.size()) {
            ++pass;
            furthest = to;
        }
        setg(chunk, chunk, chunk);
        end = to;
        return pos_type(static_cast<off_type>(to));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(static_cast<off_type>(pos), std::ios_base::beg, which);
    }

private:
    std::string header;
    std::string_view first;
    std::string_view again;
    uint64_t length;
    std::size_t heapBound;
    bool seekable;
    uint64_t end = 0;
    uint64_t furthest = 0;
    int pass = 0;
    char chunk[4096] = {};
    const char zeros[4096] = {};
};

std::string HeaderPromising(uint64_t payloadBytes)
{
    std::string header = CompiledCodeSerializer::FileBytes(KeyOf("k"), "").substr(0, CompiledCodeSerializer::kHeaderBytes);
    for (int i = 0; i < 8; ++i)
        header[44 + i] = static_cast<char>((payloadBytes >> (8 * i)) & 0xFF);
    return header;
}

// 64 MiB of the smallest pages there are (no code, record or label: 12 zero
// bytes each) under the digest of an empty payload.
TEST(CompiledCodeCacheFile, AWrongDigestOverManyPagesCostsOneReadAndNoPageIsMade)
{
    const uint32_t pages = 5592405;
    const uint64_t payload = 4 + 12ull * pages;
    ASSERT_EQ(payload, 64ull << 20);
    const std::string pageCount = Le32(pages);
    const std::size_t before = HeapInUse();
    const std::size_t bound = before + (std::size_t{4} << 20);
    MadeFile tail(HeaderPromising(payload), pageCount, pageCount, payload, bound, false);
    std::istream in(&tail);
    Program program;
    std::string reason;
    EXPECT_FALSE(CompiledCodeSerializer::ReadCacheFile(in, KeyOf("k"), kLimits, program.pages, reason));
    EXPECT_EQ(reason, "digest mismatch");
    EXPECT_LT(tail.mostHeap, bound);
    EXPECT_EQ(tail.taken(), CompiledCodeSerializer::kHeaderBytes + payload);

    // Refused unread: beyond any sweep, and (in a file) longer or shorter
    // than the file.
    MadeFile huge(HeaderPromising(CompiledCodeSerializer::kMaxPayloadBytes + 1), "", "", 0,
                  std::numeric_limits<std::size_t>::max(), false);
    std::istream hugeIn(&huge);
    EXPECT_FALSE(CompiledCodeSerializer::ReadCacheFile(hugeIn, KeyOf("k"), kLimits, program.pages, reason));
    EXPECT_EQ(reason, "payload length beyond any sweep");
    EXPECT_EQ(huge.taken(), CompiledCodeSerializer::kHeaderBytes);
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir.file("f.bin"), HeaderPromising(1000) + std::string(999, '\0'));
    std::ifstream file(path, std::ios::binary);
    EXPECT_FALSE(CompiledCodeSerializer::ReadCacheFile(file, KeyOf("k"), kLimits, program.pages, reason));
    EXPECT_EQ(reason, "payload length does not match the file");
    EXPECT_EQ(file.tellg(), std::streampos(CompiledCodeSerializer::kHeaderBytes));
}

// A page the parser refuses (an odd code size) first, amid or last of a
// thousand: with its digest right it is the parser's refusal; with the digest
// of the file it was made from, or a flipped digest, the file is refused for
// its digest and nothing was parsed (every refusal of the parser is traced).
TEST(CompiledCodeCacheFile, NoPageIsParsedBeforeTheDigestOverThePayloadMatched)
{
    const TestSupport::ScopedTraceCallback tracing(&CaptureTrace);
    const std::vector<std::string> good(1000, PageBytes({1, 2}, {}));
    std::string odd = good[0];
    odd[0] = 3;
    for (std::size_t at : {std::size_t{0}, std::size_t{500}, std::size_t{999}}) {
        SCOPED_TRACE(at);
        std::vector<std::string> pages = good;
        pages[at] = odd;
        const std::string payload = Payload(pages);
        g_traces.clear();
        // A sweep of a thousand steps may have that many pages.
        EXPECT_EQ(Serve(CompiledCodeSerializer::FileBytes(KeyOf("k"), payload), KeyOf("k"), {1, 1000}),
                  "miss: Odd code size");
        ASSERT_EQ(g_traces.size(), 1u);
        EXPECT_NE(g_traces[0].second.find("Odd code size"), std::string::npos) << g_traces[0].second;

        std::string flipped = CompiledCodeSerializer::FileBytes(KeyOf("k"), payload);
        flipped[CompiledCodeSerializer::kHeaderBytes - 1] ^= 1;
        std::string replaced = CompiledCodeSerializer::FileBytes(KeyOf("k"), Payload(good));
        replaced.replace(CompiledCodeSerializer::kHeaderBytes, std::string::npos, payload);
        for (const std::string& file : {flipped, replaced}) {
            g_traces.clear();
            EXPECT_EQ(Serve(file), "miss: digest mismatch");
            EXPECT_TRUE(g_traces.empty()) << g_traces.front().second;
        }
    }
}


// A program has a breakable position after each step it records and ends a
// page only at one, so it has at most one page more than the sweep has steps
// (groups x frequencies) and a record a step; a count beyond is refused, over
// the whole program, not page by page. A page's label table holds no more
// than the parameters and the labels the sweep's steps make; one beyond is
// refused on any page.
TEST(CompiledCodeCacheFile, MorePagesRecordsOrLabelsThanTheSweepAllowsAreAMiss)
{
    const auto pages = [](std::size_t count, const std::vector<std::size_t>& records = {},
                          const std::vector<uint64_t>& labels = {}) {
        std::vector<std::string> list;
        for (std::size_t p = 0; p < count; ++p)
            list.push_back(PageBytes({1, 2}, std::vector<RecordFields>(p < records.size() ? records[p] : 0),
                                     static_cast<uint32_t>(p < labels.size() ? labels[p] : 0)));
        return CompiledCodeSerializer::FileBytes(KeyOf("k"), Payload(list));
    };
    const uint64_t oneStep = CompiledCodeLimits{1, 1}.LabelsPerPage();
    const uint64_t noStep = CompiledCodeLimits{0, 3}.LabelsPerPage();
    ASSERT_LT(noStep, oneStep);
    struct Case {
        const char* name;
        std::string file;
        CompiledCodeLimits limits;
        const char* reason;  // null: served
    };
    const Case cases[] = {
        {"a page a step and one more", pages(5), {2, 2}, nullptr},
        {"two pages more than steps", pages(6), {2, 2}, "More pages than the sweep has steps"},
        {"one step", pages(2), {1, 1}, nullptr},
        {"one step, three pages", pages(3), {1, 1}, "More pages than the sweep has steps"},
        {"a record a step", pages(2, {2, 2}), {2, 2}, nullptr},
        {"a record more than steps, over two pages", pages(2, {3, 2}), {2, 2}, "More records than the sweep has steps"},
        {"a record more than steps on the last page", pages(3, {0, 1, 4}), {2, 2}, "More records than the sweep has steps"},
        {"no step", pages(1), {0, 3}, nullptr},
        {"no step, two pages", pages(2), {3, 0}, "More pages than the sweep has steps"},
        {"labels up to the bound", pages(2, {}, {oneStep, oneStep}), {1, 1}, nullptr},
        {"a label more on the last page", pages(2, {}, {oneStep, oneStep + 1}), {1, 1}, "More labels than a page can hold"},
        {"a label more on the first page", pages(2, {}, {oneStep + 1, 0}), {1, 1}, "More labels than a page can hold"},
        {"the labels of a step without one", pages(1, {}, {oneStep}), {0, 3}, "More labels than a page can hold"},
        {"no step, labels up to the bound", pages(1, {}, {noStep}), {0, 3}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string served = Serve(c.file, KeyOf("k"), c.limits);
        if (c.reason == nullptr)
            EXPECT_EQ(served.rfind("page code 1 2\n", 0), 0u) << served;
        else  // the first line only: a served table would print every label
            EXPECT_EQ(served.substr(0, served.find('\n')), std::string("miss: ") + c.reason);
    }
}

// 16 MiB payloads under their own digest whose pages cost nothing to write:
// millions of empty pages, one page of some 170 000 zero records (each a
// valid record of group 0, frequency 0), or one page of a million labels with
// short distinct names, also when only the second read of the payload says
// so. Each is refused at the count, after one read to hash it and little
// more, with the heap in use far below the payload.
TEST(CompiledCodeCacheFile, APayloadOfManyCheapPagesRecordsOrLabelsCostsLittleMoreThanItsRead)
{
    const uint32_t pageCount = ((16u << 20) - 4) / 12;
    const uint64_t pagesBytes = 4 + 12ull * pageCount;
    const uint32_t recordCount = ((16u << 20) - 16) / 96;
    const uint64_t recordsBytes = 12 + 96ull * recordCount + 4;
    const std::string manyPages = Le32(pageCount);
    const std::string manyRecords = Le32(1) + Le32(0) + Le32(recordCount);
    const uint32_t labelCount = ((16u << 20) - 16) / 16;
    const std::string manyLabels = Le32(1) + Le32(0) + Le32(0) + LabelTableBytes(labelCount);
    const std::string nothing(12, '\0');
    struct Case {
        const char* name;
        std::string first, again;
        uint64_t length;
        const char* reason;
    };
    const Case cases[] = {
        {"empty pages", manyPages, manyPages, pagesBytes, "More pages than the sweep has steps"},
        {"empty pages on the second read", nothing, manyPages, pagesBytes, "More pages than the sweep has steps"},
        {"zero records", manyRecords, manyRecords, recordsBytes, "More records than the sweep has steps"},
        {"zero records on the second read", nothing, manyRecords, recordsBytes, "More records than the sweep has steps"},
        {"short labels", manyLabels, manyLabels, manyLabels.size(), "More labels than a page can hold"},
        {"short labels on the second read", nothing, manyLabels, manyLabels.size(), "More labels than a page can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header;
        {
            std::string payload(c.length, '\0');
            payload.replace(0, c.first.size(), c.first);
            header = CompiledCodeSerializer::FileBytes(KeyOf("k"), payload).substr(0, CompiledCodeSerializer::kHeaderBytes);
        }
        const std::size_t bound = HeapInUse() + (std::size_t{4} << 20);
        MadeFile file(header, c.first, c.again, c.length, bound);
        std::istream in(&file);
        Program program;
        std::string reason;
        EXPECT_FALSE(CompiledCodeSerializer::ReadCacheFile(in, KeyOf("k"), kLimits, program.pages, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_LT(file.mostHeap, bound);
        // One read to hash, then the parser's first buffer (64 KiB) and the
        // file's own (4 KiB).
        EXPECT_LE(file.served, CompiledCodeSerializer::kHeaderBytes + c.length + (68 << 10));
    }
}

}  // namespace
