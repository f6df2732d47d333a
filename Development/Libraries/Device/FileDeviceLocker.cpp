#include "Libraries/Device/FileDeviceLocker.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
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

using Korvat::Infra::Descriptor;

// Qt's default stale-lock time, which the locker never changed: a file
// older than this is stale whoever wrote it, unless its flock stands.
constexpr qint64 kStaleMs = 30000;

// How often one look or try judges the file again where the path came to
// name another file meanwhile.
constexpr int kJudgings = 16;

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

// The file name of this process's program, as QLockFile writes it: empty
// without /proc, "/ERROR/" where the program cannot be read.
QByteArray ProgramName()
{
    if (::access("/proc/version", F_OK) != 0)
        return {};
    char target[PATH_MAX];
    const ssize_t got = ::readlink("/proc/self/exe", target, sizeof target);
    if (got <= 0)
        return "/ERROR/";
    QByteArray program(target, static_cast<int>(got));
    const QByteArray deleted(" (deleted)");
    if (program.endsWith(deleted))
        program.chop(deleted.size());
    return QFileInfo(QFile::decodeName(program)).fileName().toUtf8();
}

// What a lock file of this process holds, line for line as QLockFile
// writes it.
QByteArray Contents()
{
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + ProgramName() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

bool WriteAll(int fd, const QByteArray& text)
{
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += wrote;
    }
    return true;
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

bool OfThisHost(const LockOwner& owner)
{
    bool sameHost = owner.host.isEmpty() || owner.host == QSysInfo::machineHostName();
    if (!owner.hostId.isEmpty()) {
        const QByteArray ours = QSysInfo::machineUniqueId();
        if (!ours.isEmpty())
            sameHost = ours == owner.hostId;
    }
    return sameHost;
}

qint64 AgeMs(const struct stat& status)
{
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - modified;
}

// Stale as the lock judges a file it finds taken: its holder is of this host
// and gone, or of an earlier boot; or, whoever wrote it, the file is older
// than the stale time. The asker never holds the file itself, and this
// process holds its files through their objects alone: a file that names
// this process is no live holder's (a run before a restart that got the same
// id, as in a container; or another locker of this process), so, as for any
// stale file, only its flock tells.
bool ApparentlyStale(const std::optional<LockOwner>& owner, const struct stat& status)
{
    if (owner && OfThisHost(*owner)) {
        if (!owner->bootId.isEmpty() && owner->bootId != QSysInfo::bootUniqueId())
            return true;
        if (owner->pid == ::getpid() || !StillRunning(*owner))
            return true;
    }
    return qAbs(AgeMs(status)) > kStaleMs;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path names the file whose status was read through its descriptor.
bool PathNames(const std::string& path, const struct stat& status)
{
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && SameFile(named, status);
}

QLockFile::LockError ErrorOf(int error)
{
    return error == EACCES || error == EROFS ? QLockFile::PermissionError : QLockFile::UnknownError;
}

LockFile::Outcome Refused(int error, const std::string& path)
{
    return {ErrorOf(error), path + ": " + std::strerror(error)};
}

// A temporary file of the lock is "." followed by the lock file's name, a
// dot and this many letters or digits, in the lock file's folder.
constexpr size_t kTemporaryLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Where the lock file's own name begins in its path.
size_t NameAt(const std::string& path)
{
    return path.rfind('/') + 1;  // 0 where the path has no folder
}

std::string TemporaryPrefix(const std::string& path)
{
    return path.substr(0, NameAt(path)) + "." + path.substr(NameAt(path)) + ".";
}

std::string TemporaryName(const std::string& path)
{
    unsigned char random[kTemporaryLetters] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        auto mixed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (static_cast<unsigned long long>(::getpid()) << 32);
        for (unsigned char& byte : random) {
            mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(mixed >> 56);
        }
    }
    std::string name = TemporaryPrefix(path);
    for (unsigned char byte : random) name += kLetters[byte % kLetters.size()];
    return name;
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

// The lock file as found: open, without following a link or waiting on a
// pipe, with its identity and its holder's lines.
struct FoundFile {
    Descriptor open;
    int error = 0;
    bool regular = false;
    struct stat status {};
    QByteArray text;
    std::optional<LockOwner> owner;

    explicit FoundFile(const std::string& path)
        : open(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))
    {
        if (open.fd < 0) {
            error = errno;
        } else if (::fstat(open.fd, &status) != 0) {
            error = errno;
        } else if (S_ISREG(status.st_mode)) {
            regular = true;
            text = ReadHead(open.fd);
            owner = ParseOwner(text);
        }
    }

    // Why a file that is there cannot be judged.
    LockFile::Outcome Refusal(const std::string& path) const
    {
        if (error == ELOOP)
            return {QLockFile::UnknownError, path + ": is a symbolic link"};
        if (error != 0)
            return Refused(error, path);
        if (S_ISDIR(status.st_mode))
            return Refused(EISDIR, path);
        return {QLockFile::UnknownError, path + ": is not a regular file"};
    }
};

// How long a lock tries again while others only look at a stale file.
constexpr std::chrono::milliseconds kLookedAtPatience(1000);

}  // namespace

LockFile::LockFile(std::string path) : path_(std::move(path)) {}

LockFile::~LockFile()
{
    Unlock();
    DropSeen();
}

void LockFile::DropSeen()
{
    if (seen_ >= 0)
        ::close(seen_);
    seen_ = -1;
}

// The file is made whole and flocked under a private name in the lock's
// folder, and only then given the lock's name, which fails where the name is
// taken: no file appears at the path unlocked or half written.
LockFile::Made LockFile::Create(Outcome& failure)
{
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = TemporaryName(path_);
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        failure = Refused(errno, path_);
        return Made::Failed;
    }
    Descriptor made(fd);
    struct stat status {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !WriteAll(fd, Contents()) || ::fstat(fd, &status) != 0) {
        failure = Refused(errno, path_);
        ::unlink(temporary.c_str());
        return Made::Failed;
    }
    const int linked = ::link(temporary.c_str(), path_.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (linked == 0) {
        held_ = made.fd;
        heldStatus_ = status;
        made.fd = -1;
        return Made::Taken;
    }
    if (linked == EEXIST)
        return Made::Exists;
    // A file system without hard links.
    if (linked == EPERM || linked == EOPNOTSUPP || linked == ENOSYS)
        return CreateInPlace(failure);
    failure = Refused(linked, path_);
    return Made::Failed;
}

// Where no file can be given a second name, the file is made at the lock's
// path, as QLockFile makes it: for the moment before it is flocked and
// written it is there empty and new, which the lock judges held.
LockFile::Made LockFile::CreateInPlace(Outcome& failure)
{
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST)
        return Made::Exists;
    if (fd < 0) {
        failure = Refused(errno, path_);
        return Made::Failed;
    }
    Descriptor made(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Made new just now, and judged held by all: it is still ours.
        failure = Refused(errno, path_);
        ::unlink(path_.c_str());
        return Made::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !WriteAll(fd, Contents())) {
        failure = Refused(errno, path_);
        if (PathNames(path_, status))
            ::unlink(path_.c_str());
        return Made::Failed;
    }
    held_ = made.fd;
    heldStatus_ = status;
    made.fd = -1;
    return Made::Taken;
}

LockFile::Outcome LockFile::TryLock()
{
    if (Held())
        return {};
    for (int judging = 0; judging < kJudgings; ++judging) {
        const FoundFile found(path_);
        if (found.error == ENOENT) {
            Outcome failure;
            const Made made = Create(failure);
            if (made == Made::Taken) {
                DropSeen();
                return {};
            }
            if (made == Made::Failed)
                return failure;
            continue;
        }
        if (found.error != 0 || !found.regular)
            return found.Refusal(path_);
        if (!ApparentlyStale(found.owner, found.status) || ::flock(found.open.fd, LOCK_EX | LOCK_NB) != 0)
            return {QLockFile::LockFailedError, {}};
        // Its flock now ours, the stale file can be taken by no one else; but
        // the path may name another file by now, taken over meanwhile, which
        // must be judged anew.
        if (!PathNames(path_, found.status))
            continue;
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
            return Refused(errno, path_);
    }
    return {QLockFile::LockFailedError, {}};
}

void LockFile::Unlock()
{
    if (!Held())
        return;
    // Removed while its flock stands, so no one takes it over in between;
    // and only while the path names it.
    if (PathNames(path_, heldStatus_))
        ::unlink(path_.c_str());
    ::close(held_);
    held_ = -1;
}

// Decided as the lock decides when it finds the file there, but without
// taking it: a file it does not judge stale is held, and a stale one is
// held while its flock stands.
bool LockFile::HeldByAnother()
{
    for (int judging = 0; judging < kJudgings; ++judging) {
        struct stat named {};
        if (::lstat(path_.c_str(), &named) != 0) {
            DropSeen();
            return errno != ENOENT;
        }
        // A stale file is only ever taken over by removing it and making
        // another, so one found free stays free while the path names it: the
        // table, costly where many locks are held, is not read for it again.
        // It is kept open, so no later file can have its identity.
        if (seen_ >= 0 && SameFile(named, seenStatus_) && named.st_ctim.tv_sec == seenStatus_.st_ctim.tv_sec &&
            named.st_ctim.tv_nsec == seenStatus_.st_ctim.tv_nsec)
            return false;
        DropSeen();
        FoundFile found(path_);
        if (found.error == ENOENT)
            continue;
        if (found.error != 0 || !found.regular || !ApparentlyStale(found.owner, found.status) ||
            FlockHeld(found.open.fd, found.status, found.owner ? found.owner->pid : 0))
            return true;
        // Free at one moment; but the verdict is on the file the path names,
        // which may have been taken over meanwhile.
        if (!PathNames(path_, found.status))
            continue;
        seen_ = found.open.fd;
        seenStatus_ = found.status;
        found.open.fd = -1;
        return false;
    }
    return true;
}

// Why the lock could not take over a stale file may be only that others
// were looking at it: it is taken over under an exclusive flock, and a
// listing's look holds a shared one for a moment. False where the file is
// not stale or its holder's flock stands.
bool LockFile::OnlyLookedAt() const
{
    const FoundFile found(path_);
    if (found.error != 0)
        return found.error == ENOENT;
    return found.regular && ApparentlyStale(found.owner, found.status) && !ExclusiveFlockStands(found.open.fd);
}

// A program that crashed while it made the lock file leaves its temporary
// name behind. One older than the stale time that no one flocks is such a
// leftover: its maker flocks it before it writes it.
void LockFile::RemoveLeftovers() const
{
    const std::string prefix = TemporaryPrefix(path_);
    const size_t nameAt = NameAt(path_);
    const std::string folder = nameAt == 0 ? "." : path_.substr(0, nameAt);
    const std::string namePrefix = prefix.substr(nameAt);
    std::vector<std::string> leftovers;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name(entry->d_name);
            if (name.size() == namePrefix.size() + kTemporaryLetters &&
                name.substr(0, namePrefix.size()) == namePrefix &&
                name.find_first_not_of(kLetters, namePrefix.size()) == std::string_view::npos)
                leftovers.push_back(prefix.substr(0, nameAt) + std::string(name));
        }
        ::closedir(listing);
    }
    for (const std::string& leftover : leftovers) {
        const FoundFile found(leftover);
        if (found.error == 0 && found.regular && AgeMs(found.status) > kStaleMs &&
            ::flock(found.open.fd, LOCK_SH | LOCK_NB) == 0 && PathNames(leftover, found.status))
            ::unlink(leftover.c_str());
    }
}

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
    if (!entry)
        entry = std::make_unique<LockFile>(folder_ + ToStdString(QString(QDir::separator())) + key + ".lck");
    return entry.get();
}

bool FileDeviceLocker::IsLocked(const std::string& key)
{
    LockFile* file = Entry(key);
    if (!file)
        return true;
    // Our own hold is kept: an enumeration must not free a started device.
    if (file->Held())
        return false;
    // Only read: taking the lock for a look would refuse, for that moment,
    // another program starting its own board.
    return file->HeldByAnother();
}

void FileDeviceLocker::Lock(const std::string& key)
{
    LockFile* file = Entry(key);
    if (!file)
        Korvat::Interface::RaiseError(services_, Korvat::Interface::DeviceError(
                                                     KORVAT_ERROR_SRC_INFO(), "Lock failed, invalid device key - " + key));
    if (file->Held())
        return;
    file->RemoveLeftovers();
    // A program restarting after a crash must not lose its board to other
    // programs listing it: while only they hold the stale file, try again
    // for a moment.
    const auto giveUp = std::chrono::steady_clock::now() + kLookedAtPatience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const LockFile::Outcome outcome = file->TryLock();
        if (outcome.error == QLockFile::NoError)
            return;
        if (outcome.error != QLockFile::LockFailedError || std::chrono::steady_clock::now() >= giveUp ||
            !file->OnlyLookedAt())
            Korvat::Interface::RaiseError(
                services_, Korvat::Interface::DeviceError(
                               KORVAT_ERROR_SRC_INFO(), "Lock failed, status: " + TreanslateLockError(outcome.error) +
                                                            (outcome.cause.empty() ? "" : " (" + outcome.cause + ")")));
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(8));
    }
}

void FileDeviceLocker::Unlock(const std::string& key)
{
    LockFile* file = Entry(key);
    if (file)
        file->Unlock();
}

}  // namespace Korvat::Device
