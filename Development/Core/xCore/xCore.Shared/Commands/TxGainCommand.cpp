/*
 * Turns a port's gain into chip codes through the transmit gain-step table and, when the per-port
 * policy is active, builds a transmit plan in two passes. SetMinimumDigitalGainTable first finds a
 * group's shared digital gain from its weakest port and hands it to the TX lineup. SetTxGainTable
 * then derives each port's analog step from that stored digital gain, and GetTxGainValue reads the
 * plan back by port and frequency. AcquireModelResources and Initialize bind the per-port table,
 * step settings and lineup, and must run before any per-port call.
 */
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"

#include <algorithm>
#include <cmath>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace txgaincmd_detail {

constexpr ErrorsList NO_PLAN_ENTRY = 0x18;
constexpr ErrorsList INVALID_PORT_COUNT = 0xE003A;
constexpr ErrorsList MODULE_NOT_FOUND = 0xE004E;
constexpr int kChipPorts = 24;

}  // namespace txgaincmd_detail

TxGainCommand::TxGainCommand(CommandInfo& info) : IGainCommand(info) {}

TxGainCommand::~TxGainCommand() = default;

std::unique_ptr<ICommand> TxGainCommand::BuildTxGainCommand(CommandInfo& info)
{
    return std::make_unique<TxGainCommand>(info);
}

void TxGainCommand::AcquireModelResources(IInstrumentModel& model)
{
    // The base returns the configured policy. The step table is opened under every policy; the
    // per-port table and the lineup only under the per-port ones.
    const unsigned int policy = AcquireCommon(model, "TxGainPerPort_TABLE");
    Database* db = Database::GetInstance();
    gainTable_ = std::make_unique<TxGain_TABLE>(db, instrumentId, chipPrefix_ + "TxGain_TABLE",
                                                "txGainStep, paGain, drvGain", "txGainStep");
    if (!IsPerPortPolicy(policy))
        return;
    perPortTable_ = std::make_unique<TxGainPerPort_TABLE>(
        db, instrumentId, "TxGainPerPort_TABLE", "TxPort, Freq_start_GHz, Freq_stop_GHz,TxGain,Optional", "TxPort");
    const std::string lineupId = parameters_->GetValueAsString("TxLineupModule");
    // dynamic_cast yields null for a module of another class, and that case is raised on rather
    // than kept.
    txLineup_ = dynamic_cast<TxLineupModule*>(model.GetHWModuleByAppName(lineupId));
    if (!txLineup_)
        RAISE_XEXCEPTION(1, txgaincmd_detail::MODULE_NOT_FOUND, 0, lineupId + " is not a TxLineupModule");
}

PILFunc TxGainCommand::Initialize()
{
    if (ReadPolicy(" Where txport = @p1 and Freq_start_MHz < @p2 and Freq_stop_MHz > @p2;", " Where txport = -1;", 1)) {
        for (int port = 0; port < txgaincmd_detail::kChipPorts; ++port)
            lastAnalogGains_[port] = -1;
        maxStep_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_maxTxGainStep", 14);
        minStep_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_minTxGainStep", 0);
        stepSize_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_txGainStep", 2);
        // Width of the analog range in dB, negative. With the defaults 14, 0 and 2 it is (0 - 14)
        // * 2 = -28.
        analogRange_ = (minStep_ - maxStep_) * stepSize_;
    }
    return PILFunc(new ILFunction(__FILE__, "virtual PILFunc TxGainCommand::Initialize()", __LINE__, "ANY"));
}

PILFunc TxGainCommand::Set(int port, double gain, Korvat::Utils::PowerRatioUnit unit)
{
    // Built once and shared by every call.
    static const SetSteps steps{"_SetTxGainPerPort_Port_", "TX analog gain stabilization",
                                "GainPerPort_TxAnalogStabilizationTime_usec"};
    return SetPortGain(steps, port, gain, unit, *gainTable_,
                       [](TRModule& front, int chipPort, double paGain, double drvGain) {
                           // The table's codes are truncated toward zero to int before they reach
                           // the front end.
                           return front.SetPortTxGain(chipPort, static_cast<int>(paGain), static_cast<int>(drvGain));
                       });
}

GainRange TxGainCommand::TxGain_Get(double txPort, double frequencyGHz)
{
    RequirePerPortPolicy("TxGain_Get");
    return FindPerPortRow(*perPortQuery, {txPort}, frequencyGHz).value_or(defaultRow);
}

void TxGainCommand::SetMinimumDigitalGainTable(std::vector<int> txPorts, double frequencyGHz, double power, int group)
{
    RequirePerPortPolicy("SetMinimumDigitalGainTable");
    // Without a port the gain would stay at the largest double and reach the lineup.
    if (txPorts.empty())
        RAISE_XEXCEPTION(1, txgaincmd_detail::INVALID_PORT_COUNT, 0, "no TX port in group " + std::to_string(group));
    // Each port proposes min(0, power + gain - analogRange_). With a -28 range, power -40 and a
    // row gain of 2 give -10, while power -10 and gain 5 give 23 and so 0. The group takes the
    // lowest proposal.
    double minimum = std::numeric_limits<double>::max();
    for (int port : txPorts)
        minimum = std::min(minimum, std::min(0.0, power + TxGain_Get(port, frequencyGHz).gain - analogRange_));
    // Only the latest group's value is kept, so SetTxGainTable uses whichever group was set last;
    // set a port's own group before its ports.
    minimumDigitalGain_ = minimum;
    // Keyed by frequency and group, so each group at each frequency has its own digital gain in
    // the lineup.
    txLineup_->SetDigitalGainTable(std::make_tuple(frequencyGHz, group), minimumDigitalGain_);
}

void TxGainCommand::SetTxGainTable(int port, double frequencyGHz, Korvat::Utils::PowerRatioUnit unit, double power)
{
    RequirePerPortPolicy("SetTxGainTable");
    const GainRange range = TxGain_Get(port, frequencyGHz);
    const double analog = std::min(0.0, power + range.gain - minimumDigitalGain_);
    // Continuing with digital gain -10: power -40 and gain 2 give -28, and -28 / 2 + 14 = 0, so
    // step 0. Power -10 and gain 5 give 0 and the top step 14. Before any group is set, the
    // digital gain is the largest double, so the step falls to minStep_.
    const double step = std::floor(std::max(minStep_, analog / stepSize_ + maxStep_));
    // The step is part of the key, so a new step for the same port and range adds an entry instead
    // of replacing the old one.
    plan_[PlanKey(port, range.start, range.stop, step)] = TxAnalogSetGainValues{port, step, unit};
}

TxAnalogSetGainValues TxGainCommand::GetTxGainValue(int port, double frequencyGHz)
{
    RequirePerPortPolicy("GetTxGainValue");
    // The map is ordered by port, then start, so the first match is the lowest-starting range that
    // holds the frequency, both ends included.
    for (const auto& [key, entry] : plan_)
        if (static_cast<int>(std::get<0>(key)) == port && std::get<1>(key) <= frequencyGHz &&
            frequencyGHz <= std::get<2>(key))
            return entry;
    // Fallback: the port's entry with the lowest start, whatever its range.
    for (const auto& [key, entry] : plan_)
        if (static_cast<int>(std::get<0>(key)) == port)
            return entry;
    RAISE_XEXCEPTION(1, txgaincmd_detail::NO_PLAN_ENTRY, 0, "TX port " + std::to_string(port));
}
