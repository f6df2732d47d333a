// Fuzzes the instrument database's chain of trust as the device core checks
// it: InstrumentDbAuthenticator::Initialize over "certificate.dat" and
// "certificate.sig", then VerifyDb over "<name>.db" and "<name>.db.sig", with
// the test root key of tests/dbfixtures trusted.
//
// Input: one options byte, then the four files framed by fuzz::Split
// (certificate, its signature, database, its signature). A signature cannot be
// forged, so the options let the target sign what the fuzzer made: bit 0 signs
// the certificate with the test root key, bit 1 the database with the test
// database key. That way the certificate reader and the key text it carries
// are fuzzed too. Seeds are signed sets made by the db fixtures
// (fuzz_seed_writer).
//
// Every answer is a yes or a no: any exception, a yes that hands back other
// bytes than the database file held, and every sanitizer report is a finding.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "FuzzInput.h"
#include "dbfixtures/DbFixtures.h"

namespace {

constexpr const char* kDbName = "fuzzdb";

const std::string& Folder()
{
    static const std::string folder = [] {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/db_authenticator_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        return pattern;
    }();
    return folder;
}

struct RemoveFolder {
    ~RemoveFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Keys and folder before the first input, so that no input pays for them.
    DbFixtures::RootKeys();
    DbFixtures::DatabaseKeys();
    Folder();
    static RemoveFolder removeAtExit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    std::vector<std::string> files = fuzz::Split(data + 1, size - 1, 4);
    if (options & 1)
        files[1] = DbFixtures::Sign(DbFixtures::RootKeys(), files[0]);
    if (options & 2)
        files[3] = DbFixtures::Sign(DbFixtures::DatabaseKeys(), files[2]);
    const std::string db = Folder() + "/" + kDbName + ".db";
    DbFixtures::WriteBytes(Folder() + "/" + InstrumentDbAuthenticator::CERTIFICATE_FILE_NAME, files[0]);
    DbFixtures::WriteBytes(Folder() + "/" + InstrumentDbAuthenticator::CERTIFICATE_SIG_FILE_NAME, files[1]);
    DbFixtures::WriteBytes(db, files[2]);
    DbFixtures::WriteBytes(db + ".sig", files[3]);

    InstrumentDbAuthenticator authenticator(DbFixtures::RootKeys().publicKeyText);
    if (!authenticator.Initialize(Folder(), Folder()))
        return 0;
    std::string verified;
    if (authenticator.VerifyDb(kDbName, verified) && verified != files[2])
        __builtin_trap();
    return 0;
}
