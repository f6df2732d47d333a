#include "Libraries/Device/FileDeviceLocker.h"

#include <QDir>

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
    if (!file->tryLock(0))
        return true;
    file->unlock();
    return false;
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
