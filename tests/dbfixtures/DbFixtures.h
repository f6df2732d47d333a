#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Builders of database folders for tests. Every function raises
// std::runtime_error when sqlite or the file system refuses.
namespace DbFixtures {

// Runs an SQL script on the file, creating it when missing.
void ExecSql(const std::string& path, const std::string& sql);

// `folder`/globals.db with a "Parameters" (Key, Value) table.
std::string MakeGlobals(const std::string& folder);

// `folder`/<name>.db with the tables that the table classes read:
// "GeneralParametersTable" (ParamKey, ParamValue), "ConfigParameters"
// (Parameter, Value), "Parameters" (Key, Value) and the numeric
// "RxGain_TABLE" (Freq, Gain) with rows at 1000 and 2000.
std::string MakeInstrumentDb(const std::string& folder, const std::string& name);

// General parameters (ParamKey, ParamValue), in the order they are given.
using ParameterRows = std::vector<std::pair<std::string, std::string>>;
// One row per key, at the key's first place: a later row's value replaces an
// earlier one's, so defaults can be listed first and overrides after them.
ParameterRows MergeParameters(const ParameterRows& rows);
// "GeneralParametersTable", created when missing, holding the merged `rows`:
// each key's rows already in the table are replaced, so every key has one row
// and every reader sees the same value.
std::string GeneralParametersSql(const ParameterRows& rows);

// The rows of an instrument's model tables.
struct ModelRows {
    // AppID, Class, Params, HWAddress, Comment.
    std::vector<std::array<std::string, 5>> modules;
    // AppID, Class, Interface, Params, Comment.
    std::vector<std::array<std::string, 5>> sequencerCommands;
    std::vector<std::array<std::string, 5>> deviceCommands;
    // Alias, HWAddress.
    std::vector<std::pair<std::string, std::string>> aliases;
    // PortNumber, HWAddress.
    std::vector<std::pair<std::string, std::string>> ports;
    // GpioFunctionalName, HWAddress, InitValue, InitDirection.
    std::vector<std::array<std::string, 4>> gpios;
    // Merged into the rows MakeInstrumentDb writes (GeneralParametersSql).
    ParameterRows generalParameters;
};

// MakeInstrumentDb plus the model's tables, as the device core declares
// them: HWModulesTable, SequencerCommandsTable, DeviceCommandsTable,
// HWAddressAliasTable, MedusanPortMappingTable and GpioMappingTable, each
// holding `rows` (a table without rows is created empty). Sign it with
// MakeSignedSet.
std::string MakeModelDb(const std::string& folder, const std::string& name, const ModelRows& rows);

// Damages the index `index` of the file so that sqlite still reads every
// table but the integrity check fails: the index is re-declared over
// `otherColumns` through writable_schema, as one would with the sqlite3
// shell.
void CorruptIndex(const std::string& path, const std::string& index, const std::string& table,
                  const std::string& otherColumns);

// The integrity check's first answer line.
std::string IntegrityCheck(const std::string& path);
// The rows of a query, one line each, columns joined by "|".
std::string QueryLines(const std::string& path, const std::string& sql);

struct RsaKeyPair {
    std::string publicKeyText;  // hex DER SubjectPublicKeyInfo, upper case
    std::string privateKeyDer;  // PKCS #8
};

// A key pair from a fixed seed: the same seed gives the same pair.
RsaKeyPair MakeKeyPair(unsigned bits, uint64_t seed);
// RSASSA-PSS with SHA-1, as the authenticator checks it.
std::string Sign(const RsaKeyPair& keys, const std::string& data);
// Writes the signature of the file at `dataPath` to `sigPath`.
void SignFile(const RsaKeyPair& keys, const std::string& dataPath, const std::string& sigPath);

// The record of "certificate.dat" around a payload.
std::string CertificateRecord(const std::string& payload);
// certificate.dat carrying `payload`, and certificate.sig signed by `root`.
void WriteCertificate(const std::string& folder, const RsaKeyPair& root, const std::string& payload);

// A 2048-bit root pair and a 1024-bit database pair, made once per process.
const RsaKeyPair& RootKeys();
const RsaKeyPair& DatabaseKeys();

// A signed set in `folder`: certificate pair carrying the database key, and
// <name>.db (made when missing) with <name>.db.sig.
void MakeSignedSet(const std::string& folder, const std::string& name);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Flips every bit of the byte at `offset` (from the end when negative).
void FlipByte(const std::string& path, long offset);

}  // namespace DbFixtures
