/*
 * Builds receive gain code per port and, under a per-port gain policy, a plan of gain steps per
 * (TX, RX) pair and frequency range. AcquireModelResources opens the gain step table and, for a
 * per-port policy, the per-port table. Initialize then resets the record of last gains and loads
 * the step bounds and the LO transmission port. SetRxGainTable fills plan_ from the rows
 * RxGain_Get returns for one frequency, and GetRxGainValue reads entries back, marking on each
 * entry how it was found. Set goes through the shared SetPortGain path with a TR-module writer.
 */
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace rxgaincmd_detail {

constexpr ErrorsList SEQUENCER_ERROR = 0x50000;
constexpr ErrorsList NO_PLAN_ENTRY = 0x18;
constexpr ErrorsList INVALID_PARAMETER = 0x12;
// Ports per chip: the number of last-gain entries Initialize resets, and the modulus
// SetRxGainTable applies to TX ports.
constexpr int kChipPorts = 24;

}  // namespace rxgaincmd_detail

RxGainCommand::RxGainCommand(CommandInfo& info) : IGainCommand(info) {}

RxGainCommand::~RxGainCommand() = default;

std::unique_ptr<ICommand> RxGainCommand::BuildRxGainCommand(CommandInfo& info)
{
    return std::make_unique<RxGainCommand>(info);
}

void RxGainCommand::AcquireModelResources(IInstrumentModel& model)
{
    // AcquireCommon returns the gain policy. The per-port table is built only for a per-port
    // policy, so Get_RxGainPerPort returns null otherwise.
    const unsigned int policy = AcquireCommon(model, "RxGainPerPort_TABLE");
    Database* db = Database::GetInstance();
    const std::string& ns = instrumentId;
    gainTable_ = std::make_unique<RxGain_TABLE>(db, ns, chipPrefix_ + "RxGain_TABLE", "rxGainStep, rxGain, hiGain",
                                                "rxGainStep");
    if (IsPerPortPolicy(policy))
        perPortTable_ = std::make_unique<RxGainPerPort_TABLE>(
            db, ns, "RxGainPerPort_TABLE", "TxPort, RxPort, Freq_start_GHz, Freq_stop_GHz,RxGain", "TxPort, RxPort");
}

PILFunc RxGainCommand::Initialize()
{
    // The value -1 marks each of ports 0 to 23 as having had no gain written.
    for (unsigned int port = 0; port < rxgaincmd_detail::kChipPorts; ++port)
        lastAnalogGains_[port] = -1;
    if (ReadPolicy(" where txport = @p1 and rxport = @p2 and Freq_start_MHz < @p3 and Freq_stop_MHz > @p3;",
                   " where txport = -1 and rxport = -1;", 2)) {
        const double loPort = generalParameters->GetValueAsDoubleOrDefault("MC_RX_LO_transmission_port", -1);
        // A text that reads as no int would make the truncation undefined.
        if (!(loPort > INT_MIN - 1.0 && loPort < INT_MAX + 1.0)) {
            perPortReady = false;
            RAISE_XEXCEPTION(1, rxgaincmd_detail::INVALID_PARAMETER, 0,
                             "MC_RX_LO_transmission_port " + std::to_str(loPort));
        }
        loTransmissionPort_ = static_cast<int>(loPort);
        maxStep_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_maxRxGainStep", 11);
        minStep_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_minRxGainStep", 0);
        stepSize_ = generalParameters->GetValueAsDoubleOrDefault("GainPerPort_rxGainStep", 3);
    }
    return PILFunc(new ILFunction(__FILE__, "virtual PILFunc RxGainCommand::Initialize()", __LINE__, "ANY"));
}

PILFunc RxGainCommand::Set(int port, double gain, Korvat::Utils::PowerRatioUnit unit)
{
    // Built on the first call and shared by every later call.
    static const SetSteps steps{"_SetRxGainPerPort_Port_", "RX analog gain stabilization",
                                "GainPerPort_RxAnalogStabilizationTime_usec"};
    // Both gain columns are truncated toward zero before they reach the TR module.
    return SetPortGain(steps, port, gain, unit, *gainTable_,
                       [](TRModule& front, int chipPort, double rxGain, double hiGain) {
                           return front.SetPortRxGain(chipPort, static_cast<int>(hiGain), static_cast<int>(rxGain));
                       });
}

GainRange RxGainCommand::RxGain_Get(double txPort, double rxPort, double frequencyGHz)
{
    RequirePerPortPolicy("RxGain_Get");
    // A pair without a matching row yields the default row, whose start and stop of -1 are how
    // SetRxGainTable recognises a default gain.
    return FindPerPortRow(*perPortQuery, {txPort, rxPort}, frequencyGHz).value_or(defaultRow);
}

void RxGainCommand::SetRxGainTable(std::vector<int> rxPorts, std::vector<int> txPorts, double frequencyGHz,
                                   Korvat::Utils::PowerRatioUnit unit)
{
    RequirePerPortPolicy("SetRxGainTable");
    struct Decided {
        int rxPort;
        double gain;
        bool fromDefault;
    };
    std::vector<Decided> decided;
    for (int tx : txPorts) {
        // Example: with LO transmission port 5, TX ports 5, 29 and 53 are all skipped; a negative
        // LO port skips nothing.
        if (loTransmissionPort_ >= 0 && tx % rxgaincmd_detail::kChipPorts == loTransmissionPort_)
            continue;
        for (int rx : rxPorts) {
            const GainRange range = RxGain_Get(tx, rx, frequencyGHz);
            const bool fromDefault = range.start == -1 && range.stop == -1;
            // A specific gain overrides a default one; two specific gains of
            // one RX port must agree.
            for (auto it = decided.begin(); it != decided.end();) {
                // A differing default entry is erased and the scan resumes at the next entry. A
                // differing specific entry raises only when the new gain is specific too, so a
                // default gain next to a specific one is still recorded.
                if (it->rxPort == rx && it->gain != range.gain) {
                    if (it->fromDefault) {
                        it = decided.erase(it);
                        continue;
                    }
                    if (range.start != -1 && range.stop != -1)
                        RAISE_XEXCEPTION(1, rxgaincmd_detail::SEQUENCER_ERROR, 0,
                                         "RX port " + std::to_string(rx) + " has gains " + std::to_str(it->gain) +
                                             " and " + std::to_str(range.gain) + " dB");
                }
                ++it;
            }
            decided.push_back({rx, range.gain, fromDefault});
            // Converts dB to a step and clamps it below by the minimum before rounding down. With
            // step size 3, maximum 11 and minimum 0: -6 dB gives 9, -4 dB gives floor(9.67) = 9,
            // and -40 dB gives max(0, -2.33) = 0.
            const double step = std::floor(std::max(minStep_, range.gain / stepSize_ + maxStep_));
            // A later pair with an identical key overwrites the entry; keys that differ only in
            // range or step sit side by side.
            plan_[PlanKey(tx, rx, range.start, range.stop, step)] = RxAnalogSetGainValues{rx, step, false, true, unit};
        }
    }
}

RxAnalogSetGainValues RxGainCommand::GetRxGainValue(int rxPort, int txPort, double frequencyGHz)
{
    RequirePerPortPolicy("GetRxGainValue");
    auto samePorts = [&](const PlanKey& key) {
        return static_cast<int>(std::get<0>(key)) == txPort && std::get<1>(key) == rxPort;
    };
    // The map orders keys by TX port, RX port and then start, so each pass finds the pair's
    // lowest-starting match. Both flags are set on the stored entry, so they persist in Plan() as
    // well as in the returned copy.
    if (gainPolicy == 1)
        for (auto& [key, entry] : plan_)
            if (samePorts(key) && std::get<2>(key) <= frequencyGHz && frequencyGHz <= std::get<3>(key)) {
                entry.keepSearching = false;
                return entry;
            }
    for (auto& [key, entry] : plan_)
        if (samePorts(key)) {
            entry.portsOnly = true;
            return entry;
        }
    RAISE_XEXCEPTION(1, rxgaincmd_detail::NO_PLAN_ENTRY, 0,
                     "RX port " + std::to_string(rxPort) + ", TX port " + std::to_string(txPort));
}
