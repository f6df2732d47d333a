#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// waits for it and then exits. False, with errno, where the kernel refuses.
bool MoveTo(Where where)
{
    // The first child after a PID namespace is made is its process 1.
    auto descend = [] {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ::_exit(0);
        }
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
        (void)!::write(go_[1], &go, 1);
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
                                     return QLockFile(QString::fromStdString(path)).tryLock(0) ? 0 : 1;
                                 }).answer;
                EXPECT_EQ(listed, lock);
                // A file that names process 1 reads as held from inside a PID
                // namespace whose process 1 runs this same program: neither
                // the lock nor the listing can tell its holder is gone.
                const bool namesAskersFirst = (holderAt == Where::PidNs || holderAt == Where::UserPidNs) &&
                                              (askerAt == Where::PidNs || askerAt == Where::UserPidNs);
                EXPECT_EQ(listed, state != State::Killed || namesAskersFirst ? 1 : 0);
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

// A program started on the board, waiting to take it: told to go, it locks
// the board, sends what the lock said ("no error" when it took the board),
// and then keeps what it took until it crashes. `once` makes it a program
// whose lock tries once, with the lock file alone.
class Program {
public:
    Program(RecordingTest::TestServices& services, const std::string& folder, const std::string& key, bool once)
    {
        if (::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(said_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go_[1]);
            ::close(said_[0]);
            auto* locker = new FileDeviceLocker(services.services, folder);
            auto* file = new QLockFile(QString::fromStdString(folder + "/" + key + ".lck"));
            char go;
            if (::read(go_[0], &go, 1) == 1) {
                const std::string said =
                    !once ? LockFailure([&] { locker->Lock(key); })
                    : file->tryLock(0) ? "no error"
                                       : "Lock failed, status: " + Korvat::Device::TreanslateLockError(file->error());
                (void)!::write(said_[1], said.c_str(), said.size() + 1);
                (void)!::read(go_[0], &go, 1);
            }
            ::_exit(0);
        }
        ::close(go_[0]);
        ::close(said_[1]);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { Crash(); }

    void Start() { (void)!::write(go_[1], "g", 1); }
    // Readable once the program has said what the lock said.
    int SaidFd() const { return said_[0]; }
    std::string Said()
    {
        std::string said;
        char c;
        while (::read(said_[0], &c, 1) == 1 && c != '\0')
            said += c;
        return said;
    }
    std::string Go()
    {
        Start();
        return Said();
    }
    // Ends the program at once; on return its file is left and its flock gone.
    void Crash()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(go_[1]);
        ::close(said_[0]);
    }

private:
    int go_[2] = {-1, -1};
    int said_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Watches `folder` for a lock file of `key` closed after it was opened to
// write: a program that took it was ended, or one tried to take it over.
class TakeoverWatch {
public:
    TakeoverWatch(const std::string& folder, const std::string& key) : name_(key + ".lck")
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("inotify");
    }
    TakeoverWatch(const TakeoverWatch&) = delete;
    TakeoverWatch& operator=(const TakeoverWatch&) = delete;
    ~TakeoverWatch() { ::close(fd_); }

    int Fd() const { return fd_; }
    // Whether the file was closed so since the last call; waits for nothing.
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
    // the file over, that is, has opened it to write.
    const Korvat::Infra::Descriptor look(::open(dir.file("board.lck").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(look.fd, LOCK_SH | LOCK_NB), 0);
    TakeoverWatch watch(dir.str(), "board");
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
