/*
 * Creates and damages the database files the tests run against, and produces the RSA keys,
 * signatures and certificate that the signed-database checks need. A file-local Db wrapper opens
 * one sqlite connection per helper call, runs a script or collects result rows as text, and closes
 * the connection in its destructor. Model databases start as an instrument database and then gain
 * the model tables, quoted inserts and merged general parameters. Keys come from a random pool
 * seeded with a fixed number, so the same seed gives the same key pair. Both key pairs are built
 * once and kept in function statics.
 */
#include "dbfixtures/DbFixtures.h"

#include <tuple>

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/pssr.h>
#include <crypto++/queue.h>
#include <crypto++/randpool.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace DbFixtures {

namespace {

class Db {
public:
    explicit Db(const std::string& path)
    {
        // Never a URI, whatever the folder is called.
        std::string file = path.rfind("file:", 0) == 0 ? "./" + path : path;
        // sqlite3_open returns a handle even when it fails, and sqlite3_errmsg reads the reason
        // from that handle.
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(db));
    }
    // The connection closes when the temporary Db ends, which happens at the end of each helper's
    // statement.
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        // sqlite3_exec runs the script's statements in turn, stops at the first failure and
        // allocates that failure's message into error.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown";
            // sqlite allocated the message, so it is copied first and then freed with
            // sqlite3_free.
            sqlite3_free(error);
            throw std::runtime_error("sql failed: " + message + " in: " + sql);
        }
    }
    std::string Lines(const std::string& sql)
    {
        std::string out;
        // Each result row becomes one line, with its values joined by | and NULL written for a
        // null value: row (1, NULL) gives "1|NULL".
        auto callback = [](void* text, int count, char** values, char**) {
            std::string& lines = *static_cast<std::string*>(text);
            for (int i = 0; i < count; ++i)
                lines += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
            lines += "\n";
            // Returning 0 tells sqlite3_exec to continue with the next row.
            return 0;
        };
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), callback, &out, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown";
            sqlite3_free(error);
            throw std::runtime_error("query failed: " + message + " in: " + sql);
        }
        return out;
    }

private:
    sqlite3* db = nullptr;
};

// Splits the 64-bit seed into eight bytes, lowest byte first, as the pool's only entropy, so one
// seed always yields one random sequence.
CryptoPP::OldRandomPool SeededPool(uint64_t seed)
{
    CryptoPP::OldRandomPool pool;
    CryptoPP::byte bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<CryptoPP::byte>(seed >> (8 * i));
    pool.IncorporateEntropy(bytes, sizeof bytes);
    return pool;
}

}  // namespace

void ExecSql(const std::string& path, const std::string& sql)
{
    Db(path).Exec(sql);
}

std::string IntegrityCheck(const std::string& path)
{
    std::string lines = Db(path).Lines("PRAGMA integrity_check");
    // integrity_check returns "ok" or one line per problem; only the first line is kept.
    return lines.substr(0, lines.find('\n'));
}

std::string QueryLines(const std::string& path, const std::string& sql)
{
    return Db(path).Lines(sql);
}

std::string MakeGlobals(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    std::string path = folder + "/globals.db";
    ExecSql(path,
            "CREATE TABLE IF NOT EXISTS Parameters(Key TEXT PRIMARY KEY, Value TEXT);"
            "INSERT OR REPLACE INTO Parameters VALUES('Site', 'globals'), ('VidPid', '1234:5678');");
    return path;
}

std::string MakeInstrumentDb(const std::string& folder, const std::string& name)
{
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name + ".db";
    // These CREATE TABLE statements have no IF NOT EXISTS, so the file must not already hold these
    // tables. The name is pasted in without quoting, and the Gain value has a leading space and
    // trailing letters around its number.
    ExecSql(path,
            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
            "INSERT INTO GeneralParametersTable VALUES('3D_enable', '1'), ('Gain', ' -2.25abc');"
            "CREATE TABLE ConfigParameters(Parameter TEXT, Value TEXT);"
            "INSERT INTO ConfigParameters VALUES('Imaging_Band', '6-8'), ('Tracker_Band', '7-9');"
            "CREATE TABLE Parameters(Key TEXT PRIMARY KEY, Value TEXT);"
            "INSERT INTO Parameters VALUES('Site', '" + name + "');"
            "CREATE TABLE RxGain_TABLE(Freq NUMERIC, Gain NUMERIC, PRIMARY KEY (Freq));"
            "INSERT INTO RxGain_TABLE VALUES(1000, 10), (2000, 20);");
    return path;
}

namespace {

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string SqlText(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

template <typename Row>
std::string Inserts(const std::string& table, const std::vector<Row>& rows)
{
    std::string sql;
    for (const Row& row : rows) {
        sql += "INSERT INTO " + table + " VALUES(";
        bool first = true;
        // The fold expression visits each member of the row in order, writing a comma before every
        // value after the first.
        std::apply([&](const auto&... value) { ((sql += (first ? "" : ", ") + SqlText(value), first = false), ...); },
                   row);
        sql += ");";
    }
    return sql;
}

}  // namespace

// Keeps each key at the position where it first appears, but with the last value given for it:
// (a,1),(b,2),(a,3) gives (a,3),(b,2).
ParameterRows MergeParameters(const ParameterRows& rows)
{
    ParameterRows merged;
    std::map<std::string, std::size_t> placeOf;
    for (const auto& [key, value] : rows) {
        // On a duplicate key, emplace adds nothing and returns the existing entry, whose index
        // locates the row to overwrite.
        const auto [at, added] = placeOf.emplace(key, merged.size());
        if (added)
            merged.emplace_back(key, value);
        else
            merged[at->second].second = value;
    }
    return merged;
}

std::string GeneralParametersSql(const ParameterRows& rows)
{
    // IF NOT EXISTS, together with the delete before each insert, lets these rows replace ones the
    // instrument database already holds, such as 3D_enable or Gain.
    std::string sql = "CREATE TABLE IF NOT EXISTS GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);";
    for (const auto& [key, value] : MergeParameters(rows))
        sql += "DELETE FROM GeneralParametersTable WHERE ParamKey = " + SqlText(key) +
               ";INSERT INTO GeneralParametersTable VALUES(" + SqlText(key) + ", " + SqlText(value) + ");";
    return sql;
}

std::string MakeModelDb(const std::string& folder, const std::string& name, const ModelRows& rows)
{
    // The model tables go into a newly written instrument database, so the folder must not already
    // contain that database's tables.
    std::string path = MakeInstrumentDb(folder, name);
    const std::string commandColumns =
        " (AppID TEXT, Class TEXT, Interface TEXT, Params TEXT, Comment TEXT, PRIMARY KEY (AppID));";
    ExecSql(path,
            "CREATE TABLE HWModulesTable (AppID TEXT, Class TEXT, Params TEXT, HWAddress TEXT, Comment TEXT, "
            "PRIMARY KEY (AppID));"
            "CREATE TABLE SequencerCommandsTable" + commandColumns +
            "CREATE TABLE DeviceCommandsTable" + commandColumns +
            "CREATE TABLE HWAddressAliasTable (Alias TEXT, HWAddress TEXT, PRIMARY KEY (Alias));"
            "CREATE TABLE MedusanPortMappingTable (PortNumber TEXT, HWAddress TEXT, PRIMARY KEY (PortNumber));"
            "CREATE TABLE GpioMappingTable (GpioFunctionalName TEXT, HWAddress TEXT, InitValue TEXT, "
            "InitDirection TEXT, PRIMARY KEY (GpioFunctionalName));" +
            Inserts("HWModulesTable", rows.modules) + Inserts("SequencerCommandsTable", rows.sequencerCommands) +
            Inserts("DeviceCommandsTable", rows.deviceCommands) + Inserts("HWAddressAliasTable", rows.aliases) +
            Inserts("MedusanPortMappingTable", rows.ports) + Inserts("GpioMappingTable", rows.gpios) +
            GeneralParametersSql(rows.generalParameters));
    return path;
}

void CorruptIndex(const std::string& path, const std::string& index, const std::string& table,
                  const std::string& otherColumns)
{
    // The index keeps the entries of its old columns while its declaration
    // names other ones: rows look missing from it.
    ExecSql(path, "PRAGMA writable_schema = ON;"
                  "UPDATE sqlite_master SET sql = 'CREATE INDEX " + index + " ON " + table + "(" + otherColumns +
                      ")' WHERE name = '" + index + "';"
                      "PRAGMA writable_schema = OFF;");
}

RsaKeyPair MakeKeyPair(unsigned bits, uint64_t seed)
{
    CryptoPP::OldRandomPool pool = SeededPool(seed);
    CryptoPP::RSA::PrivateKey privateKey;
    privateKey.GenerateRandomWithKeySize(pool, bits);
    // The public key is derived from the private one, so the two halves always belong together.
    CryptoPP::RSA::PublicKey publicKey(privateKey);

    RsaKeyPair pair;
    // The public key's DER is written as uppercase hex text, and the private key's DER as raw
    // bytes.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(pair.publicKeyText), true);
    publicKey.DEREncode(encoder);
    // MessageEnd flushes the encoder, so publicKeyText holds the whole encoding.
    encoder.MessageEnd();
    CryptoPP::StringSink sink(pair.privateKeyDer);
    privateKey.DEREncode(sink);
    return pair;
}

std::string Sign(const RsaKeyPair& keys, const std::string& data)
{
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::StringSource source(keys.privateKeyDer, true);
    privateKey.BERDecode(source);
    // Signs with RSA-PSS over SHA-1. The pool is seeded with the data's length, so signing the
    // same data twice gives the same signature.
    CryptoPP::RSASS<CryptoPP::PSS, CryptoPP::SHA1>::Signer signer(privateKey);
    CryptoPP::OldRandomPool pool = SeededPool(data.size());
    // The buffer is sized for the longest possible signature and then cut to the length
    // SignMessage reports.
    std::string signature(signer.MaxSignatureLength(), '\0');
    size_t length = signer.SignMessage(pool, reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                                       reinterpret_cast<CryptoPP::byte*>(signature.data()));
    signature.resize(length);
    return signature;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // trunc discards the old contents, so the file ends up holding exactly these bytes.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FlipByte(const std::string& path, long offset)
{
    std::string bytes = ReadBytes(path);
    long size = static_cast<long>(bytes.size());
    // A negative offset counts from the end, so -1 is the last byte. Any position outside the file
    // throws before anything is written.
    long at = offset < 0 ? size + offset : offset;
    if (at < 0 || at >= size)
        throw std::runtime_error("offset outside " + path);
    // The byte is replaced by its bitwise complement, so 0x00 becomes 0xFF and the file's size
    // stays the same.
    bytes[static_cast<size_t>(at)] = static_cast<char>(~bytes[static_cast<size_t>(at)]);
    WriteBytes(path, bytes);
}

void SignFile(const RsaKeyPair& keys, const std::string& dataPath, const std::string& sigPath)
{
    WriteBytes(sigPath, Sign(keys, ReadBytes(dataPath)));
}

std::string CertificateRecord(const std::string& payload)
{
    // A record holds the byte 0x01, the payload length in decimal and the payload, each followed
    // by a comma: payload "AB" gives \x01,2,AB,.
    return std::string(1, '\x01') + "," + std::to_string(payload.size()) + "," + payload + ",";
}

void WriteCertificate(const std::string& folder, const RsaKeyPair& root, const std::string& payload)
{
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/certificate.dat", CertificateRecord(payload));
    // The root key signs the certificate file into certificate.sig in the same folder.
    SignFile(root, folder + "/certificate.dat", folder + "/certificate.sig");
}

const RsaKeyPair& RootKeys()
{
    // Generated on the first call and reused afterwards, so the 2048-bit generation runs once per
    // process.
    static const RsaKeyPair keys = MakeKeyPair(2048, 20240131);
    return keys;
}

const RsaKeyPair& DatabaseKeys()
{
    static const RsaKeyPair keys = MakeKeyPair(1024, 154502);
    return keys;
}

void MakeSignedSet(const std::string& folder, const std::string& name)
{
    // The certificate carries the database public key, signed by the root key, and the database
    // file itself is signed with the database key.
    WriteCertificate(folder, RootKeys(), DatabaseKeys().publicKeyText);
    std::string path = folder + "/" + name + ".db";
    // An existing database is kept as it is and only signed again, so any changes a test made to
    // it stay covered by the new signature.
    if (!std::filesystem::exists(path))
        MakeInstrumentDb(folder, name);
    SignFile(DatabaseKeys(), path, path + ".sig");
}

}  // namespace DbFixtures
