#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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
