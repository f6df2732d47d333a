// Writes the seed corpora of the fuzz targets with the project's own writers:
//   fuzz_seed_writer tests/fuzz/corpus
// Each seed is small and valid, so the fuzzer starts from inputs that reach
// past the first checks. Run it again when a format changes and check in the
// result.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "FuzzInput.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"
#include "support/MatBytes.h"

namespace {

namespace fs = std::filesystem;

// Set once by main before any seed is written. Seed resolves every path against it.
fs::path root;

// Creates the target's folder and writes the bytes through the db fixtures, replacing a seed of
// the same name.
void Seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    fs::create_directories(root / target);
    DbFixtures::WriteBytes((root / target / name).string(), bytes);
}

// The same tree is serialized as INI and then JSON to one scratch path, read back after each, so
// each seed holds one format. The values mix text, bool, integer and double.
void ConfigSeeds()
{
    Korvat::Infra::PropertyTree tree;
    tree.AddValue("Setting.path", "/var/lib/senvaro");
    tree.AddValue("DevMode.password", "not-the-password");
    tree.AddValue("Log.enable", false);
    tree.AddValue("Log.minimumSeverity", "warning");
    tree.AddValue("Log.folder", "logs");
    tree.AddValue("Log.DEFAULT_fileSize_KB", 1000);
    tree.AddValue("Log.DEFAULT_queueSize", 4);
    tree.AddValue("Log.ERROR_recordSize_bytes", 512);
    tree.AddValue("Recording.gain", 0.25);
    const fs::path scratch = fs::temp_directory_path() / "fuzz_seed_config";
    tree.Serialize(scratch.string(), Korvat::Infra::PropertyTree::FileType::Ini);
    Seed("config_file", "config.ini", DbFixtures::ReadBytes(scratch.string()));
    tree.Serialize(scratch.string(), Korvat::Infra::PropertyTree::FileType::Json);
    Seed("config_file", "config.json", DbFixtures::ReadBytes(scratch.string()));
    fs::remove(scratch);
}

void DbAuthenticatorSeeds()
{
    // The certificate carries the database key's public text and is signed with the root key: the
    // chain the db_authenticator target checks.
    const std::string certificate = DbFixtures::CertificateRecord(DbFixtures::DatabaseKeys().publicKeyText);
    const std::string certificateSig = DbFixtures::Sign(DbFixtures::RootKeys(), certificate);
    // The authenticator reads the database's bytes only, never its tables.
    const std::string db = std::string("SQLite format 3\0", 16) + std::string(48, '\x01');
    const std::string dbSig = DbFixtures::Sign(DbFixtures::DatabaseKeys(), db);
    // Options byte 0: the target signs nothing, so all four framed files are used as they stand.
    Seed("db_authenticator", "signed_set", std::string(1, '\0') + fuzz::Frame({certificate, certificateSig, db, dbSig}));
    // The same, with the target signing both files: mutations then reach the
    // certificate reader and the key text it carries.
    Seed("db_authenticator", "target_signs", std::string(1, '\3') + fuzz::Frame({certificate, "", db, ""}));
}

void ModelTextSeeds()
{
    const DbFixtures::ModelRows rows = DbFixtures::DeviceModelRows(1);
    // A set both removes duplicates and orders the texts, so the same rows give the same seed
    // names on every run.
    std::set<std::string> texts;
    for (const auto& module : rows.modules) {
        texts.insert(module[2]);
        texts.insert(module[3]);
    }
    for (const auto& gpio : rows.gpios)
        texts.insert(gpio[1]);
    for (const auto& [number, address] : rows.ports)
        texts.insert(address);
    texts.erase("");
    // i is incremented before the check, so exactly twelve seeds, row_0 to row_11, are written at
    // most.
    int i = 0;
    for (const std::string& text : texts) {
        Seed("model_texts", "row_" + std::to_string(i++), text);
        if (i == 12)
            break;
    }
    // The values include a negative number, a hex mask, -1, a decimal and 99999999999, which is
    // above INT_MAX, so the readers' clamping is reached.
    Seed("model_texts", "numbers", "Gain=-12;Mask=0xFFFFFFFF;All=-1;Freq=6000.5;Big=99999999999");
}

// Returns an owning raw pointer; the caller decides who frees it. The frequency is 6000 + 250 *
// freqIndex, so index 3 gives 6750.0.
RecordObject* MakeRecord(int freqIndex, int group, std::vector<int> ports, std::map<int, int> indexes)
{
    auto* record = new RecordObject(new RecBlockSweepIndex(freqIndex, 6000.0 + 250.0 * freqIndex, group));
    MedusanRxLineupParameters params;
    params.globalAddress = 0x100000;
    params.rxMemorySampleFrequency = 12.5;
    record->SetRecordingParameters(params, 4, 8);
    record->SetRecordingPorts(ports);
    record->SetDeltaBetweenPorts(3);
    record->specificRecordAddress = 7;
    record->SetRxPortsToMemoryIndexes(indexes);
    return record;
}

void RecordSeeds()
{
    SeqLabelTable labels;
    labels.SetLabel("SweepStart", 3);
    labels.GetParamAddr("LoopCounter0");
    labels.GetParamAddr("FreqWord");
    std::ostringstream table;
    labels.Serialize(table);
    Seed("serialized_records", "label_table", table.str());

    // Owned here by unique_ptr, since this record goes on no page.
    std::unique_ptr<RecordObject> record(MakeRecord(1, 0, {1, 2}, {{1, 0}, {2, 8}}));
    std::ostringstream recordBytes;
    record->Serialize(recordBytes);
    Seed("serialized_records", "record_object", recordBytes.str());

    std::ostringstream lists;
    SerializeVector(lists, {5, -1, 7});
    Seed("serialized_records", "vector", lists.str());
    std::ostringstream map;
    SerializeMap(map, {{1, 0}, {2, 8}});
    Seed("serialized_records", "map", map.str());
}

void CompiledCodeSeeds()
{
    // The first page carries four code words, two records, a label and a parameter. The second
    // page carries one word.
    std::vector<SeqPage*> pages{new SeqPage(), new SeqPage()};
    pages[0]->codeWords = {0x1234, 0xABCD, 0x0001, 0xFFFF};
    pages[0]->AddRecordObj(MakeRecord(0, 0, {1, 2}, {{1, 0}, {2, 8}}));
    pages[0]->AddRecordObj(MakeRecord(3, 1, {5, 0, 2}, {{0, 14}, {2, 10}, {5, 16}}));
    pages[0]->labels.SetLabel("SweepStart", 3);
    pages[0]->labels.GetParamAddr("LoopCounter0");
    pages[1]->codeWords = {0x0042};
    std::ostringstream payload;
    CompiledCodeSerializer::SaveProgramToFile(payload, pages);
    CompiledCodeSerializer::FreeProgram(pages);

    const CompiledCodeCacheKey::Digest key = CompiledCodeCacheKey().Add("fuzz").Finish();
    const std::string file = CompiledCodeSerializer::FileBytes(key, payload.str());
    // The seeds must be served, or the fuzzer starts outside the reader.
    std::istringstream in(file);
    std::string reason;
    // The file is read back with the same key. A refusal throws, so no seed is written from bytes
    // the reader would turn away. The pages are refilled by the read and freed again.
    if (!CompiledCodeSerializer::ReadCacheFile(in, key, {4, 16}, pages, reason))
        throw std::runtime_error("compiled code seed not served: " + reason);
    CompiledCodeSerializer::FreeProgram(pages);
    // The two seeds differ in their leading byte: 1 before the bare payload, 0 before the full
    // cache file.
    Seed("compiled_code_cache", "payload", std::string(1, '\1') + payload.str());
    Seed("compiled_code_cache", "cache_file", std::string(1, '\0') + file);
}

// Arrays that declare more than their file holds, for both MAT readers: a
// reader must refuse them before matio or the reader builds their elements.
void OversizedArraySeeds()
{
    for (const TestSupport::MatBytes::OversizedArray& k : TestSupport::MatBytes::OversizedArrays()) {
        std::string name = "err_";
        // Each character that is not alphanumeric becomes '_', so "rows > file" gives
        // "err_rows___file".
        for (char c : k.what)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // The same bytes go to both MAT targets.
        for (const char* target : {"mat_reader", "xalgo_mat"})
            Seed(target, name + ".mat", k.file);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_writer <corpus folder>\n";
        return 2;
    }
    // The writers run in order. Nothing here catches their exceptions, so a failure ends the run
    // with seeds up to that point written.
    root = argv[1];
    ConfigSeeds();
    DbAuthenticatorSeeds();
    ModelTextSeeds();
    RecordSeeds();
    CompiledCodeSeeds();
    OversizedArraySeeds();
    return 0;
}
