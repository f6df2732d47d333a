/*
 * Builds each chip's sequencer programs for a recording sweep. BuildAllChipPrograms first prepares
 * what all chips share: the LO order, the gain-policy check, the RF sources and an optional
 * frequency reordering. Then, for each chip, it looks up the chip's commands and modules by
 * application name and calls BuildChipPrograms. That call emits an init function and a main sweep
 * with a prologue, then a head, per-frequency gain, tune and record blocks and a tail for each
 * port group. The sweep ends with all ports off and an optional frame-lock loop, followed by page
 * start and stop functions. In multi-chip plans each block sits in a balancing section with a
 * fixed weight. The Context belongs to one BuildChipPrograms call only.
 */
#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/FrequenciesRandomizer.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/SweepSamplingRoles.h"
#include "Core/xCore/xCore.Shared/Commands/IPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Commands/ITuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanRxLineupCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultichipSyncCommand.h"
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/BuildSweepHooks.h"
#include "Core/xCore/xCore.Shared/Model/Context.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TimerModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SequencerProfiler.h"

namespace {

// Chip c owns global ports c · 24 through c · 24 + 23.
constexpr int kProgramPortsPerChip = 24;
// The chip's receive memory-interface mode register, and the register through
// which the sweep and the host exchange the frame-lock state.
constexpr uint32_t kRxMiuModeRegister = 0x1068;
constexpr uint32_t kFrameLockRegister = 0x7F;

// Balancing-section weights of the multi-chip compiler.
constexpr uint32_t kPrologueWeight = 2000000;
constexpr uint32_t kGroupHeadWeight = 140000;
constexpr uint32_t kStepWeight = 40001;
constexpr uint32_t kRecordingWeight = 140000;
constexpr uint32_t kGroupTailWeight = 40001;

template <typename Command>
Command* SweepCommandOf(IInstrumentModel& model, const std::string& appId, const char* className)
{
    // Null both for an unknown name and for an object of another class; both cases raise with the
    // expected class name.
    auto* command = dynamic_cast<Command*>(model.GetSequencerCommandByAppName(appId));
    if (command == nullptr)
        RaiseXException(1, 0x50015, 0, appId + " is not a " + className, __FILE__, "BuildSweep", __LINE__);
    return command;
}

template <typename Module>
Module* SweepModuleOf(IInstrumentModel& model, const std::string& appId, const char* className)
{
    // Like SweepCommandOf, but for hardware modules and with its own error code.
    auto* module = dynamic_cast<Module*>(model.GetHWModuleByAppName(appId));
    if (module == nullptr)
        RaiseXException(1, 0xE004E, 0, appId + " is not a " + className, __FILE__, "BuildSweep", __LINE__);
    return module;
}

PILFunc NewSweepFunction(const std::string& tag)
{
    return PILFunc(new ILFunction(__FILE__, tag, __LINE__, "ANY"));
}

bool IsInternalTuner(ITuneFrequencyCommand* tune)
{
    // Decided by the ClassName text, so only a command that reports exactly this name counts.
    return tune->ClassName() == "InternalTuneFrequencyCommand";
}

}  // namespace

void RecordingSweepBuilder::LookUpChipObjects(SweepChipBuild& chip)
{
    IInstrumentModel& m = *model;
    const std::string p = DBID::prefix(chip.chip);
    // Looked up by the same unprefixed name for every chip.
    chip.portState = SweepCommandOf<IPortStateCommand>(m, "SetPortState", "IPortStateCommand");
    chip.rxLineup = SweepCommandOf<MedusanRxLineupCommand>(m, DBID::RxLineup(chip.chip), "MedusanRxLineupCommand");
    chip.txGain = SweepCommandOf<TxGainCommand>(m, p + "TxGain", "TxGainCommand");
    chip.rxGain = SweepCommandOf<RxGainCommand>(m, p + "RxGain", "RxGainCommand");
    chip.tune = SweepCommandOf<ITuneFrequencyCommand>(m, p + "TuneFrequency", "ITuneFrequencyCommand");
    // Taken as a plain sequencer command, with no class check.
    chip.chipInit = m.GetSequencerCommandByAppName(p + "MedusanInit");
    chip.mcSync = SweepCommandOf<MultichipSyncCommand>(m, p + "MCSync", "MultichipSyncCommand");
    chip.power = SweepCommandOf<Korvat::Recording::PowerManagementCommand>(m, p + "PowerManagement",
                                                                         "PowerManagementCommand");
}

void RecordingSweepBuilder::TakeDigitalLineupGain()
{
    // Computed from chip 0's receive lineup and stored back into the sampling parameters.
    SweepSamplingRoles::DigitalLineupGain(samplingParams) =
        SweepCommandOf<MedusanRxLineupCommand>(*model, DBID::RxLineup(0), "MedusanRxLineupCommand")
            ->CalcDigitalLineUpGain(samplingParams);
}

void RecordingSweepBuilder::BuildAllChipPrograms()
{
    // These run before any chip is built, so a group without transmit ports raises before any
    // program exists.
    ReadLoOrder();
    CheckGroupsForGainPolicy();
    TakeSweepRfSources();
    // ReorderFreqs must be present and equal 1; any other value keeps the frequency order.
    const bool reorder =
        generalParameters->Contains("ReorderFreqs") && generalParameters->GetValueAsInt("ReorderFreqs") == 1;
    bool reordered = false;
    for (int c = 0; c < numChips; ++c) {
        ChipSweepData& data = chipSweepData[static_cast<std::size_t>(c)];
        data.rxMemSize = 0;
        ILParamShort& counter = *loopCounters[static_cast<std::size_t>(c)];
        // Named as is: the chip's counter must keep this exact name.
        counter.name = "LoopCounter" + std::to_string(c);
        counter.labelSet = true;

        SweepChipBuild chip;
        chip.chip = c;
        LookUpChipObjects(chip);
        if (plan.samplingPolicy == Korvat::CHIRP) {
            // Chirp sampling needs the internal tuner to set its constant NCO offset.
            if (!IsInternalTuner(chip.tune)) RaiseXException(1, 0xE0066, 0, "", __FILE__, "BuildSweep", __LINE__);
            static_cast<InternalTuneFrequencyCommand*>(chip.tune)->SetConstantNcoOffset(SweepSamplingRoles::ConstantNcoOffsetMhz(samplingParams));
        }
        if (reorder) {
            TraceClass::__Trace__(3, "BuildSweep", "Reordering frequencies");
            // Every chip must have the internal tuner, although only the first chip's tuner feeds
            // the randomizer.
            if (!IsInternalTuner(chip.tune)) RaiseXException(1, 0xE0065, 0, "", __FILE__, "BuildSweep", __LINE__);
            // Once per build: chips that step together must tune and label
            // the same frequency at every step.
            if (!reordered) {
                auto* tuner = static_cast<InternalTuneFrequencyCommand*>(chip.tune);
                Korvat::FrequenciesRandomizer randomizer(services, model);
                // The randomizer gets, for each frequency in MHz, the NCO and LO split that the
                // tuner would use.
                plan.workingFrequencies = randomizer.Randomize(
                    plan.workingFrequencies,
                    [tuner](double mhz, double& nco, double& lo) { tuner->CalculateFreqNcoLo(mhz, nco, lo); });
                reordered = true;
            }
        }
        chip.tr = SweepModuleOf<TRModule>(*model, DBID::prefix(c) + "TR", "TRModule");
        // Looked up by one unprefixed name for every chip.
        chip.timer = SweepModuleOf<TimerModule>(*model, "Timer", "TimerModule");
        chip.txLineup = SweepModuleOf<TxLineupModule>(*model, DBID::prefix(c) + "TxLineup", "TxLineupModule");
        const auto [rate1, rate2] = SweepSamplingRoles::ChirpRates(samplingParams);
        chip.txLineup->setChirpRate(rate1, rate2);
        BuildChipPrograms(chip);
    }
}

void RecordingSweepBuilder::BalanceStart(SweepChipBuild& chip)
{
    if (plan.multiChip) chip.sweep->StartBalanceSection();
}

void RecordingSweepBuilder::BalanceEnd(SweepChipBuild& chip, uint32_t weight)
{
    if (plan.multiChip) chip.sweep->EndBalanacingSection(weight);
}

void RecordingSweepBuilder::BuildChipPrograms(SweepChipBuild& chip)
{
    const int c = chip.chip;
    ChipSweepData& data = chipSweepData[static_cast<std::size_t>(c)];
    const Korvat::Recording::IPortAntennaMapper& mapper = *plan.mapper;
    ILParamShort& loopCounter = *loopCounters[static_cast<std::size_t>(c)];

    // The init function calls the commands' Initialize in this order; the sync init is added only
    // for multi-chip plans.
    data.initFunction = NewSweepFunction("InitCode" + std::to_string(c));
    ILFunction& init = *data.initFunction;
    init.Add(chip.chipInit->Initialize());
    init.Add(chip.portState->Initialize());
    init.Add(chip.txGain->Initialize());
    init.Add(chip.rxGain->Initialize());
    init.Add(chip.tune->Initialize());
    init.Add(chip.timer->Initialize());
    init.Add(chip.power->Initialize());
    if (plan.multiChip) init.Add(chip.mcSync->Initialize());

    // Kept in the chip's record from the start: a failure on the way leaves
    // it (and what it calls) to the next release.
    data.sweepFunction = NewSweepFunction("MainSweep" + std::to_string(c));
    ILFunction& sweep = *data.sweepFunction;
    chip.sweep = &sweep;
    sweep.Label("SweepStart");
    sweep.Add(SequencerProfiler::Start("RecordingSweepBuilder"));
    BalanceStart(chip);
    // Set again for each chip from the same sampling parameters.
    ifFrequency = SweepSamplingRoles::IfFrequencyMhz(samplingParams);
    TraceSamplingSummary(true);
    // Lives on this stack frame; chip.context points to it only until this method ends.
    Context context;
    chip.context = &context;
    // The lineup gets twice the CIC decimation.
    sweep.Add(chip.rxLineup->Initialize(context, 2 * SweepSamplingRoles::CicDecimation(samplingParams),
                                        chip.rxLineup->CalcRxLineupMiuShift(samplingParams)));
    // Waits 1 ms, given in sequencer cycles.
    sweep.Wait(plan.cyclesPerMs);

    std::vector<int> noPorts;
    const std::vector<double>& working = plan.workingFrequencies;
    for (std::size_t f = 0; f < working.size(); ++f) {
        char tag[32];
        // Chip 1, step 3 gives "_TuneFreq_01_03".
        std::snprintf(tag, sizeof tag, "_TuneFreq_%02d_%02d", c, static_cast<int>(f));
        // ownedTuneFunctions keeps the functions alive, and tuneFunctions holds the same pointers
        // in step order for the Call in each group.
        data.ownedTuneFunctions.push_back(std::make_unique<ILFunction>(__FILE__, tag, __LINE__, "ANY"));
        ILFunction& tune = *data.ownedTuneFunctions.back();
        data.tuneFunctions.push_back(&tune);
        const double mhz =
            Korvat::Utils::UnitsConverter::ConvertFrequency(working[f], Korvat::Utils::GHz, Korvat::Utils::MHz);
        // Tunes rf0 to the step frequency, then gives rfOther a delta of minus the IF frequency.
        tune.Add(chip.tune->TuneFrequency(context, mhz, noPorts, plan.rf0, false));
        tune.Add(chip.tune->TuneDeltaFrequency(context, -SweepSamplingRoles::IfFrequencyMhz(samplingParams), noPorts, plan.rfOther, false));
        // Tables are filled only for steps that take the digital gain section: every step under
        // policy 1, step 0 under policy 2.
        if (plan.gainPolicy == 1 || (plan.gainPolicy == 2 && f == 0)) SetGainTablesOfStep(chip, static_cast<int>(f));
    }
    // Closes the prologue: profiler start, lineup init, the wait, and the tune functions built
    // above.
    BalanceEnd(chip, kPrologueWeight);

    const bool averaging = SweepSamplingRoles::InternalAveraging(samplingParams) > 1;
    const bool lowSpectral = SweepSamplingRoles::LowSpectralSignatureMode(samplingParams) == 1;
    for (int g = 0; g < static_cast<int>(mapper.GetGroupsCount()); ++g) {
        BalanceStart(chip);
        FormChipPortPlan(chip, g);
        // Raises through the lineup when the group has more receive ports than the lineup can
        // record.
        chip.rxLineup->CheckRxLineupCapacity(samplingParams, static_cast<int>(chip.rxPorts.size()), true);
        const bool hasRx = !chip.rxPorts.empty();
        const bool hasTx = !chip.txPorts.empty();
        // In an LO chain only the group's master chip tunes; without a chain every chip does.
        const bool tunes = !plan.loChain || mapper.GetGroupMasterChip(g) == c;
        // A single-chip build skips a group with no ports on this chip; a multi-chip build still
        // emits its blocks, without port work.
        if (!hasRx && !hasTx && !plan.multiChip) continue;
        // In a multi-chip plan a chip may not transmit in a group where it does not receive.
        if (hasTx && !hasRx && plan.multiChip) RaiseXException(1, 0x90003, 0, "", __FILE__, "BuildSweep", __LINE__);
        if (hasRx || hasTx) {
            std::vector<int> ports;
            // All ports of this chip in global numbers: chip 1 gives 24..47.
            for (int p = 0; p < kProgramPortsPerChip; ++p) ports.push_back(c * kProgramPortsPerChip + p);
            sweep.Add(chip.portState->Set(context, ports, chip.portStates, chip.portRfSources));
            if (plan.gainPolicy == 3) EmitFixedRxGains(chip);
            // Bypass is set by the local port number.
            for (int b : chip.bypassPorts) sweep.Add(chip.tr->SetRxMixerBypass(b % kProgramPortsPerChip, true));
        }
        if (averaging) {
            // The counter starts at 0 and the While repeats the group until it reaches
            // InternalAveraging; the tail increments it.
            sweep.Write(kRxMiuModeRegister, 0);
            sweep.Write(loopCounter, 0);
            sweep.While(loopCounter != static_cast<uint16_t>(SweepSamplingRoles::InternalAveraging(samplingParams)));
        }
        if (lowSpectral) {
            sweep.Add(chip.power->OnGroupStart());
            sweep.Add(chip.timer->RestartMainClk());
            sweep.Add(chip.timer->SetTimer(1, Korvat::Utils::MiliSec, plan.seqClockMhz));
        }
        // A non-master chip of an LO chain switches rfOther to the external band.
        if (plan.loChain && mapper.GetGroupMasterChip(g) != c) sweep.Add(chip.tr->ExtSetRFBandForExternal(plan.rfOther));
        BalanceEnd(chip, kGroupHeadWeight);

        for (std::size_t f = 0; f < working.size(); ++f) {
            const int step = static_cast<int>(f);
            BalanceStart(chip);
            EmitGainSection(chip, step);
            BalanceEnd(chip, kStepWeight);
            BalanceStart(chip);
            if (tunes) {
                sweep.Label("Tune Freq: Chip = " + std::to_string(c) + ", recStep = " + std::to_string(g) +
                            ", FreqIdx = " + std::to_string(f) + ", Freq = " + FrequencyText(working[f]));
                sweep.Call(data.tuneFunctions[f]);
                // In backward-compatible mode the transmit steps follow the tune rather than the
                // gain section.
                if (plan.backwardCompatible) EmitTxGainSteps(chip, step);
            }
            BalanceEnd(chip, kStepWeight);
            BalanceStart(chip);
            if (hasRx) {
                // The record carries the step's index in baseFrequencies, so a reordered step
                // keeps its original position: 24.5 GHz at base index 3 gives index 3, 24500 MHz
                // and group g.
                auto base = std::find(plan.baseFrequencies.begin(), plan.baseFrequencies.end(), working[f]);
                if (base == plan.baseFrequencies.end())
                    throw std::runtime_error("Failed to find shafled frequency in the original vector of frequencies");
                auto* record = new RecordObject(new RecBlockSweepIndex(
                    static_cast<int>(base - plan.baseFrequencies.begin()), working[f] * 1000, g));
                // Kept in the chip's data and also handed to the lineup.
                data.recordObjects.push_back(record);
                sweep.Add(chip.rxLineup->SetRecordingPorts(context, *record, chip.localRxPorts));
                // The settling wait is the compiler's shortest below a 10 GHz
                // sequencer clock; kept as the chips have always run it.
                if (chip.gainChanged) sweep.Wait(static_cast<uint32_t>(plan.cyclesPer100us * 1e-6));
                sweep.Add(chip.rxLineup->DoRecordAndEnableTxLineup(context, plan.samplingPolicy, *record,
                                                                    SweepSamplingRoles::WindowLength(samplingParams)));
            }
            BalanceEnd(chip, kRecordingWeight);
            // Without averaging each step ends on a breakable position; with averaging only the
            // end of the loop does.
            if (!averaging) sweep.SetBreakablePosition();
        }

        BalanceStart(chip);
        if (lowSpectral) {
            sweep.Add(chip.tune->ClosePLLs(context));
            sweep.Add(chip.power->OnGroupStop());
            sweep.Add(chip.timer->Wait());
        }
        if (averaging) {
            // Sets bit 0x2 of the mode register before the counter steps and the loop closes.
            sweep.WriteBit(kRxMiuModeRegister, 0x2, 0x2);
            sweep.Increment(loopCounter, 1);
            sweep.EndWhile(false);
            sweep.SetBreakablePosition();
        }
        BalanceEnd(chip, kGroupTailWeight);
    }

    std::vector<int> ports;
    for (int p = 0; p < kProgramPortsPerChip; ++p) ports.push_back(c * kProgramPortsPerChip + p);
    // Every port of the chip is turned off at the end of the sweep.
    std::vector<PortState> idle(kProgramPortsPerChip, PORT_STATE_OFF);
    sweep.Add(chip.portState->Set(context, ports, idle));
    sweep.Add(SequencerProfiler::End());
    // With frameLockWait at 0 the program ends after the profiler end and does not loop.
    if (plan.frameLockWait != 0) {
        sweep.Add(chip.rxLineup->OnPageStop(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
        // Hands the frame-lock state to the host, waits, then reads it back: 3 stops the sweep,
        // any value but 2 is overwritten with 10.
        sweep.Write(kFrameLockRegister, 1);
        // On the full digital PLL clock, unlike the other waits.
        sweep.Wait(plan.frameLockWait, Korvat::Utils::MiliSec, static_cast<uint32_t>(plan.digitalPllClockMhz));
        ILParamShort frameLockStatus("frameLockStatusParam", __FILE__, __LINE__);
        sweep.Read(kFrameLockRegister, frameLockStatus);
        sweep.If(frameLockStatus == 3);
        sweep.Stop();
        sweep.EndIf();
        sweep.If(frameLockStatus != 2);
        sweep.Write(kFrameLockRegister, 10);
        sweep.EndIf();
        sweep.Add(chip.rxLineup->OnPageStart(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
        // Back to the top, so the sweep repeats until a read status of 3 stops it.
        sweep.Jump("SweepStart");
    }

    data.pageStartFunction = NewSweepFunction("OnPageStart" + std::to_string(c));
    ILFunction& pageStart = *data.pageStartFunction;
    // The page start powers up, syncs in multi-chip plans, then starts the lineup.
    pageStart.Add(chip.power->OnPageStart());
    if (plan.multiChip) pageStart.Add(chip.mcSync->Sync());
    pageStart.Add(chip.rxLineup->OnPageStart(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
    if (plan.multiChip) {
        // Only multi-chip plans get this init page start: sync and lineup start, without the power
        // step.
        data.initPageStartFunction = NewSweepFunction("OnInitPageStart" + std::to_string(c));
        data.initPageStartFunction->Add(chip.mcSync->Sync());
        data.initPageStartFunction->Add(chip.rxLineup->OnPageStart(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
    }
    data.pageStopFunction = NewSweepFunction("OnPageStop" + std::to_string(c));
    ILFunction& pageStop = *data.pageStopFunction;
    // The page stop undoes the page start in reverse order: sync reset, lineup stop, power.
    if (plan.multiChip) pageStop.Add(chip.mcSync->Reset());
    pageStop.Add(chip.rxLineup->OnPageStop(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
    pageStop.Add(chip.power->OnPageStop());
    // The sweep function stays owned by data, and context ends with this call, so neither pointer
    // may outlive it.
    chip.sweep = nullptr;
    chip.context = nullptr;
}
