/*
 * Emits the gain part of each sweep step for one chip. EmitGainSection chooses by gain policy:
 * policy 1 writes the per-port digital gain section at every frequency, policy 2 only at the
 * first, and the other policies write fixed transmit gain steps unless backward-compatible mode
 * leaves them to the tune step. The digital section compares each wanted gain with the last one
 * set, held in the gain commands' LastAnalogGains maps and in rxGainSteps, so only changes are
 * emitted. It records in gainChanged whether gains moved, and the recording step uses this to add
 * a wait. SetGainTablesOfStep must fill a frequency's tables before its section is emitted.
 */
#include <limits>
#include <sstream>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"

namespace {

// A global port number is chip · 24 + local port.
constexpr int kGainPortsPerChip = 24;
// A group's fixed receive gain, and the transmit gain of the port that passes
// the LO on to the next chip of the chain (dB).
constexpr double kFixedRxGainDb = 11.0;
constexpr double kLoPortTxGainDb = 14.0;

bool UsesPerPortGains(unsigned int policy)
{
    // Policies 1 and 2 are the per-port ones; the sweep program applies fixed receive gains under
    // policy 3.
    return policy == 1 || policy == 2;
}

}  // namespace

std::string RecordingSweepBuilder::FrequencyText(double ghz)
{
    std::ostringstream text;
    // Default stream formatting: 24.0 gives "24", 24.125 gives "24.125", six significant digits at
    // most.
    text << ghz;
    return text.str();
}

void RecordingSweepBuilder::CheckGroupsForGainPolicy()
{
    if (!UsesPerPortGains(plan.gainPolicy)) return;
    // The receive gain of a port is chosen over the group's transmit ports:
    // without one there is nothing to choose from.
    const Korvat::Recording::IPortAntennaMapper& mapper = *plan.mapper;
    // Raises on the first group that has no transmit port.
    for (int g = 0; g < static_cast<int>(mapper.GetGroupsCount()); ++g)
        if (mapper.GetGroupTxPorts(g).empty())
            RaiseXException(1, 0xE003A, 0,
                            "Port group " + std::to_string(g) + " has no transmit port, which gain policy " +
                                std::to_string(plan.gainPolicy) + " needs",
                            __FILE__, "BuildSweep", __LINE__);
}

void RecordingSweepBuilder::SetGainTablesOfStep(SweepChipBuild& chip, int f)
{
    const double frequencyGHz = plan.workingFrequencies[static_cast<std::size_t>(f)];
    const Korvat::Recording::IPortAntennaMapper& mapper = *plan.mapper;
    for (int g = 0; g < static_cast<int>(mapper.GetGroupsCount()); ++g) {
        const std::vector<int>& tx = mapper.GetGroupTxPorts(g);
        const std::vector<int>& rx = mapper.GetGroupRxPorts(g);
        // The minimum digital gain table is per group, and each transmit port then gets its own
        // table.
        chip.txGain->SetMinimumDigitalGainTable(tx, frequencyGHz, plan.txPower, g);
        for (int t : tx) chip.txGain->SetTxGainTable(t, frequencyGHz, Korvat::Utils::Db, plan.txPower);
        // A group's receive table takes both its receive and its transmit ports, since a receive
        // gain is looked up per transmitting port.
        chip.rxGain->SetRxGainTable(rx, tx, frequencyGHz, Korvat::Utils::Db);
    }
}

void RecordingSweepBuilder::EmitDigitalGainSection(SweepChipBuild& chip, int f)
{
    ILFunction& sweep = *chip.sweep;
    const int c = chip.chip;
    const int g = chip.group;
    const double frequencyGHz = plan.workingFrequencies[static_cast<std::size_t>(f)];
    const std::string frequency = FrequencyText(frequencyGHz);
    // The global number of this chip's LO port: with loPort 5, chip 2 gives 53.
    const int loPort = c * kGainPortsPerChip + plan.loPort;
    std::map<int, double>& lastTx = chip.txGain->LastAnalogGains();
    std::map<unsigned int, double>& lastRx = chip.rxGain->LastAnalogGains();

    sweep.Label("DigitalGain, Freq: " + frequency);
    // In an LO chain only the group's master chip sets up the transmit lineup; without a chain
    // every chip does.
    if (!plan.loChain || plan.mapper->GetGroupMasterChip(g) == c) {
        const int fixed1 =
            static_cast<int>(generalParameters->GetValueAsUnsignedIntOrDefault("DigitalGainSeperation_FixedValLineup1", 0));
        const int fixed0 =
            static_cast<int>(generalParameters->GetValueAsUnsignedIntOrDefault("DigitalGainSeperation_FixedValLineup0", 0));
        sweep.Add(chip.txLineup->Init_TX_MR(std::make_tuple(frequencyGHz, g), plan.rf0, fixed0, fixed1, true));
    }

    chip.gainChanged = false;
    for (int t : chip.txPorts) {
        sweep.Label("Set txGain, Freq:" + frequency + " txPort:" + std::to_string(t));
        const TxAnalogSetGainValues s = chip.txGain->GetTxGainValue(t, frequencyGHz);
        // An unknown port counts as last set to 0 dB.
        double& last = lastTx.try_emplace(t, 0.0).first->second;
        // An unchanged gain emits nothing. The comparison uses the table step, and last stores the
        // table step even when the LO port is written at kLoPortTxGainDb.
        if (s.gainStep == last) continue;
        const auto unit = static_cast<Korvat::Utils::PowerRatioUnit>(s.powerUnit);
        const bool passesLo = plan.loChain && t == loPort;
        sweep.Add(chip.txGain->Set(s.txPort, passesLo ? kLoPortTxGainDb : s.gainStep, unit));
        // A port keeps one last gain at a time: a transmit set drops its receive entry, and the
        // receive loop below drops its transmit entry.
        lastRx.erase(static_cast<unsigned int>(t));
        last = s.gainStep;
        chip.gainChanged = true;
    }

    // With no receive ports, gainChanged shows only whether a transmit gain changed; otherwise it
    // ends true.
    if (chip.rxPorts.empty()) return;
    const std::vector<int>& groupTx = plan.mapper->GetGroupTxPorts(g);
    for (int r : chip.rxPorts) {
        // The lowest gain over the group's transmit ports, as long as the
        // entries found allow trying further ports.
        RxAnalogSetGainValues best{-1, std::numeric_limits<double>::max(), false, true, Korvat::Utils::Db};
        // The scan stops after a new best whose keepSearching is false. With candidates 20, 11
        // (keepSearching false) and 15, the 11 wins and 15 is never looked up.
        bool scan = true;
        for (std::size_t i = 0; i < groupTx.size() && scan; ++i) {
            const int t = groupTx[i];
            // A transmit port in the LO position of its chip counts as kFixedRxGainDb and lets the
            // scan go on; other ports come from the receive table.
            const RxAnalogSetGainValues candidate = t % kGainPortsPerChip == plan.loPort
                                                        ? RxAnalogSetGainValues{r, kFixedRxGainDb, false, true,
                                                                                Korvat::Utils::Db}
                                                        : chip.rxGain->GetRxGainValue(r, t, frequencyGHz);
            // Strictly lower only, so of equal gains the earlier port is kept.
            if (candidate.gainStep < best.gainStep) {
                best = candidate;
                scan = candidate.keepSearching;
            }
        }
        // Raises when no candidate was below the starting maximum, which leaves rxPort at -1, or
        // when the chosen port falls outside rxGainSteps.
        if (best.rxPort < 0 || best.rxPort >= static_cast<int>(rxGainSteps.size()))
            RaiseXException(1, 0xE003A, 0,
                            "No usable receive gain for port " + std::to_string(r) + " at " + frequency + " GHz",
                            __FILE__, "BuildSweep", __LINE__);
        sweep.Label("Set rxGain, Freq:" + frequency + " rxPort:" + std::to_string(r));
        int& step = rxGainSteps[static_cast<std::size_t>(best.rxPort)];
        // The first frequency always writes, so a known step is set; later ones write only when
        // the stored step differs.
        if (f == 0 || static_cast<double>(step) != best.gainStep) {
            sweep.Add(chip.rxGain->Set(best.rxPort, best.gainStep,
                                       static_cast<Korvat::Utils::PowerRatioUnit>(best.powerUnit)));
            step = static_cast<int>(best.gainStep);
        }
        lastTx.erase(r);
        lastRx[static_cast<unsigned int>(r)] = best.gainStep;
    }
    chip.gainChanged = true;
}

void RecordingSweepBuilder::EmitFixedRxGains(SweepChipBuild& chip)
{
    // Every receive port of the chip gets kFixedRxGainDb.
    for (int r : chip.rxPorts) chip.sweep->Add(chip.rxGain->Set(r, kFixedRxGainDb, Korvat::Utils::Db));
}

void RecordingSweepBuilder::EmitTxGainSteps(SweepChipBuild& chip, int f)
{
    const double frequencyGHz = plan.workingFrequencies[static_cast<std::size_t>(f)];
    // The frequency goes in as MHz: 24 GHz gives 24000.
    const double step = powerToGainstep(plan.txPower, frequencyGHz * 1000.0);
    const int loPort = chip.chip * kGainPortsPerChip + plan.loPort;
    for (int t : chip.txPorts) {
        const bool passesLo = plan.loChain && t == loPort;
        chip.sweep->Add(chip.txGain->Set(t, passesLo ? kLoPortTxGainDb : step, Korvat::Utils::Db));
    }
}

void RecordingSweepBuilder::EmitGainSection(SweepChipBuild& chip, int f)
{
    // Policy 1 at every step and policy 2 at step 0 take the digital section, which sets
    // gainChanged itself.
    if (plan.gainPolicy == 1 || (plan.gainPolicy == 2 && f == 0)) {
        EmitDigitalGainSection(chip, f);
        return;
    }
    chip.gainChanged = false;
    // Policy 2 after step 0 emits no gain at all.
    if (plan.gainPolicy == 2) return;
    if (!plan.backwardCompatible) EmitTxGainSteps(chip, f);
}
