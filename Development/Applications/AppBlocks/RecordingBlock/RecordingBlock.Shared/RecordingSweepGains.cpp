#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"

namespace {

constexpr int kGainPortsPerChip = 24;
// A group's fixed receive gain, and the transmit gain of the port that passes
// the LO on to the next chip of the chain (dB).
constexpr double kFixedRxGainDb = 11.0;
constexpr double kLoPortTxGainDb = 14.0;

}  // namespace

void RecordingSweepBuilder::EmitFixedRxGains(SweepChipBuild& chip)
{
    for (int r : chip.rxPorts) chip.sweep->Add(chip.rxGain->Set(r, kFixedRxGainDb, Korvat::Utils::Db));
}

void RecordingSweepBuilder::EmitTxGainSteps(SweepChipBuild& chip, int f)
{
    const double frequencyGHz = plan.workingFrequencies[static_cast<std::size_t>(f)];
    const double step = powerToGainstep(plan.txPower, frequencyGHz * 1000.0);
    const int loPort = chip.chip * kGainPortsPerChip + plan.loPort;
    for (int t : chip.txPorts) {
        const bool passesLo = plan.loChain && t == loPort;
        chip.sweep->Add(chip.txGain->Set(t, passesLo ? kLoPortTxGainDb : step, Korvat::Utils::Db));
    }
}

void RecordingSweepBuilder::EmitGainSection(SweepChipBuild& chip, int f)
{
    if (plan.gainPolicy == 1 || (plan.gainPolicy == 2 && f == 0)) {
        EmitDigitalGainSection(chip, f);
        return;
    }
    chip.gainChanged = false;
    if (plan.gainPolicy == 2) return;
    if (!plan.backwardCompatible) EmitTxGainSteps(chip, f);
}
