#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingExecutorDeviceData.h"

class RecordingSweepBuilder;
class RecordingSweepDataParser;
class TraceMetadata;
namespace Korvat::Recording {
class IPortAntennaMapper;
}

// Runs all chips of a multi-chip instrument together, page by page: the
// slaves are loaded and started first, the master (chip 0) last, since its
// start releases the others. With "mcUseParallelUSBTransactions" the per-chip
// load and read steps run on a parallel loop; a failure there reaches the
// caller once every chip's step has ended.
//
// A chip whose program has no page j takes no part in page j: it is neither
// loaded, started, waited for nor read.
class RecordingSweepExecutor : public ISweepExecutor {
public:
    RecordingSweepExecutor(IConnectedInstrument* instrument, RecordingSweepBuilder* builder,
                           RecordingSweepDataParser* parser, Korvat::Recording::IPortAntennaMapper& mapper);
    ~RecordingSweepExecutor() override;
    RecordingSweepExecutor(const RecordingSweepExecutor&) = delete;
    RecordingSweepExecutor& operator=(const RecordingSweepExecutor&) = delete;

    void SetInstrument(IConnectedInstrument* instrument) override;
    // Loads every chip's init page, slaves first and started at once, then
    // starts the master and waits for all. The next sweep run loads again.
    void PerformInit() override;
    void Record() override;
    void DummyRecord() override;
    // Rebuilds the sweep when its settings are dirty.
    void Start() override;
    void Stop() override {}
    void Trigger() override { Record(); }

    // The chip's power-down registers, after a frame.
    void ReducePower(RecordingExecutorDeviceData& device, int chip);
    // Appends to "c:/temp/PLL_lockResults<index>.txt".
    void PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records, int index);

    const std::vector<RecordingExecutorDeviceData>& Devices() const { return devices; }
    bool ParallelUsb() const { return parallelUsb; }
    bool ReducesPowerAtEnd() const { return reducePowerAtEnd; }

private:
    // Runs step(c) for every chip: on the parallel loop or in chip order.
    template <typename Step>
    void ForEachChip(Step step);
    void LoadAndStartSlaves(int page, bool load);
    void WaitAndCheck(int page);
    void ReadAndParse(int page, bool accumulate);
    bool HasPage(int chip, int page);

    bool parallelUsb = false;
    std::vector<RecordingExecutorDeviceData> devices;
    IConnectedInstrument* instrument = nullptr;
    RecordingSweepBuilder* builder = nullptr;
    RecordingSweepDataParser* parser = nullptr;
    int dummyPage = 0;
    bool reducePowerAtEnd = false;
    Korvat::Recording::IPortAntennaMapper& mapper;
    std::chrono::milliseconds waitLimit{SweepExecution::kDefaultWaitLimitMs};
};
