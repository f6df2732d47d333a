/*
 * Holds the steps both sweep executors share. BindChips fills one device record per chip module
 * with its sequencer and a new device protocol, and marks it for a program load; DummyRun clears
 * that mark once a page is loaded. Every wait on a chip polls against a PollDeadline, whose limit
 * comes from the instrument's general parameters, and a timeout is raised through
 * RaiseWaitExpired. PlaceRecords lays a page's records out in one receive buffer, and
 * WritePllLockReport sorts the PLL lock samples into four sections of a text file.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingExecutorDeviceData.h"

#include <fstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {

// PlaceRecords throws this bare C string directly instead of going through Raise.
const char* const kInvalidRxObjectAddr = "Invalid rx object addr ptr";
const char* const kExecutorPllReportBase = "c:/temp/PLL_lockResults";

}  // namespace

// These members are defined here, where DeviceProtocol is a complete type. The unique_ptr member
// needs the full type to destroy and move, and vector resizing relies on the move.
RecordingExecutorDeviceData::RecordingExecutorDeviceData() = default;
RecordingExecutorDeviceData::~RecordingExecutorDeviceData() = default;
RecordingExecutorDeviceData::RecordingExecutorDeviceData(RecordingExecutorDeviceData&&) noexcept = default;
RecordingExecutorDeviceData& RecordingExecutorDeviceData::operator=(RecordingExecutorDeviceData&&) noexcept =
    default;

namespace SweepExecution {

void BindChips(IConnectedInstrument* instrument, std::vector<RecordingExecutorDeviceData>& devices)
{
    if (!instrument) {
        devices.clear();
        return;
    }
    IInstrumentModel* model = instrument->GetModel();
    // Only the count is taken by class. Each chip is then looked up by app name from prefix 0
    // upward, so the names must run from 0 to n - 1 without gaps.
    const std::size_t n = model->GetHWModulesByClass("MedusanModule").size();
    // Entries below n are kept and rebound; entries past n are destroyed.
    devices.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto* chip = dynamic_cast<MedusanModule*>(
            model->GetHWModuleByAppName(DBID::prefix(static_cast<int>(i)) + "Medusan"));
        // A missing module, or a module that is not a MedusanModule, makes the cast yield null.
        // That raises 0xE004E with the chip index as the reason.
        if (!chip)
            Raise(0xE004E, static_cast<int32_t>(i), "Not a chip module: " + DBID::prefix(static_cast<int>(i)) +
                                                        "Medusan", "SetInstrument", __LINE__);
        RecordingExecutorDeviceData& device = devices[i];
        device.sequencer = chip->GetSequencer();
        // Any previous protocol of this entry is destroyed when the new one replaces it.
        device.protocol = std::make_unique<DeviceProtocol>(chip->GetMedusanDevice());
        // A rebound chip must have its program reloaded before it runs.
        device.needLoad = true;
    }
}

unsigned ReadGeneralParameter(IConnectedInstrument* instrument, const char* key, unsigned fallback)
{
    if (!instrument) return fallback;
    const GeneralParametersTable table(instrument->GetModel()->GetInstrumentID(), "");
    return table.GetValueAsUnsignedIntOrDefault(key, fallback);
}

std::chrono::milliseconds ReadWaitLimit(IConnectedInstrument* instrument)
{
    // Without the parameter, or without an instrument, the limit is 5000 ms.
    return std::chrono::milliseconds(ReadGeneralParameter(instrument, kWaitLimitKey, kDefaultWaitLimitMs));
}

void Raise(ErrorsList code, int32_t reason, const std::string& reasonText, const char* function, int line)
{
    // The trace names this file as the source, but the function and line passed in by the caller.
    RaiseXException(1, code, reason, reasonText, __FILE__, function, line);
}

void RaiseWaitExpired(std::chrono::milliseconds limit, int chip, const std::string& what,
                                   const char* function, int line)
{
    // For example, `what` "Run", chip 2 and a limit of 5000 give "Run of chip 2 took longer than
    // 5000 ms (SeqRunTimeoutMs)", with 2 as the reason.
    Raise(kWaitTimeout, chip,
                          what + " of chip " + std::to_string(chip) + " took longer than " +
                              std::to_string(limit.count()) + " ms (" + kWaitLimitKey + ")",
                          function, line);
}

void WaitInactive(Sequencer& sequencer, std::chrono::milliseconds limit, int chip, const std::string& what,
                  const char* function)
{
    const PollDeadline deadline{limit};
    // The deadline is checked only while the chip is still active, so a chip that stops just as
    // time runs out does not raise.
    while (sequencer.IsActive())
        if (deadline.Passed()) RaiseWaitExpired(limit, chip, what, function, __LINE__);
}

int WaitRunEnd(Sequencer& sequencer, std::chrono::milliseconds limit, int chip, const std::string& what,
               const char* function)
{
    const PollDeadline deadline{limit};
    SEQ_RUN_ERROR error = SEQ_RUN_ERROR_NONE;
    // GetStatus stays true while the chip runs. The error as the last call left it is what is
    // returned.
    while (sequencer.GetStatus(error))
        if (deadline.Passed()) RaiseWaitExpired(limit, chip, what, function, __LINE__);
    return error;
}

void PlaceRecords(const std::vector<RecordObject*>& records, std::vector<int16_t>& buffer)
{
    std::size_t total = 0;
    for (const RecordObject* record : records) total += record->GetSegmentSize();
    // Checked before a record points anywhere: none may point past the page.
    if (total > buffer.size()) throw kInvalidRxObjectAddr;
    std::size_t offset = 0;
    for (RecordObject* record : records) {
        // For example, segments of 100 and 50 samples start at offsets 0 and 100 and need a buffer
        // of at least 150.
        record->SetPostRecordingBuffer(buffer.data() + offset);
        offset += record->GetSegmentSize();
    }
}

int DummyRun(std::vector<RecordingExecutorDeviceData>& devices, RecordingSweepBuilder& builder, int dummyPage,
             std::chrono::milliseconds limit)
{
    for (std::size_t c = 0; c < devices.size(); ++c) {
        RecordingExecutorDeviceData& device = devices[c];
        std::vector<SeqPage*>& pages = builder.GetSweepProgram(static_cast<int>(c));
        // A chip without a program has nothing to run.
        if (pages.empty()) continue;
        // The program is reloaded when there are several pages to rotate through, or when the
        // chip's memory is marked stale. For example, with 3 pages and dummyPage 4, page 4 % 3 = 1
        // is loaded. A single page that is already loaded stays in place.
        if (pages.size() > 1 || device.needLoad) {
            device.sequencer->LoadFirmware(*pages[static_cast<std::size_t>(dummyPage) % pages.size()]);
            device.needLoad = false;
        }
        device.sequencer->Run(0);
        // Each chip's run is awaited on chip 0's sequencer, which reads the program counter once
        // per millisecond of pause. A timeout names chip 0.
        Sequencer& master = *devices.front().sequencer;
        const PollDeadline deadline{limit};
        while (master.IsActive()) {
            if (deadline.Passed()) RaiseWaitExpired(limit, 0, "Dummy run", "DummyRecord", __LINE__);
            master.GetProgramCounter();
            PollClock::Pause(1);
        }
    }
    ++dummyPage;
    // The page wraps at the builder's common page count. For example, with a count of 6, page 5
    // becomes 6 and then 0. The per-chip modulo above keeps each chip within its own page count.
    if (static_cast<uint32_t>(dummyPage) == builder.GetMaxPagesCommonDenominator()) dummyPage = 0;
    return dummyPage;
}

void WritePllLockReport(const std::vector<std::shared_ptr<TraceMetadata>>& records, const std::string& path,
                        bool append)
{
    // There is one section per combination of lock results. Each section starts with its title and
    // collects lines in record order.
    std::string both = "\nPLL 0 Locked & PLL 1 Locked:\n";
    std::string only0 = "\nOnly PLL 0 is locked:\n";
    std::string only1 = "\nOnly PLL 1 is locked:\n";
    std::string neither = "\nBoth unlocked:\n";
    for (const std::shared_ptr<TraceMetadata>& record : records) {
        // Null records and records of any other name are skipped.
        if (!record || record->GetName() != "PLL_locked") continue;
        int c0 = 0;
        int c1 = 0;
        for (int k = 1; k <= 5; ++k) {
            // Bit 2 of a PLL status word is its lock flag.
            if (record->GetValue("pll0_locked_" + std::to_string(k)) & 0x4) ++c0;
            if (record->GetValue("pll1_locked_" + std::to_string(k)) & 0x4) ++c1;
        }
        // Each line holds the record's Freq attribute and, for each PLL, how many of the five
        // samples showed the lock flag.
        const std::string line = record->GetAttribute("Freq") + "\t res_pll0: " + std::to_string(c0) +
                                 "\t res_pll1: " + std::to_string(c1) + "\n";
        // A majority of the five samples counts as locked.
        const bool locked0 = c0 >= 3;
        const bool locked1 = c1 >= 3;
        (locked0 ? (locked1 ? both : only0) : (locked1 ? only1 : neither)) += line;
    }
    // The sections are written only once all records are sorted, always in the same order. If the
    // file cannot be opened, nothing is written and no error is raised.
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    if (out) out << both << only0 << only1 << neither;
}

std::string IndexedPllReportPath(int index)
{
    return kExecutorPllReportBase + std::to_string(index) + ".txt";
}

}  // namespace SweepExecution
