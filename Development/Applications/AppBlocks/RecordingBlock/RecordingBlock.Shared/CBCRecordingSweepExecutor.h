#pragma once

#include <chrono>
#include <cstdint>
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

// Records a frame one chip after the other: all pages of chip 0, then of
// chip 1, and so on, each chip started and waited for on its own. With a
// frame-lock wait time the chip's program waits between pages until the host
// has fetched the page, handshaking through register 0x7F.
class CBCRecordingSweepExecutor : public ISweepExecutor {
public:
    // Register 0x7F of the frame-lock handshake and its values.
    static constexpr uint32_t kFrameLockRegister = 0x7F;
    static constexpr uint16_t kPageReady = 1;
    static constexpr uint16_t kPageMissed = 10;
    static constexpr uint16_t kPageFetched = 2;
    static constexpr uint16_t kFrameLockStop = 3;

    CBCRecordingSweepExecutor(IConnectedInstrument* instrument, RecordingSweepBuilder* builder,
                              RecordingSweepDataParser* parser, Korvat::Recording::IPortAntennaMapper& mapper);
    // Stops first: with frame lock the chips are told to stop.
    ~CBCRecordingSweepExecutor() override;
    CBCRecordingSweepExecutor(const CBCRecordingSweepExecutor&) = delete;
    CBCRecordingSweepExecutor& operator=(const CBCRecordingSweepExecutor&) = delete;

    void SetInstrument(IConnectedInstrument* instrument) override;
    // Each chip's init page, loaded, run and waited for before the next chip.
    // The next sweep run loads again.
    void PerformInit() override;
    void Record() override;
    void DummyRecord() override;
    // Restarts the missed-frame count and rebuilds a dirty sweep.
    void Start() override;
    void Stop() override;
    void Trigger() override { Record(); }

    // Rewrites "c:/temp/PLL_lockResults<index>.txt".
    void PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records, int index);

    const std::vector<RecordingExecutorDeviceData>& Devices() const { return devices; }
    unsigned int FrameLockWaitMs() const { return frameLockWaitMs; }
    int MissedFrames() const { return missedFrames; }

private:
    void RecordChip(int chip, int repetitions);
    // Frame lock: polls 0x7F until the page is ready; 0xA0006 on a missed page.
    void WaitPageReady(int chip);

    std::vector<RecordingExecutorDeviceData> devices;
    IConnectedInstrument* instrument = nullptr;
    RecordingSweepBuilder* builder = nullptr;
    RecordingSweepDataParser* parser = nullptr;
    int dummyPage = 0;
    bool debugTiming = false;
    unsigned int frameLockWaitMs = 0;
    int missedFrames = 0;
    Korvat::Recording::IPortAntennaMapper& mapper;
    std::chrono::milliseconds waitLimit{SweepExecution::kDefaultWaitLimitMs};
};
