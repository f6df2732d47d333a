#include <sqlite3.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/xCore/xCore.Linux/OsFunctions.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbDump.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

bool FileExists(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Keeps the file as `path`, "_", a 24-hour stamp and, when that name is
// taken, "_" and a counter: a repair never overwrites an earlier backup. The
// backup is a second name of the file, which keeps its own name until the
// rebuilt file replaces it; on a file system without links it moves there.
bool KeepBackup(const std::string& path, std::time_t now, std::string& backup)
{
    std::tm local{};
    char stamp[32] = "00000000_000000";
    if (localtime_safe(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    std::string base = path + "_" + stamp;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        backup = attempt ? base + "_" + std::to_string(attempt) : base;
        if (::link(path.c_str(), backup.c_str()) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL && !FileExists(backup) && std::rename(path.c_str(), backup.c_str()) == 0)
            return true;  // a file system without no-replace renames
        if (errno != EEXIST && errno != EINVAL)
            return false;
    }
    return false;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool replaceStr(std::string& text, const std::string& search, const std::string& replacement)
{
    size_t at = text.find(search);
    if (at == std::string::npos)
        return false;
    text.replace(at, search.size(), replacement);
    return true;
}

std::string Database::IntegrityCheckAnswer(const std::string& name)
{
    passable_ptr<DbQueryResult> result = ExecuteQuery("PRAGMA " + QuoteIdentifier(name) + ".integrity_check");
    // A sound file answers one row, "ok"; a damaged one lists its faults.
    std::string answer = result->Column(0)->AsString();
    result->Reset();
    return answer;
}

void Database::CheckDBIntegrity(const std::string& name, const std::string& dbFolder)
{
    CheckNamespace(name);
    if (IntegrityCheckAnswer(name) == "ok")
        return;
    TraceClass::__Trace__(2, __func__, "Database '%s' integrity check failed. Performing database repair... ",
                          name.c_str());

    // A rewritten signed file could never verify again, and its damage is
    // not ours to mend.
    if (verifiedNamespaces.count(name) || FileExists(FilePath(dbFolder, name) + ".sig")) {
        TraceClass::__Trace__(1, __func__, "Repair of database '%s' refused: the database is signed.", name.c_str());
        RAISE_XEXCEPTION(1, DbErrors::INTEGRITY_FAILED, 0, "");
    }
    RepairFile(name, dbFolder);
}

void Database::RepairFile(const std::string& name, const std::string& dbFolder)
{
    std::string path = FilePath(dbFolder, name);
    struct stat damaged {};
    const bool found = ::stat(path.c_str(), &damaged) == 0;
    std::vector<DbTableDump> dump = DumpSchema(connection, name);
    Detach(name);

    // Another program starting on the same folder may be repairing the same
    // file: the rebuilt file is made whole under a name of its own and renamed
    // over the damaged one, so the folder never shows the file missing, empty
    // or half filled, and no two repairs write into one file.
    std::string fresh;
    const int fd = Korvat::Infra::FileSystem::create_fresh_beside(path, fresh);
    if (fd < 0) {
        lastError = std::string("cannot create the rebuilt file: ") + std::strerror(errno);
        RAISE_XEXCEPTION(0, DbErrors::OPEN_FAILED, errno, lastError);
    }
    ::close(fd);
    try {
        RebuildDatabaseFile(fresh, dump);
    } catch (...) {
        ::unlink(fresh.c_str());
        throw;
    }
    struct stat now {};
    if (found && (::stat(path.c_str(), &now) != 0 || !SameFile(now, damaged))) {
        // Repaired by the other program meanwhile: its file and backup stand.
        ::unlink(fresh.c_str());
    } else {
        std::string backup;
        if (!KeepBackup(path, clock(), backup) || ::rename(fresh.c_str(), path.c_str()) != 0) {
            ::unlink(fresh.c_str());
            TraceClass::__Trace__(1, __func__, "Repair of database '%s' failed! Backup of previous db failed.",
                                  name.c_str());
            RAISE_XEXCEPTION(1, DbErrors::INTEGRITY_FAILED, 0, "");
        }
    }

    // Attached without the check that would repair again: the check below
    // decides.
    AttachFile(name, dbFolder, false);
    if (IntegrityCheckAnswer(name) != "ok") {
        TraceClass::__Trace__(1, __func__, "Repair of database '%s' failed !", name.c_str());
        RAISE_XEXCEPTION(1, DbErrors::INTEGRITY_FAILED, 0, "");
    }
    TraceClass::__Trace__(3, __func__, "Database '%s' repaired successfully", name.c_str());
}

std::vector<std::string> Database::ExportDBToString(const std::string& name, bool dropTables)
{
    CheckNamespace(name);
    return RenderDumpAsSql(name, DumpSchema(connection, name), dropTables);
}
