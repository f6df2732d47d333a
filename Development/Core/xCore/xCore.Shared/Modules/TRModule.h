#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Modules/ITRModule.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"

// One chip's transmit/receive front ends: ports 0 to 11 in the RF1 block,
// 12 to 23 in RF2, with their bias enables and the LO network feeding them
// from the chip's two LO sources. Holds only the defaults of its Params;
// every operation returns new IL and nothing is read from the chip.
class TRModule : public ITRModule {
public:
    explicit TRModule(HWModuleInfo& info);
    ~TRModule() override;

    static std::unique_ptr<IHWModule> BuildTRModule(HWModuleInfo& info);

    // Bias defaults of both RF blocks.
    PILFunc Initialize() override;
    void AcquireModelResources(IInstrumentModel&) override {}

    // Both vectors need 24 entries (0xE003A otherwise).
    PILFunc SetPortState(std::vector<PortState> states, std::vector<Korvat::RFSource> sources) override;
    // States 0 to 3 (0xE003B) and sources 0 or 1 (0xE0038) for each port.
    PILFunc SetPortState(std::vector<PortState>::iterator states,
                         std::vector<Korvat::RFSource>::iterator sources) override;
    // Ports 0 to 23 (0xE0039 otherwise); the last gain written decides the
    // whole register.
    PILFunc SetPortTxGain(int port, int paGain, int drvGain) override;
    PILFunc SetPortRxGain(int port, int hiGain, int rxGain) override;
    // One bit of the port's state register until the next SetPortState.
    PILFunc SetLoopbackState(int port, bool enable) override;
    PILFunc SetBpskState(int port, bool enable) override;
    PILFunc SetRxMixerBypass(int port, bool enable) override;
    // Empty functions: the defaults are fixed at construction.
    PILFunc SetRFSource(int port, Korvat::RFSource source) override;
    PILFunc SetWbEnabled(bool enable) override;

    // LO generation and bias band registers for any source, 3 meaning none.
    PILFunc ExtSetRFBandForExternal(Korvat::RFSource source);

    Korvat::RFSource GetDefaultRxRFSource(int port);
    Korvat::RFSource GetDefaultTxRFSource(int port);

    // Bit 3 of a port's state register; sources 2 and 3 raise 0xE0038.
    int CalculateRfSelect(int port, Korvat::RFSource source);
    // Pairs are {RF2 object, RF1 object}.
    void SetTRBiasEnableValue(int port, PortState state, int wbEnable, Regs::RF::BIAS::CFG1_BIAS_RX_EN** rxEn,
                              Regs::RF::BIAS::CFG1_BIAS_TX_EN** txEn, Regs::RF::BIAS::CFG0_BIAS_CTRL2** ctrl2);
    // Three levels per source: pairs of ports, groups of four, RF blocks.
    void CalculateLoNetSwitchState(std::vector<Korvat::RFSource>::iterator sources, int* levelsA, int* levelsB);
    void SetLoNetSwitchMode(Korvat::RFSource source, int* levels, Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG0& rf1Cfg0,
                            Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG1& rf1Cfg1,
                            Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG0& rf2Cfg0,
                            Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG1& rf2Cfg1,
                            Regs::RF::BIAS::CFG1_LONET_CFG1& rf2LonetCfg1,
                            Regs::RF::BIAS::CFG1_LONET_CFG2& rf2LonetCfg2,
                            Regs::RF::BIAS::CFG1_LONET_CFG1& rf1LonetCfg1,
                            Regs::RF::BIAS::CFG1_LONET_CFG2& rf1LonetCfg2);
    // Bit p of `bits` to element p, for the 24 ports.
    void InitializeIntPortArray(int* values, int bits);
    void InitializeRFSourceArray(Korvat::RFSource* values, int bits);

private:
    static constexpr int kPorts = 24;

    int bpskInit[kPorts] = {};
    int loopBackEnInit[kPorts] = {};
    int mixerBypassInit[kPorts] = {};
    // Wideband receive of ports 22 and 23.
    int wbEnable[2] = {};
    Korvat::RFSource rfSourceRx[kPorts] = {};
    Korvat::RFSource rfSourceTx[kPorts] = {};
};
