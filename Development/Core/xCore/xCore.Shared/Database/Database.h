#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/Infra/passable_ptr.h"

struct sqlite3;
class InstrumentDbAuthenticator;

// The process-wide sqlite store of the device core: one in-memory main
// connection with every data file attached as a named schema (a namespace).
// Takes no lock: attach, detach, create and initialise from one thread at a
// time.
//
// Namespace names reach SQL and file names and can come from a USB string
// descriptor, so only names of letters, digits and "_" are accepted.
// An instrument database is attached either verified, through
// AttachVerified (the bytes that were verified are what gets attached), or
// by name through Attach only when it is "globals" or was explicitly allowed
// unsigned (the simulated device's database).
class Database {
public:
    static constexpr const char* GLOBALS_NAMESPACE = "globals";
    // The key/value table the parameter reads use in every namespace.
    static constexpr const char* PARAMETERS_TABLE = "Parameters";

    static Database* GetInstance();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the connection and attaches "globals" from the folder; does
    // nothing while a connection is open. A failure leaves no connection.
    void Init_(const std::string& folder);
    // Closes the connection and forgets the folder, the namespaces and the
    // unsigned allowances; a later Init_ starts over.
    void Fini();

    void Attach(const std::string& name);
    void Attach(const std::string& name, const std::string& folder);
    // Verifies the instrument database `name` with the authenticator and
    // attaches the verified bytes in memory; raises 0x30011 when it does not
    // verify. Changes made through the namespace are not written back.
    void AttachVerified(const std::string& name, InstrumentDbAuthenticator& authenticator);
    // The SHA-256 (32 raw bytes) of the bytes AttachVerified attached under
    // `name`; empty for a namespace not attached verified.
    std::string GetVerifiedDigest(const std::string& name) const;
    // Lets Attach and Create take the namespace's file without a signature,
    // until as many withdrawals as allowances were made (or Fini).
    void AllowUnsignedNamespace(const std::string& name);
    void WithdrawUnsignedNamespace(const std::string& name);
    void Detach(const std::string& name);
    bool IsNamespaceAttached(const std::string& name) const;
    void Create(const std::string& name);
    void Create(const std::string& name, const std::string& folder);

    void ExecuteNonQuery(const std::string& sql);
    // Stands on the first row; a query without rows raises 0x30001.
    passable_ptr<DbQueryResult> ExecuteQuery(const std::string& sql);
    passable_ptr<DbQueryResult> Prepare(const std::string& sql);
    // `table` is the namespace, "." and the table's name.
    bool IsEmptyTable(const std::string& table);

    // Reads "Parameters" of one namespace or of several joined by "_"; the
    // last namespace that holds the key with a value wins.
    std::string GetStringParameter(const std::string& namespaces, const std::string& key);
    double GetDoubleParameter(const std::string& namespaces, const std::string& key);
    int GetIntParameter(const std::string& namespaces, const std::string& key);
    unsigned int GetUintParameter(const std::string& namespaces, const std::string& key);

    void SetDBVersion(double version);
    double GetDBVersion() const;

    // Runs sqlite's integrity check of an attached namespace and rebuilds its
    // file when the check fails, keeping the damaged file beside it. A signed
    // database is never rewritten: its failure raises 0x30004.
    void CheckDBIntegrity(const std::string& name, const std::string& folder);
    std::vector<std::string> ExportDBToString(const std::string& name, bool dropTables);

    static bool IsValidNamespace(const std::string& name);
    // `"name"` with inner double quotes doubled.
    static std::string QuoteIdentifier(const std::string& name);
    // Raises 0x3000C for a name that IsValidNamespace refuses.
    static void CheckNamespace(const std::string& name);
    // The namespace checked, both names quoted: "ns"."table".
    static std::string QualifiedTable(const std::string& nameSpace, const std::string& table);

    // This sqlite reads names beginning with "file:" as URIs with options;
    // such a relative path gets "./" in front so it stays a file name.
    static std::string PlainFilePath(const std::string& path);

    // The clock that stamps repair backups; tests set a fixed one.
    void SetClock(std::function<std::time_t()> clock);
    const std::string& GetFolder() const { return folder; }
    const std::string& GetLastError() const { return lastError; }

private:
    Database();
    ~Database() = delete;

    void AttachFile(const std::string& name, const std::string& folder, bool checkIntegrity);
    void RunAttachStatement(const std::string& name, const std::string& path);
    void CloseConnection();
    void CheckAttachAllowed(const std::string& name) const;
    void RepairFile(const std::string& name, const std::string& folder);
    std::string IntegrityCheckAnswer(const std::string& name);
    static std::string FilePath(const std::string& folder, const std::string& name);

    std::string folder;
    sqlite3* connection = nullptr;
    std::string lastError;
    std::unordered_set<std::string> attachedNamespaces;
    // Namespace to the digest of its verified bytes.
    std::unordered_map<std::string, std::string> verifiedNamespaces;
    // Namespace to the number of allowances still standing.
    std::unordered_map<std::string, int> unsignedAllowed;
    StringSplitter splitter;
    double dbVersion = 0;
    bool dbVersionSet = false;
    std::function<std::time_t()> clock;
};

// Replaces the first occurrence of `search`; false, text unchanged, when none.
bool replaceStr(std::string& text, const std::string& search, const std::string& replacement);
