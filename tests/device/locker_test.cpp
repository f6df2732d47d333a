#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <QLockFile>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DbDeviceLocker.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/Device/VirtualInstruments_TABLE.h"
#include "Libraries/Infra/Descriptor.h"
#include "dbfixtures/DbFixtures.h"
#include "device/ChildProcess.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "support/ForkedRounds.h"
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
        // As another program of this host sees it, where that differs.
        int lockedToOthers = -1;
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
        // Our own id and program, written by an earlier run that had them
        // (in a container each run is process 1): no holder of ours, and no
        // flock stands. Another program reads it as this live program's.
        {"ourIdFresh", [&](const std::string& path) { return WriteText(path, withLine({})), nullptr; }, false,
         true},
        // Our own id and program, and another's flock stands on it: a program
        // of another PID namespace with our number.
        {"ourIdFreshFlocked",
         [&](const std::string& path) {
             auto child = holder("ourIdFreshFlocked");
             WriteText(path, withLine({}));
             return child;
         },
         true},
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
        EXPECT_EQ(DeviceTest::Child([&] {
                      FileDeviceLocker other(services.services, dir.str());
                      return LockFailure([&] { other.Lock(c.key); }) == "no error" ? 0 : 1;
                  }).Finish(),
                  c.lockedToOthers >= 0 ? c.lockedToOthers : c.locked ? 1 : 0);
    }
}

namespace {

// Where a process runs, as `unshare` would place it: here; as the first
// process of a new PID namespace with its own /proc, or as its second one;
// in a new user namespace (mapped to root) and PID namespace; or where no
// /proc is mounted.
enum class Where { Here, PidNs, PidNsSecond, UserPidNs, NoProc };

const char* Name(Where where)
{
    switch (where) {
    case Where::Here:
        return "here";
    case Where::PidNs:
        return "pid namespace, pid 1";
    case Where::PidNsSecond:
        return "pid namespace, pid 2";
    case Where::UserPidNs:
        return "user and pid namespace";
    case Where::NoProc:
        return "no /proc";
    }
    return "?";
}

bool WriteSmall(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Moves this process where `where` says. A new PID namespace's process 1 is
// a child this process forks: only that child returns, and this process
// waits for it and then exits. Given `placedFd`, the process id of that
// child, as this process sees it, is written there: ending it ends every
// process of the placement. False, with errno, where the kernel refuses.
bool MoveTo(Where where, int placedFd = -1)
{
    // The first child after a PID namespace is made is its process 1.
    auto descend = [&placedFd] {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child > 0) {
            if (placedFd >= 0)
                (void)!::write(placedFd, &child, sizeof child);
            int status = 0;
            ::waitpid(child, &status, 0);
            ::_exit(0);
        }
        placedFd = -1;
        return true;
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    switch (where) {
    case Where::Here:
        return true;
    case Where::NoProc:
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") == 0;
    case Where::UserPidNs:
        if (::unshare(CLONE_NEWUSER) != 0 || !WriteSmall("/proc/self/setgroups", "deny") ||
            !WriteSmall("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteSmall("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
        [[fallthrough]];
    case Where::PidNs:
    case Where::PidNsSecond:
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 || !descend() ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            return false;
        return where != Where::PidNsSecond || descend();
    }
    return false;
}

// Writes to a pipe whose reader may be gone, without the signal that would
// end this process.
void WriteToPipe(int fd, const void* data, size_t size)
{
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    (void)!::write(fd, data, size);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

// Shows the file `standIn` at /proc/locks to this process and those it starts
// from now on; false where no mount namespace can be made.
bool StandInForLockTable(const std::string& standIn)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(standIn.c_str(), "/proc/locks", nullptr, MS_BIND, nullptr) == 0;
}

// Hands each inotify event waiting on `watch` to `take`; waits for none.
template <typename Take>
void TakeEvents(int watch, Take take)
{
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            take(*event);
            at += sizeof(inotify_event) + event->len;
        }
    }
}

// A process placed as `where` says: it runs `body` there, reports its answer
// and then stays, keeping whatever body left held, until Finish. It ends as a
// crash would (no destructor runs), and Finish returns once every process of
// the placement is gone, so whatever it held is free by then. A placement
// the kernel refuses answers Refused, with the cause in Refusal().
class Placed {
public:
    static constexpr int kRefused = -1000;

    Placed(Where where, std::function<int()> body)
    {
        if (::pipe2(answer_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(answer_[0]);
            ::close(go_[1]);
            if (!MoveTo(where))
                Refuse();
            Answer(body);
        }
        ::close(answer_[1]);
        ::close(go_[0]);
        int reply[2] = {kRefused, 0};
        if (::read(answer_[0], reply, sizeof reply) != sizeof reply)
            reply[1] = ECHILD;
        answer = reply[0];
        refusal_ = reply[1];
    }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;
    ~Placed() { Finish(); }

    std::string Refusal() const { return std::strerror(refusal_); }
    pid_t Pid() const { return pid_; }
    void Finish()
    {
        if (pid_ <= 0)
            return;
        const char go = 1;
        WriteToPipe(go_[1], &go, 1);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(answer_[0]);
        ::close(go_[1]);
    }

    int answer = kRefused;

private:
    [[noreturn]] void Refuse()
    {
        const int reply[2] = {kRefused, errno};
        (void)!::write(answer_[1], reply, sizeof reply);
        ::_exit(1);
    }
    [[noreturn]] void Answer(const std::function<int()>& body)
    {
        const int reply[2] = {body(), 0};
        (void)!::write(answer_[1], reply, sizeof reply);
        char go;
        (void)!::read(go_[0], &go, 1);
        ::_exit(0);
    }

    int answer_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    int refusal_ = 0;
};

}  // namespace

TEST(FileLocker, AskingAgreesWithTheLockWhereverTheHolderAndTheAskerRun)
{
    const Where holders[] = {Where::Here, Where::PidNs, Where::PidNsSecond, Where::UserPidNs};
    const Where askers[] = {Where::Here, Where::PidNs, Where::UserPidNs, Where::NoProc};
    for (Where where : {Where::PidNs, Where::PidNsSecond, Where::UserPidNs, Where::NoProc}) {
        Placed probe(where, [] { return 0; });
        if (probe.answer == Placed::kRefused)
            GTEST_SKIP() << "unshare is not permitted here (" << Name(where) << ": " << probe.Refusal() << ")";
    }
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Live: the holder keeps the lock; old: its file is past the stale time,
    // so only the holder's flock tells; killed: the holder is gone and its
    // file left behind.
    enum class State { Live, LiveOld, Killed };
    const char* const stateNames[] = {"live", "live, old file", "killed"};
    int n = 0;
    for (Where holderAt : holders) {
        for (State state : {State::Live, State::LiveOld, State::Killed}) {
            for (Where askerAt : askers) {
                const std::string key = "k" + std::to_string(n++);
                const std::string path = dir.file(key + ".lck");
                SCOPED_TRACE(std::string("holder ") + Name(holderAt) + ", " + stateNames[static_cast<int>(state)] +
                             ", asker " + Name(askerAt));
                Placed holder(holderAt, [&] {
                    auto* locker = new FileDeviceLocker(services.services, dir.str());
                    locker->Lock(key);
                    return 0;
                });
                ASSERT_EQ(holder.answer, 0);
                if (state == State::LiveOld)
                    std::filesystem::last_write_time(path, anHourAgo);
                if (state == State::Killed)
                    holder.Finish();
                ASSERT_TRUE(std::filesystem::exists(path));

                const int listed = Placed(askerAt, [&] {
                                       FileDeviceLocker locker(services.services, dir.str());
                                       return locker.IsLocked(key) ? 1 : 0;
                                   }).answer;
                const int lock = Placed(askerAt, [&] {
                                     FileDeviceLocker locker(services.services, dir.str());
                                     return LockFailure([&] { locker.Lock(key); }) == "no error" ? 0 : 1;
                                 }).answer;
                EXPECT_EQ(listed, lock);
                // Also a file that names process 1, asked from inside a PID
                // namespace whose process 1 runs this same program: the
                // asker holds no such file, so only a flock tells.
                EXPECT_EQ(listed, state != State::Killed ? 1 : 0);
            }
        }
    }
}

namespace {

// Another program holding `count` shared flocks on the file `path`, so the
// kernel's lock table is long; with `churn`, it lets go of its last `churn`
// flocks and takes them again over and over, so the table changes while it
// is read. Finish gives 0 where it held them all.
std::unique_ptr<DeviceTest::Child> HoldFlocks(const std::string& path, int count, int churn)
{
    auto fds = std::make_shared<std::vector<int>>();
    return std::make_unique<DeviceTest::Child>(
        [=] {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, count + 64));
            ::setrlimit(RLIMIT_NOFILE, &files);
            for (int i = 0; i < count; ++i) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0 || ::flock(fd, LOCK_SH) != 0)
                    return 1;
                fds->push_back(fd);
            }
            return 0;
        },
        [=] {
            const int first = std::max(0, static_cast<int>(fds->size()) - churn);
            for (int unlock : {LOCK_UN, LOCK_SH})
                for (size_t i = first; i < fds->size(); ++i) ::flock((*fds)[i], unlock);
        });
}

// The lines of a copy of the kernel's lock table that name no lock on the
// inode `inode`.
std::string WithoutInode(const std::string& table, ino_t inode)
{
    std::istringstream lines(table);
    std::string kept;
    const std::string field = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.find(field) == std::string::npos)
            kept += line + "\n";
    return kept;
}

// Where a program stops, once, just before a system call: the first call
// among `calls` that `matches` waits there until the test lets it run on.
struct StopAt {
    std::vector<int> calls;
    std::function<bool(const seccomp_data&)> matches;
};

// The file `path` names is the one `fd` has open.
bool OpenAs(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Stops at the removal of the file `path`.
StopAt RemovingFile(const std::string& path)
{
    return {{SYS_unlink, SYS_unlinkat}, [path](const seccomp_data& call) {
                const auto named = call.nr == SYS_unlink ? call.args[0] : call.args[1];
                return path == reinterpret_cast<const char*>(named);
            }};
}

// Stops at a flock of kind `how` (LOCK_SH or LOCK_EX) on the file `path`
// names.
StopAt FlockingFile(const std::string& path, int how)
{
    return {{SYS_flock}, [path, how](const seccomp_data& call) {
                return (call.args[1] & how) != 0 && OpenAs(static_cast<int>(call.args[0]), path);
            }};
}

// A seccomp filter that answers `action` to the calls `calls` of this
// architecture and lets every other call run.
std::vector<sock_filter> FilterFor(const std::vector<int>& calls, uint32_t action)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const size_t count = calls.size();
    for (size_t i = 0; i < count; ++i)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(calls[i]),
                                  static_cast<unsigned char>(count - i), 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    return filter;
}

// Makes the calls `calls` of this process fail with `error` from now on, as
// a file system that has no such operation would. False where the kernel
// refuses.
bool RefuseCalls(const std::vector<int>& calls, int error)
{
    std::vector<sock_filter> filter = FilterFor(calls, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & 0xffff));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Makes this thread stop where `at` says, writing a byte to `stopped` when
// it has and going on once `resume` gives one; every other call runs on.
// The calls are held by seccomp's user notification and let through by a
// thread of this process. False, with errno, where the kernel refuses.
bool InstallStop(const StopAt& at, int stopped, int resume)
{
    std::vector<sock_filter> filter = FilterFor(at.calls, SECCOMP_RET_USER_NOTIF);
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const int listener =
        static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0)
        return false;
    // Started after the filter, the thread has it too; it makes none of the
    // calls it holds.
    std::thread([at, listener, stopped, resume] {
        for (bool once = true;;) {
            seccomp_notif call {};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                return;
            }
            if (once && at.matches(call.data)) {
                once = false;
                char c = 's';
                (void)!::write(stopped, &c, 1);
                (void)!::read(resume, &c, 1);
            }
            seccomp_notif_resp runOn {};
            runOn.id = call.id;
            runOn.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &runOn);
        }
    }).detach();
    return true;
}

// A program started on the board, placed as `where` says. It waits to be
// told what to do and says what came of it: take the board ('l': what the
// lock said, "no error" when it took it), let it go ('u'), list it ('i':
// "held" or "free"), or take the board itself ('b': a private flock beside
// the lock file that two holders cannot both have: "board" or "board busy").
// It keeps what it took until it crashes. `once` makes it a program whose
// lock tries once, with the lock file alone (QLockFile); `stop` stops it once
// before the call it names, until Resume.
class Program {
public:
    Program(RecordingTest::TestServices& services, const std::string& folder, const std::string& key, bool once,
            Where where = Where::Here, const StopAt& stop = {})
    {
        for (int* pipe : {go_, said_, placed_, stopped_, resume_})
            if (::pipe2(pipe, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            for (int fd : {go_[1], said_[0], placed_[0], stopped_[0], resume_[1]}) ::close(fd);
            if (!MoveTo(where, placed_[1])) {
                Say(std::string("refused: ") + Name(where) + ": " + std::strerror(errno));
                ::_exit(1);
            }
            if (!stop.calls.empty() && !InstallStop(stop, stopped_[1], resume_[0])) {
                Say(std::string("refused: seccomp: ") + std::strerror(errno));
                ::_exit(1);
            }
            const std::string path = folder + "/" + key + ".lck";
            auto* locker = new FileDeviceLocker(services.services, folder);
            auto* file = new QLockFile(QString::fromStdString(path));
            Say("");
            for (char command; ::read(go_[0], &command, 1) == 1;) {
                if (command == 'l') {
                    Say(!once              ? LockFailure([&] { locker->Lock(key); })
                        : file->tryLock(0) ? "no error"
                                           : "Lock failed, status: " +
                                                 Korvat::Device::TreanslateLockError(file->error()));
                } else if (command == 'u') {
                    locker->Unlock(key);
                    Say("unlocked");
                } else if (command == 'i') {
                    Say(locker->IsLocked(key) ? "held" : "free");
                } else if (command == 'b') {
                    const int board = ::open((path + ".board").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                    Say(board >= 0 && ::flock(board, LOCK_EX | LOCK_NB) == 0 ? "board" : "board busy");
                }
            }
            ::_exit(0);
        }
        for (int fd : {go_[0], said_[1], placed_[1], stopped_[1], resume_[0]}) ::close(fd);
        placed_[1] = stopped_[1] = resume_[0] = -1;
        if (where == Where::Here || ::read(placed_[0], &placedPid_, sizeof placedPid_) != sizeof placedPid_)
            placedPid_ = pid_;
        ready_ = Said();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        Crash();
        for (int fd : {placed_[0], stopped_[0], resume_[1]}) ::close(fd);
    }

    // "" once the program runs where it was placed, else why not.
    const std::string& Ready() const { return ready_; }
    void Send(char command) { WriteToPipe(go_[1], &command, 1); }
    void Start() { Send('l'); }
    // Readable once the program has said what came of what it was told.
    int SaidFd() const { return said_[0]; }
    std::string Said()
    {
        std::string said;
        char c;
        while (::read(said_[0], &c, 1) == 1 && c != '\0')
            said += c;
        return said;
    }
    std::string Ask(char command)
    {
        Send(command);
        return Said();
    }
    std::string Go() { return Ask('l'); }
    // Waits until the program stops where it was told to (true) or says what
    // came of what it was told without stopping (false).
    bool Stopped()
    {
        pollfd waits[] = {{stopped_[0], POLLIN, 0}, {said_[0], POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        char c;
        return (waits[0].revents & POLLIN) != 0 && ::read(stopped_[0], &c, 1) == 1;
    }
    void Resume() { WriteToPipe(resume_[1], "r", 1); }
    // Ends the program at once; on return its file is left and its flock gone.
    void Crash()
    {
        if (pid_ <= 0)
            return;
        // Ending a PID namespace's first process ends all of it, and the
        // process that made the namespace returns once they are gone.
        ::kill(placedPid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(go_[1]);
        ::close(said_[0]);
    }

private:
    void Say(const std::string& text) { (void)!::write(said_[1], text.c_str(), text.size() + 1); }

    int go_[2] = {-1, -1};
    int said_[2] = {-1, -1};
    int placed_[2] = {-1, -1};
    int stopped_[2] = {-1, -1};
    int resume_[2] = {-1, -1};
    pid_t pid_ = -1;
    pid_t placedPid_ = -1;
    std::string ready_;
};

// Watches `folder` for `events` on the lock file of `key`: by default, its
// removal or making, or its close after it was opened to write, as when a
// program takes it over, tries to, or ends holding it.
class TakeoverWatch {
public:
    TakeoverWatch(const std::string& folder, const std::string& key,
                  uint32_t events = IN_CLOSE_WRITE | IN_DELETE | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO)
        : name_(key + ".lck")
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), events) < 0)
            throw std::runtime_error("inotify");
    }
    TakeoverWatch(const TakeoverWatch&) = delete;
    TakeoverWatch& operator=(const TakeoverWatch&) = delete;
    ~TakeoverWatch() { ::close(fd_); }

    int Fd() const { return fd_; }
    // Whether such an event came since the last call; waits for nothing.
    bool Seen()
    {
        bool seen = false;
        TakeEvents(fd_, [&](const inotify_event& event) { seen = seen || (event.len > 0 && name_ == event.name); });
        return seen;
    }

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace

TEST(FileLocker, ARestartAfterACrashWaitsOutALookAtTheCrashedProgramsFile)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    Program crashed(services, dir.str(), "board", false);
    ASSERT_EQ(crashed.Go(), "no error");
    crashed.Crash();
    // A listing that the lock table cannot answer looks at the file with a
    // shared flock; this one is held until the restart has tried to take
    // the file over, that is, has opened it and closed it again.
    const Korvat::Infra::Descriptor look(::open(dir.file("board.lck").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(look.fd, LOCK_SH | LOCK_NB), 0);
    TakeoverWatch watch(dir.str(), "board", IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    Program restart(services, dir.str(), "board", false);
    restart.Start();
    for (bool tried = false; !tried;) {
        pollfd waits[] = {{watch.Fd(), POLLIN, 0}, {restart.SaidFd(), POLLIN, 0}};
        ASSERT_GT(::poll(waits, 2, -1), 0);
        tried = watch.Seen() || (waits[1].revents & POLLIN) != 0;
    }
    ::flock(look.fd, LOCK_UN);
    EXPECT_EQ(restart.Said(), "no error");
}

TEST(FileLocker, ProgramsListingABoardNeverRefuseItsProgramRestartedAfterACrash)
{
    RecordingTest::TestServices services;
    const std::string key = "board";
    constexpr int kListers = 8;
    constexpr int kMostListings = 2000;
    constexpr int kRestarts = 60;
    // Where the listers run and what lock table they see. From a PID
    // namespace the table cannot tell, so a listing looks at the crashed
    // program's file itself, and the start tries again while it does. A
    // short table read whole says the file is free without a look, so even
    // a program whose lock tries once is never refused.
    struct Case {
        Where listers;
        bool emptyTable;
        bool startsOnce;
    };
    for (const Case& c : {Case{Where::PidNs, false, false}, Case{Where::Here, true, true}}) {
        SCOPED_TRACE(std::string("listers ") + Name(c.listers) + (c.emptyTable ? ", an empty lock table" : "") +
                     (c.startsOnce ? ", a start that tries once" : ""));
        if (Placed probe(c.listers, [] { return 0; }); probe.answer == Placed::kRefused)
            GTEST_SKIP() << "unshare is not permitted here (" << Name(c.listers) << ": " << probe.Refusal() << ")";
        TestSupport::TempDir dir;
        const std::string emptyTable = TestSupport::WriteFile(dir.file("empty-table"), "");
        // Three rounds a restart. In the first, the program started last
        // takes the board over while the others list the board, each listing
        // as a freshly started program would, until it is taken or the
        // takeover has been tried. In the second, child 0 crashes that
        // program and starts the next one, which waits; in the third, the
        // listers forget what they saw of the crash.
        enum Round { kRestart = 1, kCrash = 2, kForget = 0 };
        std::unique_ptr<Program> running;  // holds the board until the next crash
        std::unique_ptr<Program> next;
        std::unique_ptr<TakeoverWatch> watch;
        TestSupport::ForkedRounds processes(kListers + 1, [&](TestSupport::ForkedRounds::Turn& turn) {
            const int round = turn.round() % 3;
            if (turn.child() == 0 && round == kRestart) {
                const std::string said = next->Go();
                running = std::move(next);
                turn.Answer(said == "no error" ? "" : said);
            } else if (turn.child() == 0 && (round == kCrash || turn.round() == 0)) {
                running.reset();
                next = std::make_unique<Program>(services, dir.str(), key, c.startsOnce);
            } else if (turn.child() > 0 && turn.round() == 0) {
                const bool placed = MoveTo(c.listers) && (!c.emptyTable || StandInForLockTable(emptyTable));
                turn.Answer(placed ? "" : std::string("refused: ") + std::strerror(errno));
                watch = std::make_unique<TakeoverWatch>(dir.str(), key);
            } else if (turn.child() > 0 && round == kRestart) {
                int listings = 0;
                while (listings < kMostListings && !watch->Seen() &&
                       !FileDeviceLocker(services.services, dir.str()).IsLocked(key))
                    ++listings;
                turn.Answer(std::to_string(listings));
            } else if (turn.child() > 0 && round == kForget) {
                watch->Seen();
            }
        });
        for (const std::string& answer : processes.Round())
            ASSERT_EQ(answer, "");

        int refused = 0;
        int readFree = 0;
        std::string firstRefusal;
        for (int restart = 0; restart < kRestarts; ++restart) {
            const std::vector<std::string> answers = processes.Round();
            if (!answers[0].empty() && refused++ == 0)
                firstRefusal = answers[0];
            for (size_t lister = 1; lister < answers.size(); ++lister)
                readFree += std::stoi(answers[lister]);
            processes.Round();
            processes.Round();
        }
        std::printf("listers %s%s: %d restarts against %d listers, %d refused; %d listings read the board free\n",
                    Name(c.listers), c.emptyTable ? ", an empty lock table" : "", kRestarts, kListers, refused,
                    readFree);
        EXPECT_EQ(refused, 0) << firstRefusal;
        // The listers did find the crashed program's file.
        EXPECT_GT(readFree, 0);
    }
}

namespace {

// Whether programs can be placed as `where` says here; where not, why not.
std::string PlacementRefused(Where where)
{
    Placed probe(where, [] { return 0; });
    return probe.answer == Placed::kRefused ? std::string(Name(where)) + ": " + probe.Refusal() : "";
}

// Whether a program can be stopped before a call here; where not, why not.
std::string StopRefused(RecordingTest::TestServices& services, const std::string& folder)
{
    Program probe(services, folder, "probe", false, Where::Here, RemovingFile(folder + "/probe.lck"));
    return probe.Ready();
}

// Programs over one lock folder that can be stopped before a chosen call.
class StoppedPrograms : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string refused = StopRefused(services, dir.str()); !refused.empty())
            GTEST_SKIP() << "a program cannot be stopped before a call here (" << refused << ")";
    }

    // Leaves the board's file as a program that crashed holding it.
    void CrashHolding()
    {
        Program crashed(services, dir.str(), key, false);
        ASSERT_EQ(crashed.Go(), "no error");
        crashed.Crash();
    }

    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const std::string key = "board";
    const std::string path = dir.file("board.lck");
};

// How many of the programs said they took the board; each of them must
// hold its second flock too, or two hold the board at once.
int Holders(std::initializer_list<std::pair<Program*, std::string>> said)
{
    int holders = 0;
    for (const auto& [program, answer] : said)
        if (answer == "no error") {
            ++holders;
            EXPECT_EQ(program->Ask('b'), "board") << "two programs hold the board";
        }
    return holders;
}

}  // namespace

TEST(FileLocker, ProgramsTakingABoardWhereverTheyRunNeverHoldItTogether)
{
    // Two programs on the host and four in PID namespaces of their own (one
    // as its namespace's second process, one in a user namespace too). Each
    // program that takes the board takes the board's own private flock while
    // it holds it: two holders at once cannot both have that.
    const Where places[] = {Where::Here, Where::Here, Where::PidNs, Where::PidNs, Where::PidNsSecond, Where::UserPidNs};
    for (Where where : places)
        if (const std::string refused = PlacementRefused(where); !refused.empty())
            GTEST_SKIP() << "unshare is not permitted here (" << refused << ")";
    constexpr int kPrograms = sizeof places / sizeof places[0];
    // In turns: all at once in every round, each takes the board, holds it
    // a while, lets it go, and tries again.
    constexpr int kTurnRounds = 40;
    constexpr int kTries = 60;
    // A crashed program's file: program 0 leaves one, all take it over at
    // once, and the one that took it lets it go.
    constexpr int kTakeovers = 60;
    enum Phase { kCrash, kTakeOver, kLetGo };
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const std::string key = "board";
    const std::string board = dir.file("board.side");
    std::unique_ptr<FileDeviceLocker> locker;
    std::unique_ptr<Korvat::Infra::Descriptor> side;
    auto takeSide = [&] {
        side = std::make_unique<Korvat::Infra::Descriptor>(::open(board.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        return side->fd >= 0 && ::flock(side->fd, LOCK_EX | LOCK_NB) == 0;
    };
    // Answers "<taken> <together>", and what else the lock said, if anything.
    TestSupport::ForkedRounds programs(kPrograms, [&](TestSupport::ForkedRounds::Turn& turn) {
        const int round = turn.round();
        if (round == 0) {
            if (!MoveTo(places[turn.child()]))
                return turn.Answer(std::string("refused: ") + std::strerror(errno));
            locker = std::make_unique<FileDeviceLocker>(services.services, dir.str());
            return;
        }
        int took = 0, together = 0;
        std::string odd;
        auto lock = [&] {
            const std::string said = LockFailure([&] { locker->Lock(key); });
            if (said != "no error" && said != "Lock failed, status: LockFailedError" && odd.empty())
                odd = said;
            if (said != "no error")
                return false;
            ++took;
            together += takeSide() ? 0 : 1;
            return true;
        };
        if (round <= kTurnRounds) {
            for (int attempt = 0; attempt < kTries; ++attempt) {
                if (!lock())
                    continue;
                // Held for a while, as a program drives its board.
                for (int i = 0; i < 50; ++i) ::sched_yield();
                side.reset();
                locker->Unlock(key);
            }
        } else if (const Phase phase = Phase((round - kTurnRounds - 1) % 3); phase == kCrash) {
            if (turn.child() == 0) {
                Program crashed(services, dir.str(), key, false);
                if (crashed.Go() != "no error")
                    odd = "the program to crash could not take the board";
            }
        } else if (phase == kTakeOver) {
            lock();
        } else {
            side.reset();
            locker->Unlock(key);
        }
        turn.Answer(std::to_string(took) + " " + std::to_string(together) + (odd.empty() ? "" : " " + odd));
    });
    for (const std::string& answer : programs.Round())
        ASSERT_EQ(answer, "");

    // Sums the answers of one round: taken, taken by programs in PID
    // namespaces, taken together.
    std::string odd;
    auto round = [&](int sums[3]) {
        const std::vector<std::string> answers = programs.Round();
        for (int program = 0; program < kPrograms; ++program) {
            std::istringstream answer(answers[program]);
            int took = 0, together = 0;
            answer >> took >> together;
            sums[0] += took;
            sums[1] += places[program] == Where::Here ? 0 : took;
            sums[2] += together;
            std::string rest;
            if (std::getline(answer, rest) && !rest.empty() && odd.empty())
                odd = rest;
        }
    };
    int turns[3] = {};
    for (int r = 0; r < kTurnRounds; ++r) round(turns);
    int takeovers[3] = {};
    int twoTookOver = 0, noneTookOver = 0;
    for (int takeover = 0; takeover < kTakeovers; ++takeover) {
        int crash[3] = {};
        round(crash);
        int took[3] = {};
        round(took);
        twoTookOver += took[0] > 1 ? 1 : 0;
        noneTookOver += took[0] == 0 ? 1 : 0;
        for (int i = 0; i < 3; ++i) takeovers[i] += took[i];
        int letGo[3] = {};
        round(letGo);
    }
    std::printf("%d programs, %d rounds of %d tries in turns: the board taken %d times (%d in PID namespaces), %d "
                "of them by two programs at once\n",
                kPrograms, kTurnRounds, kTries, turns[0], turns[1], turns[2]);
    std::printf("%d takeovers of a crashed program's file: taken %d times (%d in PID namespaces); %d taken by two, "
                "%d by none\n",
                kTakeovers, takeovers[0], takeovers[1], twoTookOver, noneTookOver);
    EXPECT_EQ(odd, "");
    EXPECT_EQ(turns[2], 0);
    EXPECT_GT(turns[1], 0);
    EXPECT_GT(turns[0] - turns[1], 0);
    EXPECT_EQ(twoTookOver, 0);
    EXPECT_EQ(takeovers[2], 0);
    // Someone always takes the crashed program's file over.
    EXPECT_EQ(noneTookOver, 0);
}

TEST_F(StoppedPrograms, ABoardBeingLetGoIsTakenByNoOneElseBeforeItsFileIsGone)
{
    // The takeover comes from where the holder's process id names no
    // process, so only the holder's flock says the file is held.
    for (Where takerAt : {Where::PidNs, Where::UserPidNs, Where::Here}) {
        SCOPED_TRACE(std::string("taker ") + Name(takerAt));
        if (const std::string refused = PlacementRefused(takerAt); !refused.empty())
            GTEST_SKIP() << "unshare is not permitted here (" << refused << ")";
        Program holder(services, dir.str(), key, false, Where::Here, RemovingFile(path));
        ASSERT_EQ(holder.Ready(), "");
        ASSERT_EQ(holder.Go(), "no error");
        // Letting the board go, the holder stops just before it removes its
        // file; another program tries to take the board there.
        holder.Send('u');
        ASSERT_TRUE(holder.Stopped());
        Program taker(services, dir.str(), key, false, takerAt);
        ASSERT_EQ(taker.Ready(), "");
        const std::string takerSaid = taker.Go();
        holder.Resume();
        EXPECT_EQ(holder.Said(), "unlocked");
        // A third program starts once the holder is done.
        Program third(services, dir.str(), key, false);
        const std::string thirdSaid = third.Go();

        EXPECT_EQ(takerSaid, "Lock failed, status: LockFailedError");
        EXPECT_EQ(thirdSaid, "no error");
        EXPECT_EQ(Holders({{&taker, takerSaid}, {&third, thirdSaid}}), 1);
        third.Crash();
        taker.Crash();
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".board");
    }
}

TEST_F(StoppedPrograms, ATakeoverGivesWayWhereTheFileItJudgedWasTakenOverMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(CrashHolding());
    // The first restart judges the crashed program's file stale and stops
    // before it takes the file's flock; a second restart takes the board
    // over meanwhile and holds it.
    Program first(services, dir.str(), key, false, Where::Here, FlockingFile(path, LOCK_EX));
    ASSERT_EQ(first.Ready(), "");
    first.Start();
    ASSERT_TRUE(first.Stopped());
    Program second(services, dir.str(), key, false);
    const std::string secondSaid = second.Go();
    first.Resume();
    const std::string firstSaid = first.Said();

    EXPECT_EQ(Holders({{&first, firstSaid}, {&second, secondSaid}}), 1)
        << "first: " << firstSaid << "; second: " << secondSaid;
}

TEST_F(StoppedPrograms, AListingThatFoundAFileFreeAsItWasTakenOverReadsItsNewHolder)
{
    if (const std::string refused = PlacementRefused(Where::PidNs); !refused.empty())
        GTEST_SKIP() << "unshare is not permitted here (" << refused << ")";
    ASSERT_NO_FATAL_FAILURE(CrashHolding());
    // From a PID namespace the lock table cannot tell, so the listing asks
    // the crashed program's file for its flock; it stops there while a
    // restart takes the board over and holds it.
    Program lister(services, dir.str(), key, false, Where::PidNs, FlockingFile(path, LOCK_SH));
    ASSERT_EQ(lister.Ready(), "");
    lister.Send('i');
    ASSERT_TRUE(lister.Stopped());
    Program restart(services, dir.str(), key, false);
    ASSERT_EQ(restart.Go(), "no error");
    lister.Resume();
    EXPECT_EQ(lister.Said(), "held");
    EXPECT_EQ(lister.Ask('i'), "held");
    restart.Crash();
    EXPECT_EQ(lister.Ask('i'), "free");
}

TEST(FileLocker, AProgramRestartedInAPidNamespaceWithItsCrashedRunsIdTakesItsBoardAtOnce)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    int n = 0;
    for (Where where : {Where::PidNs, Where::PidNsSecond, Where::UserPidNs}) {
        SCOPED_TRACE(Name(where));
        if (const std::string refused = PlacementRefused(where); !refused.empty())
            GTEST_SKIP() << "unshare is not permitted here (" << refused << ")";
        const std::string key = "board" + std::to_string(n++);
        // In a container each run of the program gets the same process id.
        Program crashed(services, dir.str(), key, false, where);
        ASSERT_EQ(crashed.Ready(), "");
        ASSERT_EQ(crashed.Go(), "no error");
        crashed.Crash();
        Program restart(services, dir.str(), key, false, where);
        ASSERT_EQ(restart.Ready(), "");
        EXPECT_EQ(restart.Ask('i'), "free");
        EXPECT_EQ(restart.Go(), "no error");
        EXPECT_EQ(restart.Ask('b'), "board");
        // Its file names the same id as the next run's, but its flock stands.
        Program next(services, dir.str(), key, false, where);
        ASSERT_EQ(next.Ready(), "");
        EXPECT_EQ(next.Ask('i'), "held");
        EXPECT_EQ(next.Go(), "Lock failed, status: LockFailedError");
    }
}

TEST(FileLocker, LockFilesAreWrittenAsQLockFileWritesThemAndHonouredBothWays)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    FileDeviceLocker locker(services.services, dir.str());
    const std::string path = dir.file("k.lck");
    locker.Lock("ours");
    {
        QLockFile qt(QString::fromStdString(dir.file("qt.lck")));
        ASSERT_TRUE(qt.tryLock(0));
        EXPECT_EQ(FileText(dir.file("ours.lck")), FileText(dir.file("qt.lck")));
    }
    locker.Unlock("ours");

    // A program that locks with QLockFile alone, as earlier versions did.
    DeviceTest::Child qtHolder([&] { return (new QLockFile(QString::fromStdString(path)))->tryLock(0) ? 0 : 1; });
    EXPECT_TRUE(locker.IsLocked("k"));
    EXPECT_EQ(LockFailure([&] { locker.Lock("k"); }), "Lock failed, status: LockFailedError");
    // Its file, left behind by a crash, is taken over.
    qtHolder.Kill();
    EXPECT_FALSE(locker.IsLocked("k"));
    locker.Lock("k");
    // Such a program finds the board held: beside us, and from a PID
    // namespace, where our id names no process and only our flock tells.
    auto qtTry = [&] {
        QLockFile file(QString::fromStdString(path));
        return file.tryLock(0) ? 0 : static_cast<int>(file.error());
    };
    EXPECT_EQ(DeviceTest::Child(qtTry).Finish(), QLockFile::LockFailedError);
    if (PlacementRefused(Where::PidNs).empty()) {
        EXPECT_EQ(Placed(Where::PidNs, qtTry).answer, QLockFile::LockFailedError);
    }
    locker.Unlock("k");
    EXPECT_EQ(DeviceTest::Child(qtTry).Finish(), 0);
    EXPECT_EQ(FilesIn(dir.str()), 0u);
}

namespace {

size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// What a failed lock said, what a listing said, and whether either left a
// descriptor open or a file made in `folder`: "<said> | <held or free>",
// with " | leaked" or " | left a file" where they did.
std::string RefusedLock(RecordingTest::TestServices& services, const std::string& folder)
{
    const size_t descriptors = OpenDescriptors();
    const size_t files = std::filesystem::is_directory(folder) ? FilesIn(folder) : 0;
    std::string said;
    {
        FileDeviceLocker locker(services.services, folder);
        const std::string first = LockFailure([&] { locker.Lock("k"); });
        const bool listed = locker.IsLocked("k");
        const std::string again = LockFailure([&] { locker.Lock("k"); });
        said = first + " | " + (listed ? "held" : "free") + (again == first ? "" : " | then said " + again);
        // Nothing stays open for a lock refused, even while the locker is there.
        if (OpenDescriptors() != descriptors)
            said += " | leaked";
    }
    if (std::filesystem::is_directory(folder) && FilesIn(folder) != files)
        said += " | left a file";
    return said;
}

}  // namespace

TEST(FileLocker, ALockThatCannotBeTakenSaysWhyAndLeavesNothingTakenOrOpen)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const std::string failed = "Lock failed, status: ";
    auto folder = [&](const std::string& name) {
        std::filesystem::create_directories(dir.file(name));
        return dir.file(name);
    };

    const std::string missing = dir.file("missing");
    EXPECT_EQ(RefusedLock(services, missing),
              failed + "UnknownError (" + missing + "/k.lck: No such file or directory) | free");
    const std::string aFile = TestSupport::WriteFile(dir.file("a-file"), "");
    EXPECT_EQ(RefusedLock(services, aFile), failed + "UnknownError (" + aFile + "/k.lck: Not a directory) | held");

    const std::string withFolder = folder("with-folder");
    std::filesystem::create_directories(withFolder + "/k.lck");
    EXPECT_EQ(RefusedLock(services, withFolder),
              failed + "UnknownError (" + withFolder + "/k.lck: Is a directory) | held");
    // A pipe is never waited on: a process that would is ended in time.
    const std::string withPipe = folder("with-pipe");
    ASSERT_EQ(::mkfifo((withPipe + "/k.lck").c_str(), 0644), 0);
    EXPECT_EQ(Placed(Where::Here, [&] {
                  ::alarm(10);
                  const std::string said = RefusedLock(services, withPipe);
                  std::fprintf(stderr, "%s\n", said.c_str());
                  return said == failed + "UnknownError (" + withPipe + "/k.lck: is not a regular file) | held" ? 0 : 1;
              }).answer,
              0);
    // A link, to nothing or to a stale lock file elsewhere, is neither
    // followed nor removed.
    const std::string withLink = folder("with-link");
    std::filesystem::create_symlink("nowhere", withLink + "/k.lck");
    EXPECT_EQ(RefusedLock(services, withLink),
              failed + "UnknownError (" + withLink + "/k.lck: is a symbolic link) | held");
    const std::string withStaleLink = folder("with-stale-link");
    const std::string stale = TestSupport::WriteFile(dir.file("elsewhere/k.lck"), "");
    std::filesystem::last_write_time(stale, anHourAgo);
    std::filesystem::create_symlink(stale, withStaleLink + "/k.lck");
    EXPECT_EQ(RefusedLock(services, withStaleLink),
              failed + "UnknownError (" + withStaleLink + "/k.lck: is a symbolic link) | held");
    EXPECT_TRUE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::is_symlink(withStaleLink + "/k.lck"));

    // As another user: a folder that user may not write, and a lock file it
    // may not read, left old by a crash.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::string closed = folder("closed");
    const std::string open = folder("open");
    std::filesystem::permissions(open, std::filesystem::perms(0777));
    const std::string unreadable = TestSupport::WriteFile(open + "/k.lck", "1\nprogram\nhost\n");
    std::filesystem::permissions(unreadable, std::filesystem::perms(0600));
    std::filesystem::last_write_time(unreadable, anHourAgo);
    Placed asNobody(Where::Here, [&] {
        // Dumpable again, so that it may read its own /proc entries.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
            return 1;
        int wrong = 0;
        for (const auto& [in, expected] :
             {std::pair{closed, failed + "PermissionError (" + closed + "/k.lck: Permission denied) | free"},
              std::pair{open, failed + "PermissionError (" + open + "/k.lck: Permission denied) | held"}}) {
            if (const std::string said = RefusedLock(services, in); said != expected) {
                std::fprintf(stderr, "as nobody in %s: %s\n", in.c_str(), said.c_str());
                wrong = 2;
            }
        }
        return wrong;
    });
    EXPECT_EQ(asNobody.answer, 0);
    EXPECT_TRUE(std::filesystem::exists(unreadable));

    // A full disk: the file cannot be written.
    const std::string full = folder("full");
    const std::string onFullDisk = failed + "UnknownError (" + full + "/k.lck: No space left on device) | free";
    const int saidOnFullDisk = Placed(Where::Here, [&] {
                                   if (::unshare(CLONE_NEWNS) != 0 ||
                                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                       ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4k") != 0)
                                       return -1;
                                   const Korvat::Infra::Descriptor filler(
                                       ::open((full + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                                   const std::string page(4096, 'x');
                                   while (::write(filler.fd, page.data(), page.size()) > 0) {
                                   }
                                   const std::string said = RefusedLock(services, full);
                                   if (said != onFullDisk) {
                                       std::fprintf(stderr, "on a full disk: %s\n", said.c_str());
                                       return 1;
                                   }
                                   return 0;
                               }).answer;
    if (saidOnFullDisk != -1) {
        EXPECT_EQ(saidOnFullDisk, 0);
    }
}

TEST(FileLocker, NoTemporaryFileOfTheLockIsLeftAndFoldersWithoutHardLinksStillLock)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // What a program that crashed while it made a lock file leaves, and
    // files that only look alike.
    auto left = [&](const std::string& name, bool old) {
        const std::string path = TestSupport::WriteFile(dir.file(name), "1\nprogram\n");
        if (old)
            std::filesystem::last_write_time(path, anHourAgo);
        return path;
    };
    const std::string crashed = left(".k.lck.Ab12Cd", true);
    const std::string fresh = left(".k.lck.Ef34Gh", false);
    const std::string making = left(".k.lck.Ij56Kl", true);
    const std::string otherShape = left(".k.lck.tmp", true);
    const std::string otherKey = left(".j.lck.Mn78Op", true);
    DeviceTest::Child maker([&] {
        const int fd = ::open(making.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 0 : 1;
    });

    FileDeviceLocker locker(services.services, dir.str());
    FileDeviceLocker other(services.services, dir.str());
    locker.Lock("k");
    EXPECT_FALSE(std::filesystem::exists(crashed));
    for (const std::string& kept : {fresh, making, otherShape, otherKey})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_EQ(maker.Finish(), 0);
    // Taking and letting go, listing and being refused leave no file but the
    // lock's own.
    for (int round = 0; round < 50; ++round) {
        EXPECT_TRUE(other.IsLocked("k"));
        EXPECT_EQ(LockFailure([&] { other.Lock("k"); }), "Lock failed, status: LockFailedError");
        locker.Unlock("k");
        EXPECT_FALSE(locker.IsLocked("k"));
        other.Lock("k");
        other.Unlock("k");
        locker.Lock("k");
    }
    locker.Unlock("k");
    // Its maker gone, the one it flocked is a leftover too.
    EXPECT_FALSE(std::filesystem::exists(making));
    EXPECT_EQ(FilesIn(dir.str()), 3u);

    // A file system that gives no file a second name: the file is made at
    // its path, as QLockFile makes it.
    Placed linkless(Where::Here, [&] {
        if (!RefuseCalls({SYS_link, SYS_linkat}, EPERM))
            return -1;
        // Kept, and so held, until the test lets the process end.
        auto* mine = new FileDeviceLocker(services.services, dir.str());
        if (LockFailure([&] { mine->Lock("n"); }) != "no error")
            return 1;
        QLockFile qt(QString::fromStdString(dir.file("q.lck")));
        const bool same = qt.tryLock(0) && FileText(dir.file("n.lck")) == FileText(dir.file("q.lck"));
        qt.unlock();
        return same ? 0 : 2;
    });
    if (linkless.answer == -1)
        GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(linkless.answer, 0);
    EXPECT_TRUE(locker.IsLocked("n"));
    EXPECT_EQ(LockFailure([&] { locker.Lock("n"); }), "Lock failed, status: LockFailedError");
    linkless.Finish();
    locker.Lock("n");
    locker.Unlock("n");
    EXPECT_EQ(FilesIn(dir.str()), 3u);
}

namespace {

// How often /proc/locks is opened while `body` runs, in a mount namespace
// where it is a copy of the kernel's table taken at the start; -1 where such
// a namespace cannot be made.
int TableOpens(const std::string& folder, const std::function<bool()>& body)
{
    return Placed(Where::Here, [&] {
               const std::string copy = folder + "/locks-copy";
               TestSupport::WriteFile(copy, TestSupport::ReadFile("/proc/locks"));
               if (!StandInForLockTable(copy))
                   return -1;
               // Open and close alternate, so no two events in a row are alike
               // and the kernel merges none.
               const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
               if (watch < 0 || ::inotify_add_watch(watch, copy.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
                   return -1;
               if (!body())
                   return -2;
               int opens = 0;
               TakeEvents(watch, [&](const inotify_event& event) { opens += (event.mask & IN_OPEN) != 0; });
               return opens;
           })
        .answer;
}

}  // namespace

TEST(FileLocker, AFileLeftFreeByAKilledProgramIsReadInTheLockTableOnce)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    constexpr int kListings = 20;
    // A program that held "left" was killed; another holds "held1" and
    // "held2" past the stale time, so only their flocks tell.
    Placed(Where::Here, [&] {
        (new FileDeviceLocker(services.services, dir.str()))->Lock("left");
        return 0;
    });
    Placed holder(Where::Here, [&] {
        auto* locker = new FileDeviceLocker(services.services, dir.str());
        locker->Lock("held1");
        locker->Lock("held2");
        return 0;
    });
    for (const char* key : {"left", "held1", "held2"})
        std::filesystem::last_write_time(dir.file(std::string(key) + ".lck"), anHourAgo);

    auto listings = [&](std::vector<std::pair<std::string, bool>> keys) {
        return [&services, &dir, keys] {
            FileDeviceLocker locker(services.services, dir.str());
            for (int listing = 0; listing < kListings; ++listing)
                for (const auto& [key, locked] : keys)
                    if (locker.IsLocked(key) != locked)
                        return false;
            return true;
        };
    };
    const int leftOnly = TableOpens(dir.str(), listings({{"left", false}}));
    if (leftOnly == -1)
        GTEST_SKIP() << "no mount namespace can be made here to watch the lock table";
    EXPECT_LE(leftOnly, 1);
    // Files still held need the table at every listing; the one left free
    // adds one reading in all.
    const int withHeld = TableOpens(dir.str(), listings({{"held1", true}, {"left", false}, {"held2", true}}));
    EXPECT_GE(withHeld, 0);
    EXPECT_LE(withHeld, 2 * kListings + 1);
}

TEST(FileLocker, AHeldBoardMissedInALongChangingLockTableIsReadHeldAgain)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    // A live holder whose file is past the stale time: only its flock tells.
    Placed holder(Where::Here, [&] {
        (new FileDeviceLocker(services.services, dir.str()))->Lock("held");
        return 0;
    });
    const std::string path = dir.file("held.lck");
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const std::string others = dir.file("others");

    // The kernel makes a long table a piece at a time, so a line can be
    // skipped where the table changed between two pieces. A copy of the
    // table in its place shows the holder's line once not, then again.
    {
        auto flocks = HoldFlocks(others, 1000, 0);
        const int held = Placed(Where::Here, [&] {
                             const std::string table = TestSupport::ReadFile("/proc/locks");
                             const std::string fake = TestSupport::WriteFile(dir.file("locks-fake"),
                                                                            WithoutInode(table, status.st_ino));
                             if (!StandInForLockTable(fake))
                                 return -1;
                             FileDeviceLocker locker(services.services, dir.str());
                             const bool missed = locker.IsLocked("held");
                             // Rewritten in place: the bind mount shows this file.
                             std::ofstream(fake, std::ios::binary | std::ios::trunc) << table;
                             const bool shown = locker.IsLocked("held");
                             return (missed ? 1 : 0) + (shown ? 2 : 0);
                         }).answer;
        if (held == -1)
            GTEST_SKIP() << "no mount namespace can be made here to stand in for the lock table";
        EXPECT_EQ(flocks->Finish(), 0);
        EXPECT_EQ(held & 2, 2) << "a listing after the table skipped the holder's line read the board free";
        EXPECT_EQ(held & 1, 1) << "the listing over the table that skipped the holder's line read the board free";
    }

    // The kernel's own table, long and changing while it is read.
    {
        constexpr int kListings = 200;
        auto flocks = HoldFlocks(others, 3000, 1500);
        FileDeviceLocker locker(services.services, dir.str());
        int readFree = 0;
        int firstFree = -1;
        for (int listing = 0; listing < kListings; ++listing) {
            if (!locker.IsLocked("held") && readFree++ == 0)
                firstFree = listing;
        }
        EXPECT_EQ(flocks->Finish(), 0);
        std::printf("%d listings against a table changed %llu times: %d read the board free, the first at %d\n",
                    kListings, static_cast<unsigned long long>(flocks->Rounds()), readFree, firstFree);
        EXPECT_EQ(readFree, 0) << "first at listing " << firstFree;
        EXPECT_GT(flocks->Rounds(), 0u);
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
