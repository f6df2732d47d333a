/*
 * Generates the sequencer IL for one Medusan receive lineup module: initialisation, port
 * selection, recordings and hand-over of memory pages, plus the capacity, shift and gain figures
 * the sweep planner asks for. The constructor reads the mode, ADC and ambiguity from the command
 * parameters. AcquireModelResources reads the PLL clock, requires the general parameters and binds
 * the module, and it must run before any IL is generated. Per-build state lives in the token.
 * ExtInitialize sets the sample rate and resets the "pagePosition" label to 0, each DoRecord
 * advances that label by the record's segment, and OnPageStart moves it to the start of the
 * recorded half.
 */
#include "Core/xCore/xCore.Shared/Commands/MedusanRxLineupCommand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

namespace rx_lineup_command {

constexpr ErrorsList OUT_OF_RANGE = 0xE;
constexpr ErrorsList UNDEFINED_OWNERSHIP = 0xE0041;
constexpr ErrorsList CAPACITY_EXCEEDED = 0xE0042;
constexpr ErrorsList MODULE_NOT_FOUND = 0xE004E;

// The source the sweep planner's errors name, whatever the build tree.
constexpr const char* kSourceName = "Development/Core/xCore/xCore.Shared/MedusanRxLineupCommand";
// This is the name of the compile-time label that holds the next record's receive-memory address.
// The token's positionVariable.value mirrors the label, so every change is made to both.
constexpr const char* kPositionName = "pagePosition";
// The upper half of the receive memory, where behaviour 2 records.
constexpr uint32_t kUpperHalfBase = 0x80000;
// Samples ahead of the trailing guard that the lineup's pipeline needs.
constexpr int kLeadingPipelineSamples = 12;
// ADC0 runs at the PLL clock over 12; one decimated sample takes 6 cycles per
// decimation step.
constexpr double kAdc0ClockDivider = 12.0;
constexpr int kCyclesPerAdc0Sample = 6;
// CalcRxLineupMiuShift never returns more than this.
constexpr int kMaxMiuShift = 15;
// GetRxPortIndexes leaves any receive index at or above this value unranked.
constexpr int kNoIndex = 65535;

// The general parameters the lineup's planning depends on: each must be
// present even where this command does not use it.
constexpr const char* kRequiredIntKeys[] = {"DigitalPllCloclInMhz",   "TPT_per_stream_desired_Mhz",
                                            "N_averaging_max",        "N_window_min",
                                            "N_window_max_desired",   "N_window_max_absolute",
                                            "m_cicDecimationRatio_max", "m_cicDecimationRatio_min"};
constexpr const char* kRequiredDoubleKeys[] = {"IF_rolloff", "IF_tolerance", "RBW_Mhz_min", "RBW_Mhz_max"};
constexpr const char* kRequiredFixedWindowKeys[] = {"FixedWindow_cicDecimationRatio",
                                                    "FixedWindow_recording_N_window"};

}  // namespace rx_lineup_command

namespace rlc = rx_lineup_command;

MedusanRxLineupCommand::MedusanRxLineupCommand(CommandInfo& info) : IRxLineupCommand(info)
{
    // Any value other than "RAW" or "ADCW", a misspelt one included, selects decimated recording.
    const std::string mode = parameters_->GetValueAsStringOrDefault("RecordingMode", "Decimated");
    recordingMode = mode == "RAW" ? RECORDING_MODE_RAW : mode == "ADCW" ? RECORDING_MODE_ADCW : RECORDING_MODE_DECIMATED;
    // Only the exact string "ADC0" selects ADC0, and any other value selects the wideband ADC.
    adcSelect = parameters_->GetValueAsStringOrDefault("ADC", "ADC0") == "ADC0" ? ADC_SELECT_ADC0 : ADC_SELECT_ADCW;
    // This is read without a default, unlike the two parameters above. It sizes the trailing guard
    // in CalculateADSRNumberOfCycles.
    multiChipCyclesAmbiguity = parameters_->GetValueAsInt("MultiChipCyclesAmbiguity");
}

MedusanRxLineupCommand::~MedusanRxLineupCommand() = default;

std::unique_ptr<ICommand> MedusanRxLineupCommand::BuildMedusanRxLineupCommand(CommandInfo& info)
{
    return std::make_unique<MedusanRxLineupCommand>(info);
}

void MedusanRxLineupCommand::AcquireModelResources(IInstrumentModel& model)
{
    const KeyValueTable general(model.GetInstrumentID(), "GeneralParametersTable", "ParamKey", "ParamValue");
    // The PLL clock is the only value kept. The loops below read every listed key only to require
    // that it is present, and they discard the values.
    pllClockMhz = general.GetValueAsInt(rlc::kRequiredIntKeys[0]);
    for (const char* key : rlc::kRequiredIntKeys)
        general.GetValueAsInt(key);
    for (const char* key : rlc::kRequiredDoubleKeys)
        general.GetValueAsDouble(key);
    for (const char* key : rlc::kRequiredFixedWindowKeys)
        general.GetValueAsInt(key);
    // A nonzero value, or an absent key (default 1), keeps the trailing guard that
    // CalculateADSRNumberOfCycles derives from the multi-chip ambiguity.
    backwardCompatibleSeqCode = general.GetValueAsUnsignedIntOrDefault("SeqCodeBackwardCompetability", 1) != 0;

    const std::string lineupId = parameters_->GetValueAsString("RX_Lineup");
    // dynamic_cast gives null for a module of another type and for a null lookup, and both cases
    // raise MODULE_NOT_FOUND naming the id.
    lineup = dynamic_cast<MedusanRxLineupModule*>(model.GetHWModuleByAppName(lineupId));
    if (lineup == nullptr)
        RAISE_XEXCEPTION(1, rlc::MODULE_NOT_FOUND, 0, lineupId + " is not a MedusanRxLineupModule");
}

void MedusanRxLineupCommand::AcquireDeviceResources(IConnectedInstrument&) {}

CommandToken* MedusanRxLineupCommand::CreateToken()
{
    return new MedusanRxLineupParameters();
}

MedusanRxLineupParameters& MedusanRxLineupCommand::Token(Context& context)
{
    // Made by CreateToken above, so of this type.
    return static_cast<MedusanRxLineupParameters&>(*GetCommandToken(context));
}

void MedusanRxLineupCommand::UpdateRxMemorySampleRate(MedusanRxLineupParameters& token)
{
    // The wideband ADC fills memory at the PLL clock itself. ADC0 runs at a twelfth of that,
    // further divided by the decimation factor unless recording is raw. Example: PLL 960 MHz,
    // ADC0, decimated by 4: 960/12 = 80, then 20 samples per microsecond.
    if (token.adcSelect != ADC_SELECT_ADC0) {
        token.rxMemorySampleFrequency = token.pllClockMhz;
        return;
    }
    token.rxMemorySampleFrequency = token.pllClockMhz / rlc::kAdc0ClockDivider;
    if (token.recordingMode != RECORDING_MODE_RAW)
        token.rxMemorySampleFrequency /= static_cast<double>(token.decimationFactor);
}

// ExtInitialize uses the label name for LabelSet, so this is where the token gets it. The mode and
// ADC are written again by ExtInitialize.
PILFunc MedusanRxLineupCommand::Initialize(Context& context, int decimationFactor, int miuShift)
{
    MedusanRxLineupParameters& token = Token(context);
    token.decimationFactor = decimationFactor;
    token.adcSelect = adcSelect;
    token.recordingMode = recordingMode;
    token.positionVariable.name = rlc::kPositionName;
    token.positionVariable.value = 0;
    return ExtInitialize(context, recordingMode, adcSelect, decimationFactor, miuShift);
}

PILFunc MedusanRxLineupCommand::ExtInitialize(Context& context, RECORDING_MODE mode, ADC_SELECT adc,
                                              int decimationFactor, int miuShift)
{
    MedusanRxLineupParameters& token = Token(context);
    token.decimationFactor = decimationFactor;
    token.adcSelect = adc;
    token.recordingMode = mode;
    // The clock read in AcquireModelResources is copied into the token so that
    // UpdateRxMemorySampleRate can work from the token alone.
    token.pllClockMhz = pllClockMhz;
    UpdateRxMemorySampleRate(token);

    PILFunc il = NEW_COMMAND_IL(
        "PILFunc MedusanRxLineupCommand::ExtInitialize(Context&, RECORDING_MODE, ADC_SELECT, int, int)");
    // The compiled label and its mirrored value are both reset to 0, so the first record after
    // initialisation starts at the bottom of receive memory.
    il->LabelSet(token.positionVariable.name, 0);
    token.positionVariable.value = 0;
    il->Add(lineup->Initialize(mode, adc, decimationFactor, miuShift));
    return il;
}

PILFunc MedusanRxLineupCommand::SetRecordingPorts(Context& context, RecordObject& record, std::vector<int>& ports)
{
    MedusanRxLineupParameters& token = Token(context);
    token.recordingMode = recordingMode;
    // The record always gets the ports, even when no port-selection IL is emitted.
    record.SetRecordingPorts(ports);
    // An identical port list yields an empty IL and leaves the stored list as it is. A changed
    // list is remembered before the selection is emitted.
    if (ports == token.lastRecordingPorts)
        return NEW_COMMAND_IL("virtual PILFunc MedusanRxLineupCommand::SetRecordingPorts(Context&, RecordObject&, "
                          "std::vector<int>&)");
    token.lastRecordingPorts = ports;
    return ExtSetRecordingPorts(context, recordingMode, ports);
}

PILFunc MedusanRxLineupCommand::ExtSetRecordingPorts(Context& context, RECORDING_MODE mode, std::vector<int>& ports)
{
    Token(context).recordingMode = mode;
    PILFunc il = NEW_COMMAND_IL(
        "PILFunc MedusanRxLineupCommand::ExtSetRecordingPorts(Context&, RECORDING_MODE, std::vector<int>&)");
    il->Add(lineup->SetRxPorts(mode, ports));
    return il;
}

void MedusanRxLineupCommand::CalculateADSRNumberOfCycles(Korvat::SamplingPolicy policy,
                                                         MedusanRxLineupParameters& token, int samples,
                                                         int& samplesPerPort, int& cycles)
{
    // With backward-compatible code, the trailing guard is the ambiguity in decimated samples, at
    // least 2, and the leading guard adds 12 pipeline samples; a chirp policy drops both. Example:
    // ambiguity 40, decimation 8 gives trailing max(5,2) = 5 and leading 17. 100 samples then
    // become 122 per port, so ADC0 decimated takes 122*6*8 = 5856 cycles, while wideband takes
    // 122/2 = 61.
    int trailing = 0;
    if (backwardCompatibleSeqCode) {
        // The guard covers the chips' start ambiguity in decimated samples.
        if (token.decimationFactor <= 0)
            RAISE_XEXCEPTION(1, rlc::OUT_OF_RANGE, 0,
                             "decimation factor " + std::to_string(token.decimationFactor));
        trailing = std::max(multiChipCyclesAmbiguity / token.decimationFactor, 2);
    }
    int leading = trailing + rlc::kLeadingPipelineSamples;
    if (policy == Korvat::CHIRP) {
        trailing = 0;
        leading = 0;
    }
    token.leadingGuardSamples = leading;
    samplesPerPort = samples + leading + trailing;
    // Wideband halving is integer division, so an odd count loses one, for example 123 samples
    // give 61 cycles.
    if (token.adcSelect != ADC_SELECT_ADC0)
        cycles = samplesPerPort / 2;
    else
        cycles = samplesPerPort * rlc::kCyclesPerAdc0Sample *
                 (token.recordingMode == RECORDING_MODE_RAW ? 1 : token.decimationFactor);
}

int MedusanRxLineupCommand::GetPortRxIndex(int port)
{
    // Example: port 5 (remainder 1) becomes 6 and port 6 becomes 5, while 4 and 7 are unchanged. A
    // negative port has a negative remainder and comes back unchanged.
    switch (port % 4) {
    case 1: return port + 1;
    case 2: return port - 1;
    default: return port;
    }
}

std::vector<int> MedusanRxLineupCommand::GetRxPortIndexes(std::vector<int>& ports)
{
    std::vector<int> values(ports.size());
    std::transform(ports.begin(), ports.end(), values.begin(), GetPortRxIndex);
    // This is a selection ranking. Round r finds the smallest value that is still at least r and
    // overwrites it with r; values already ranked are below r and drop out. Example: ports {5,2,4}
    // map to {6,1,4}, then 1 becomes 0, 4 becomes 1 and 6 becomes 2, giving {2,0,1}. Ties go to
    // the earlier position, because only a strictly smaller value replaces the candidate.
    for (int rank = 0; rank < static_cast<int>(values.size()); ++rank) {
        auto smallest = values.end();
        for (auto it = values.begin(); it != values.end(); ++it)
            if (*it >= rank && *it < rlc::kNoIndex && (smallest == values.end() || *it < *smallest))
                smallest = it;
        if (smallest != values.end())
            *smallest = rank;
    }
    return values;
}

void MedusanRxLineupCommand::CalculateReorderingIndex(MedusanRxLineupParameters& token, RecordObject& record)
{
    std::map<int, int> firstSample;
    std::vector<int>& ports = record.GetRxPorts();
    // The map is filled only for ADC0 decimated recordings that have ports. Otherwise the record
    // gets an empty map.
    if (token.adcSelect == ADC_SELECT_ADC0 && token.recordingMode == RECORDING_MODE_DECIMATED && !ports.empty()) {
        const std::vector<int> ranks = GetRxPortIndexes(ports);
        for (std::size_t i = 0; i < ports.size(); ++i)
            firstSample[ports[i]] = token.samplesPerPort * ranks[i] + token.leadingGuardSamples;
    }
    record.SetRxPortsToMemoryIndexes(firstSample);
}

PILFunc MedusanRxLineupCommand::DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                                         int samples)
{
    return DoRecordCommon(context, policy, record, samples, false);
}

PILFunc MedusanRxLineupCommand::DoRecordAndEnableTxLineup(Context& context, Korvat::SamplingPolicy policy,
                                                          RecordObject& record, int samples)
{
    return DoRecordCommon(context, policy, record, samples, true);
}

PILFunc MedusanRxLineupCommand::DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                                         double duration_us)
{
    MedusanRxLineupParameters& token = Token(context);
    // The ADC is refreshed here, but the sample rate is the one ExtInitialize computed for this
    // build.
    token.adcSelect = adcSelect;
    // The count is rounded up so the record covers the whole duration, for example 2.01 us at 20
    // samples/us gives 40.2, which becomes 41. The negated range test also rejects NaN, because
    // every comparison with NaN is false.
    const double samples = std::ceil(duration_us * token.rxMemorySampleFrequency);
    if (!(samples >= 0.0 && samples <= std::numeric_limits<int>::max()))
        RAISE_XEXCEPTION(1, rlc::OUT_OF_RANGE, 0, "record duration " + std::to_string(duration_us) + " us");
    return DoRecord(context, policy, record, static_cast<int>(samples));
}

PILFunc MedusanRxLineupCommand::DoRecordCommon(Context& context, Korvat::SamplingPolicy policy,
                                               RecordObject& record, int samples, bool enableTxLineup)
{
    MedusanRxLineupParameters& token = Token(context);
    int samplesPerPort = 0;
    int cycles = 0;
    // The guards and samples per port must be in the token before SetRecordingParameters and
    // CalculateReorderingIndex read them.
    CalculateADSRNumberOfCycles(policy, token, samples, samplesPerPort, cycles);
    token.samplesPerPort = samplesPerPort;

    PILFunc il = NEW_COMMAND_IL(
        "virtual PILFunc MedusanRxLineupCommand::DoRecordCommon(Context&, Korvat::SamplingPolicy, RecordObject&, "
        "int, bool)");
    // The record starts at the position label, so in compiled code each record begins where the
    // previous one ended.
    il->Add(lineup->ExtSetRxRecordStartAddress(token.positionVariable));
    il->Add(enableTxLineup ? lineup->DoRecordAndEnableTx(cycles, token.adcSelect, samplesPerPort)
                           : lineup->DoRecord(cycles, token.adcSelect, samplesPerPort));
    record.SetRecordingParameters(token, samples, samplesPerPort);
    CalculateReorderingIndex(token, record);

    // The compile-time value and the label advance together by this record's segment, and
    // SetRecordingParam receives the same size.
    const uint32_t segment = record.GetSegmentSize();
    token.positionVariable.value += segment;
    il->LabelAdd(token.positionVariable.name, segment);
    il->SetRecordingParam(record, static_cast<int32_t>(segment));
    return il;
}

PILFunc MedusanRxLineupCommand::ExtDoRecordSpecificAddr(Context& context, Korvat::SamplingPolicy policy,
                                                        RecordObject& record, int samples, int address)
{
    MedusanRxLineupParameters& token = Token(context);
    int samplesPerPort = 0;
    int cycles = 0;
    CalculateADSRNumberOfCycles(policy, token, samples, samplesPerPort, cycles);
    token.samplesPerPort = samplesPerPort;

    PILFunc il = NEW_COMMAND_IL(
        "PILFunc MedusanRxLineupCommand::ExtDoRecordSpecificAddr(Context&, Korvat::SamplingPolicy, RecordObject&, "
        "int, int)");
    il->Add(lineup->ExtSetRxRecordStartAddress(address));
    // Only the plain record is offered here, with no transmit-enabling variant. No
    // SetRecordingParam is emitted, and the address is noted on the record instead.
    il->Add(lineup->DoRecord(cycles, token.adcSelect, samplesPerPort));
    record.SetRecordingParameters(token, samples, samplesPerPort);
    record.specificRecordAddress = static_cast<uint32_t>(address);
    CalculateReorderingIndex(token, record);
    return il;
}

PILFunc MedusanRxLineupCommand::OnPageStart(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour)
{
    return OnPageStartOrStop(context, behaviour, ON_PAGE_START);
}

PILFunc MedusanRxLineupCommand::OnPageStop(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour)
{
    return OnPageStartOrStop(context, behaviour, ON_PAGE_STOP);
}

PILFunc MedusanRxLineupCommand::OnPageStartOrStop(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour,
                                                  ON_PAGE_START_STOP which)
{
    // Only the three known behaviours pass, and a rejected one is reported as its integer value.
    if (behaviour != OWNERSHIP_BEHAVIOR_ALL_BLOCKS && behaviour != OWNERSHIP_BEHAVIOR_LOWER_HALF &&
        behaviour != OWNERSHIP_BEHAVIOR_UPPER_HALF)
        RaiseXException(1, rlc::UNDEFINED_OWNERSHIP, 0, std::to_string(static_cast<int>(behaviour)), rlc::kSourceName,
                        "OnPageStartOrStop", __LINE__);

    MedusanRxLineupParameters& token = Token(context);
    // Owner 0 hands a block to the lineup, 1 to the host; the half the page
    // does not record into goes the other way.
    const auto here = static_cast<RX_PAGE_OWNER>(which == ON_PAGE_STOP ? 1 : 0);
    const auto there = static_cast<RX_PAGE_OWNER>(which == ON_PAGE_STOP ? 0 : 1);
    // Example: UPPER_HALF at page start gives lower = 1 and upper = 0, so blocks 0–1 go to the
    // host and blocks 2–3 to the lineup. ALL_BLOCKS gives all four blocks the same owner.
    const RX_PAGE_OWNER lower = behaviour == OWNERSHIP_BEHAVIOR_UPPER_HALF ? there : here;
    const RX_PAGE_OWNER upper = behaviour == OWNERSHIP_BEHAVIOR_LOWER_HALF ? there : here;

    PILFunc il = NEW_COMMAND_IL(
        "PILFunc MedusanRxLineupCommand::OnPageStartOrStop(Context&, OWNERSHIP_BEHAVIOR_TYPE, ON_PAGE_START_STOP)");
    // Blocks 0 and 1 form the lower half, and blocks 2 and 3 form the upper half.
    for (int block = 0; block < 4; ++block)
        il->Add(lineup->ExtSetRxMemPageOwnership(block < 2 ? lower : upper, block));
    // Only a page start moves the label, either to 0 or, for UPPER_HALF, to the upper-half base,
    // and it programs that address into the lineup. A stop leaves the position where the last
    // record ended.
    if (which == ON_PAGE_START) {
        const uint32_t base = behaviour == OWNERSHIP_BEHAVIOR_UPPER_HALF ? rlc::kUpperHalfBase : 0;
        token.positionVariable.value = base;
        il->LabelSet(token.positionVariable.name, base);
        il->Add(lineup->ExtSetRxRecordStartAddress(token.positionVariable));
    }
    return il;
}

int MedusanRxLineupCommand::CalcRxLineupMiuShift(Korvat::Recording::SamplingParams& params)
{
    // No averaging (N at most 1) needs no shift. Otherwise the shift is ceil(log2(N)) capped at
    // 15: 2 gives 1, 5 gives 3, and 100000 gives 17, which is capped to 15.
    if (params.N_averaging_int <= 1)
        return 0;
    const int shift = static_cast<int>(std::ceil(std::log2(static_cast<double>(params.N_averaging_int))));
    return std::min(shift, rlc::kMaxMiuShift);
}

double MedusanRxLineupCommand::CalcDigitalLineUpGain(Korvat::Recording::SamplingParams& params)
{
    // The gain is computed with the same shift CalcRxLineupMiuShift returns, so the two stay
    // consistent.
    return lineup->GetDigitalRxLineupGainPerFrequency(params.cicDecimationRatio, params.gainIfFrequency_Mhz,
                                                      params.sampleFreq_Mhz, params.N_averaging_int,
                                                      CalcRxLineupMiuShift(params));
}

void MedusanRxLineupCommand::CheckRxLineupCapacity(Korvat::Recording::SamplingParams& params, int channels,
                                                   bool raiseError)
{
    // Two streams share a slot of the lineup while it averages.
    const int capacity = params.cicDecimationRatio * 12 / (params.N_averaging_int >= 2 ? 2 : 1);
    // A channel count equal to the capacity still fits. With raiseError false, an overflow is
    // accepted without a message.
    if (capacity >= channels || !raiseError)
        return;
    const std::string message = "RX lineup capacity exceeded (" + std::to_string(channels) +
                                " RX channels, Averaging " + std::to_string(params.N_averaging_int) +
                                ", Decimation factor " + std::to_string(params.cicDecimationRatio) +
                                ") - you should reduce number of channels to  " + std::to_string(capacity) +
                                ", increase decimation factor or avoid averaging.";
    RaiseXException(1, rlc::CAPACITY_EXCEEDED, 0, message, rlc::kSourceName, "CheckRxLineupCapacity", __LINE__);
}
