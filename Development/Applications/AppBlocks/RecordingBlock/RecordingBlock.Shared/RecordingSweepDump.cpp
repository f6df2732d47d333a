/*
 * Supports the sweep builder's debug output: a dump folder set explicitly or taken from the
 * general parameters, a PLL lock report written to a fixed path, and a string splitter.
 * shouldMakeDebugDump keeps the folder once it is found, so later calls answer from it without
 * reading the parameters again.
 */
#include <fstream>
#include <sstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingExecutorDeviceData.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {

// Puts the folder in the message and never returns, so callers need no path after the call.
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
    // Only a nonzero GetDebuggingData turns dumping on; without DebuggingPrintingsPath the folder
    // is c:/temp/.
    if (generalParameters->GetValueAsUnsignedIntOrDefault("GetDebuggingData", 0) != 0) {
        const std::string folder = generalParameters->GetValueAsStringOrDefault("DebuggingPrintingsPath", "c:/temp/");
        if (!Korvat::Infra::FileSystem::is_directory(folder))
            RaiseNoSuchDumpDirectory(folder, "shouldMakeDebugDump", __LINE__);
        sweepDumpFolder = folder;
    }
    // False only when no folder was ever set and GetDebuggingData is 0 or absent.
    return sweepDumpFolder.has_value();
}

void RecordingSweepBuilder::PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records)
{
    // Writes to kPllReportPath with a last argument of false; the executor's indexed report passes
    // true.
    SweepExecution::WritePllLockReport(records, kPllReportPath, false);
}

void RecordingSweepBuilder::Split(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    // Appends to whatever pieces already holds: "a,,b" adds "a", "", "b"; "a,b," adds only "a" and
    // "b"; an empty text adds nothing.
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator)) pieces.push_back(piece);
}
