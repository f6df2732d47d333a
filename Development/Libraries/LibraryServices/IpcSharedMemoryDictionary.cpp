/*
 * Keeps each key as one shared-memory object: setData creates it exclusively, sizes it to the text
 * plus a zero byte and copies the text in, while getData checks the owner and mode, maps the
 * object and reads up to the first zero. The Fd guard closes the descriptor on every exit, thrown
 * or not.
 */
#include "Libraries/LibraryServices/IpcSharedMemoryDictionary.h"

#include <boost/interprocess/exceptions.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvat::Ipc {

namespace {

constexpr mode_t kEntryMode = 0600;

std::string ObjectName(const std::string& key)
{
    // "abc" becomes "/abc"; "/abc" is used as it is; an empty key becomes "/".
    return !key.empty() && key[0] == '/' ? key : "/" + key;
}

[[noreturn]] void Fail(int error)
{
    throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(error));
}

// Closes the descriptor on every path.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

void IpcSharedMemoryDictionary::setData(const std::string& key, const std::string& value)
{
    // O_EXCL makes setData fail with EEXIST on a key that already exists, so replacing a value
    // needs remove first.
    Fd shm{::shm_open(ObjectName(key).c_str(), O_CREAT | O_EXCL | O_RDWR, kEntryMode)};
    if (shm.fd < 0)
        Fail(errno);
    // The creation mask may only narrow the mode; set it exactly.
    if (::fchmod(shm.fd, kEntryMode) != 0 || ::ftruncate(shm.fd, static_cast<off_t>(value.size() + 1)) != 0)
        Fail(errno);
    void* map = ::mmap(nullptr, value.size() + 1, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0);
    if (map == MAP_FAILED)
        Fail(errno);
    std::memcpy(map, value.c_str(), value.size() + 1);
    ::munmap(map, value.size() + 1);
}

std::string IpcSharedMemoryDictionary::getData(const std::string& key)
{
    Fd shm{::shm_open(ObjectName(key).c_str(), O_RDWR, 0)};
    if (shm.fd < 0)
        Fail(errno);
    struct stat st {};
    if (::fstat(shm.fd, &st) != 0)
        Fail(errno);
    // Refuses with EACCES an object owned by another user, or one with any group or other
    // permission bit set.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        Fail(EACCES);
    const size_t size = static_cast<size_t>(st.st_size);
    // A zero-sized object cannot be mapped, so it fails with EINVAL without calling mmap.
    void* map = size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0) : MAP_FAILED;
    if (map == MAP_FAILED)
        Fail(size ? errno : EINVAL);
    const char* text = static_cast<const char*>(map);
    // strnlen stops at the first zero byte or at the object size, whichever comes first.
    std::string value(text, strnlen(text, size));
    ::munmap(map, size);
    return value;
}

bool IpcSharedMemoryDictionary::isExists(const std::string& key)
{
    Fd shm{::shm_open(ObjectName(key).c_str(), O_RDWR, 0)};
    return shm.fd >= 0;
}

void IpcSharedMemoryDictionary::remove(const std::string& key)
{
    ::shm_unlink(ObjectName(key).c_str());
}

}  // namespace Korvat::Ipc
