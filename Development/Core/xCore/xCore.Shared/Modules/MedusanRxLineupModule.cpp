/*
 * Builds the IL that configures and drives the chip's receive path: memory page ownership, record
 * start address, port-to-stream selection, CIC, ADF and half-band filter settings, and the
 * recording sequence. AcquireModelResources binds the MedusanModule with the same chip UID, and
 * the ADC power checks in Initialize and DoRecordCommon need it. Initialize chains enable, abort,
 * filter setup, memory-unit mode and clear in a fixed order. Each distinct recording parameter set
 * is emitted once per sweep as a named IL function and called by name afterwards. The set of
 * emitted names is cleared at the start and end of every sweep build.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILCommands.h"

namespace {

constexpr ErrorsList OUT_OF_RANGE = 0xE;
constexpr ErrorsList RECORD_SAMPLES_NOT_DIVISIBLE = 0xA0001;
constexpr ErrorsList BAD_RX_MEMORY_BLOCK = 0xE002B;
constexpr ErrorsList CHIP_NOT_FOUND = 0xE002C;
constexpr ErrorsList ADC_OFF = 0xE002D;
constexpr ErrorsList INVALID_PORT = 0xE0039;

// The K11 tap address is a literal here. The other taps take theirs from Regs.
constexpr uint16_t RX_HBF_K11 = 0x1057;
constexpr uint16_t TX_EN = Regs::Config::TX_en::kAddress;
constexpr uint16_t TX_CLEAR = Regs::Config::TX_clear::kAddress;
constexpr uint16_t RECORDING_ST = Regs::Config::RX_ADSR_Recording_st::kAddress;
constexpr const char* kRecordCallTag = "PILFunc MedusanRxLineupModule::DoRecordCommon(int, ADC_SELECT, int, bool)";

// Count of receive ports. SetRxPorts accepts ports 0 to 23.
constexpr int kPorts = 24;

PILFunc NewRxLineupIl(const std::string& signature)
{
    return PILFunc(new ILFunction(__FILE__, signature, __LINE__, "ANY"));
}

// A whole 16-bit register write; a plain literal 0 would also match the
// label overload.
void Put(ILFunction& il, uint32_t address, int value)
{
    il.Write(address, static_cast<int32_t>(value));
}

// In every group of four ports the second and third streams are swapped.
const std::vector<int>& StreamIds()
{
    static const std::vector<int> ids = [] {
        std::vector<int> table(kPorts);
        for (int p = 0; p < kPorts; ++p)
            table[p] = p % 4 == 1 ? p + 1 : p % 4 == 2 ? p - 1 : p;
        return table;
    }();
    return ids;
}

// The CIC's output shift for ratio N; N = 1 to 128 keeps it within 0 to 21.
int CicShift(double ratio)
{
    // Examples: N = 1 gives 21, because log 1 is 0. N = 5 gives floor(21 - 6.97) = 14.
    return static_cast<int>(std::floor(21.0 - 3.0 * std::log(ratio) / std::log(2.0)));
}

}  // namespace

MedusanRxLineupModule::MedusanRxLineupModule(HWModuleInfo& info)
    : IRxLineupModule(info),
      hbfCoefficients{{"k1", 0.3083}, {"k3", -0.0781}, {"k5", 0.0259}, {"k7", -0.0063}, {"k9", 0.0}, {"k11", 0.0}},
      isMultichip(parameters_->GetValueAsIntOrDefault("IsMultichip", 0) == 1),
      invertSign(parameters_->GetValueAsStringOrDefault("InvertSign", "False") == "True"),
      averaging(parameters_->GetValueAsStringOrDefault("Averaging", "False") == "True"),
      hwAddress(ParseChipAddress(info))
{
}

MedusanRxLineupModule::~MedusanRxLineupModule() = default;

std::unique_ptr<IHWModule> MedusanRxLineupModule::BuildMedusanRxLineupModule(HWModuleInfo& info)
{
    return std::make_unique<MedusanRxLineupModule>(info);
}

void MedusanRxLineupModule::OnBuildSweepBegin()
{
    recordFunctionNames.clear();
}

void MedusanRxLineupModule::OnBuildSweepEnd()
{
    recordFunctionNames.clear();
}

void MedusanRxLineupModule::AcquireModelResources(IInstrumentModel& model)
{
    // Takes the first MedusanModule whose UID matches and whose cast succeeds. A matching UID on a
    // module of another type does not stop the search.
    const std::string wanted = hwAddress->GetMedusanUID();
    for (IHWModule* module : model.GetHWModulesByClass("MedusanModule")) {
        if (module->GetMedusanUID() == wanted) {
            medusanModule = dynamic_cast<MedusanModule*>(module);
            if (medusanModule != nullptr)
                return;
        }
    }
    RAISE_XEXCEPTION(1, CHIP_NOT_FOUND, 0, "Looking for: " + wanted);
}

MedusanModule& MedusanRxLineupModule::Chip(const char* function, int line) const
{
    if (medusanModule == nullptr)
        RaiseModelResourcesMissing(GetAppID(), function, line);
    return *medusanModule;
}

void MedusanRxLineupModule::CheckAdcOn(ADC_SELECT adc, const char* function, int line) const
{
    const MedusanModule& chip = Chip(function, line);
    // Only ADC0 and ADCW are checked against the chip's switches. Any other selection passes.
    const bool off = (adc == ADC_SELECT_ADC0 && !chip.IsADC0On()) || (adc == ADC_SELECT_ADCW && !chip.IsADCWOn());
    if (off)
        RaiseXException(1, ADC_OFF, 0, "", __FILE__, function, line);
}

PILFunc MedusanRxLineupModule::ExtSetRxMemPageOwnership(RX_PAGE_OWNER owner, int block)
{
    // block is also the offset from RX_MEM_block0, so blocks 0 to 3 select four consecutive
    // registers. The bad block number is raised as the reason code.
    if (block < 0 || block > 3)
        RAISE_XEXCEPTION(1, BAD_RX_MEMORY_BLOCK, block, "Actual page num provided in reason code");
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtSetRxMemPageOwnership(RX_PAGE_OWNER, int)");
    Put(*il, Regs::Config::RX_MEM_block0::kAddress + block, owner);
    return il;
}

PILFunc MedusanRxLineupModule::ExtSetRxRecordStartAddress(ILVariable& position)
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtSetRxRecordStartAddress(ILVariable&)");
    il->WriteLow(Regs::Config::RX_MIU_StartAddr_lo::kAddress, position);
    il->WriteHigh(Regs::Config::RX_MIU_StartAddr_hi::kAddress, position);
    return il;
}

PILFunc MedusanRxLineupModule::ExtSetRxRecordStartAddress(int address)
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtSetRxRecordStartAddress(int)");
    Put(*il, Regs::Config::RX_MIU_StartAddr_lo::kAddress, address & 0xFFFF);
    // Example: address 0x12345 writes 0x2345 low and 0x0001 high. The unsigned shift keeps a
    // negative address from sign-extending: -1 gives 0xFFFF in both halves.
    Put(*il, Regs::Config::RX_MIU_StartAddr_hi::kAddress, static_cast<int>(static_cast<unsigned>(address) >> 16));
    return il;
}

PILFunc MedusanRxLineupModule::ExtSetRxMuMode(bool invertSign, bool averaging, bool decimatedAdc0)
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtSetRxMuMode(bool, bool, bool)");
    // Bit 2 is invert sign, bit 1 is averaging, and bit 0 is set unless the source is decimated
    // ADC0. With invertSign and averaging on and decimated ADC0, the word is 6.
    Put(*il, Regs::Config::RX_MIU_Mode::kAddress, 4 * invertSign + 2 * averaging + (decimatedAdc0 ? 0 : 1));
    return il;
}

PILFunc MedusanRxLineupModule::ExtClearRx(bool bit8, bool bit6)
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtClearRx(bool, bool)");
    // Bits 0 to 5 are always set, with 6 and 8 added on request, and the register then returns to
    // 0. With both flags true the first word is 0x017F. With neither it is 0x003F.
    Put(*il, Regs::Config::RX_clear::kAddress, 0x003F | (bit6 ? 0x0040 : 0) | (bit8 ? 0x0100 : 0));
    Put(*il, Regs::Config::RX_clear::kAddress, 0);
    return il;
}

PILFunc MedusanRxLineupModule::SetRxPorts(RECORDING_MODE mode, std::vector<int> ports)
{
    unsigned low = 0;
    unsigned high = 0;
    for (int port : ports) {
        // Every port is validated before the IL is created, so a bad port raises without producing
        // partial output.
        if (port < 0 || port >= kPorts)
            RAISE_XEXCEPTION(1, INVALID_PORT, port, std::to_string(port));
        const int stream = StreamIds()[port];
        // Streams 0 to 15 fill the low mask; 16 to 23 fill the high mask, shifted down by 16. Port
        // 17 maps to stream 18, so it sets bit 2 of high. A duplicated port sets the same bit
        // again but still adds to count.
        if (stream <= 15)
            low |= 1u << stream;
        else
            high |= 1u << (stream - 16);
    }
    const int count = static_cast<int>(ports.size());
    PILFunc il = NewRxLineupIl("virtual PILFunc MedusanRxLineupModule::SetRxPorts(RECORDING_MODE, std::vector<int>)");
    Put(*il, Regs::Config::RX_HBF_M::kAddress, count);
    Put(*il, Regs::Config::RX_SU_Active_str_15_0::kAddress, static_cast<int>(low));
    Put(*il, Regs::Config::RX_SU_Active_str_23_16::kAddress, static_cast<int>(high));
    // Raw mode always reports one active stream, whatever ports were given.
    Put(*il, Regs::Config::RX_MIU_Num_of_active_stream::kAddress, mode == RECORDING_MODE_DECIMATED ? count : 1);
    return il;
}

PILFunc MedusanRxLineupModule::ExtSetRxLineup(RECORDING_MODE mode, int decimation, int miuShift)
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::ExtSetRxLineup(RECORDING_MODE, int, int)");
    // Only decimated mode programs the filters. Raw mode writes just the MIU shift below.
    if (mode == RECORDING_MODE_DECIMATED) {
        // Below 2 the CIC ratio is 0, above 256 the shift turns negative.
        if (decimation < 2 || decimation > 256)
            RAISE_XEXCEPTION(1, OUT_OF_RANGE, decimation, "decimation");
        // Example: decimation 10 gives CIC N = 4 and the shift for ratio 5, which is 14. An odd
        // decimation truncates here (11 also gives N = 4), but the shift uses the unrounded ratio
        // 5.5.
        Put(*il, Regs::Config::RX_CIC_N::kAddress, decimation / 2 - 1);
        Put(*il, Regs::Config::RX_CIC_ShR::kAddress, CicShift(0.5 * decimation));
        Put(*il, Regs::Config::RX_CIC_Sign::kAddress, 0);
        Put(*il, Regs::Config::RX_ADF_ADalpha::kAddress, quant(adfAlpha, 6, LINEUPS_UNSIGNED, 0.25));
        const std::pair<const char*, uint16_t> taps[] = {
            {"k1", Regs::Config::RX_HBF_K1::kAddress}, {"k3", Regs::Config::RX_HBF_K3::kAddress},
            {"k5", Regs::Config::RX_HBF_K5::kAddress}, {"k7", Regs::Config::RX_HBF_K7::kAddress},
            {"k9", Regs::Config::RX_HBF_K9::kAddress}, {"k11", RX_HBF_K11}};
        // Each tap is quantised to 12 signed bits over a full scale of 0.5. The constructor's k1
        // of 0.3083 gives trunc(0.3083 / 0.5 × 2048) = 1262.
        for (const auto& [key, address] : taps)
            Put(*il, address, quant(hbfCoefficients.at(key), 12, LINEUPS_SIGNED, 0.5));
    }
    Put(*il, Regs::Config::RX_MIU_Shift::kAddress, miuShift);
    return il;
}

PILFunc MedusanRxLineupModule::rxAbortProcedure()
{
    PILFunc il = NewRxLineupIl("PILFunc MedusanRxLineupModule::rxAbortProcedure()");
    // The sequence stops recording, zeroes the sample count, pulses the recording start for a
    // 6-unit wait, stops again, waits 3 more and then pulses the clear.
    Put(*il, RECORDING_ST, 0);
    Put(*il, Regs::Config::RX_ADSR_N_smpl_lo::kAddress, 0);
    Put(*il, Regs::Config::RX_ADSR_N_smpl_hi::kAddress, 0);
    Put(*il, RECORDING_ST, 0x0001);
    il->Wait(6u);
    Put(*il, RECORDING_ST, 0);
    il->Wait(3u);
    // Every clear bit but 6.
    Put(*il, Regs::Config::RX_clear::kAddress, 0xFFBF);
    Put(*il, Regs::Config::RX_clear::kAddress, 0);
    return il;
}

PILFunc MedusanRxLineupModule::Initialize(RECORDING_MODE mode, ADC_SELECT adc, int decimation, int miuShift)
{
    // Raises before any IL is built if the chosen ADC is switched off on the chip.
    CheckAdcOn(adc, __func__, __LINE__);
    PILFunc il = NewRxLineupIl("virtual PILFunc MedusanRxLineupModule::Initialize(RECORDING_MODE, ADC_SELECT, int, int)");
    // ADC0 sets one more chain-enable bit (0x001F) than any other selection (0x000F).
    Put(*il, Regs::Config::RX_Chain_en::kAddress, adc == ADC_SELECT_ADC0 ? 0x001F : 0x000F);
    il->Add(rxAbortProcedure());
    il->Add(ExtSetRxLineup(mode, decimation, miuShift));
    // decimatedAdc0 is true only for decimated ADC0. Raw mode or ADCW therefore sets mode bit 0.
    il->Add(ExtSetRxMuMode(invertSign, averaging, mode == RECORDING_MODE_DECIMATED && adc == ADC_SELECT_ADC0));
    il->Add(ExtClearRx(true, true));
    // Raw mode advances the record address by 4 per step; decimated mode by 1.
    Put(*il, Regs::Config::RX_MIU_AddrInc_lo::kAddress, mode == RECORDING_MODE_RAW ? 4 : 1);
    Put(*il, Regs::Config::RX_MIU_AddrInc_hi::kAddress, 0);
    return il;
}

// Multiplies the cubed CIC kernel, the CIC shift as 2^sh times 2^-16, the ADF and half-band
// magnitudes at N·w, and M, then divides by 2^S. At f = 0 with N = 1, M = 1, S = 5 and the
// constructor's taps: 1 × 32 × 1 × |2 × 0.2498 + 0.5| / 32 = 0.9996.
double MedusanRxLineupModule::GetDigitalRxLineupGainPerFrequency(int N, double f, double fs, int M, int S)
{
    if (N < 1 || N > 128)
        RAISE_XEXCEPTION(1, OUT_OF_RANGE, N, "N");
    // S up to 30 keeps 1 << S within int.
    if (S < 0 || S > 30)
        RAISE_XEXCEPTION(1, OUT_OF_RANGE, S, "S");
    const double w = 2.0 * std::numbers::pi * f / fs;
    // At w = 0 the kernel's 0/0 is replaced by its limit, N.
    const double cic = w == 0.0 ? N : std::fabs(std::sin(N * w / 2.0) / std::sin(w / 2.0));
    const int sh = CicShift(N);
    const double x = N * w;
    const double adf = std::fabs(1.0 - 2.0 * adfAlpha * (std::cos(x) - 1.0));
    double hbf = 0.0;
    for (int k : {1, 3, 5, 7, 9, 11})
        hbf += hbfCoefficients.at("k" + std::to_string(k)) * std::cos(k * x);
    hbf = std::fabs(2.0 * hbf + 0.5);
    return cic * cic * cic * (1 << sh) * std::pow(2.0, -16) * adf * hbf * M / (1 << S);
}

int MedusanRxLineupModule::quant(double value, int bits, LINEUPS_SIGNEDNESS signedness, double fullScale)
{
    // Limited in double first: a scaled value beyond int would not convert.
    if (signedness == LINEUPS_SIGNED) {
        const double m = std::ldexp(1.0, bits - 1);
        // The scaled value is truncated toward zero, then clamped to [-2^(bits-1), 2^(bits-1) -
        // 1]. For 12 bits that range is -2048 to 2047.
        const double q = std::clamp(std::trunc(value / fullScale * m), -m, m - 1.0);
        const int code = static_cast<int>(q);
        // Negative codes are stored as 16-bit two's complement. The constructor's k3 of -0.0781 at
        // 12 bits over 0.5 gives -319, stored as 65217.
        return code < 0 ? code + 65536 : code;
    }
    const double m = std::ldexp(1.0, bits);
    const double q = std::min(std::trunc(value / fullScale * m), m - 1.0);
    // Clamped above to 2^bits - 1. Negative values and NaN both give 0, since q > 0.0 is false for
    // them.
    return q > 0.0 ? static_cast<int>(q) : 0;
}

double MedusanRxLineupModule::dequant(int code, int bits, LINEUPS_SIGNEDNESS signedness, double fullScale)
{
    if (signedness == LINEUPS_SIGNED) {
        // Inverse of quant. Code 65217 becomes -319, and -319 / 2048 × 0.5 ≈ -0.0779, showing the
        // truncation loss against -0.0781.
        const int v = code >= 0x8000 ? code - 65536 : code;
        return v / std::ldexp(1.0, bits - 1) * fullScale;
    }
    return code / std::ldexp(1.0, bits) * fullScale;
}

PILFunc MedusanRxLineupModule::DoRecord(int nSamples_320MHz, ADC_SELECT adc, int addressOffset)
{
    return DoRecordCommon(nSamples_320MHz, adc, addressOffset, false);
}

PILFunc MedusanRxLineupModule::DoRecordAndEnableTx(int nSamples_320MHz, ADC_SELECT adc, int addressOffset)
{
    return DoRecordCommon(nSamples_320MHz, adc, addressOffset, true);
}

const char* MedusanRxLineupModule::SetDoRecordSeqFuncName(int nSamples_320MHz, ADC_SELECT adc, int addressOffset,
                                                           bool enableTx)
{
    // One static buffer is shared by every call. DoRecordCommon copies the result into a
    // std::string straight away, before any later call overwrites it. Example: 600 samples, offset
    // 0, with TX gives "Rec_600_<adc>_0_1".
    static char tmpName[255];
    std::snprintf(tmpName, sizeof tmpName, "Rec_%d_%d_%d_%d", nSamples_320MHz, static_cast<int>(adc), addressOffset,
                  enableTx ? 1 : 0);
    return tmpName;
}

PILFunc MedusanRxLineupModule::DoRecordCommon(int nSamples_320MHz, ADC_SELECT adc, int addressOffset, bool enableTx)
{
    const std::string name = SetDoRecordSeqFuncName(nSamples_320MHz, adc, addressOffset, enableTx);
    PILFunc call = NewRxLineupIl(kRecordCallTag);
    // A name already emitted in this sweep is called, not rebuilt. The ADC and sample-count checks
    // therefore run only the first time.
    if (recordFunctionNames.count(name) != 0) {
        call->Call(name);
        return call;
    }

    CheckAdcOn(adc, "DoRecordCommon", __LINE__);
    // The sample count must be a multiple of 6: 600 passes, 601 raises.
    if (nSamples_320MHz % 6 != 0)
        RaiseXException(1, RECORD_SAMPLES_NOT_DIVISIBLE, 0, "", __FILE__, "DoRecordCommon", __LINE__);

    // Owned here until the call hands it to the compile that collects it.
    auto record = std::make_unique<ILFunction>(__FILE__, name, __LINE__, "ANY");
    // The offset is split into low and high 16-bit words the same way ExtSetRxRecordStartAddress
    // splits an address.
    Put(*record, Regs::Config::RX_MIU_AddrOffset_lo::kAddress, addressOffset & 0xFFFF);
    Put(*record, Regs::Config::RX_MIU_AddrOffset_hi::kAddress,
                  static_cast<int>(static_cast<unsigned>(addressOffset) >> 16));
    record->Add(ExtClearRx(false, false));
    Put(*record, Regs::Config::RX_ADSR_N_smpl_lo::kAddress, nSamples_320MHz & 0xFFFF);
    Put(*record, Regs::Config::RX_ADSR_N_smpl_hi::kAddress,
                  static_cast<int>(static_cast<unsigned>(nSamples_320MHz) >> 16));
    // Chips of a multichip board start together on the sync line instead.
    if (isMultichip)
        record->Wait(10u);
    else
        record->Wait(WAIT_SIGNAL_ADC_DATASYNC);
    // With TX, bit 0 of TX_en is set and the sequence waits for another ADC data sync before
    // recording starts.
    if (enableTx) {
        record->WriteBit(TX_EN, 0x0001, 1);
        record->Wait(WAIT_SIGNAL_ADC_DATASYNC);
    }
    // ADCW starts recording with 0x0002. Every other selection uses 0x0001.
    Put(*record, RECORDING_ST, adc == ADC_SELECT_ADCW ? 0x0002 : 0x0001);
    // Waits for as many units as there are samples. With TX on, it then clears TX_en bit 0 and
    // pulses TX_clear before the final 61-unit wait and stop.
    record->Wait(static_cast<uint32_t>(nSamples_320MHz));
    if (enableTx) {
        record->WriteBit(TX_EN, 0x0001, 0);
        Put(*record, TX_CLEAR, 0x000A);
        Put(*record, TX_CLEAR, 0);
    }
    record->Wait(61u);
    Put(*record, RECORDING_ST, 0);

    // If anything before this point raises, the unique_ptr frees the partly built function and its
    // name is never recorded. A retry then builds it afresh.
    call->Call(record.release());
    // Only a function that exists may be called by name later.
    recordFunctionNames.insert(name);
    return call;
}
