#include "Libraries/Device/FileDeviceLocker.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceError.h"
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

std::optional<LockOwner> ReadOwner(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Each line loses its last byte, the newline, as the lock reads it.
    auto line = [&file] {
        QByteArray text = file.readLine();
        text.chop(1);
        return text;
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
bool ApparentlyStale(const LockFile& file, const std::optional<LockOwner>& owner)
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
    const qint64 age = QFileInfo(file.Path()).lastModified().msecsTo(QDateTime::currentDateTime());
    return file.staleLockTime() > 0 && qAbs(age) > file.staleLockTime();
}

// The holder also keeps a flock on the file, and the lock takes a stale file
// over only when that is free. Read from the kernel's lock table: asking
// flock itself would take it for a moment.
bool NativeLockHeld(const QString& path, const std::optional<LockOwner>& owner)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x", major(status.st_dev), minor(status.st_dev));
    const std::string inode = std::to_string(status.st_ino);
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        // "<n>: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>";
        // a waiter's line has "->" after the number and holds nothing.
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, lockedFile;
        fields >> number >> type >> mode >> access >> pid >> lockedFile;
        const std::size_t split = lockedFile.rfind(':');
        if (type == "->" || split == std::string::npos || lockedFile.substr(split + 1) != inode)
            continue;
        // Some file systems give stat another device number than the table
        // shows; the holder a file names is the process that took its flock.
        if (owner ? pid == std::to_string(owner->pid) : lockedFile.substr(0, split) == device)
            return true;
    }
    return false;
}

// Whether another process holds the file, decided as the lock decides it
// when it finds the file there, but without taking it: a file it does not
// judge stale is held, and a stale one is held while its flock stands.
bool HeldByAnother(const LockFile& file)
{
    if (!QFileInfo::exists(file.Path()))
        return false;
    const std::optional<LockOwner> owner = ReadOwner(file.Path());
    return !ApparentlyStale(file, owner) || NativeLockHeld(file.Path(), owner);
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
    if (!file->tryLock(0))
        Korvat::Interface::RaiseError(
            services_, Korvat::Interface::DeviceError(KORVAT_ERROR_SRC_INFO(),
                                                      "Lock failed, status: " + TreanslateLockError(file->error())));
}

void FileDeviceLocker::Unlock(const std::string& key)
{
    LockFile* file = Entry(key);
    if (file && file->isLocked())
        file->unlock();
}

}  // namespace Korvat::Device
