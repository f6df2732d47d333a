#include "Libraries/Device/FileDeviceLocker.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Infra/Descriptor.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/QtCoreThread.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

std::string TreanslateLockError(QLockFile::LockError error)
{
    switch (static_cast<int>(error)) {
    case 0:
        return "NoError";
    case 1:
        return "LockFailedError";
    case 2:
        return "PermissionError";
    case 3:
        return "UnknownError";
    default:
        return "UnlistedError";
    }
}

namespace {

// The holder a lock file names: the lock writes, one a line, its process
// id, its program's file name, its host name, then the machine and boot ids.
struct LockOwner {
    qint64 pid = 0;
    QString program;
    QString host;
    QByteArray hostId;
    QByteArray bootId;
};

std::optional<LockOwner> ParseOwner(QByteArray text)
{
    QBuffer file(&text);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    // Each line loses its last byte, the newline, as the lock reads it.
    auto line = [&file] {
        QByteArray read = file.readLine();
        read.chop(1);
        return read;
    };
    const QByteArray pid = line();
    LockOwner owner;
    owner.program = QString::fromUtf8(line());
    owner.host = QString::fromUtf8(line());
    owner.hostId = line();
    owner.bootId = line();
    bool ok = false;
    owner.pid = pid.toLongLong(&ok);
    if (!ok || owner.pid <= 0)
        return std::nullopt;
    return owner;
}

// The process still runs the program that wrote the file: its id was not
// taken over by another program since.
bool StillRunning(const LockOwner& owner)
{
    if (::kill(static_cast<pid_t>(owner.pid), 0) == -1 && errno == ESRCH)
        return false;
    if (!QFileInfo::exists(QStringLiteral("/proc/self/exe")))
        return true;
    char exe[64];
    std::snprintf(exe, sizeof exe, "/proc/%lld/exe", static_cast<long long>(owner.pid));
    // An unreadable link is a process gone, or not one of ours to name.
    QString running = QFile::symLinkTarget(QString::fromLatin1(exe));
    if (running.isEmpty())
        return false;
    const QString deleted = QStringLiteral(" (deleted)");
    if (running.endsWith(deleted))
        running.chop(deleted.size());
    QFileInfo program(owner.program);
    if (program.isSymLink())
        program.setFile(program.symLinkTarget());
    return QFileInfo(running).fileName() == program.fileName();
}

// Stale as the lock judges a file it finds taken: its holder is of this host
// and gone, or of an earlier boot; or, whoever wrote it, the file is older
// than the stale time.
bool ApparentlyStale(const LockFile& file, const std::optional<LockOwner>& owner, const struct stat& status)
{
    if (owner) {
        bool sameHost = owner->host.isEmpty() || owner->host == QSysInfo::machineHostName();
        if (!owner->hostId.isEmpty()) {
            const QByteArray ours = QSysInfo::machineUniqueId();
            if (!ours.isEmpty())
                sameHost = ours == owner->hostId;
        }
        if (sameHost && !owner->bootId.isEmpty() && owner->bootId != QSysInfo::bootUniqueId())
            return true;
        if (sameHost && !StillRunning(*owner))
            return true;
    }
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - modified;
    return file.staleLockTime() > 0 && qAbs(age) > file.staleLockTime();
}

// Hands the file to `take` a chunk at a time, until its end or until take
// has had enough; false on a read error.
template <typename Take>
bool ReadChunks(int fd, Take take)
{
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (!take(std::string_view(chunk, static_cast<size_t>(got))))
            return true;
    }
}

// The start of a lock file: its holder's lines are short, and a larger file
// is no holder's.
QByteArray ReadHead(int fd)
{
    constexpr qsizetype kMost = 64 * 1024;
    QByteArray text;
    ReadChunks(fd, [&text](std::string_view chunk) {
        text.append(chunk.data(), static_cast<int>(chunk.size()));
        return text.size() < kMost;
    });
    return text;
}

// The kernel's lock table leaves out the locks of processes that its /proc
// cannot see: only the first PID namespace's /proc sees every process.
bool TableShowsEveryHolder()
{
    constexpr const char* kFirstPidNamespace = "pid:[4026531836]";
    char link[64] = {};
    const ssize_t got = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return got > 0 && std::string_view(link, static_cast<size_t>(got)) == kFirstPidNamespace;
}

// Whether the kernel's lock table shows a flock on the file: true or false,
// or nothing where the table cannot tell. The holder's id is as this
// process's /proc names it. The kernel makes the table a piece at a time, one
// read each, and a line is skipped where the table changed between two
// pieces: only a table read whole in one short piece says no flock stands.
std::optional<bool> TableShowsFlock(const struct stat& status, qint64 ownerPid)
{
    if (!TableShowsEveryHolder())
        return std::nullopt;
    const Korvat::Infra::Descriptor table(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
    if (table.fd < 0)
        return std::nullopt;
    auto number = [](std::string_view digits, auto& value, int base) {
        const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        return error == std::errc() && at == digits.data() + digits.size();
    };
    // "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> <start> <end>";
    // a waiter's line has "->" after the number and holds nothing. Only a
    // flock keeps the lock from taking a stale file over.
    enum class Shown { No, Yes, OnAnotherDevice };
    auto shown = [&](std::string_view line) {
        std::string_view fields[6];
        for (std::string_view& field : fields) {
            line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
            field = line.substr(0, std::min(line.find(' '), line.size()));
            line.remove_prefix(field.size());
        }
        const std::string_view file = fields[5];
        const size_t first = file.find(':');
        const size_t last = file.rfind(':');
        unsigned long long inode = 0;
        if (fields[1] != "FLOCK" || first == last || !number(file.substr(last + 1), inode, 10) ||
            inode != status.st_ino)
            return Shown::No;
        unsigned majorNumber = 0, minorNumber = 0;
        long long pid = 0;
        if (number(file.substr(0, first), majorNumber, 16) &&
            number(file.substr(first + 1, last - first - 1), minorNumber, 16) && majorNumber == major(status.st_dev) &&
            minorNumber == minor(status.st_dev))
            return Shown::Yes;
        // Some file systems give stat another device number than the table
        // shows; the holder a file names took its flock.
        if (ownerPid > 0 && number(fields[4], pid, 10) && pid == ownerPid)
            return Shown::Yes;
        return Shown::OnAnotherDevice;
    };
    // The kernel makes the table as it is read: stop at the holder's line.
    Shown found = Shown::No;
    std::string text;
    int pieces = 0;
    size_t firstPiece = 0;
    const bool read = ReadChunks(table.fd, [&](std::string_view chunk) {
        if (pieces++ == 0)
            firstPiece = chunk.size();
        text.append(chunk);
        size_t done = 0;
        for (size_t end; (end = text.find('\n', done)) != std::string::npos; done = end + 1) {
            const Shown line = shown(std::string_view(text).substr(done, end - done));
            if (line == Shown::Yes)
                return (found = line), false;
            if (line == Shown::OnAnotherDevice)
                found = line;
        }
        text.erase(0, done);
        return true;
    });
    if (!read || found == Shown::OnAnotherDevice)
        return std::nullopt;
    if (found == Shown::Yes)
        return true;
    // A piece ends where the next line would not fit a page; one well short
    // of that ended at the table's end, all of it made at one moment.
    constexpr size_t kLongerThanAnyLine = 256;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    if (pieces > 1 || firstPiece + kLongerThanAnyLine > page)
        return std::nullopt;
    return false;
}

// Whether a holder's flock stands on the open file, asked of the flock
// itself: a shared one is taken only where none stood, and only for this
// moment, so other askers' looks are not taken for holders.
bool ExclusiveFlockStands(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return true;
    ::flock(fd, LOCK_UN);
    return false;
}

// Whether another holder's flock stands on the open lock file. The table
// tells without touching the file; where it cannot, the flock itself is
// asked, as the lock would. Either way a file found free was free at one
// moment.
bool FlockHeld(int fd, const struct stat& status, qint64 ownerPid)
{
    if (const std::optional<bool> shown = TableShowsFlock(status, ownerPid))
        return *shown;
    return ExclusiveFlockStands(fd);
}

// The lock file as found: open, with its identity and its holder's lines.
struct FoundFile {
    Korvat::Infra::Descriptor open;
    int error = 0;
    struct stat status {};
    QByteArray text;
    std::optional<LockOwner> owner;

    explicit FoundFile(const LockFile& file)
        : open(::open(QFile::encodeName(file.Path()).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (open.fd < 0) {
            error = errno;
        } else if (::fstat(open.fd, &status) != 0) {
            error = errno;
        } else {
            text = ReadHead(open.fd);
            owner = ParseOwner(text);
        }
    }
};

// Decided as the lock decides when it finds the file there, but without
// taking it: a file it does not judge stale is held, and a stale one is
// held while its flock stands.
bool HeldByAnother(LockFile& file)
{
    const FoundFile found(file);
    if (found.error != 0)
        return found.error != ENOENT;
    const struct stat& status = found.status;
    if (!ApparentlyStale(file, found.owner, status))
        return true;

    // The lock takes over a stale file only by removing it and making its
    // own, so one found free at one moment stays free for as long as it is
    // there: the table, costly where many locks are held, is not read for it
    // again.
    std::string seen = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                       std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec) + "\n";
    seen.append(found.text.constData(), static_cast<size_t>(found.text.size()));
    if (seen == file.FreeWhenSeen())
        return false;
    if (FlockHeld(found.open.fd, status, found.owner ? found.owner->pid : 0))
        return true;
    file.SetFreeWhenSeen(std::move(seen));
    return false;
}

// How long a lock tries again while others only look at a stale file.
constexpr std::chrono::milliseconds kLookedAtPatience(1000);

// Why the lock could not take over a stale file may be only that others
// were looking at it: it is taken over under an exclusive flock, and a
// listing's look holds a shared one for a moment. False where the file is
// not stale or its holder's flock stands.
bool OnlyLookedAt(const LockFile& file)
{
    const FoundFile found(file);
    if (found.error != 0)
        return found.error == ENOENT;
    return ApparentlyStale(file, found.owner, found.status) && !ExclusiveFlockStands(found.open.fd);
}

}  // namespace

FileDeviceLocker::FileDeviceLocker(Korvat::Interface::Services& services, const std::string& folder)
    : services_(services), folder_(folder)
{
    if (folder_.empty() && services_.config)
        folder_ = services_.config->getValue("Setting.path", std::string());
}

FileDeviceLocker::~FileDeviceLocker() = default;

LockFile* FileDeviceLocker::Entry(const std::string& key)
{
    if (!Database::IsValidNamespace(key))
        return nullptr;
    std::unique_ptr<LockFile>& entry = lockFiles_[key];
    if (!entry) {
        const std::string path = folder_ + ToStdString(QString(QDir::separator())) + key + ".lck";
        entry = std::make_unique<LockFile>(ToQtString(path));
    }
    return entry.get();
}

bool FileDeviceLocker::IsLocked(const std::string& key)
{
    LockFile* file = Entry(key);
    if (!file)
        return true;
    // Our own hold is kept: an enumeration must not free a started device.
    if (file->isLocked())
        return false;
    // Only read: taking the lock for a look would refuse, for that moment,
    // another program starting its own board.
    return HeldByAnother(*file);
}

void FileDeviceLocker::Lock(const std::string& key)
{
    LockFile* file = Entry(key);
    if (!file)
        Korvat::Interface::RaiseError(services_, Korvat::Interface::DeviceError(
                                                     KORVAT_ERROR_SRC_INFO(), "Lock failed, invalid device key - " + key));
    if (file->isLocked())
        return;
    // A program restarting after a crash must not lose its board to other
    // programs listing it: while only they hold the stale file, try again
    // for a moment.
    const auto giveUp = std::chrono::steady_clock::now() + kLookedAtPatience;
    auto pause = std::chrono::milliseconds(1);
    while (!file->tryLock(0)) {
        if (file->error() != QLockFile::LockFailedError || std::chrono::steady_clock::now() >= giveUp ||
            !OnlyLookedAt(*file))
            Korvat::Interface::RaiseError(services_, Korvat::Interface::DeviceError(
                                                         KORVAT_ERROR_SRC_INFO(),
                                                         "Lock failed, status: " + TreanslateLockError(file->error())));
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(8));
    }
}

void FileDeviceLocker::Unlock(const std::string& key)
{
    LockFile* file = Entry(key);
    if (file && file->isLocked())
        file->unlock();
}

}  // namespace Korvat::Device
