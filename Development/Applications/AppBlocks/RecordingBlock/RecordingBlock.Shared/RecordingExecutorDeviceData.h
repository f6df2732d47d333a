#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/ProjectUtils/ErrorsList.h"

class DeviceProtocol;
class IConnectedInstrument;
class RecordObject;
class RecordingSweepBuilder;
class Sequencer;
class TraceMetadata;

// One chip's handles inside an executor.
struct RecordingExecutorDeviceData {
    RecordingExecutorDeviceData();
    ~RecordingExecutorDeviceData();
    RecordingExecutorDeviceData(RecordingExecutorDeviceData&&) noexcept;
    RecordingExecutorDeviceData& operator=(RecordingExecutorDeviceData&&) noexcept;

    Sequencer* sequencer = nullptr;  // the chip module's
    std::unique_ptr<DeviceProtocol> protocol;
    // The chip's program memory may hold something else than its single
    // sweep page (init code, nothing yet): load before the next run.
    bool needLoad = true;
    // One page of the chip's receive memory.
    std::vector<int16_t> rxBuffer;
};

// What both executors do alike: binding the chips, bounded waits on the
// chips, placing a page's records in the receive buffer, the dummy run and
// the PLL-lock report.
namespace SweepExecution {

// General parameter: how long any wait of an executor on a chip may take, in
// milliseconds, on the monotonic poll clock.
constexpr const char* kWaitLimitKey = "SeqRunTimeoutMs";
constexpr unsigned kDefaultWaitLimitMs = 5000;

// Chip receive memory as the host reads it by DMA.
constexpr uint32_t kRxMemoryAddress = 0x100000;

// Binds `devices` to the instrument's chip modules, in chip order. Without an
// instrument the list is emptied.
void BindChips(IConnectedInstrument* instrument, std::vector<RecordingExecutorDeviceData>& devices);

// A general parameter of the instrument as an unsigned integer, `fallback`
// when absent or without an instrument.
unsigned ReadGeneralParameter(IConnectedInstrument* instrument, const char* key, unsigned fallback);

// The wait limit of the instrument's general parameters.
std::chrono::milliseconds ReadWaitLimit(IConnectedInstrument* instrument);

// Raised the common way: traced at severity 1, then thrown.
[[noreturn]] void Raise(ErrorsList code, int32_t reason, const std::string& reasonText, const char* function,
                        int line);

// 0x50013 "IsActive check timeout": `what` of the chip took longer than the
// limit.
constexpr ErrorsList kWaitTimeout = 0x50013;
[[noreturn]] void RaiseWaitExpired(std::chrono::milliseconds limit, int chip, const std::string& what,
                                   const char* function, int line);

// Polls IsActive without pause until the chip stops; 0x50013 once the limit
// has passed, naming `what` the wait is for.
void WaitInactive(Sequencer& sequencer, std::chrono::milliseconds limit, int chip, const std::string& what,
                  const char* function);

// Polls GetStatus without pause until the chip stops and returns its run
// error; 0x50013 as WaitInactive.
int WaitRunEnd(Sequencer& sequencer, std::chrono::milliseconds limit, int chip, const std::string& what,
               const char* function);

// Gives each record its samples in `buffer`, one segment after the other.
// Records needing more than the buffer holds throw the text
// "Invalid rx object addr ptr" before any record is touched.
void PlaceRecords(const std::vector<RecordObject*>& records, std::vector<int16_t>& buffer);

// Runs page `dummyPage` of every chip's program without reading anything and
// returns the next dummy page.
int DummyRun(std::vector<RecordingExecutorDeviceData>& devices, RecordingSweepBuilder& builder, int dummyPage,
             std::chrono::milliseconds limit);

// The PLL-lock classification of the "PLL_locked" records, written to `path`
// (appended to or rewritten).
void WritePllLockReport(const std::vector<std::shared_ptr<TraceMetadata>>& records, const std::string& path,
                        bool append);
// "c:/temp/PLL_lockResults<index>.txt"
std::string IndexedPllReportPath(int index);

}  // namespace SweepExecution
