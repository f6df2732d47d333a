/*
 * Builds sequencer code that switches a chip's RF blocks off at the end of a group or page and
 * back on at the start of the next, optionally together with its ADC0, wideband ADC and DACs.
 * AcquireModelResources reads the three flags and a stabilization time, and converts that time to
 * sequencer cycles from the digital PLL clock. It must run before the page operations, which use
 * that wait. _OnGroupStop and _OnGroupStart apply the fixed masked-write tables; the public group
 * operations wrap them under InterGroupIdle, and the page operations under InterPageIdle.
 */
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"

#include <cstdint>
#include <limits>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"

namespace Korvat::Recording {

namespace PowerManagementRegs {

constexpr uint32_t RX_ADC_N_FIFO_CNTL = 0x1002;  // bits 0-3 ADC0, 4-7 wideband ADC
constexpr uint32_t TX_DAC_N_FIFO_CNTL = 0x2001;  // bits 0-3 DAC1, 4-7 DAC2

// An address, the mask of bits that WriteBit touches there, and the value written to those bits.
struct MaskedWrite {
    uint32_t address;
    uint32_t mask;
    uint32_t value;
};

// RF power-down, in this order.
constexpr MaskedWrite kRfDown[] = {
    {0x40E1, 0x0040, 0},  // RF1.LOGEN_RF1RF2_LPF_CFG
    {0x40E0, 0xFC02, 0},  // RF1.LOGEN_RF1RF2_LOGEN_CFG
    {0x40E2, 0x0FC0, 0},  // RF1.LOGEN_RF1RF2_DAC_REF
    {0x5100, 0x2400, 0},  // RF2.CFG0_LONET_BIAS
    {0x4100, 0x2400, 0},  // RF1.BIAS1_CFG0_LONET_BIAS
    {0x5102, 0x0249, 0},  // RF2.CFG0_BIAS_CTRL1
    {0x4102, 0x0249, 0},  // RF1.BIAS1_CFG0_BIAS_CTRL1
    {0x5101, 0x9009, 0},  // RF2.CFG0_BIAS_CTRL0
    {0x4101, 0x9009, 0},  // RF1.BIAS1_CFG0_BIAS_CTRL0
    {0x5103, 0x0001, 0},  // RF2.CFG0_BIAS_CTRL2
    {0x4103, 0x0001, 0},  // RF1.BIAS1_CFG0_BIAS_CTRL2
};

// RF power-up: only the LO generator's enable and the two bias enables; the
// other bits the power-down cleared stay cleared.
constexpr MaskedWrite kRfUp[] = {
    {0x40E0, 0x0002, 0x0002},  // RF1.LOGEN_RF1RF2_LOGEN_CFG
    {0x5103, 0x0001, 0x0001},  // RF2.CFG0_BIAS_CTRL2
    {0x4103, 0x0001, 0x0001},  // RF1.BIAS1_CFG0_BIAS_CTRL2
};

constexpr uint32_t kGroupStartSettleCycles = 51;
constexpr uint32_t kAdcDacStepCycles = 100;

// Emits the writes in array order, which the power-down sequence depends on. Taking an array
// reference limits callers to fixed-size tables such as the two above.
template <std::size_t N>
void AppendMaskedWrites(ILFunction& il, const MaskedWrite (&writes)[N])
{
    for (const MaskedWrite& w : writes)
        il.WriteBit(w.address, w.mask, w.value);
}

}  // namespace PowerManagementRegs

PowerManagementCommand::PowerManagementCommand(CommandInfo& info) : ISequencerCommand(info) {}

PowerManagementCommand::~PowerManagementCommand() = default;

std::unique_ptr<ICommand> PowerManagementCommand::BuildPowerManagementCommand(CommandInfo& info)
{
    return std::make_unique<PowerManagementCommand>(info);
}

void PowerManagementCommand::AcquireModelResources(IInstrumentModel& model)
{
    // Each flag counts as on for any nonzero value.
    const bool interPageIdle = parameters_->GetValueAsInt("InterPageIdle") != 0;
    const bool interGroupIdle = parameters_->GetValueAsInt("InterGroupIdle") != 0;
    const bool adcDacPowerOff = parameters_->GetValueAsInt("AdcDacPowerOff") != 0;
    const int stabilizationTime = parameters_->GetValueAsInt("StabilizationTime_us");
    // This is integer division: a 200 MHz clock gives 100 cycles per microsecond, and a 245 MHz
    // clock gives 122.
    const int cyclesPerMicrosecond =
        GeneralParametersTable(model.GetInstrumentID(), "").GetValueAsInt("DigitalPllCloclInMhz") / 2;
    // A negative or oversized product would wrap into a wait of hours.
    const int64_t wait = static_cast<int64_t>(stabilizationTime) * cyclesPerMicrosecond;
    // The check runs before any member is stored, so a refused parameter set leaves the earlier
    // settings in force. Example: 50 us at 100 cycles/us passes and yields a wait of 5000 cycles.
    if (stabilizationTime < 0 || cyclesPerMicrosecond < 0 || wait > std::numeric_limits<uint32_t>::max())
        RAISE_XEXCEPTION(1, 0xE, stabilizationTime,
                         "stabilization wait " + std::to_string(stabilizationTime) + " us at " +
                             std::to_string(cyclesPerMicrosecond) + " cycles/us");
    interPageIdle_ = interPageIdle;
    interGroupIdle_ = interGroupIdle;
    adcDacPowerOff_ = adcDacPowerOff;
    stabilizationTime_us_ = stabilizationTime;
    cyclesPerMicrosecond_ = cyclesPerMicrosecond;
}

PILFunc PowerManagementCommand::Initialize()
{
    // Returns an empty function: this class emits code only from its group and page operations.
    return NEW_COMMAND_IL("virtual PILFunc Korvat::Recording::PowerManagementCommand::Initialize()");
}

PILFunc PowerManagementCommand::_OnGroupStart()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::_OnGroupStart()");
    PowerManagementRegs::AppendMaskedWrites(*il, PowerManagementRegs::kRfUp);
    return il;
}

PILFunc PowerManagementCommand::_OnGroupStop()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::_OnGroupStop()");
    PowerManagementRegs::AppendMaskedWrites(*il, PowerManagementRegs::kRfDown);
    return il;
}

PILFunc PowerManagementCommand::OnGroupStart()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::OnGroupStart()");
    // Only the group flag governs this. It emits a wait of kGroupStartSettleCycles after the RF
    // power-up, whereas OnPageStart emits no wait after its own power-up.
    if (interGroupIdle_) {
        il->Add(_OnGroupStart());
        il->Wait(PowerManagementRegs::kGroupStartSettleCycles);
    }
    return il;
}

PILFunc PowerManagementCommand::OnGroupStop()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::OnGroupStop()");
    if (interGroupIdle_)
        il->Add(_OnGroupStop());
    return il;
}

PILFunc PowerManagementCommand::OnPageStart()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::OnPageStart()");
    if (!interPageIdle_)
        return il;
    // The ADC and DAC power-up comes before the RF power-up, the reverse of the order in
    // OnPageStop.
    if (adcDacPowerOff_) {
        // The two power-up steps of chip initialisation: ADC0 0x8 then 0xF,
        // each DAC 0x4 then 0xF; whole-register writes leave the wideband
        // ADC's bits 0.
        il->Write(PowerManagementRegs::RX_ADC_N_FIFO_CNTL, 0x0008);
        il->Wait(PowerManagementRegs::kAdcDacStepCycles);
        il->Write(PowerManagementRegs::TX_DAC_N_FIFO_CNTL, 0x0044);
        // AcquireModelResources proved this product non-negative and within 32 bits, so the
        // unsigned multiply cannot wrap. It is the only wait in this sequence that depends on the
        // parameters.
        il->Wait(static_cast<uint32_t>(stabilizationTime_us_) * static_cast<uint32_t>(cyclesPerMicrosecond_));
        il->Write(PowerManagementRegs::RX_ADC_N_FIFO_CNTL, 0x000F);
        il->Wait(PowerManagementRegs::kAdcDacStepCycles);
        il->Write(PowerManagementRegs::TX_DAC_N_FIFO_CNTL, 0x00FF);
        il->Wait(PowerManagementRegs::kAdcDacStepCycles);
    }
    il->Add(_OnGroupStart());
    return il;
}

PILFunc PowerManagementCommand::OnPageStop()
{
    PILFunc il = NEW_COMMAND_IL("PILFunc Korvat::Recording::PowerManagementCommand::OnPageStop()");
    if (!interPageIdle_)
        return il;
    // The zero writes clear every bit of both registers, the wideband ADC's included, before the
    // RF blocks go down.
    if (adcDacPowerOff_) {
        il->Write(PowerManagementRegs::RX_ADC_N_FIFO_CNTL, 0x0000);
        il->Write(PowerManagementRegs::TX_DAC_N_FIFO_CNTL, 0x0000);
    }
    il->Add(_OnGroupStop());
    return il;
}

}  // namespace Korvat::Recording
