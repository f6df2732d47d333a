/*
 * Runs recording sweeps one chip at a time. The constructor binds the instrument's chips into the
 * device list and reads the debug flag, the wait limit and the frame-lock wait time; Start resets
 * the missed-frame count and has the builder build the sweep with the mapper. Record reads the
 * averaging count from the builder, then for each chip runs each page that many times, waiting
 * either for the run to end or for the frame-lock handshake, reads the receive memory by DMA,
 * places the records and hands them to the parser. Stop and the destructor tell the chips to stop
 * when frame lock is on.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CBCRecordingSweepExecutor.h"

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Core/xCore/xCore.Linux/Timer.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace {

// Raised when a page run ends with a non-zero sequencer error, which goes along as the second
// code.
constexpr ErrorsList kCbcSeqRunError = 0x50001;
// Frame lock works only with single-page programs; this is raised before any page runs.
constexpr ErrorsList kFrameLockMultiPage = 0xA0005;
// Raised when register 0x7F reports that the host fetched a page too late.
constexpr ErrorsList kFrameLockMissedPage = 0xA0006;

}  // namespace

CBCRecordingSweepExecutor::CBCRecordingSweepExecutor(IConnectedInstrument* instrument, RecordingSweepBuilder* builder,
                                                     RecordingSweepDataParser* parser,
                                                     Korvat::Recording::IPortAntennaMapper& mapper)
    : instrument(instrument), builder(builder), parser(parser), mapper(mapper)
{
    SetInstrument(instrument);
    // A non-zero GetDebuggingData parameter turns on the per-page timing trace in RecordChip.
    debugTiming = SweepExecution::ReadGeneralParameter(instrument, "GetDebuggingData", 0) != 0;
    waitLimit = SweepExecution::ReadWaitLimit(instrument);
    // Without a builder or sweep parameters the wait time stays 0, which turns frame lock off for
    // the life of the executor.
    if (builder && builder->GetSweepParameters())
        frameLockWaitMs = builder->GetSweepParameters()->GetFrameLockWaitTime();
    if (frameLockWaitMs != 0)
        TraceClass::__Trace__(3, "CBCRecordingSweepExecutor", "Frame lock enabled. Wait time between pages - %d ms",
                              static_cast<int>(frameLockWaitMs));
}

CBCRecordingSweepExecutor::~CBCRecordingSweepExecutor()
{
    // A chip that is gone must not turn the teardown into a failure.
    try {
        Stop();
    } catch (...) {
    }
}

void CBCRecordingSweepExecutor::SetInstrument(IConnectedInstrument* newInstrument)
{
    instrument = newInstrument;
    // Rebinding rebuilds the device list for the new instrument, and the dummy page goes back to 0
    // so dummy runs start over.
    SweepExecution::BindChips(instrument, devices);
    dummyPage = 0;
}

void CBCRecordingSweepExecutor::PerformInit()
{
    // Chips run in order, and each chip's init run must end before the next chip starts.
    for (int c = 0; c < static_cast<int>(devices.size()); ++c) {
        RecordingExecutorDeviceData& device = devices[static_cast<std::size_t>(c)];
        // The init code takes the program memory: the sweep must load again.
        device.needLoad = true;
        device.sequencer->LoadFirmware(*builder->GetInitCode(c));
        device.sequencer->Run(0);
        SweepExecution::WaitInactive(*device.sequencer, waitLimit, c, "Init run", "PerformInit");
    }
}

void CBCRecordingSweepExecutor::WaitPageReady(int chip)
{
    DeviceProtocol& protocol = *devices[static_cast<std::size_t>(chip)].protocol;
    // The loop polls the register with no pause until it reads a known value or the deadline from
    // the wait limit passes.
    const PollDeadline deadline{waitLimit};
    for (;;) {
        uint16_t value = 0;
        protocol.MemRead(kFrameLockRegister, value);
        if (value == kPageReady) return;
        // A missed page is counted first and then raised; values other than ready and missed keep
        // the loop polling.
        if (value == kPageMissed) {
            ++missedFrames;
            TraceClass::__Trace__(3, "Record", "Error - Host didn't request rx page on time. Missed frames = %d",
                                  missedFrames);
            SweepExecution::Raise(kFrameLockMissedPage, 0, "", "Record", __LINE__);
        }
        if (deadline.Passed())
            SweepExecution::RaiseWaitExpired(waitLimit, chip, "Frame-lock poll of register 0x7F", "Record", __LINE__);
    }
}

void CBCRecordingSweepExecutor::RecordChip(int chip, int repetitions)
{
    RecordingExecutorDeviceData& device = devices[static_cast<std::size_t>(chip)];
    std::vector<SeqPage*>& program = builder->GetSweepProgram(chip);
    const std::size_t pages = program.size();
    // With frame lock on, for example a program of 2 pages raises 0xA0005 here, before anything is
    // loaded.
    if (pages > 1 && frameLockWaitMs != 0) SweepExecution::Raise(kFrameLockMultiPage, 0, "", "Record", __LINE__);
    Timer timer;
    for (std::size_t p = 0; p < pages; ++p) {
        // The timer restarts for each page, so the traced time covers every repetition of that
        // page.
        timer.StartTimer();
        SeqPage& page = *program[p];
        for (int r = 0; r < repetitions; ++r) {
            if (r == 0) {
                // A single page stays loaded from frame to frame.
                if (pages >= 2 || device.needLoad) device.sequencer->LoadFirmware(page);
                device.needLoad = false;
            }
            device.sequencer->Run(0);
            // With frame lock the chip reports the page ready through register 0x7F instead of
            // ending its run.
            if (frameLockWaitMs != 0) {
                WaitPageReady(chip);
            } else {
                const int error = SweepExecution::WaitRunEnd(*device.sequencer, waitLimit, chip, "Page run", "Record");
                if (error != 0) SweepExecution::Raise(kCbcSeqRunError, error, "", "Record", __LINE__);
            }
            // A chip with no receive memory is only run: nothing is read, acknowledged or parsed.
            if (builder->GetRxMemSize(chip) == 0) continue;
            const uint32_t size = builder->GetRxPageSize(chip, static_cast<int>(p));
            device.rxBuffer.resize(size);
            device.protocol->MemReadDma(SweepExecution::kRxMemoryAddress, size,
                                        reinterpret_cast<uint16_t*>(device.rxBuffer.data()), false);
            // Writing "fetched" lets the chip's program go on; WaitPageReady reports a missed page
            // when this comes too late.
            if (frameLockWaitMs != 0) device.protocol->MemWrite(kFrameLockRegister, kPageFetched);
            SweepExecution::PlaceRecords(page.GetRecordObj(), device.rxBuffer);
            // The second argument is false only for the first repetition of a page, so the parser
            // can tell it from the repeats.
            parser->Parse(page.GetRecordObj(), r != 0, chip);
        }
        if (debugTiming)
            TraceClass::__Trace__(3, "Record", "PageRunTime=%f, N_averaging_ext = %d", timer.GetTime(), repetitions);
    }
}

void CBCRecordingSweepExecutor::Record()
{
    // The averaging count is read once per frame and used for every chip and page.
    const int repetitions = builder->GetSamplingParams().N_averaging_ext;
    for (int c = 0; c < static_cast<int>(devices.size()); ++c) RecordChip(c, repetitions);
}

void CBCRecordingSweepExecutor::DummyRecord()
{
    // DummyRun returns the page to use next, kept so the following dummy run carries on from
    // there.
    dummyPage = SweepExecution::DummyRun(devices, *builder, dummyPage, waitLimit);
}

void CBCRecordingSweepExecutor::Start()
{
    missedFrames = 0;
    builder->BuildSweep(mapper);
}

void CBCRecordingSweepExecutor::Stop()
{
    // Without frame lock the chips need no stop command.
    if (frameLockWaitMs == 0) return;
    for (RecordingExecutorDeviceData& device : devices) device.protocol->MemWrite(kFrameLockRegister, kFrameLockStop);
}

void CBCRecordingSweepExecutor::PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records,
                                                       int index)
{
    // The report path is built from the index, so each index rewrites its own file.
    SweepExecution::WritePllLockReport(records, SweepExecution::IndexedPllReportPath(index), false);
}
