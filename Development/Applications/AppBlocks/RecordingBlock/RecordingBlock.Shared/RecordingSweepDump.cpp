#include <fstream>
#include <sstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {

[[noreturn]] void RaiseNoSuchDumpDirectory(const std::string& folder, const char* function, int line)
{
    RaiseXException(1, 0x12, 0, "No such directory: " + folder, __FILE__, function, line);
}

}  // namespace

void RecordingSweepBuilder::EnableSweepDump(const std::string& folder)
{
    if (!Korvat::Infra::FileSystem::is_directory(folder)) RaiseNoSuchDumpDirectory(folder, "EnableSweepDump", __LINE__);
    sweepDumpFolder = folder;
}

bool RecordingSweepBuilder::shouldMakeDebugDump()
{
    if (sweepDumpFolder) return true;
    if (generalParameters->GetValueAsUnsignedIntOrDefault("GetDebuggingData", 0) != 0) {
        const std::string folder = generalParameters->GetValueAsStringOrDefault("DebuggingPrintingsPath", "c:/temp/");
        if (!Korvat::Infra::FileSystem::is_directory(folder))
            RaiseNoSuchDumpDirectory(folder, "shouldMakeDebugDump", __LINE__);
        sweepDumpFolder = folder;
    }
    return sweepDumpFolder.has_value();
}

void RecordingSweepBuilder::PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records)
{
    std::string both = "\nPLL 0 Locked & PLL 1 Locked:\n";
    std::string only0 = "\nOnly PLL 0 is locked:\n";
    std::string only1 = "\nOnly PLL 1 is locked:\n";
    std::string neither = "\nBoth unlocked:\n";
    for (const std::shared_ptr<TraceMetadata>& record : records) {
        if (!record || record->GetName() != "PLL_locked") continue;
        int c0 = 0;
        int c1 = 0;
        for (int k = 1; k <= 5; ++k) {
            // Bit 2 of a PLL status word is its lock flag.
            if (record->GetValue("pll0_locked_" + std::to_string(k)) & 0x4) ++c0;
            if (record->GetValue("pll1_locked_" + std::to_string(k)) & 0x4) ++c1;
        }
        const std::string line = record->GetAttribute("Freq") + "\t res_pll0: " + std::to_string(c0) +
                                 "\t res_pll1: " + std::to_string(c1) + "\n";
        // A majority of the five samples counts as locked.
        const bool locked0 = c0 >= 3;
        const bool locked1 = c1 >= 3;
        (locked0 ? (locked1 ? both : only0) : (locked1 ? only1 : neither)) += line;
    }
    std::ofstream out(kPllReportPath, std::ios::trunc);
    if (out) out << both << only0 << only1 << neither;
}

void RecordingSweepBuilder::Split(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator)) pieces.push_back(piece);
}
