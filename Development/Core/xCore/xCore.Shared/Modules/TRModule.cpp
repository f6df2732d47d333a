/*
 * Builds sequencer IL for one chip's 24 transmit/receive ports. The constructor turns hex bit-mask
 * parameters into per-port default arrays, and every operation returns a new ILFunction holding
 * register writes. SetPortState is the main path: for each port it composes the state register
 * from those defaults, the requested state and an RF select bit, and gathers the bias enables of
 * both RF blocks into local register objects. It then turns the sources into LO network switch
 * levels and writes them. The gain and single-bit setters each touch one port register.
 */
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"

#include <string>

#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList NO_RF_LINEUP = 0xE0038;
constexpr ErrorsList INVALID_PORT = 0xE0039;
constexpr ErrorsList INVALID_PORT_COUNT = 0xE003A;
constexpr ErrorsList INVALID_PORT_STATE = 0xE003B;

constexpr int kPorts = 24;
constexpr const char* kPortStateTag =
    "virtual PILFunc TRModule::SetPortState(std::vector<PortState>::iterator, std::vector<Korvat::RFSource>::iterator)";

// Bias block registers of RF2 and RF1.
constexpr uint16_t RF2_BIAS = 0x5100;
constexpr uint16_t RF1_BIAS = 0x4100;
// Offsets added to either block base, e.g. RF1_BIAS + BIAS_RX_EN = 0x4111.
constexpr uint16_t LONET_BIAS = 0x00;
constexpr uint16_t BIAS_CTRL0 = 0x01;
constexpr uint16_t BIAS_CTRL1 = 0x02;
constexpr uint16_t BIAS_CTRL2 = 0x03;
constexpr uint16_t BIAS_TX_EN = 0x10;
constexpr uint16_t BIAS_RX_EN = 0x11;
constexpr uint16_t LONET_CFG1 = 0x12;
constexpr uint16_t LONET_CFG2 = 0x13;

// __LINE__ is this helper's own line, so every function built here carries the same line and
// differs only by its signature string.
PILFunc NewIl(const std::string& signature)
{
    return PILFunc(new ILFunction(__FILE__, signature, __LINE__, "ANY"));
}

void Put(ILFunction& il, uint32_t address, int value)
{
    il.Write(address, static_cast<int32_t>(value));
}

template <typename Reg>
void PutMasked(ILFunction& il, const Reg& reg)
{
    // Only the bits the object marks as touched are written; the register's other bits keep their
    // chip values.
    il.WriteBit(reg.address, reg.touched, reg.value);
}

bool ValidPort(int port)
{
    // The unsigned cast turns negative ports into huge values, so one comparison rejects both -1
    // and 24.
    return static_cast<unsigned>(port) < kPorts;
}

// The gain register of a port; its state register follows it.
uint16_t GainAddress(int port)
{
    // Port 3 gives 0x4032 and port 12 gives 0x5002; StateAddress adds one, so port 3's state
    // register is 0x4033.
    return static_cast<uint16_t>(port < 12 ? 0x4002 + 0x10 * port : 0x5002 + 0x10 * (port - 12));
}

uint16_t StateAddress(int port)
{
    return static_cast<uint16_t>(GainAddress(port) + 1);
}

void RequirePort(int port, const char* function, int line)
{
    // The caller's function and line are reported, not this helper's.
    if (!ValidPort(port))
        RaiseXException(1, INVALID_PORT, 0, std::to_string(port), __FILE__, function, line);
}

}  // namespace

TRModule::TRModule(HWModuleInfo& info) : ITRModule(info)
{
    // Bit p of each mask is port p's default, and a missing parameter means 0; e.g. 0x5 sets ports
    // 0 and 2.
    InitializeIntPortArray(bpskInit, parameters_->GetHexValueAsIntOrDefault("BpskInitValue", 0));
    InitializeIntPortArray(loopBackEnInit, parameters_->GetHexValueAsIntOrDefault("LoopBackEnInitValue", 0));
    InitializeIntPortArray(mixerBypassInit, parameters_->GetHexValueAsIntOrDefault("MixerBypassInitValue", 0));
    // 0xFFFFFF gives all 24 ports source value 1 for receive.
    InitializeRFSourceArray(rfSourceRx, parameters_->GetHexValueAsIntOrDefault("RfSourceRxInitValue", 0xFFFFFF));
    InitializeRFSourceArray(rfSourceTx, parameters_->GetHexValueAsIntOrDefault("RfSourceTxInitValue", 0));
    const int wb = parameters_->GetHexValueAsIntOrDefault("WbEnableInitValue", 0);
    // Bit 0 is port 22's wideband flag and bit 1 is port 23's, so 2 gives {0, 1}.
    wbEnable[0] = wb % 2;
    wbEnable[1] = (wb / 2) % 2;
}

TRModule::~TRModule() = default;

std::unique_ptr<IHWModule> TRModule::BuildTRModule(HWModuleInfo& info)
{
    return std::make_unique<TRModule>(info);
}

void TRModule::InitializeIntPortArray(int* values, int bits)
{
    for (int p = 0; p < kPorts; ++p) {
        values[p] = bits % 2;
        bits /= 2;
    }
}

void TRModule::InitializeRFSourceArray(Korvat::RFSource* values, int bits)
{
    for (int p = 0; p < kPorts; ++p) {
        // Only source values 0 and 1 can come from a mask.
        values[p] = static_cast<Korvat::RFSource>(bits % 2);
        bits /= 2;
    }
}

PILFunc TRModule::Initialize()
{
    PILFunc il = NewIl("virtual PILFunc TRModule::Initialize()");
    for (uint16_t block : {RF2_BIAS, RF1_BIAS}) {
        Regs::RF::BIAS::CFG1_BIAS_TX_EN txEn(block + BIAS_TX_EN);
        // Every per-port enable is cleared, so all ports start with their bias off.
        for (int p = 0; p < 12; ++p)
            txEn.fields[p].SetValue(0);
        txEn.fields[12].SetValue(1);
        txEn.fields[13].SetValue(1);
        txEn.fields[14].SetValue(0);
        il->Write(txEn);

        Regs::RF::BIAS::CFG1_BIAS_RX_EN rxEn(block + BIAS_RX_EN);
        for (int p = 0; p < 12; ++p)
            rxEn.fields[p].SetValue(0);
        rxEn.fields[12].SetValue(1);
        rxEn.fields[13].SetValue(1);
        il->Write(rxEn);

        Regs::RF::BIAS::CFG0_BIAS_CTRL2 ctrl2(block + BIAS_CTRL2);
        // Values by field index, written as given.
        const int values[] = {0, 1, 1, 0, 0, 0, 3, 1, 1, 1};
        for (std::size_t i = 0; i < std::size(values); ++i)
            ctrl2.fields[i].SetValue(values[i]);
        il->Write(ctrl2);
    }
    return il;
}

Korvat::RFSource TRModule::GetDefaultRxRFSource(int port)
{
    if (!ValidPort(port))
        RAISE_XEXCEPTION(1, INVALID_PORT, 0, "");
    return rfSourceRx[port];
}

Korvat::RFSource TRModule::GetDefaultTxRFSource(int port)
{
    if (!ValidPort(port))
        RAISE_XEXCEPTION(1, INVALID_PORT, 0, "");
    return rfSourceTx[port];
}

int TRModule::CalculateRfSelect(int port, Korvat::RFSource source)
{
    if (source == Korvat::RF_SOURCE_NONE || source == Korvat::RF_SOURCE_2)
        RAISE_XEXCEPTION(1, NO_RF_LINEUP, 0, std::to_str<Korvat::RFSource>(source));
    // Ports whose front end sits nearer source 0's side of the LO network.
    const bool source0Side = port <= 1 || (port >= 6 && port <= 11) || (port >= 14 && port <= 17);
    // Port 7 is on source 0's side, so source 0 gives 1; port 3 is not, so there source 1 gives 1
    // and source 0 gives 0.
    return source0Side ? (source == Korvat::RF_SOURCE_0 ? 1 : 0) : (source == Korvat::RF_SOURCE_1 ? 1 : 0);
}

void TRModule::SetTRBiasEnableValue(int port, PortState state, int wbEnable, Regs::RF::BIAS::CFG1_BIAS_RX_EN** rxEn,
                                    Regs::RF::BIAS::CFG1_BIAS_TX_EN** txEn, Regs::RF::BIAS::CFG0_BIAS_CTRL2** ctrl2)
{
    if (!ValidPort(port))
        RAISE_XEXCEPTION(0, INVALID_PORT, 0, std::to_string(port));
    // k picks the second object of each {RF2, RF1} pair for ports 0 to 11; the field is port % 12,
    // e.g. port 14 is RF2 field 2.
    const int k = port < 12 ? 1 : 0;
    txEn[k]->fields[port % 12].SetValue(state == PORT_STATE_TX ? 1 : 0);
    // PORT_STATE_RX_BIAS_OFF matches neither test, so both enables of that port stay 0.
    rxEn[k]->fields[port % 12].SetValue(state == PORT_STATE_RX ? 1 : 0);
    // Ports 22 and 23 share the wideband bit: the later port's value stands.
    if (port >= 22)
        ctrl2[0]->fields[4].SetValue(state == PORT_STATE_RX && wbEnable != 0 ? 1 : 0);
    // Set on every call, so repeating it for all 24 ports is harmless.
    ctrl2[0]->fields[0].SetValue(1);
    ctrl2[1]->fields[0].SetValue(1);
}

void TRModule::CalculateLoNetSwitchState(std::vector<Korvat::RFSource>::iterator sources, int* levelsA, int* levelsB)
{
    for (int i = 0; i < 3; ++i) {
        // Zeroed here because the loop below only ORs bits in.
        levelsA[i] = 0;
        levelsB[i] = 0;
    }
    for (int p = 0; p < kPorts; ++p) {
        const Korvat::RFSource s = sources[p];
        if (s == Korvat::RF_SOURCE_0 || s == Korvat::RF_SOURCE_2) {
            // Source 0 numbers the pairs from the other end of the network.
            const int e = (p / 2 + 6) % 12;
            levelsA[2] |= 1 << e;
            levelsA[1] |= 1 << (e / 2);
            levelsA[0] |= 1 << (e / 6);
        }
        if (s == Korvat::RF_SOURCE_1 || s == Korvat::RF_SOURCE_2) {
            // Port 13 sets bit 6 of the pairs, bit 3 of the groups and bit 1 of the blocks; source
            // 2 feeds both arrays.
            levelsB[2] |= 1 << (p / 2);
            levelsB[1] |= 1 << (p / 4);
            levelsB[0] |= 1 << (p / 12);
        }
    }
}

void TRModule::SetLoNetSwitchMode(Korvat::RFSource source, int* levels, Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG0& rf1Cfg0,
                                  Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG1& rf1Cfg1,
                                  Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG0& rf2Cfg0,
                                  Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG1& rf2Cfg1,
                                  Regs::RF::BIAS::CFG1_LONET_CFG1& rf2LonetCfg1,
                                  Regs::RF::BIAS::CFG1_LONET_CFG2& rf2LonetCfg2,
                                  Regs::RF::BIAS::CFG1_LONET_CFG1& rf1LonetCfg1,
                                  Regs::RF::BIAS::CFG1_LONET_CFG2& rf1LonetCfg2)
{
    const int blocks = levels[0] & 0xFFFF;
    const int groups = levels[1] & 0xFFFF;
    const int pairs = levels[2] & 0xFFFF;
    // Source 1 levels go to the RF2 LO network registers and the RF1 bias block, and source 0 the
    // reverse. The two calls in SetPortState therefore fill disjoint fields.
    if (source == Korvat::RF_SOURCE_1 || source == Korvat::RF_SOURCE_2) {
        rf2Cfg1.fields[1].SetValue(blocks);
        rf2Cfg1.fields[2].SetValue(groups);
        rf2Cfg0.fields[0].SetValue(pairs);
        rf1LonetCfg1.fields[4].SetValue(blocks);
        rf1LonetCfg1.fields[6].SetValue(groups);
        rf1LonetCfg2.fields[0].SetValue(pairs);
    }
    if (source == Korvat::RF_SOURCE_0 || source == Korvat::RF_SOURCE_2) {
        rf1Cfg1.fields[1].SetValue(blocks);
        rf1Cfg1.fields[2].SetValue(groups);
        rf1Cfg0.fields[0].SetValue(pairs);
        rf2LonetCfg1.fields[4].SetValue(blocks);
        rf2LonetCfg1.fields[6].SetValue(groups);
        rf2LonetCfg2.fields[0].SetValue(pairs);
    }
}

PILFunc TRModule::SetPortState(std::vector<PortState> states, std::vector<Korvat::RFSource> sources)
{
    // The iterator form reads 24 entries of each.
    if (states.size() < kPorts || sources.size() < kPorts)
        RAISE_XEXCEPTION(1, INVALID_PORT_COUNT, static_cast<int32_t>(std::min(states.size(), sources.size())), "");
    return SetPortState(states.begin(), sources.begin());
}

PILFunc TRModule::SetPortState(std::vector<PortState>::iterator states, std::vector<Korvat::RFSource>::iterator sources)
{
    PILFunc il = NewIl(kPortStateTag);
    // Bit 0x1000 of both TX enable registers is set on its own before the composed bias writes.
    il->WriteBit(RF2_BIAS + BIAS_TX_EN, 0x1000, 0x1000);
    il->WriteBit(RF1_BIAS + BIAS_TX_EN, 0x1000, 0x1000);

    // These objects gather only the fields set below, and are written masked afterwards.
    Regs::RF::BIAS::CFG1_BIAS_RX_EN rxEn2(RF2_BIAS + BIAS_RX_EN), rxEn1(RF1_BIAS + BIAS_RX_EN);
    Regs::RF::BIAS::CFG1_BIAS_TX_EN txEn2(RF2_BIAS + BIAS_TX_EN), txEn1(RF1_BIAS + BIAS_TX_EN);
    Regs::RF::BIAS::CFG0_BIAS_CTRL2 ctrl2_2(RF2_BIAS + BIAS_CTRL2), ctrl2_1(RF1_BIAS + BIAS_CTRL2);
    // Index 0 is RF2 and index 1 is RF1, the order SetTRBiasEnableValue's k expects.
    Regs::RF::BIAS::CFG1_BIAS_RX_EN* rxEn[] = {&rxEn2, &rxEn1};
    Regs::RF::BIAS::CFG1_BIAS_TX_EN* txEn[] = {&txEn2, &txEn1};
    Regs::RF::BIAS::CFG0_BIAS_CTRL2* ctrl2[] = {&ctrl2_2, &ctrl2_1};

    for (int p = 0; p < kPorts; ++p) {
        const PortState s = states[p];
        const int wb = p >= 22 ? wbEnable[p - 22] : 0;
        // The defaults fill bits 0, 2 and 4 again, so this replaces any earlier SetLoopbackState,
        // SetBpskState or SetRxMixerBypass on the port.
        int v = (loopBackEnInit[p] & 1) | ((mixerBypassInit[p] & 1) << 2) | ((bpskInit[p] & 1) << 4);
        switch (s) {
        case PORT_STATE_OFF: v |= 0x80; break;
        case PORT_STATE_TX: v |= 0xA0; break;
        // An RX port with zero defaults and select 1 becomes 0x82 | 0x08 = 0x8A; port 22 with
        // wideband enabled becomes 0x180.
        case PORT_STATE_RX:
        case PORT_STATE_RX_BIAS_OFF:
            // Ports 22 and 23 receive on their wideband path when it is enabled.
            if (p < 22)
                v |= 0x82;
            else
                v |= 0x80 | (wb != 0 ? 0x100 : 0x002);
            break;
        // Any other state raises, leaving the function built so far unreturned.
        default: RAISE_XEXCEPTION(1, INVALID_PORT_STATE, 0, "currentPortState");
        }
        // This raises for source NONE or 2 even when the port is off.
        v |= (CalculateRfSelect(p, sources[p]) & 1) << 3;
        // A whole-register write per port.
        Put(*il, StateAddress(p), v);
        SetTRBiasEnableValue(p, s, wb, rxEn, txEn, ctrl2);
    }
    // Each of the six bias registers is written once, after all 24 ports have set their fields.
    for (const RegisterBase* reg : std::initializer_list<const RegisterBase*>{&rxEn2, &rxEn1, &txEn2, &txEn1, &ctrl2_2, &ctrl2_1})
        PutMasked(*il, *reg);

    int levelsA[3];
    int levelsB[3];
    CalculateLoNetSwitchState(sources, levelsA, levelsB);
    Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG0 rf1Cfg0;
    Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG1 rf1Cfg1;
    Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG0 rf2Cfg0;
    Regs::RF1::LONET_RF1RF2_LONET_RF2_CFG1 rf2Cfg1;
    Regs::RF::BIAS::CFG1_LONET_CFG1 rf2LonetCfg1(RF2_BIAS + LONET_CFG1), rf1LonetCfg1(RF1_BIAS + LONET_CFG1);
    Regs::RF::BIAS::CFG1_LONET_CFG2 rf2LonetCfg2(RF2_BIAS + LONET_CFG2), rf1LonetCfg2(RF1_BIAS + LONET_CFG2);
    SetLoNetSwitchMode(Korvat::RF_SOURCE_0, levelsA, rf1Cfg0, rf1Cfg1, rf2Cfg0, rf2Cfg1, rf2LonetCfg1,
                       rf2LonetCfg2, rf1LonetCfg1, rf1LonetCfg2);
    SetLoNetSwitchMode(Korvat::RF_SOURCE_1, levelsB, rf1Cfg0, rf1Cfg1, rf2Cfg0, rf2Cfg1, rf2LonetCfg1,
                       rf2LonetCfg2, rf1LonetCfg1, rf1LonetCfg2);
    // Written whole, so fields left unset keep the objects' initial values.
    for (const RegisterBase* reg : std::initializer_list<const RegisterBase*>{
             &rf1Cfg0, &rf1Cfg1, &rf2Cfg0, &rf2Cfg1, &rf2LonetCfg1, &rf2LonetCfg2, &rf1LonetCfg1, &rf1LonetCfg2})
        il->Write(*reg);
    return il;
}

PILFunc TRModule::SetPortTxGain(int port, int paGain, int drvGain)
{
    RequirePort(port, __func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc TRModule::SetPortTxGain(int, int, int)");
    Regs::RF::TR::TR_GAIN gain(GainAddress(port));
    // paGain 2 and drvGain 5 give 0x250; the whole register is assigned, so the receive gain
    // fields are cleared.
    gain.Assign(static_cast<uint16_t>(((paGain & 3) << 8) | ((drvGain & 0xF) << 4)));
    il->Write(gain);
    return il;
}

PILFunc TRModule::SetPortRxGain(int port, int hiGain, int rxGain)
{
    RequirePort(port, __func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc TRModule::SetPortRxGain(int, int, int)");
    Regs::RF::TR::TR_GAIN gain(GainAddress(port));
    // hiGain 1 and rxGain 3 give 0x803, clearing the transmit gain fields.
    gain.Assign(static_cast<uint16_t>(((hiGain & 1) << 11) | (rxGain & 0xF)));
    il->Write(gain);
    return il;
}

PILFunc TRModule::SetLoopbackState(int port, bool enable)
{
    RequirePort(port, __func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc TRModule::SetLoopbackState(int, bool)");
    // A masked write of bit 0, leaving the rest of the state register as it is.
    il->WriteBit(StateAddress(port), 0x0001, enable ? 0x0001 : 0);
    return il;
}

PILFunc TRModule::SetBpskState(int port, bool enable)
{
    RequirePort(port, __func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc TRModule::SetBpskState(int, bool)");
    il->WriteBit(StateAddress(port), 0x0010, enable ? 0x0010 : 0);
    return il;
}

PILFunc TRModule::SetRxMixerBypass(int port, bool enable)
{
    RequirePort(port, __func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc TRModule::SetRxMixerBypass(int, bool)");
    il->WriteBit(StateAddress(port), 0x0004, enable ? 0x0004 : 0);
    return il;
}

PILFunc TRModule::SetRFSource(int, Korvat::RFSource)
{
    // The arguments are ignored and an empty function is returned.
    return NewIl("virtual PILFunc TRModule::SetRFSource(int, Korvat::RFSource)");
}

PILFunc TRModule::SetWbEnabled(bool)
{
    return NewIl("virtual PILFunc TRModule::SetWbEnabled(bool)");
}

PILFunc TRModule::ExtSetRFBandForExternal(Korvat::RFSource source)
{
    PILFunc il = NewIl("PILFunc TRModule::ExtSetRFBandForExternal(Korvat::RFSource)");
    for (uint16_t block : {RF2_BIAS, RF1_BIAS}) {
        // These three masked writes go to both blocks whatever the source.
        il->WriteBit(block + BIAS_CTRL0, 0x1009, 0);
        il->WriteBit(block + BIAS_CTRL1, 0x0249, 0x0240);
        il->WriteBit(block + LONET_BIAS, 0x2400, 0x2000);
    }
    struct Band {
        uint32_t lpfMask, lpfValue, dacMask, dacValue, logenMask;
    };
    // Source 0, 1, both, none.
    static constexpr Band bands[] = {{0x8FFF, 0x081A, 0xF940, 0x0800, 0xAA03},
                                     {0x8FFF, 0x081A, 0xF680, 0x0400, 0x5503},
                                     {0x8FFF, 0x081A, 0xFFC0, 0x0C00, 0xFF03},
                                     {0x0001, 0, 0xF000, 0, 0x0003}};
    // Any value outside 0 to 2 selects the last row.
    const Band& band = bands[source >= 0 && source <= 2 ? source : 3];
    il->WriteBit(Regs::RF1::LOGEN_RF1RF2_LPF_CFG::kAddress, band.lpfMask, band.lpfValue);
    il->WriteBit(Regs::RF1::LOGEN_RF1RF2_DAC_REF::kAddress, band.dacMask, band.dacValue);
    // The LOGEN bits in the row's mask are cleared.
    il->WriteBit(Regs::RF1::LOGEN_RF1RF2_LOGEN_CFG::kAddress, band.logenMask, 0);
    return il;
}
