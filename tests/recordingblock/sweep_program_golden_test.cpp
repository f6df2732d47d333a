// Golden IL of the chips' sweep programs: each file under golden_sweep/ names
// the device (chip count, general parameters), the port groups, the sweep
// frequencies and settings; after the "=== expected ===" line it holds every
// chip's init, sweep, page-start and page-stop functions as PrintIl writes
// them (tuning functions under the sweep that calls them), the record
// objects, or the build's exact error. UPDATE_GOLDEN=1 rewrites the expected
// part.
//
// Script lines:
//   chips N                         chip count (default 1)
//   general KEY VALUE               a general parameter (a later row wins)
//   internal-tuner                  every chip tunes with InternalTuneFrequencyCommand
//   group TX RX [BYPASS [MASTER]]   comma lists of global ports, "-" for none
//   freqs F...                      the settings' frequency list, GHz
//   policy N                        sampling policy (1, 2, 3)
//   chirp START STOP                the chirp band, GHz (62 to 63, 5000 us, 0.5 us)
//   power DBM | framelock N         the settings' power and frame-lock wait
//   averaging N | lowspectral N     the sampling parameters after the calculator
//   sql TEXT                        SQL run on the database after the sweep tables
//   compile                         build through BuildSweep and print the pages
//                                   (instructions, labels, records) instead of IL
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/ProjectUtils/XException.h"
#include "golden_il/IlPrinter.h"
#include "golden_il/IlScript.h"
#include "recordingblock/SweepBuilderRig.h"
#include "support/GoldenFile.h"

namespace {

std::vector<int> PortList(const std::string& text)
{
    std::vector<int> ports;
    if (text == "-") return ports;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) ports.push_back(std::stoi(item));
    return ports;
}

void PrintPages(std::ostringstream& out, const char* name, const std::vector<SeqPage*>& pages)
{
    out << "-- " << name << " pages " << pages.size() << "\n";
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SeqPage& page = *pages[k];
        out << "page " << k << ": " << page.codeWords.size() / 4 << " instructions, records";
        for (RecordObject* record : page.GetRecordObj()) {
            const auto* index = static_cast<const RecBlockSweepIndex*>(record->GetSweepIndex());
            out << " (" << index->GetFreqIndex() << ", " << index->GetFreq() << ", " << index->GetGroupIndex() << ", "
                << record->GetSegmentSize() << ")";
        }
        // Sorted once normalised: block label numbers differ between builds.
        std::vector<std::string> labels;
        for (const auto& [label, entry] : page.labels.Entries())
            labels.push_back(NormalisedLabelName(label) + "=" + std::to_string(entry.type) + "/" +
                             std::to_string(entry.value));
        std::sort(labels.begin(), labels.end());
        out << "\nlabels";
        for (const std::string& label : labels) out << " " << label;
        out << "\n";
        out << InstructionLines(page.codeWords);
    }
}

// The whole flow: the chips' programs compiled into pages, and their
// accounting.
std::string CompiledSweepText(RecordingSweepBuilder& builder, const SweepBuilderTest::FixedMapper& mapper)
{
    std::ostringstream out;
    try {
        builder.BuildSweep(mapper);
    } catch (const XException& e) {
        out << "error 0x" << std::hex << std::uppercase << e.Code() << std::dec
            << (e.ReasonDescription().empty() ? "" : ": " + e.ReasonDescription()) << "\n";
        return out.str();
    }
    for (int c = 0; c < builder.GetNumChips(); ++c) {
        out << "== chip " << c << "\n";
        const ChipSweepData& data = builder.chipSweepData[static_cast<std::size_t>(c)];
        PrintPages(out, "init", data.initCode);
        PrintPages(out, "sweep", data.sweepProgram);
        out << "rx page sizes";
        for (uint32_t size : data.rxPageSizes) out << " " << size;
        out << ", rx memory " << data.rxMemSize << "\n";
    }
    out << "common denominator " << builder.GetMaxPagesCommonDenominator() << "\n";
    return out.str();
}

std::string RunSweepScript(const std::string& script)
{
    int chips = 1;
    bool internalTuner = false;
    std::vector<std::pair<std::string, std::string>> general;
    SweepBuilderTest::FixedMapper mapper;
    std::vector<double> freqs{3.0};
    int policy = 2;
    double chirpStart = 62.0, chirpStop = 63.0;
    double power = -10;
    unsigned frameLock = 0;
    int averaging = 0;
    int lowSpectral = -1;
    std::string sql;
    bool compile = false;

    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb) || verb[0] == '#') continue;
        if (verb == "chips") words >> chips;
        else if (verb == "general") {
            std::string key, value;
            words >> key >> value;
            general.emplace_back(key, value);
        } else if (verb == "internal-tuner") internalTuner = true;
        else if (verb == "group") {
            std::string tx, rx, bypass = "-";
            int master = 0;
            words >> tx >> rx >> bypass >> master;
            mapper.groups.push_back({PortList(tx), PortList(rx), PortList(bypass), master});
        } else if (verb == "freqs") {
            freqs.clear();
            double f;
            while (words >> f) freqs.push_back(f);
        } else if (verb == "policy") words >> policy;
        else if (verb == "power") words >> power;
        else if (verb == "framelock") words >> frameLock;
        else if (verb == "averaging") words >> averaging;
        else if (verb == "lowspectral") words >> lowSpectral;
        else if (verb == "compile") compile = true;
        else if (verb == "sql") {
            std::string text;
            std::getline(words, text);
            sql += text;
        }
        else return "bad script line: " + line + "\n";
    }

    SweepBuilderTest::SweepRig rig(chips, general, SweepBuilderTest::SweepRig::kDevice, internalTuner, sql);
    SweepParameters& settings = *rig.settings;
    settings.SetSamplingPolicy(static_cast<Korvat::SamplingPolicy>(policy));
    settings.SetFrequencyVector(freqs);
    // A chirp as the chirp profile of the test database.
    settings.SetFrequencyBounds(chirpStart, chirpStop);
    settings.SetMaxSweepTime(5000);
    settings.SetMaxDelay(0.5);
    settings.SetPower(power);
    settings.SetFrameLockWaitTime(frameLock);
    settings.RFSources().SetDefaultRFSources(chips);
    RecordingSweepBuilder& builder = *rig.builder;
    std::ostringstream out;
    if (compile) return CompiledSweepText(builder, mapper);
    try {
        builder.BeginBuild(mapper);
        if (averaging > 0) builder.samplingParams.N_averaging_int = averaging;
        if (lowSpectral >= 0) builder.samplingParams.lowSpectralSignatureMode = static_cast<unsigned>(lowSpectral);
        builder.BuildAllChipPrograms();
    } catch (const XException& e) {
        out << "error 0x" << std::hex << std::uppercase << e.Code() << std::dec
            << (e.ReasonDescription().empty() ? "" : ": " + e.ReasonDescription()) << "\n";
    } catch (const std::exception& e) {
        out << "error 0x0: " << e.what() << "\n";
    }
    for (int c = 0; c < static_cast<int>(builder.chipSweepData.size()); ++c) {
        ChipSweepData& data = builder.chipSweepData[static_cast<std::size_t>(c)];
        out << "== chip " << c << "\n";
        for (const auto& [name, function] : {std::pair<const char*, ILFunction*>{"init", data.initFunction.get()},
                                             {"sweep", data.sweepFunction.get()},
                                             {"page start", data.pageStartFunction.get()},
                                             {"page stop", data.pageStopFunction.get()}})
            if (function) out << "-- " << name << "\n" << PrintIl(*function);
        out << "-- records\n";
        for (RecordObject* record : data.recordObjects) {
            const auto* index = static_cast<const RecBlockSweepIndex*>(record->GetSweepIndex());
            out << "freqIndex " << index->GetFreqIndex() << " freq " << index->GetFreq() << " group "
                << index->GetGroupIndex() << "\n";
        }
    }
    return out.str();
}

class SweepProgramGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(SweepProgramGoldenTest, MatchesFixture)
{
    TestSupport::CheckGoldenFixture(GOLDEN_DIR, GetParam(), RunSweepScript, {"error 0x"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SweepProgramGoldenTest, testing::ValuesIn(TestSupport::GoldenFixtures(GOLDEN_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
