/*
 * Tests Korvat::Infra::ArchiveWriter and write_archive by writing gzip tar archives into temporary
 * folders and reading them back with the DiagnoseTest archive reader. The ArchiveWriter tests
 * cover entry order and metadata, chunked stream reads, entry-name rules, refused archive paths,
 * truncation, a full disk, and archives removed, replaced or damaged before Close. The
 * write_archive tests pack a settings folder and check which files get entries and that developer
 * passwords are redacted. They also check the result codes and notes a missing or blocked folder
 * gives, and that deep folder chains pack on a small stack. Helpers turn thrown errors into text,
 * count stream reads, fake a huge stream and run code as the user nobody.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ArchiveReading.h"
#include "ArchiveWriter.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

using DiagnoseTest::MemberNames;
using DiagnoseTest::Noise;
using DiagnoseTest::ReadArchive;
using Korvat::Infra::ARCHIVE_REGULAR_FILE;
using Korvat::Infra::ArchiveWriter;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Turns a thrown std::runtime_error into its text and a normal return into "(nothing raised)", so
// outcomes compare with EXPECT_EQ; other exception types pass through.
std::string Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Counts the chunks the writer reads (each read it hands on as one chunk).
class ChunkCountingBuf : public std::stringbuf {
public:
    explicit ChunkCountingBuf(const std::string& text) : std::stringbuf(text) {}
    std::vector<std::streamsize> chunks;

protected:
    // Counts only reads that returned bytes, so an empty stream leaves chunks empty.
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        const std::streamsize got = std::stringbuf::xsgetn(s, n);
        if (got > 0)
            chunks.push_back(got);
        return got;
    }
};

// A stream whose end lies past 4 GiB, without the bytes.
class HugeBuf : public std::streambuf {
public:
    explicit HugeBuf(std::streamoff end) : end_(end) {}

protected:
    // Serves only seeking. From the end the position is end_+off, from the current position
    // at_+off, otherwise off. A buffer built with end 2^32+1 therefore reports 4294967297 at its
    // end without holding a byte.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        at_ = (dir == std::ios_base::end ? end_ : dir == std::ios_base::cur ? at_ : 0) + off;
        return pos_type(at_);
    }

private:
    std::streamoff end_;
    std::streamoff at_ = 0;
};

}  // namespace

// The inner scope destroys the writer before the archive is read. Every entry must come back as a
// regular file with mode 0644, time 0 and owner 0. The archive file itself must be 0600 and
// listable by the system tar.
TEST(ArchiveWriterTest, EntriesReadBackInOrderAsRegularFilesWithoutOwnerOrTime)
{
    TempDir dir;
    const std::string path = dir.file("a.tar.gz");
    const std::string big(100000, 'x');
    WriteFile(dir.file("file.bin"), big);
    {
        ArchiveWriter writer;
        writer.Open(path);
        std::stringstream empty, text("hello\n");
        writer.AddStream(text, "T/one.txt", ARCHIVE_REGULAR_FILE, 0644);
        writer.AddStream(empty, "T/empty.txt", ARCHIVE_REGULAR_FILE, 0644);
        writer.AddFile(dir.file("file.bin"), "T/big.bin", ARCHIVE_REGULAR_FILE, 0644);
        writer.AddFile(dir.file("file.bin"), "", ARCHIVE_REGULAR_FILE, 0644);
        writer.Close(true);
        EXPECT_FALSE(writer.IsOpen());
    }
    const auto members = ReadArchive(path);
    // An empty entry name falls back to the source path without its leading slash, so the fourth
    // member is named after file.bin's full path.
    const std::string unnamed = dir.file("file.bin").substr(1);
    EXPECT_EQ(MemberNames(members), (std::vector<std::string>{"T/one.txt", "T/empty.txt", "T/big.bin", unnamed}));
    const std::vector<std::string> data = {"hello\n", "", big, big};
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(members[i].data, data[i]);
        EXPECT_EQ(members[i].size, static_cast<int64_t>(data[i].size()));
        EXPECT_EQ(members[i].fileType, ARCHIVE_REGULAR_FILE);
        EXPECT_EQ(members[i].permissions, 0644u);
        EXPECT_EQ(members[i].mtime, 0);
        EXPECT_EQ(members[i].uid, 0);
        EXPECT_EQ(members[i].gid, 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DiagnoseTest::RunCommand("tar -tzf " + path + " 2>&1").status, 0);
}

TEST(ArchiveWriterTest, StreamsGoToTheArchiveInChunksOfAtMost8192Bytes)
{
    TempDir dir;
    struct Case {
        size_t size;
        std::vector<std::streamsize> chunks;
    };
    // Reads are at most 8192 bytes: 8193 bytes come as 8192 and 1, and 20000 as 8192, 8192 and
    // 20000 - 16384 = 3616. An empty stream never yields a read above zero, so its list stays
    // empty.
    for (const Case& c : {Case{8192, {8192}}, Case{8193, {8192, 1}}, Case{0, {}}, Case{20000, {8192, 8192, 3616}}}) {
        SCOPED_TRACE(c.size);
        ArchiveWriter writer;
        writer.Open(dir.file("c.tar.gz"));
        ChunkCountingBuf buf(std::string(c.size, 'q'));
        std::istream stream(&buf);
        writer.AddStream(stream, "x", ARCHIVE_REGULAR_FILE, 0644);
        writer.Close(true);
        EXPECT_EQ(buf.chunks, c.chunks);
        EXPECT_EQ(ReadArchive(dir.file("c.tar.gz")).at(0).data, std::string(c.size, 'q'));
    }
}

TEST(ArchiveWriterTest, SizesPast4GiBAreHeldWhole)
{
    // (1 << 32) + 1 = 4294967297; a size kept in 32 bits would come out as 1.
    HugeBuf buf((std::streamoff(1) << 32) + 1);
    std::istream stream(&buf);
    EXPECT_EQ(Korvat::Infra::StreamSize(stream), 4294967297LL);
}

TEST(ArchiveWriterTest, EntryNamesLoseTheLeadingSlashAndRefuseEscapes)
{
    struct Case {
        std::string name;
        std::string want;  // empty: refused
    };
    // All leading slashes go. A name is refused when nothing is left, when it holds a NUL, or when
    // a whole component is "..". A ".." inside a component, as in "b..c" or "..d", is kept.
    for (const Case& c : {Case{"/tmp/x/ProgramData.tar.gz", "tmp/x/ProgramData.tar.gz"}, Case{"//a", "a"},
                          Case{"a/b..c/..d", "a/b..c/..d"}, Case{"", ""}, Case{"/", ""}, Case{"..", ""},
                          Case{"a/../b", ""}, Case{"/../etc/passwd", ""}, Case{"a/..", ""},
                          Case{std::string("a\0b", 3), ""}}) {
        SCOPED_TRACE(c.name);
        if (c.want.empty()) {
            EXPECT_THAT(Message([&] { Korvat::Infra::ArchiveEntryName(c.name); }),
                        testing::StartsWith("ArchiveWriter: Refused entry name: "));
        } else {
            EXPECT_EQ(Korvat::Infra::ArchiveEntryName(c.name), c.want);
        }
    }

    TempDir dir;
    ArchiveWriter writer;
    writer.Open(dir.file("n.tar.gz"));
    std::stringstream text("t");
    // A refused name throws before any entry is written, and the writer stays usable, so the
    // archive holds only "ok".
    EXPECT_EQ(Message([&] { writer.AddStream(text, "../x", ARCHIVE_REGULAR_FILE, 0644); }),
              "ArchiveWriter: Refused entry name: ../x");
    writer.AddStream(text, "ok", ARCHIVE_REGULAR_FILE, 0644);
    writer.Close(true);
    EXPECT_EQ(MemberNames(ReadArchive(dir.file("n.tar.gz"))), std::vector<std::string>{"ok"});
}

TEST(ArchiveWriterTest, AddingToAClosedWriterOrAMissingFileFailsWithoutAnEntry)
{
    TempDir dir;
    ArchiveWriter writer;
    std::stringstream text("t");
    EXPECT_EQ(Message([&] { writer.AddStream(text, "x", ARCHIVE_REGULAR_FILE, 0644); }),
              "ArchiveWriter: Trying to add stream before open");
    EXPECT_EQ(Message([&] { writer.AddFile(dir.file("f"), "x", ARCHIVE_REGULAR_FILE, 0644); }),
              "ArchiveWriter: Trying to add file before open");
    // Closing a writer that never opened neither throws nor creates a file.
    writer.Close(true);  // nothing to close

    writer.Open(dir.file("m.tar.gz"));
    // A source that cannot be opened throws without leaving an entry, and the archive still closes
    // as a valid empty file.
    EXPECT_EQ(Message([&] { writer.AddFile(dir.file("missing"), "x", ARCHIVE_REGULAR_FILE, 0644); }),
              "Failed to open file to write to archive: " + dir.file("missing"));
    writer.Close(true);
    EXPECT_TRUE(ReadArchive(dir.file("m.tar.gz")).empty());
    // After Close the writer counts as unopened again.
    EXPECT_EQ(Message([&] { writer.AddStream(text, "x", ARCHIVE_REGULAR_FILE, 0644); }),
              "ArchiveWriter: Trying to add stream before open");
}

TEST(ArchiveWriterTest, OpenRefusesLinksForeignFilesAndMissingFolders)
{
    TempDir dir;
    const std::string target = WriteFile(dir.file("target"), "keep me");
    std::filesystem::create_symlink(target, dir.file("link.tar.gz"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling.tar.gz"));
    // Each path must be refused: a link to a file, a dangling link, a path under a missing folder,
    // and a folder. As root, a file owned by uid 65534 is refused too; only root can chown it
    // there.
    std::vector<std::string> refused = {dir.file("link.tar.gz"), dir.file("dangling.tar.gz"),
                                        dir.file("missing/a.tar.gz"), dir.str()};
    if (::geteuid() == 0) {
        WriteFile(dir.file("foreign.tar.gz"), "theirs");
        ASSERT_EQ(::chown(dir.file("foreign.tar.gz").c_str(), 65534, 65534), 0);
        refused.push_back(dir.file("foreign.tar.gz"));
    }
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        ArchiveWriter writer;
        EXPECT_THROW(writer.Open(path), std::runtime_error);
        EXPECT_FALSE(writer.IsOpen());
    }
    // Refusal must leave a link's target untouched and must not create a dangling link's target.
    EXPECT_EQ(TestSupport::ReadFile(target), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
    if (::geteuid() == 0) {
        EXPECT_EQ(TestSupport::ReadFile(dir.file("foreign.tar.gz")), "theirs");
    }
}

TEST(ArchiveWriterTest, EveryTruncationOfAnArchiveIsRefusedOrReadsBackWhole)
{
    TempDir dir;
    {
        ArchiveWriter writer;
        writer.Open(dir.file("t.tar.gz"));
        std::stringstream a("first entry"), b(std::string(3000, 'b'));
        writer.AddStream(a, "a", ARCHIVE_REGULAR_FILE, 0644);
        writer.AddStream(b, "b", ARCHIVE_REGULAR_FILE, 0644);
        writer.Close(true);
    }
    const std::string bytes = TestSupport::ReadFile(dir.file("t.tar.gz"));
    const auto whole = DiagnoseTest::ReadArchiveBytes(bytes);
    ASSERT_EQ(whole.size(), 2u);
    // Every prefix from 0 bytes up to one byte short of the whole file must either throw or give
    // both members intact; a prefix that reads back only partly fails the test.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        try {
            const auto members = DiagnoseTest::ReadArchiveBytes(bytes.substr(0, cut));
            ASSERT_EQ(MemberNames(members), MemberNames(whole)) << "cut at " << cut;
            EXPECT_EQ(members[1].data, whole[1].data) << "cut at " << cut;
        } catch (const std::runtime_error&) {
        }
    }
}

// A disk that fills while the archive is written, and has room again later
// (another file removed): from the first failed write on, the archive is
// failed and its file goes, however the writes after it fare. An archive
// that closes reads back whole.
TEST(ArchiveWriterTest, AWriteThatFailsFailsTheArchiveEvenWhenRoomComesBack)
{
    // room runs 16, 28, ... 184 KiB, fifteen steps of 12 KiB, against eight entries of about 16
    // KiB each. Small rooms fail early and larger ones can hold the whole archive, and the two
    // checks at the end demand both outcomes.
    const size_t disk = 256 * 1024;
    size_t failed = 0, whole = 0;
    for (size_t room = 16 * 1024; room <= 184 * 1024; room += 12 * 1024) {
        // A tmpfs of `disk` that a filler fills but for `room`, or a limit
        // of `room` on every file.
        TestSupport::ForEachSmallDisk(disk, room, [&](TestSupport::SmallDisk& small) {
            SCOPED_TRACE("room " + std::to_string(room));
            TestSupport::SmallDisk::Hold hold(small);
            // The filler is noise that gzip cannot shrink, written to take disk - room bytes. The
            // write's result is discarded.
            const int filler = ::open(small.file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(filler, 0);
            const std::string fill = Noise(disk - room, 1);
            (void)!::write(filler, fill.data(), fill.size());
            std::vector<std::string> written;
            std::string firstFailure;
            ArchiveWriter writer;
            writer.Open(small.file("a.tar.gz"));
            for (uint32_t n = 0; n < 8; ++n) {
                // Each entry is noise of 16 KiB plus 100 bytes per index, seeded apart, so the
                // compressed archive grows about as fast as the data.
                std::stringstream data(Noise(16 * 1024 + 100 * n, n + 2));
                try {
                    writer.AddStream(data, "e" + std::to_string(n), ARCHIVE_REGULAR_FILE, 0644);
                    written.push_back(data.str());
                } catch (const std::runtime_error& e) {
                    // Only the first failure is kept. Truncating the filler then gives room back,
                    // so later adds may succeed, yet Close must still report that first message.
                    if (firstFailure.empty()) {
                        firstFailure = e.what();
                        ASSERT_EQ(::ftruncate(filler, 0), 0);  // room again
                    }
                }
            }
            ::close(filler);
            const std::string closing = Message([&] { writer.Close(true); });
            // An archive counts as whole only when no add and not Close threw. It must then hold
            // exactly the entries whose adds succeeded, in order.
            if (firstFailure.empty() && closing == "(nothing raised)") {
                ++whole;
                const auto members = ReadArchive(small.file("a.tar.gz"));
                ASSERT_EQ(members.size(), written.size());
                for (size_t i = 0; i < members.size(); ++i)
                    EXPECT_EQ(members[i].data, written[i]);
            } else {
                ++failed;
                if (!firstFailure.empty()) {
                    EXPECT_EQ(closing, firstFailure);
                }
                // On any failure the archive file must be gone, leaving the filler alone on the
                // disk.
                EXPECT_EQ(small.Entries(), std::vector<std::string>{"filler"});
            }
        });
    }
    EXPECT_GT(failed, 0u);
    EXPECT_GT(whole, 0u);
}

// The archive is named by its path only while the path names it: a file
// removed with its folder, or replaced, is no archive to keep.
TEST(ArchiveWriterTest, AnArchiveWhosePathNoLongerNamesItDoesNotClose)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> meddle;
        bool otherFileStays;
    };
    // Each case changes what the archive path names after an entry is added: the file unlinked,
    // its folder removed, or a new file put in its place. Close must refuse with the same message
    // in all three, and a replacing file keeps its content.
    const std::vector<Case> cases = {
        {"unlinked", [](const std::string& folder) { ::unlink((folder + "/a.tar.gz").c_str()); }, false},
        {"folder removed", [](const std::string& folder) { std::filesystem::remove_all(folder); }, false},
        {"replaced",
         [](const std::string& folder) {
             ::unlink((folder + "/a.tar.gz").c_str());
             WriteFile(folder + "/a.tar.gz", "someone else's");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.file("tmp");
        std::filesystem::create_directories(folder);
        ArchiveWriter writer;
        writer.Open(folder + "/a.tar.gz");
        std::stringstream text("content");
        writer.AddStream(text, "x", ARCHIVE_REGULAR_FILE, 0644);
        c.meddle(folder);
        EXPECT_EQ(Message([&] { writer.Close(true); }),
                  "The archive file " + folder + "/a.tar.gz was removed or replaced while it was written");
        if (c.otherFileStays) {
            EXPECT_EQ(TestSupport::ReadFile(folder + "/a.tar.gz"), "someone else's");
        }
    }
}

// Bytes of the archive spoiled on the disk before it is closed: the read-back
// finds it and the file goes.
TEST(ArchiveWriterTest, AnArchiveThatDoesNotReadBackWholeDoesNotClose)
{
    // Four bytes are overwritten at each offset behind the writer's back after one entry of noise
    // is added. Close must reject the archive and remove its file.
    for (const off_t at : {off_t(20), off_t(5000), off_t(30000)}) {
        SCOPED_TRACE(at);
        TempDir dir;
        const std::string path = dir.file("a.tar.gz");
        ArchiveWriter writer;
        writer.Open(path);
        std::stringstream data(Noise(100000, 7));
        writer.AddStream(data, "x", ARCHIVE_REGULAR_FILE, 0644);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, "\xff\x00\xff\x00", 4, at), 4);
        ::close(fd);
        EXPECT_THAT(Message([&] { writer.Close(true); }),
                    testing::StartsWith("The archive does not read back whole: "));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// write_archive

namespace {

// What write_archive returned and what it printed to standard output.
struct Packed {
    int result;
    std::string printed;
};

Packed Pack(const std::string& archivePath, const std::string& folder)
{
    // Captures standard output only around the call, so the "Copying files..." line can be
    // compared exactly.
    testing::internal::CaptureStdout();
    const int result = write_archive(archivePath.c_str(), folder.c_str());
    return {result, testing::internal::GetCapturedStdout()};
}

// A set, since the order in which the walk adds entries is not checked.
std::set<std::string> NameSet(const std::vector<DiagnoseTest::ArchiveMember>& members)
{
    std::set<std::string> names;
    for (const auto& m : members)
        names.insert(m.name);
    return names;
}

constexpr uid_t NOBODY = 65534;

// Runs `pack` with no rights beyond a plain user's, returning its result and
// the text it leaves in `note`. Root opens anything, so as root it runs in a
// forked child that has dropped to the user nobody; what it must write to
// has to be open to that user.
int AsPlainUser(const std::function<int(std::string&)>& pack, std::string& note)
{
    // A plain user already lacks root's rights, so no child is needed.
    if (::geteuid() != 0)
        return pack(note);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return ADD_FAILURE() << "no pipe", -100;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Groups and gid are dropped before uid, since after setuid the child may no longer change
        // them. Exit codes from 100 up mean the child's own setup failed, and a result is sent as
        // result + 10, so values from -10 to 89 pass through.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(100);
        std::string text;
        const int result = pack(text);
        const bool written = ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? result + 10 : 101);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    // The parent has closed its write end, so the loop ends at EOF once the child exits. Reading
    // before waitpid keeps a child with a long note from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        note.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    // A failed fork is caught only here. The read loop before it ends at once, since no child
    // holds the write end. The comma expression records a failure and returns -100.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 100)
        return ADD_FAILURE() << "the child that drops to nobody failed, status " << status, -100;
    // Decodes the child's exit status, e.g. status 11 gives result 1.
    return WEXITSTATUS(status) - 10;
}

}  // namespace

// The folder holds plain and hidden files, a link to a file outside, a link to a folder outside,
// and a FIFO. The expected set leaves out ".cache/x", both links and the FIFO, and every packed
// entry must have mode 0644.
TEST(WriteArchiveTest, PacksRegularFilesBelowTheFolderWithoutFollowingLinks)
{
    TempDir dir, outside;
    const std::string folder = dir.file("settings");
    WriteFile(folder + "/a.txt", "A");
    WriteFile(folder + "/s/b.txt", "BB");
    WriteFile(folder + "/.hidden", "H");
    WriteFile(folder + "/.cache/x", "X");
    const std::string secret = WriteFile(outside.file("secret"), "not for the archive");
    std::filesystem::create_symlink(secret, folder + "/link.txt");
    std::filesystem::create_directories(outside.file("tree"));
    WriteFile(outside.file("tree/inner.txt"), "nor this");
    std::filesystem::create_symlink(outside.file("tree"), folder + "/linked-folder");
    ::mkfifo((folder + "/fifo").c_str(), 0600);

    const Packed packed = Pack(dir.file("p.tar.gz"), folder);
    EXPECT_EQ(packed.result, Korvat::Infra::WRITE_ARCHIVE_PACKED);
    EXPECT_EQ(packed.printed, "Copying files...\n");
    const auto members = ReadArchive(dir.file("p.tar.gz"));
    EXPECT_EQ(NameSet(members), (std::set<std::string>{"a.txt", "s/b.txt", ".hidden"}));
    EXPECT_EQ(DiagnoseTest::FindMember(members, "s/b.txt")->data, "BB");
    for (const auto& m : members)
        EXPECT_EQ(m.permissions, 0644u);
}

// Library configurations anywhere in the settings folder, found by what they
// hold whatever their names, go in with the developer password replaced; all
// other files go in byte for byte.
TEST(WriteArchiveTest, EveryConfigurationWithADeveloperPasswordIsPackedRedacted)
{
    TempDir dir;
    const std::string folder = dir.file("settings");
    const std::string iniSecret = "ini-s3cret of the test";
    struct File {
        std::string name, text;
        bool redacted;
    };
    // Two JSON files and an INI file under unrelated names hold a DevMode password.
    // "no-password.json" has a DevMode section without one, and "notes.txt" contains password= but
    // is not INI, so those two must come back byte for byte.
    const std::vector<File> files = {
        {"senvaro.json",
         "{\"Setting\": {\"path\": \"/opt/s\"}, \"DevMode\": {\"password\": \"json-s3cret\\/of\\\\the\\\"test\"}}",
         true},
        {"profiles/replay-Imaging.json", "{\"DevMode\": {\"password\": \"json-s3cret\\/of\\\\the\\\"test\"}}", true},
        {"second.cfg", "[Setting]\npath=/opt/s\n[DevMode]\npassword=" + iniSecret + "\n", true},
        {"no-password.json", "{\"DevMode\": {\"enable\": \"1\"}}", false},
        {"notes.txt", "password=" + iniSecret + " is no configuration: [not ini\n", false},
    };
    for (const File& f : files)
        WriteFile(folder + "/" + f.name, f.text);

    const Packed packed = Pack(dir.file("p.tar.gz"), folder);
    EXPECT_EQ(packed.result, Korvat::Infra::WRITE_ARCHIVE_PACKED);
    const auto members = ReadArchive(dir.file("p.tar.gz"));
    ASSERT_EQ(members.size(), files.size());
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const DiagnoseTest::ArchiveMember* m = DiagnoseTest::FindMember(members, f.name);
        ASSERT_NE(m, nullptr);
        // The stored size must match the redacted content, not the size of the original file.
        EXPECT_EQ(m->size, static_cast<int64_t>(m->data.size()));
        if (!f.redacted) {
            EXPECT_EQ(m->data, f.text);
            continue;
        }
        EXPECT_THAT(m->data, testing::Not(testing::HasSubstr("s3cret")));
        EXPECT_THAT(m->data, testing::HasSubstr("<redacted>"));
        // The rest of the configuration stays readable.
        if (f.text.find("Setting") != std::string::npos) {
            EXPECT_THAT(m->data, testing::HasSubstr("opt"));
        }
    }
}

TEST(WriteArchiveTest, AMissingOrEmptyFolderLeavesAValidArchiveWithoutEntries)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("empty"));
    WriteFile(dir.file("plain"), "not a folder");
    struct Case {
        std::string folder;
        int result;
        std::string printed;
    };
    // A missing folder and a plain file return 0 and print nothing, while an empty folder returns
    // 1 and prints the copying line; all three leave a readable archive with no entries.
    for (const Case& c : {Case{dir.file("missing"), 0, ""}, Case{dir.file("plain"), 0, ""},
                          Case{dir.file("empty"), 1, "Copying files...\n"}}) {
        SCOPED_TRACE(c.folder);
        const Packed packed = Pack(dir.file("e.tar.gz"), c.folder);
        EXPECT_EQ(packed.result, c.result);
        EXPECT_EQ(packed.printed, c.printed);
        EXPECT_TRUE(ReadArchive(dir.file("e.tar.gz")).empty());
    }
}

TEST(WriteArchiveTest, AnArchivePathThatIsALinkFailsAndLeavesTheTargetAlone)
{
    TempDir dir;
    WriteFile(dir.file("settings/a.txt"), "A");
    const std::string target = WriteFile(dir.file("target"), "keep me");
    std::filesystem::create_symlink(target, dir.file("link.tar.gz"));
    // Fails without writing through the link: the target keeps its text and the link stays a link.
    EXPECT_EQ(Pack(dir.file("link.tar.gz"), dir.file("settings")).result, Korvat::Infra::WRITE_ARCHIVE_FAILED);
    EXPECT_EQ(TestSupport::ReadFile(target), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tar.gz")));
}

TEST(WriteArchiveTest, AnUnreadableFileGetsNoEntryAndTheResultSaysFilesWereLeftOut)
{
    TempDir dir;
    const std::string folder = dir.file("settings");
    WriteFile(folder + "/a.txt", "A");
    WriteFile(folder + "/locked.txt", "L");
    WriteFile(folder + "/z.txt", "Z");
    // Mode 0 makes the file unreadable, but root would read it anyway, hence AsPlainUser. The test
    // folder and the settings folder get 0755, and as root out is given to nobody, so the dropped
    // child can reach the files and create the archive.
    ASSERT_EQ(::chmod((folder + "/locked.txt").c_str(), 0), 0);
    const std::string archivePath = dir.file("out/u.tar.gz");
    std::filesystem::create_directories(dir.file("out"));
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.file("out").c_str(), NOBODY, NOBODY), 0);
    }

    std::string note;
    const int result = AsPlainUser([&](std::string&) { return write_archive(archivePath.c_str(), folder.c_str()); },
                                   note);
    // The two readable files are packed, each one byte long, and the result reports that a file
    // was left out.
    EXPECT_EQ(result, Korvat::Infra::WRITE_ARCHIVE_FILES_LEFT_OUT);
    const auto members = ReadArchive(archivePath);
    EXPECT_EQ(NameSet(members), (std::set<std::string>{"a.txt", "z.txt"}));
    for (const auto& m : members)
        EXPECT_EQ(m.size, 1);
}

// Only a folder that is not there is no folder: one that is there but may
// not be opened or reached is left out for a reason, whatever blocks it. Both
// say what stands at the path.
TEST(WriteArchiveTest, AFolderThatCannotBeOpenedIsLeftOutWithItsReasonNotTakenForNone)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.file("out").c_str(), NOBODY, NOBODY), 0);
    }
    struct Case {
        std::string folder;
        mode_t mode;  // of the folder's first component below the test's folder
        int result;
        std::string why;
        size_t entries;
    };
    using namespace Korvat::Infra;
    const std::string denied = std::strerror(EACCES);
    // "locked" (mode 0) and "search-only" (0111, which can be entered but not listed) fail with
    // the EACCES text. "closed/inner" fails because its parent cannot be entered. Only an absent
    // path, a file, a path naming a file inside a folder, and a dangling link count as no folder,
    // each with its own note.
    const Case cases[] = {
        {"locked", 0, WRITE_ARCHIVE_FOLDER_UNOPENED, denied, 0},
        {"search-only", 0111, WRITE_ARCHIVE_FOLDER_UNOPENED, denied, 0},
        {"closed/inner", 0, WRITE_ARCHIVE_FOLDER_UNOPENED, denied, 0},
        {"open", 0755, WRITE_ARCHIVE_PACKED, "", 1},
        {"missing", 0755, WRITE_ARCHIVE_NO_FOLDER, "does not exist", 0},
        {"plain", 0644, WRITE_ARCHIVE_NO_FOLDER, "is not a folder", 0},
        {"file-in/a.txt", 0755, WRITE_ARCHIVE_NO_FOLDER, "is not a folder", 0},
        {"dangling", 0755, WRITE_ARCHIVE_NO_FOLDER, "is a link to " + dir.file("gone") + ", which does not exist", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // top is the first component below the test folder, the one whose mode is set for the case
        // and restored afterwards.
        const std::string top = dir.file(c.folder.substr(0, c.folder.find('/')));
        // A name with a '.' is itself the file to write, so "file-in/a.txt" makes a folder holding
        // a.txt, and the packed path then names a file.
        if (c.folder == "plain")
            WriteFile(top, "not a folder");
        else if (c.folder == "dangling")
            std::filesystem::create_symlink(dir.file("gone"), top);
        else if (c.folder != "missing")
            WriteFile(dir.file(c.folder.find('.') == std::string::npos ? c.folder + "/a.txt" : c.folder), "A");
        if (std::filesystem::exists(top)) {
            ASSERT_EQ(::chmod(top.c_str(), c.mode), 0);
        }
        // Each case writes its own archive in out, named by its index in cases.
        const std::string archivePath = dir.file("out/" + std::to_string(&c - cases) + ".tar.gz");
        std::string why;
        // The printed text is captured and dropped; only the result, the note and the entry count
        // are compared.
        testing::internal::CaptureStdout();
        const int result = AsPlainUser(
            [&](std::string& note) { return WriteFolderArchive(archivePath, dir.file(c.folder), note); }, why);
        testing::internal::GetCapturedStdout();
        ::chmod(top.c_str(), 0755);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(ReadArchive(archivePath).size(), c.entries);
    }
}

// Configurations of every size and shape, anywhere in the folder: no packed
// byte is the password's, and every file still has its entry.
TEST(WriteArchiveTest, NoPackedFileHoldsTheDeveloperPasswordWhateverItsSizeOrShape)
{
    const std::string secret = "Pw-0f-the-test";
    // 3 << 19 = 1572864 bytes.
    const std::string big(3 << 19, 'x');  // 1.5 MiB
    struct File {
        std::string name, text;
    };
    // The password follows a large value, is an object, sits in an array, repeats under duplicate
    // and nested DevMode keys, appears under a dotted key and follows a comment line. It also
    // appears in an INI file in a subfolder with three leading bytes and CRLF line ends.
    const std::vector<File> files = {
        {"big.json", "{\"Log\": {\"pad\": \"" + big + "\"}, \"DevMode\": {\"password\": \"" + secret + "\"}}"},
        {"big.ini", "[Log]\npad=" + big + "\n[DevMode]\npassword=" + secret + "\n"},
        {"object.json", "{\"DevMode\":{\"password\":{\"v\":\"" + secret + "\"}}}"},
        {"array.json", "{\"DevMode\":{\"password\":[\"" + secret + "\", 1]}}"},
        {"copies.json", "{\"DevMode\":{\"password\":\"a\"},\"DevMode\":{\"old\":{\"password\":\"" + secret +
                            "\"}},\"X\":{\"DevMode\":[{\"password\":\"" + secret + "\"}]},\"DevMode.password\":\"" +
                            secret + "\"}"},
        {"commented.json", "// kept for the sensor\n{\"DevMode\": {\"password\": \"" + secret + "\"}}\n"},
        {"s/marked.ini", "\xEF\xBB\xBF[DevMode]\r\npassword=" + secret + "\r\n"},
    };
    TempDir dir;
    const std::string folder = dir.file("settings");
    for (const File& f : files)
        WriteFile(folder + "/" + f.name, f.text);

    EXPECT_EQ(Pack(dir.file("p.tar.gz"), folder).result, Korvat::Infra::WRITE_ARCHIVE_PACKED);
    const auto members = ReadArchive(dir.file("p.tar.gz"));
    EXPECT_EQ(members.size(), files.size());
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.data.find(secret), std::string::npos);
        EXPECT_THAT(m.data, testing::HasSubstr("<redacted>"));
    }
    // "<redacted>" has 10 characters and the secret 14, so big.json must shrink by exactly 4
    // bytes: one password value replaced, the rest intact.
    EXPECT_EQ(DiagnoseTest::FindMember(members, "big.json")->size,
              static_cast<int64_t>(files[0].text.size() - secret.size() + 10));
}

// Each folder level costs the walk the same stack, whatever the depth: a
// chain thousands of folders deep packs on a thread with a small stack.
TEST(WriteArchiveTest, FolderChainsOfAnyDepthArePackedOnASmallStack)
{
    // Forked, so a stack overflow in the walk kills only the child; the walk runs on a thread
    // whose stack is 256 KiB.
    for (const size_t depth : {size_t(1000), size_t(3000)}) {
        SCOPED_TRACE(depth);
        TempDir dir;
        const std::string folder = dir.file("settings");
        WriteFile(folder + "/top.txt", "top");
        DiagnoseTest::MakeFolderChain(folder, depth, "senvaro.ini", "[DevMode]\npassword=deep-s3cret\n");
        const std::string archivePath = dir.file("deep.tar.gz");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 256 * 1024);
            struct Job {
                std::string path, folder;
                int result = 0;
            } job{archivePath, folder};
            pthread_t thread;
            auto body = [](void* arg) -> void* {
                Job* j = static_cast<Job*>(arg);
                // Setting failbit silences the walk's printing in the child.
                std::cout.setstate(std::ios::failbit);
                j->result = write_archive(j->path.c_str(), j->folder.c_str());
                return nullptr;
            };
            // Exit status 100 means the thread could not be run or joined; otherwise the result
            // goes out as result + 10.
            if (pthread_create(&thread, &attributes, body, &job) != 0 || pthread_join(thread, nullptr) != 0)
                ::_exit(100);
            ::_exit(job.result + 10);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A signal, such as a crash from exhausting the small stack, shows up here rather than as
        // an exit status.
        ASSERT_TRUE(WIFEXITED(status)) << "the walk died, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status) - 10, Korvat::Infra::WRITE_ARCHIVE_PACKED);
        const auto members = ReadArchive(archivePath);
        std::string deepest;
        // The deepest entry is "d/" repeated depth times and then the file name, 2 * 3000 + 11 =
        // 6011 characters at depth 3000.
        for (size_t level = 0; level < depth; ++level)
            deepest += "d/";
        deepest += "senvaro.ini";
        EXPECT_EQ(NameSet(members), (std::set<std::string>{"top.txt", deepest}));
        const auto* deep = DiagnoseTest::FindMember(members, deepest);
        ASSERT_NE(deep, nullptr);
        // The configuration at the bottom of the chain is redacted like any other.
        EXPECT_EQ(deep->data, "[DevMode]\npassword=<redacted>\n");
        // The chain is removed through descriptors before the temporary folder goes out of scope.
        DiagnoseTest::RemoveFolderChain(folder);
    }
}
