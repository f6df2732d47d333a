#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DbDeviceLocker.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/Device/VirtualInstruments_TABLE.h"
#include "dbfixtures/DbFixtures.h"
#include "device/ChildProcess.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "support/TempDir.h"

using Korvat::Device::DbDeviceConfigReader;
using Korvat::Device::DbDeviceLocker;
using Korvat::Device::FileDeviceLocker;
using Korvat::Interface::DeviceError;
using testing::HasSubstr;

namespace {

std::string LockFailure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DeviceError& e) {
        return e.Message();
    }
    return "no error";
}

size_t FilesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(FileLocker, LockIsHeldAcrossOwnQueriesAndUnlockRemovesTheFile)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    FileDeviceLocker locker(services.services, dir.str());
    const std::string file = dir.file("Dev_1.lck");

    locker.Unlock("Dev_1");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(locker.IsLocked("Dev_1"));
    EXPECT_FALSE(std::filesystem::exists(file));

    locker.Lock("Dev_1");
    locker.Lock("Dev_1");
    EXPECT_TRUE(std::filesystem::exists(file));
    // Asking about our own lock keeps it: an enumeration must not free a
    // started device.
    EXPECT_FALSE(locker.IsLocked("Dev_1"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(DeviceTest::Child([&] {
                  FileDeviceLocker other(services.services, dir.str());
                  return other.IsLocked("Dev_1") ? 1 : 0;
              }).Finish(),
              1);

    locker.Unlock("Dev_1");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(FilesIn(dir.str()), 0u);
}

TEST(FileLocker, AnotherProcessHoldingTheFileLocksUsOut)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    FileDeviceLocker locker(services.services, dir.str());
    {
        DeviceTest::Child holder([&] {
            // Kept past the body, so the lock stays while the parent looks; the
            // child then exits without unlocking.
            auto* other = new FileDeviceLocker(services.services, dir.str());
            other->Lock("k");
            return 0;
        });
        EXPECT_TRUE(locker.IsLocked("k"));
        EXPECT_EQ(LockFailure([&] { locker.Lock("k"); }), "Lock failed, status: LockFailedError");
        EXPECT_THAT(services.ReportedErrors(), HasSubstr("Lock failed, status: LockFailedError"));
        EXPECT_TRUE(locker.IsLocked("k"));
        holder.Finish();
    }
    // The holder has exited: its file is stale and the lock is free.
    EXPECT_FALSE(locker.IsLocked("k"));
    locker.Lock("k");
    EXPECT_TRUE(std::filesystem::exists(dir.file("k.lck")));
}

namespace {

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The lines a lock file of this process holds: pid, program, host, machine
// id, boot id.
std::vector<std::string> OwnLockLines(const std::string& folder)
{
    const std::string path = folder + "/template.lck";
    QLockFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.tryLock(0));
    std::vector<std::string> lines;
    std::istringstream text(FileText(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    file.unlock();
    EXPECT_EQ(lines.size(), 5u);
    lines.resize(5);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST(FileLocker, AskingReadsTheHolderAsTheLockWouldAndTakesNothing)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    FileDeviceLocker locker(services.services, dir.str());
    FileDeviceLocker otherLocker(services.services, dir.str());
    const std::vector<std::string> own = OwnLockLines(dir.str());
    auto withLine = [&](std::vector<std::pair<size_t, std::string>> changes) {
        std::vector<std::string> lines = own;
        for (const auto& [index, text] : changes) lines[index] = text;
        return Joined(lines);
    };
    auto holder = [&](const std::string& key) {
        return std::make_unique<DeviceTest::Child>([&services, &dir, key] {
            auto* other = new FileDeviceLocker(services.services, dir.str());
            other->Lock(key);
            return 0;
        });
    };
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);

    struct Case {
        const char* key;
        // Makes the file; what it returns lives until the case is done.
        std::function<std::unique_ptr<DeviceTest::Child>(const std::string& path)> make;
        bool locked;
    };
    const Case cases[] = {
        {"free", [](const std::string&) { return nullptr; }, false},
        {"live", [&](const std::string&) { return holder("live"); }, true},
        {"killed",
         [&](const std::string&) {
             holder("killed")->Kill();
             return nullptr;
         },
         false},
        {"liveAndOld",
         [&](const std::string& path) {
             auto child = holder("liveAndOld");
             std::filesystem::last_write_time(path, anHourAgo);
             return child;
         },
         true},
        {"ourOtherLocker",
         [&](const std::string&) {
             otherLocker.Lock("ourOtherLocker");
             return nullptr;
         },
         true},
        // Process 1 runs, but another program than the one that wrote.
        {"idTakenOver", [&](const std::string& path) { return WriteText(path, withLine({{0, "1"}})), nullptr; },
         false},
        // Our own id and program, written by an earlier run that had them.
        {"ourIdFresh", [&](const std::string& path) { return WriteText(path, withLine({})), nullptr; }, true},
        {"ourIdOld",
         [&](const std::string& path) {
             WriteText(path, withLine({}));
             std::filesystem::last_write_time(path, anHourAgo);
             return nullptr;
         },
         false},
        {"beforeAReboot", [&](const std::string& path) { return WriteText(path, withLine({{4, "another-boot"}})), nullptr; },
         false},
        {"otherHostFresh",
         [&](const std::string& path) { return WriteText(path, withLine({{2, "elsewhere"}, {3, "0f0f"}})), nullptr; },
         true},
        {"otherHostOld",
         [&](const std::string& path) {
             WriteText(path, withLine({{2, "elsewhere"}, {3, "0f0f"}}));
             std::filesystem::last_write_time(path, anHourAgo);
             return nullptr;
         },
         false},
        // Its holder's host is named otherwise now, and its flock still stands.
        {"otherHostOldHeld",
         [&](const std::string& path) {
             auto child = holder("otherHostOldHeld");
             WriteText(path, withLine({{0, std::to_string(child->Pid())}, {2, "elsewhere"}, {3, "0f0f"}}));
             std::filesystem::last_write_time(path, anHourAgo);
             return child;
         },
         true},
        {"unreadableOldHeld",
         [&](const std::string& path) {
             auto child = holder("unreadableOldHeld");
             WriteText(path, "not a pid\n");
             std::filesystem::last_write_time(path, anHourAgo);
             return child;
         },
         true},
        {"unreadableFresh", [&](const std::string& path) { return WriteText(path, ""), nullptr; }, true},
        {"unreadableOld",
         [&](const std::string& path) {
             WriteText(path, "not a pid\n");
             std::filesystem::last_write_time(path, anHourAgo);
             return nullptr;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string path = dir.file(std::string(c.key) + ".lck");
        const auto keep = c.make(path);
        const bool existed = std::filesystem::exists(path);
        const std::string text = existed ? FileText(path) : "";
        const auto written = existed ? std::filesystem::last_write_time(path) : anHourAgo;
        const size_t files = FilesIn(dir.str());

        EXPECT_EQ(locker.IsLocked(c.key), c.locked);
        // Nothing taken, made, removed or touched.
        EXPECT_EQ(std::filesystem::exists(path), existed);
        EXPECT_EQ(FilesIn(dir.str()), files);
        if (existed) {
            EXPECT_EQ(FileText(path), text);
            std::error_code gone;
            EXPECT_TRUE(std::filesystem::last_write_time(path, gone) == written);
        }
        // The lock's own verdict, asked from another process.
        EXPECT_EQ(DeviceTest::Child([&] { return QLockFile(QString::fromStdString(path)).tryLock(0) ? 0 : 1; })
                      .Finish(),
                  c.locked ? 1 : 0);
    }
}

TEST(FileLocker, KeyThatIsNotAPlainNameIsLockedAndMakesNoFile)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const std::string inner = dir.file("in");
    std::filesystem::create_directories(inner);
    FileDeviceLocker locker(services.services, inner);
    for (const char* key : {"../escape", "a/b", "", "x y", "..", "k.lck", "名"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(locker.IsLocked(key));
        EXPECT_EQ(LockFailure([&] { locker.Lock(key); }), std::string("Lock failed, invalid device key - ") + key);
        locker.Unlock(key);
    }
    EXPECT_EQ(FilesIn(inner), 0u);
    EXPECT_EQ(FilesIn(dir.str()), 1u);
}

TEST(FileLocker, EmptyFolderMeansTheSettingsFolder)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services({{"Setting.path", dir.str()}});
    FileDeviceLocker locker(services.services, "");
    locker.Lock("Board");
    EXPECT_TRUE(std::filesystem::exists(dir.file("Board.lck")));
}

TEST(FileLocker, LockErrorNames)
{
    struct Case {
        int value;
        const char* name;
    };
    for (const Case& c : {Case{0, "NoError"}, Case{1, "LockFailedError"}, Case{2, "PermissionError"},
                          Case{3, "UnknownError"}, Case{4, "UnlistedError"}, Case{-1, "UnlistedError"}}) {
        EXPECT_EQ(Korvat::Device::TreanslateLockError(static_cast<QLockFile::LockError>(c.value)), c.name);
    }
}

namespace {

class DbLockerTest : public testing::Test {
protected:
    DbLockerTest()
    {
        DbFixtures::MakeGlobals(folder);
        Database::GetInstance()->Init_(folder);
    }
    ~DbLockerTest() override { Database::GetInstance()->Fini(); }

    void Row(const std::string& uid, int status, long pid)
    {
        Database::GetInstance()->ExecuteNonQuery("INSERT INTO globals.VirtualInstruments_TABLE VALUES('" + uid +
                                                 "', '', '', 'u', " + std::to_string(status) + ", " +
                                                 std::to_string(pid) + ")");
    }
    std::string Rows()
    {
        return DbFixtures::QueryLines(globals,
                                      "SELECT UID, Status, ProcessID FROM VirtualInstruments_TABLE ORDER BY UID");
    }

    TestSupport::TempDir dir;
    std::string folder = dir.file("DB");
    std::string globals = folder + "/globals.db";
    RecordingTest::TestServices services;
};

}  // namespace

TEST_F(DbLockerTest, RowsHeldByRunningProcessesAreLockedAndGoneHoldersAreCleared)
{
    DbDeviceConfigReader reader(services.services);
    DbDeviceLocker locker(services.services, reader);
    DeviceTest::Child live([] { return 0; });
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const long me = getpid();

    Row("dead", 2, gone);
    Row("free", 3, 0);
    Row("init", 2, 1);  // another user's process when not root: kill answers EPERM
    Row("live", 2, live.Pid());
    Row("mine", 2, me);
    Row("null", 2, 0);

    struct Case {
        const char* key;
        bool locked;
    };
    for (const Case& c : {Case{"dead", false}, Case{"free", false}, Case{"init", true}, Case{"live", true},
                          Case{"mine", false}, Case{"null", false}, Case{"none", false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(locker.IsLocked(c.key), c.locked);
    }
    const std::string m = std::to_string(me);
    EXPECT_EQ(Rows(), "dead|3|0\nfree|3|0\ninit|2|1\nlive|2|" + std::to_string(live.Pid()) + "\nmine|2|" + m +
                          "\nnull|3|0\n");
}

TEST_F(DbLockerTest, LockTakesFreeOrAbandonedRowsOnlyAndUnlockFreesThem)
{
    DbDeviceConfigReader reader(services.services);
    DbDeviceLocker locker(services.services, reader);
    DeviceTest::Child live([] { return 0; });
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string m = std::to_string(getpid());
    const std::string l = std::to_string(live.Pid());

    Row("dead", 2, gone);
    Row("free", 3, 0);
    Row("init", 2, 1);
    Row("live", 2, live.Pid());

    for (const char* key : {"dead", "free"}) locker.Lock(key);
    locker.Lock("free");
    locker.Lock("none");
    for (const char* key : {"init", "live"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(LockFailure([&] { locker.Lock(key); }), "Lock failed, status: LockFailedError");
    }
    EXPECT_EQ(services.ReportedCount(), 2);
    EXPECT_EQ(Rows(), "dead|2|" + m + "\nfree|2|" + m + "\ninit|2|1\nlive|2|" + l + "\n");

    locker.Unlock("dead");
    locker.Unlock("none");
    EXPECT_EQ(Rows(), "dead|3|0\nfree|2|" + m + "\ninit|2|1\nlive|2|" + l + "\n");
}

TEST_F(DbLockerTest, ConditionalWriteLosesToAChangeMadeAfterTheRead)
{
    DbDeviceConfigReader reader(services.services);
    auto& table = *reader.GetVirtualInstrumentsTable();
    Row("k", 3, 0);
    const auto read = table.Lookup("k");
    ASSERT_TRUE(read);
    // Another process takes the row between our read and our write.
    Database::GetInstance()->ExecuteNonQuery("UPDATE globals.VirtualInstruments_TABLE SET Status = 2, ProcessID = 1");
    EXPECT_FALSE(table.UpdateStatusIf("k", *read, {2, 42}));
    EXPECT_EQ(Rows(), "k|2|1\n");
    EXPECT_TRUE(table.UpdateStatusIf("k", {2, 1}, {2, 42}));
    EXPECT_EQ(Rows(), "k|2|42\n");
    EXPECT_FALSE(table.Lookup("none"));
}
