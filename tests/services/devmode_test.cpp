/*
 * Tests a password validator that hashes a password and compares the digest with an expected hex
 * string. It also tests a dictionary of named POSIX shared-memory objects that hand text between
 * processes. The dictionary tests cover the set, read, exists and remove round trip and the
 * owner-only permission bits it creates. They also check that objects of zero size, or readable by
 * others, are refused with a boost interprocess exception.
 */
#include <gtest/gtest.h>

#include <boost/interprocess/exceptions.hpp>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "Libraries/LibraryServices/IpcSharedMemoryDictionary.h"
#include "Libraries/LibraryServices/PasswordValidator.h"

using Korvat::Ipc::IpcSharedMemoryDictionary;
using Korvat::PswValidation::PasswordValidator;

namespace {

// python3: hashlib.pbkdf2_hmac('sha256', b'senvaro-developer', b'', 10000, 32).hex().upper()
const char* kDigest = "733D8FF6EA72734817BFFC81019CE7A04E6CCC5DEF547BF14523831BAD1085B7";
// ... of the empty password
const char* kEmptyDigest = "0D60C695F7E95DB4F9557F5B2410E77B296801A818BD99FFB8D3DD4972B28C50";

std::string UniqueKey(const char* tag)
{
    // The process id keeps concurrent test processes apart on one machine: tag "loose" in process
    // 4242 gives "senvaro_test_loose_4242".
    return std::string("senvaro_test_") + tag + "_" + std::to_string(::getpid());
}

}  // namespace

TEST(PasswordValidator, DigestIsPbkdf2Sha256UpperHex)
{
    struct Case { const char* password; const char* expected; bool valid; };
    for (const Case& c : {
             Case{"senvaro-developer", kDigest, true},
             Case{"senvaro-developer ", kDigest, false},  // no trimming
             Case{"", kEmptyDigest, true},
             Case{"senvaro-developer", "733d8ff6ea72734817bffc81019ce7a04e6ccc5def547bf14523831bad1085b7", false},
         }) {
        SCOPED_TRACE(c.password);
        PasswordValidator v(c.password, c.expected);
        EXPECT_EQ(v.isValid(), c.valid);
    }
    // The expected value plays no part in the computed digest, so an empty one is enough here.
    EXPECT_EQ(PasswordValidator("senvaro-developer", "").getHashedValue(), kDigest);
}

TEST(IpcSharedMemoryDictionary, SetGetExistsRemove)
{
    IpcSharedMemoryDictionary dict;
    const std::string key = UniqueKey("roundtrip");
    // Shared memory outlives a process, so an entry left by an aborted run is cleared first.
    dict.remove(key);
    EXPECT_FALSE(dict.isExists(key));

    dict.setData(key, "secret value");
    EXPECT_TRUE(dict.isExists(key));
    EXPECT_TRUE(dict.isExists("/" + key));  // a leading "/" names the same object
    EXPECT_EQ(dict.getData(key), "secret value");
    // setData refuses an existing key instead of overwriting it.
    EXPECT_THROW(dict.setData(key, "again"), boost::interprocess::interprocess_exception);

    struct stat st {};
    // POSIX names need the leading slash; opening the object directly exposes the mode the
    // dictionary gave it.
    int fd = shm_open(("/" + key).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to its owner

    dict.remove(key);
    EXPECT_FALSE(dict.isExists(key));
    dict.remove(key);  // a missing entry is no error
    dict.setData(key, "");
    EXPECT_EQ(dict.getData(key), "");
    dict.remove(key);
}

TEST(IpcSharedMemoryDictionary, RefusesEntriesOthersCanReachOrEmptyObjects)
{
    IpcSharedMemoryDictionary dict;
    const std::string key = UniqueKey("loose");
    dict.remove(key);
    int fd = shm_open(("/" + key).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Zero size cannot be mapped.
    EXPECT_THROW(dict.getData(key), boost::interprocess::interprocess_exception);
    ASSERT_EQ(ftruncate(fd, 4), 0);
    // Four bytes include the terminating zero, which the value read back leaves out.
    ASSERT_EQ(write(fd, "abc", 4), 4);
    EXPECT_EQ(dict.getData(key), "abc");
    // World-readable: anyone could have planted or read it.
    ASSERT_EQ(fchmod(fd, 0644), 0);
    // The content is unchanged; only the mode decides the refusal.
    EXPECT_THROW(dict.getData(key), boost::interprocess::interprocess_exception);
    close(fd);
    dict.remove(key);
}
