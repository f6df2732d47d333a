/*
 * Compiles the frozen sweep settings into per-chip sequencer programs. BuildSweep does nothing
 * unless the sweep parameters are dirty. Otherwise BeginBuild reads the general parameters into
 * `plan`, releases the old recording objects and converts the sweep frequencies to GHz. Then
 * either a premade build is loaded or every chip program is built and compiled, and EndBuild
 * clears the dirty flag. FormChipPortPlan splits a mapper group into one chip's ports and sets
 * that chip's port states and RF sources, and LoPredecessor finds which chip feeds a group's
 * master in the LO chain.
 */
#include <cmath>

#include <boost/lexical_cast.hpp>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/SweepSamplingRoles.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/BuildSweepHooks.h"
#include "Core/xCore/xCore.Shared/Modules/ITRModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"

namespace {

// System port p belongs to chip p / 24 and has local port p % 24; for example, port 50 is local
// port 2 of chip 2.
constexpr int kBuildPortsPerChip = 24;

// Every build error reports "BuildSweep" as the function, whichever step raised it, with reason 0.
[[noreturn]] void RaiseBuildSweepError(ErrorsList code, int line, const std::string& reason = "")
{
    RaiseXException(1, code, 0, reason, __FILE__, "BuildSweep", line);
}

bool OnSweepChip(int port, int chip)
{
    // For example, chip 1 owns ports 24 to 47.
    return port >= chip * kBuildPortsPerChip && port < (chip + 1) * kBuildPortsPerChip;
}

}  // namespace

double RecordingSweepBuilder::ToSweepGHz(double hz)
{
    // The value is rounded to whole hertz first; for example, 2400000000.4 Hz becomes 2.4.
    return std::round(hz) / 1e9;
}

void RecordingSweepBuilder::ReadBuildPlan(const Korvat::Recording::IPortAntennaMapper& mapper)
{
    const GeneralParametersTable& keys = *generalParameters;
    // The plan is reset, so nothing from the previous build survives, including the base
    // frequencies that BeginBuild appends afterwards.
    plan = SweepBuildPlan{};
    plan.mapper = &mapper;
    const bool useExtRf = keys.GetValueAsUnsignedIntOrDefault("MultichipUseExtRF", 1) == 1;
    plan.frameLockWait = sweepParameters->GetFrameLockWaitTime();
    plan.gainPolicy = keys.Contains("GainPolicy") ? keys.GetValueAsUnsignedInt("GainPolicy") : 3;
    plan.backwardCompatible = keys.GetValueAsUnsignedIntOrDefault("SeqCodeBackwardCompetability", 1) != 0;
    // The chip-by-chip mode counts only when the key is present and equal to exactly 1.
    const bool chipByChip = keys.Contains("ExecChipByChip") && keys.GetValueAsInt("ExecChipByChip") == 1;
    plan.digitalPllClockMhz = keys.GetValueAsDouble("DigitalPllCloclInMhz");
    usePremadeSweepBuild = keys.GetValueAsUnsignedIntOrDefault("usePremadeSweepBuild", 0) != 0;

    // A multi-chip build needs at least two chips and no chip-by-chip mode; the LO chain also
    // needs external RF, which is on by default.
    plan.multiChip = numChips >= 2 && !chipByChip;
    plan.loChain = plan.multiChip && useExtRf;
    // The sequencer runs at half the PLL clock, truncated to whole MHz for the cycle counts. For
    // example, 400 MHz gives 200, 200000 cycles per ms and 20000 per 100 µs.
    plan.seqClockMhz = plan.digitalPllClockMhz * 0.5;
    plan.seqClockMhzInt = static_cast<int>(plan.seqClockMhz);
    plan.cyclesPerMs = static_cast<unsigned int>(plan.seqClockMhzInt) * 1000;
    plan.cyclesPer100us = static_cast<unsigned int>(plan.seqClockMhzInt) * 100;
    plan.samplingPolicy = sweepParameters->GetSamplingPolicy();
    plan.txPower = sweepParameters->GetPower();

    loopCounters.clear();
    // One loop counter is made per chip and replaced on every build.
    for (int c = 0; c < numChips; ++c) loopCounters.push_back(std::make_unique<ILParamShort>());

    if (plan.multiChip) {
        // A multi-chip build without this key fails with 0x3000E.
        if (!keys.Contains("MC_RX_LO_transmission_port")) RaiseBuildSweepError(0x3000E, __LINE__);
        plan.loPort = keys.GetValueAsInt("MC_RX_LO_transmission_port");
    }
}

void RecordingSweepBuilder::ReadLoOrder()
{
    plan.loOrder.clear();
    if (!plan.multiChip) return;
    if (!generalParameters->Contains("MC_RxLO_Order")) RaiseBuildSweepError(0x3000E, __LINE__);
    // The chip indices stay as strings here; LoPredecessor converts each one and throws
    // boost::bad_lexical_cast on text that is not an integer.
    Split(generalParameters->GetValueAsString("MC_RxLO_Order"), ',', plan.loOrder);
}

int RecordingSweepBuilder::LoPredecessor(int group) const
{
    if (!plan.loChain) return -1;
    const int master = plan.mapper->GetGroupMasterChip(group);
    // Only the first (chip count) entries form the chain; a master chip
    // missing from them has no predecessor.
    const std::size_t chain = std::min(plan.loOrder.size(), static_cast<std::size_t>(numChips));
    for (std::size_t i = 0; i < chain; ++i) {
        if (boost::lexical_cast<int>(plan.loOrder[i]) != master) continue;
        // The previous entry in the order feeds the master, and the first entry wraps to the last
        // of the chain. For example, with order "2,0,1" and 3 chips, master 0 gets 2 and master 2
        // gets 1.
        return boost::lexical_cast<int>(i == 0 ? plan.loOrder[chain - 1] : plan.loOrder[i - 1]);
    }
    return -1;
}

void RecordingSweepBuilder::FormChipPortPlan(SweepChipBuild& chip, int group) const
{
    const Korvat::Recording::IPortAntennaMapper& mapper = *plan.mapper;
    const int c = chip.chip;
    chip.group = group;
    chip.txPorts.clear();
    chip.rxPorts.clear();
    chip.bypassPorts.clear();
    chip.localTxPorts.clear();
    chip.localRxPorts.clear();
    // Only this chip's ports of the group are kept, each in its system and local forms.
    for (int p : mapper.GetGroupTxPorts(group))
        if (OnSweepChip(p, c)) {
            chip.txPorts.push_back(p);
            chip.localTxPorts.push_back(p % kBuildPortsPerChip);
        }
    for (int p : mapper.GetGroupRxPorts(group))
        if (OnSweepChip(p, c)) {
            chip.rxPorts.push_back(p);
            chip.localRxPorts.push_back(p % kBuildPortsPerChip);
        }
    for (int p : mapper.GetGroupBypassPorts(group))
        if (OnSweepChip(p, c)) chip.bypassPorts.push_back(p);

    const Korvat::RFSourceList& sources = sweepParameters->ConstRFSources();
    // A port beyond the source list falls back to RF_SOURCE_1.
    auto source = [](const std::vector<Korvat::RFSource>& list, int port) {
        return static_cast<std::size_t>(port) < list.size() ? list[static_cast<std::size_t>(port)]
                                                            : Korvat::RF_SOURCE_1;
    };
    // Every port starts off with source 1. Tx, rx and bypass are applied in that order, so a port
    // listed in several roles takes the last one.
    chip.portStates.assign(kBuildPortsPerChip, PORT_STATE_OFF);
    chip.portRfSources.assign(kBuildPortsPerChip, Korvat::RF_SOURCE_1);
    for (int p : chip.txPorts) {
        chip.portStates[static_cast<std::size_t>(p % kBuildPortsPerChip)] = PORT_STATE_TX;
        chip.portRfSources[static_cast<std::size_t>(p % kBuildPortsPerChip)] = source(sources.txSources, p);
    }
    for (int p : chip.rxPorts) {
        chip.portStates[static_cast<std::size_t>(p % kBuildPortsPerChip)] = PORT_STATE_RX;
        chip.portRfSources[static_cast<std::size_t>(p % kBuildPortsPerChip)] = source(sources.rxSources, p);
    }
    for (int p : chip.bypassPorts) {
        chip.portStates[static_cast<std::size_t>(p % kBuildPortsPerChip)] = PORT_STATE_RX_BIAS_OFF;
        chip.portRfSources[static_cast<std::size_t>(p % kBuildPortsPerChip)] = source(sources.rxSources, p);
    }
    // The chain's LO leaves the predecessor through this port: keep it idle.
    if (plan.loChain && plan.loPort >= 0 && plan.loPort < kBuildPortsPerChip && LoPredecessor(group) == c)
        chip.portStates[static_cast<std::size_t>(plan.loPort)] = PORT_STATE_OFF;
}

void RecordingSweepBuilder::TakeSweepRfSources()
{
    // Without a transmit port in group 0 the sweep tunes from the default
    // transmit source 0 instead of reading past an empty list.
    plan.rf0 = Korvat::RF_SOURCE_0;
    // A port outside the tx source list keeps source 0.
    if (plan.mapper->GetGroupsCount() > 0 && !plan.mapper->GetGroupTxPorts(0).empty()) {
        const int port = plan.mapper->GetGroupTxPorts(0).front();
        const std::vector<Korvat::RFSource>& tx = sweepParameters->ConstRFSources().txSources;
        if (port >= 0 && static_cast<std::size_t>(port) < tx.size()) plan.rf0 = tx[static_cast<std::size_t>(port)];
    }
    // The other source is whichever of the two rf0 is not.
    plan.rfOther = plan.rf0 == Korvat::RF_SOURCE_0 ? Korvat::RF_SOURCE_1 : Korvat::RF_SOURCE_0;
}

void RecordingSweepBuilder::BuildSweep(const Korvat::Recording::IPortAntennaMapper& mapper)
{
    if (!sweepParameters)
        RaiseBuildSweepError(0x50000, __LINE__, "Called Build Sweep without setting sweep parameters");
    // Clean parameters keep the previous build untouched.
    if (!sweepParameters->IsDirty()) return;

    BeginBuild(mapper);
    // A failed premade load falls through to a full build.
    if (usePremadeSweepBuild && LoadPremadeSweep()) {
        AccountPages();
        EndBuild();
        return;
    }
    BuildAllChipPrograms();
    CompileSweep();
    // A fresh build is saved only when premade builds are enabled.
    if (usePremadeSweepBuild) SavePremadeSweep();
    AccountPages();
    EndBuild();
}

void RecordingSweepBuilder::BeginBuild(const Korvat::Recording::IPortAntennaMapper& mapper)
{
    // If any step between here and EndBuild throws, the dirty flag stays set and the next call
    // builds again.
    OnBuildSweepBegin(model);
    ReadBuildPlan(mapper);
    releaseSweepDataAndRecObj();
    samplingParams = sweepParameters->GetSamplingParams();
    // This must run after ReadBuildPlan, which resets the plan and so empties baseFrequencies.
    for (double hz : SweepSamplingRoles::SweepFrequenciesHz(samplingParams)) plan.baseFrequencies.push_back(ToSweepGHz(hz));
    plan.workingFrequencies = plan.baseFrequencies;
    TakeDigitalLineupGain();
}

void RecordingSweepBuilder::EndBuild()
{
    // Clearing the flag makes later calls return early until the parameters change.
    sweepParameters->ClearDirtyFlag();
    OnBuildSweepEnd(model);
}
