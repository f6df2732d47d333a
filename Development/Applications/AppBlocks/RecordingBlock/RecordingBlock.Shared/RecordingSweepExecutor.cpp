/*
 * Drives a multi-chip sequencer instrument through init, recording and power-down. The constructor
 * binds one device record per chip and reads the parallel-USB, power-reduction and wait-limit
 * settings. Record walks every page of the builder's per-chip sweep programs and repeats each page
 * N_averaging_ext times. Each repetition loads and starts the slaves, starts chip 0, waits for
 * each chip and reads its traces, then copies received memory into the page's record objects for
 * the parser. Device records and builder programs are both indexed by the same chip number.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/Infra/Parallel.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace {

// Raised when a chip's page run ends with a nonzero status.
constexpr ErrorsList kSeqRunError = 0x50001;

// Power-down at the end of a frame: zeros first, then read-modify-writes in
// this order.
constexpr uint32_t kPowerZeroFirst = 0x1071;
constexpr int kPowerZeroCount = 15;
// The zero writes cover kPowerZeroFirst, +3, +6 … up to kPowerZeroFirst + 3·14 = 0x109B.
constexpr uint32_t kPowerZeroStride = 3;
// Each pair is an address and the mask that ReducePower ANDs into its current value.
constexpr std::array<std::pair<uint32_t, uint16_t>, 11> kPowerDownMasks{{
    {0x40E1, 0xFFBF},
    {0x40E0, 0x03FD},
    {0x40E2, 0xF03F},
    {0x5100, 0xDBFF},
    {0x4100, 0xDBFF},
    {0x5102, 0xFDB6},
    {0x4102, 0xFDB6},
    {0x5101, 0x6FF6},
    {0x4101, 0x6FF6},
    {0x5103, 0xFFFE},
    {0x4103, 0xFFFE},
}};

}  // namespace

RecordingSweepExecutor::RecordingSweepExecutor(IConnectedInstrument* instrument, RecordingSweepBuilder* builder,
                                               RecordingSweepDataParser* parser,
                                               Korvat::Recording::IPortAntennaMapper& mapper)
    : instrument(instrument), builder(builder), parser(parser), mapper(mapper)
{
    // Binds the device records before the parameters are read; this also resets dummyPage.
    SetInstrument(instrument);
    parallelUsb = SweepExecution::ReadGeneralParameter(instrument, "mcUseParallelUSBTransactions", 0) != 0;
    reducePowerAtEnd = SweepExecution::ReadGeneralParameter(instrument, "EndOfProgramReducePower", 0) != 0;
    waitLimit = SweepExecution::ReadWaitLimit(instrument);
}

RecordingSweepExecutor::~RecordingSweepExecutor() = default;

void RecordingSweepExecutor::SetInstrument(IConnectedInstrument* newInstrument)
{
    instrument = newInstrument;
    SweepExecution::BindChips(instrument, devices);
    // DummyRecord starts again from page 0 on the new instrument.
    dummyPage = 0;
}

template <typename Step>
void RecordingSweepExecutor::ForEachChip(Step step)
{
    const int n = static_cast<int>(devices.size());
    // In parallel mode the steps of different chips may run at once, so a step should write only
    // its own chip's data.
    if (parallelUsb)
        Korvat::Infra::Parallel::For(0, n, [&step](int c) { step(c); }, 1, 1000, 2);
    else
        for (int c = 0; c < n; ++c) step(c);
}

bool RecordingSweepExecutor::HasPage(int chip, int page)
{
    // A negative page converts to a huge size_t and so counts as absent.
    return static_cast<std::size_t>(page) < builder->GetSweepProgram(chip).size();
}

void RecordingSweepExecutor::PerformInit()
{
    const int n = static_cast<int>(devices.size());
    if (n == 0) return;
    // Slaves first, each started at once: they wait for the master's start.
    ForEachChip([&](int i) {
        // Visits chips 1..n-1 and then 0. With n = 3 the order is 1, 2, 0, so the master is loaded
        // last and is not started here.
        const int c = (i + 1) % n;
        RecordingExecutorDeviceData& device = devices[static_cast<std::size_t>(c)];
        // The init code takes the program memory: the sweep must load again.
        device.needLoad = true;
        device.sequencer->LoadFirmware(*builder->GetInitCode(c));
        if (c != 0) device.sequencer->Run(0);
    });
    // ForEachChip has returned, so every slave is loaded and running before the master starts.
    devices.front().sequencer->Run(0);
    // Waits in the same order, 1..n-1 then 0.
    for (int i = 1; i <= n; ++i) {
        const int c = i % n;
        SweepExecution::WaitInactive(*devices[static_cast<std::size_t>(c)].sequencer, waitLimit, c, "Init run",
                                     "PerformInit");
    }
}

void RecordingSweepExecutor::LoadAndStartSlaves(int page, bool load)
{
    ForEachChip([&](int c) {
        if (!HasPage(c, page)) return;
        RecordingExecutorDeviceData& device = devices[static_cast<std::size_t>(c)];
        if (load) {
            // A single page stays loaded from frame to frame.
            std::vector<SeqPage*>& program = builder->GetSweepProgram(c);
            // Loads when the program has several pages, since each one replaces the last, or when
            // needLoad is set, as it is after PerformInit.
            if (program.size() > 1 || device.needLoad)
                device.sequencer->LoadFirmware(*program[static_cast<std::size_t>(page)]);
            device.needLoad = false;
        }
        // Chip 0 is only loaded here; Record starts it once all slaves run.
        if (c != 0) device.sequencer->Run(0);
    });
}

void RecordingSweepExecutor::WaitAndCheck(int page)
{
    // Runs in chip order even with parallel USB. A nonzero status raises before later chips are
    // waited for or read.
    for (int c = 0; c < static_cast<int>(devices.size()); ++c) {
        if (!HasPage(c, page)) continue;
        const int error = SweepExecution::WaitRunEnd(*devices[static_cast<std::size_t>(c)].sequencer, waitLimit, c,
                                                     "Page run", "Record");
        if (error != 0) SweepExecution::Raise(kSeqRunError, error, "", "Record", __LINE__);
        SeqPage& seqPage = *builder->GetSweepProgram(c)[static_cast<std::size_t>(page)];
        devices[static_cast<std::size_t>(c)].sequencer->ReadTraces(seqPage);
        devices[static_cast<std::size_t>(c)].sequencer->WriteProfilerEntries(seqPage, static_cast<uint32_t>(page));
    }
}

void RecordingSweepExecutor::ReadAndParse(int page, bool accumulate)
{
    ForEachChip([&](int c) {
        // Skipped when the chip has no receive memory or this page receives nothing.
        if (!HasPage(c, page) || builder->GetRxMemSize(c) == 0) return;
        const uint32_t size = builder->GetRxPageSize(c, page);
        if (size == 0) return;
        RecordingExecutorDeviceData& device = devices[static_cast<std::size_t>(c)];
        // Sized to the page's receive size before the DMA read fills it.
        device.rxBuffer.resize(size);
        device.protocol->MemReadDma(SweepExecution::kRxMemoryAddress, size,
                                    reinterpret_cast<uint16_t*>(device.rxBuffer.data()), false);
        std::vector<RecordObject*>& records = builder->GetSweepProgram(c)[static_cast<std::size_t>(page)]->GetRecordObj();
        SweepExecution::PlaceRecords(records, device.rxBuffer);
        parser->Parse(records, accumulate, c);
    });
}

void RecordingSweepExecutor::Record()
{
    if (devices.empty()) return;
    // With zero or negative repetitions no page runs, but the power reduction below still does.
    const int repetitions = builder->GetSamplingParams().N_averaging_ext;
    std::size_t pages = 0;
    for (int c = 0; c < static_cast<int>(devices.size()); ++c)
        pages = std::max(pages, builder->GetSweepProgram(c).size());

    for (int j = 0; j < static_cast<int>(pages); ++j) {
        for (int r = 0; r < repetitions; ++r) {
            // Loads only on the first repetition. Parsing passes accumulate false for r = 0 and
            // true for every later r.
            LoadAndStartSlaves(j, r == 0);
            // The master is started only if it has this page.
            if (HasPage(0, j)) devices.front().sequencer->Run(0);
            WaitAndCheck(j);
            ReadAndParse(j, r != 0);
        }
    }
    if (reducePowerAtEnd)
        for (int c = 0; c < static_cast<int>(devices.size()); ++c) ReducePower(devices[static_cast<std::size_t>(c)], c);
}

void RecordingSweepExecutor::DummyRecord()
{
    // DummyRun returns the page to go on from, kept for the next call.
    dummyPage = SweepExecution::DummyRun(devices, *builder, dummyPage, waitLimit);
}

void RecordingSweepExecutor::Start()
{
    builder->BuildSweep(mapper);
}

void RecordingSweepExecutor::ReducePower(RecordingExecutorDeviceData& device, int)
{
    // All zero writes go out before any read-modify-write, and the masks apply in table order.
    for (int k = 0; k < kPowerZeroCount; ++k)
        device.protocol->MemWrite(kPowerZeroFirst + kPowerZeroStride * static_cast<uint32_t>(k), 0);
    for (const auto& [address, mask] : kPowerDownMasks) {
        uint16_t value = 0;
        device.protocol->MemRead(address, value);
        device.protocol->MemWrite(address, value & mask);
    }
}

void RecordingSweepExecutor::PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records,
                                                    int index)
{
    // Same report as the builder's, but to the path made from index and with the last argument
    // true.
    SweepExecution::WritePllLockReport(records, SweepExecution::IndexedPllReportPath(index), true);
}
