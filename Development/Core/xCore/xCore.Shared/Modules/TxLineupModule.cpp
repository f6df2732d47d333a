/*
 * Builds sequencer IL for the chip's two digital transmit lineups: NCO frequency, phase and
 * chirp-slope words, enable and clear pulses, DAC interface bits, and the memory readers that set
 * digital gain. AcquireModelResources must run before Initialize, SetNCOFreq and SetNCOPhase,
 * because it derives the per-LSB steps their words are divided by. Frequencies, phases and slopes
 * become 32-bit words written as two 16-bit registers, and gains become reader indices in whole
 * dB. SetDigitalGainTable fills a host-side map that the keyed Init_TX_MR reads back.
 */
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

using namespace Regs::Config;

// Full-scale amplitude of the TX memory; reader index k is k dB below it.
constexpr double kFullScale = 31400.0;
// Indices 0 through 40 name whole-dB steps below full scale. Any larger attenuation, and any
// amplitude of zero or less, maps to index 41.
constexpr int kLastIndex = 40;
constexpr int kSilentIndex = 41;
// 2^32 is the span of the 32-bit NCO words, and each step value is some quantity divided by it.
constexpr double kTwoPow32 = 4294967296.0;

// Records this file and line with the given label and the "ANY" tag; the char overload below
// prefixes the class name.
PILFunc NewTxLineupIl(const std::string& signature)
{
    return PILFunc(new ILFunction(__FILE__, signature, __LINE__, "ANY"));
}

PILFunc NewTxLineupIl(const char* operation)
{
    return NewTxLineupIl(std::string("PILFunc TxLineupModule::") + operation);
}

// The low 32 bits of x truncated toward zero, for any magnitude: fmod is
// exact, so this equals a 64-bit conversion wherever that is defined.
uint32_t LowWord32(double x)
{
    if (!std::isfinite(x))
        return 0;
    // For example, -1.5 truncates to -1, fmod keeps -1, and the wrap gives 4294967295
    // (0xFFFFFFFF). NaN and infinities give 0.
    double r = std::fmod(std::trunc(x), kTwoPow32);
    if (r < 0)
        r += kTwoPow32;
    return static_cast<uint32_t>(r);
}

// One register write of a 16-bit value (a literal 0 would also convert to a
// label text).
void Put(ILFunction& il, uint16_t address, int32_t value)
{
    il.Write(static_cast<uint32_t>(address), value);
}

// A 32-bit word as two 16-bit registers, high half first.
void WriteWord(ILFunction& il, uint16_t hiAddress, uint16_t loAddress, uint32_t word)
{
    // For example, 0x12345678 writes 0x1234 to hiAddress, then 0x5678 to loAddress.
    Put(il, hiAddress, static_cast<int32_t>(word >> 16));
    Put(il, loAddress, static_cast<int32_t>(word & 0xFFFF));
}

int ReaderIndex(long long attenuationDb)
{
    // The sign is dropped, so -6 and 6 both give index 6, while 45 gives 41.
    const long long magnitude = attenuationDb < 0 ? -attenuationDb : attenuationDb;
    return magnitude <= kLastIndex ? static_cast<int>(magnitude) : kSilentIndex;
}

// The reader index of an amplitude: whole dB below full scale, rounded
// toward more attenuation; louder than full scale reads index 0.
int AmplitudeIndex(int amplitude)
{
    if (amplitude <= 0)
        return kSilentIndex;
    // For example, amplitude 15700 is half of full scale, -6.02 dB, floored to -7, giving index 7.
    // An amplitude of 40000 gives a positive dB value that min clamps to 0, so index 0.
    const double db = std::floor(20.0 * std::log10(amplitude / kFullScale));
    return ReaderIndex(static_cast<long long>(std::min(db, 0.0)));
}

}  // namespace

// txRxSync is true only when the parameter reads exactly 1; when absent it defaults to 0, which is
// false.
TxLineupModule::TxLineupModule(HWModuleInfo& info)
    : IHWModule(info), txRxSync(parameters_->GetValueAsIntOrDefault("txRxSync", 0) == 1)
{
}

TxLineupModule::~TxLineupModule()
{
    digitalGainTable.clear();
}

std::unique_ptr<IHWModule> TxLineupModule::BuildTxLineupModule(HWModuleInfo& info)
{
    return std::make_unique<TxLineupModule>(info);
}

void TxLineupModule::AcquireModelResources(IInstrumentModel& model)
{
    GeneralParametersTable general(model.GetInstrumentID(), "");
    const double clock = general.GetValueAsUnsignedInt("DigitalPllCloclInMhz");
    // An absent setting defaults to 1, which is true. That makes Init_TX_MR ignore amplitudes and
    // program fixed start addresses.
    seqCodeBackwardCompatible = general.GetValueAsUnsignedIntOrDefault("SeqCodeBackwardCompetability", 1) != 0;
    digitalPllClockMhz = clock;
    // Each step is the value of one LSB of a 32-bit word. With a 1000 MHz clock, a frequency LSB
    // is about 2.33e-7 MHz and a chirp LSB about 2.33e-4 MHz/µs. The acquired flag is set only
    // after all three steps exist.
    phaseStepDeg = 360.0 / kTwoPow32;
    frequencyStep = digitalPllClockMhz / kTwoPow32;
    chirpRateStep = (digitalPllClockMhz * digitalPllClockMhz) / kTwoPow32;
    modelResourcesAcquired = true;
}

void TxLineupModule::CheckModelResources(const char* function, int line) const
{
    // The raise carries the app ID together with the caller's function name and line.
    if (!modelResourcesAcquired)
        RaiseModelResourcesMissing(GetAppID(), function, line);
}

void TxLineupModule::setChirpRate(double rate1, double rate2)
{
    // The rates are only stored here; they reach the hardware when Initialize converts them to
    // slope words.
    chirpRate1 = rate1;
    chirpRate2 = rate2;
}

PILFunc TxLineupModule::Initialize()
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewTxLineupIl(std::string("virtual PILFunc TxLineupModule::Initialize()"));
    // The abort sequence comes first, so its enable and clear writes precede the reprogramming
    // below.
    il->Add(txAbortProcedure());
    // 0x0024 sets bits 2 and 5, the same bits ExtBypassTxLineup sets for source 0 and for any
    // other source.
    Put(*il, TX_FO_cfg::kAddress, 0x0024);  // both lineups bypassed
    // 0x0400 is bit 10, the bit Init_TX_MR sets when its flag is false.
    Put(*il, TX_MR_Cfg::kAddress, 0x0400);

    struct Lineup {
        double chirpRate;
        const char* traceFormat;
        uint16_t ddPhiHi, ddPhiLo;
        uint16_t zeroed[6];
    };
    const Lineup lineups[] = {
        {chirpRate1, "TX_FO_DDPhi1 %d", TX_FO_DDPhi1_hi::kAddress, TX_FO_DDPhi1_lo::kAddress,
         {TX_FO_DPhi1_hi::kAddress, TX_FO_DPhi1_lo::kAddress, TX_FO_Phi1_hi::kAddress, TX_FO_Phi1_lo::kAddress,
          TX_IQbal1_DC_I::kAddress, TX_IQbal1_DC_Q::kAddress}},
        {chirpRate2, "TX_FO_DDPhi2 %d", TX_FO_DDPhi2_hi::kAddress, TX_FO_DDPhi2_lo::kAddress,
         {TX_FO_DPhi2_hi::kAddress, TX_FO_DPhi2_lo::kAddress, TX_FO_Phi2_hi::kAddress, TX_FO_Phi2_lo::kAddress,
          TX_IQbal2_DC_I::kAddress, TX_IQbal2_DC_Q::kAddress}},
    };
    for (const Lineup& lineup : lineups) {
        // For example, with a 1000 MHz clock, 1 MHz/µs divided by about 2.328e-4 is 4294.97, which
        // becomes 4294.
        const uint32_t slope = LowWord32(lineup.chirpRate / chirpRateStep);
        TraceClass::__Trace__(3, "Initialize", lineup.traceFormat, static_cast<int32_t>(slope));
        WriteWord(*il, lineup.ddPhiHi, lineup.ddPhiLo, slope);
        // Phase increment, start phase and both I/Q DC offsets are zeroed for each lineup.
        for (uint16_t address : lineup.zeroed)
            Put(*il, address, 0);
    }
    // Both DAC interfaces end with their two control bits cleared.
    il->Add(ExtSetDacIfConfig(Korvat::RF_SOURCE_0, false, false));
    il->Add(ExtSetDacIfConfig(Korvat::RF_SOURCE_1, false, false));
    return il;
}

PILFunc TxLineupModule::txAbortProcedure()
{
    PILFunc il = NewTxLineupIl("txAbortProcedure()");
    // 0x001E sets bits 1 to 4 and clears bit 0, the value ExtEnableTx(true, false) writes. After
    // ILWait(2u), the same 0x000B clear pulse as ExtClearTxPartial follows.
    Put(*il, TX_en::kAddress, 0x001E);
    il->Append(new ILWait(2u));
    Put(*il, TX_clear::kAddress, 0x000B);
    Put(*il, TX_clear::kAddress, 0x0000);
    return il;
}

PILFunc TxLineupModule::ExtEnableTx(bool enable, bool bit0)
{
    PILFunc il = NewTxLineupIl("ExtEnableTx(bool, bool)");
    const int e = enable ? 1 : 0;
    // Bit 0 follows bit0 alone, and bits 1 to 4 all follow enable. So (true, false) writes 0x1E
    // and (false, true) writes 0x01.
    Put(*il, TX_en::kAddress, (bit0 ? 1 : 0) | e << 1 | e << 2 | e << 3 | e << 4);
    return il;
}

PILFunc TxLineupModule::ExtClearTx()
{
    PILFunc il = NewTxLineupIl("ExtClearTx()");
    // Every clear bit is raised and then dropped, a pulse. The partial variant pulses only bits 0,
    // 1 and 3.
    Put(*il, TX_clear::kAddress, 0xFFFF);
    Put(*il, TX_clear::kAddress, 0x0000);
    return il;
}

PILFunc TxLineupModule::ExtClearTxPartial()
{
    PILFunc il = NewTxLineupIl("ExtClearTxPartial()");
    Put(*il, TX_clear::kAddress, 0x000B);
    Put(*il, TX_clear::kAddress, 0x0000);
    return il;
}

PILFunc TxLineupModule::ExtBypassTxLineup(Korvat::RFSource source, bool bypass)
{
    PILFunc il = NewTxLineupIl("ExtBypassTxLineup(Korvat::RFSource, bool)");
    const unsigned shift = source == Korvat::RF_SOURCE_0 ? 2 : 5;
    // Only the one bypass bit changes, selected through WriteBit's mask: bit 2 for RF source 0,
    // bit 5 for any other source.
    il->WriteBit(TX_FO_cfg::kAddress, 1u << shift, (bypass ? 1u : 0u) << shift);
    return il;
}

PILFunc TxLineupModule::ExtSetDacIfConfig(Korvat::RFSource source, bool bit1, bool bit0)
{
    PILFunc il = NewTxLineupIl("ExtSetDacIfConfig(Korvat::RFSource, bool, bool)");
    const uint16_t address = source == Korvat::RF_SOURCE_0 ? TX_DACif1_ctrl::kAddress : TX_DACif2_ctrl::kAddress;
    // bit1 lands in bit 1 and bit0 in bit 0, so (true, false) writes 2.
    Put(*il, address, (bit1 ? 2 : 0) | (bit0 ? 1 : 0));
    return il;
}

PILFunc TxLineupModule::SetNCOFreq(Korvat::RFSource source, double frequencyMhz, bool ncoFlag, bool bit0)
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewTxLineupIl("SetNCOFreq(Korvat::RFSource, double, bool, bool)");
    // TX stays disabled while the word, config bits and a zero phase are written. When txRxSync is
    // set, the sequence waits for ADC data sync before re-enabling.
    il->Add(ExtEnableTx(false, bit0));
    // Whole hertz first, so sub-hertz noise in the request cannot move the word.
    const double hertz = std::round(frequencyMhz * 1000 * 1000);
    // For example, 100 MHz with a 1000 MHz clock is 100 / (1000 / 2^32) = 429496729.6, written as
    // 429496729 (0x19999999).
    const uint32_t word = LowWord32((hertz / 1000000) / frequencyStep);
    const bool first = source == Korvat::RF_SOURCE_0;
    if (first)
        WriteWord(*il, TX_FO_DPhi1_hi::kAddress, TX_FO_DPhi1_lo::kAddress, word);
    else
        WriteWord(*il, TX_FO_DPhi2_hi::kAddress, TX_FO_DPhi2_lo::kAddress, word);
    // The lineup's three bits become 0, flag, 0: the NCO flag set, bypass off.
    const unsigned shift = first ? 0 : 3;
    // For source 1 the mask is 0x38, and a set flag writes 0x10.
    il->WriteBit(TX_FO_cfg::kAddress, 0x7u << shift, (ncoFlag ? 2u : 0u) << shift);
    il->Add(SetNCOPhase(source, 0.0));
    if (txRxSync)
        il->Append(new ILWait(WAIT_SIGNAL_ADC_DATASYNC, 0));
    il->Add(ExtEnableTx(true, bit0));
    return il;
}

PILFunc TxLineupModule::SetNCOPhase(Korvat::RFSource source, double degrees)
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewTxLineupIl("SetNCOPhase(Korvat::RFSource, double)");
    // For example, 90 degrees gives 2^30 (0x40000000), and -90 wraps to 0xC0000000, the same word
    // as 270.
    const uint32_t word = LowWord32(degrees / phaseStepDeg);  // wraps modulo 360 degrees
    if (source == Korvat::RF_SOURCE_0)
        WriteWord(*il, TX_FO_Phi1_hi::kAddress, TX_FO_Phi1_lo::kAddress, word);
    else
        WriteWord(*il, TX_FO_Phi2_hi::kAddress, TX_FO_Phi2_lo::kAddress, word);
    return il;
}

PILFunc TxLineupModule::SetDigitalGain(int gainDb, int reader, bool useMemory)
{
    // Unlike the NCO calls, this needs no model resources.
    PILFunc il = NewTxLineupIl("SetDigitalGain(int, int, bool)");
    if (useMemory) {
        // Reader 1 selects the registers numbered 1, any other reader those numbered 2, and both
        // start address and max count get the index. For example, gainDb -6 gives 6 and 50 gives
        // 41.
        const int index = ReaderIndex(gainDb);
        Put(*il, reader == 1 ? TX_MR_StAddr1::kAddress : TX_MR_StAddr2::kAddress, index);
        Put(*il, reader == 1 ? TX_MR_MaxCnt1::kAddress : TX_MR_MaxCnt2::kAddress, index);
    } else {
        // The low 16 bits of the gain go out unchanged, so -1 writes 0xFFFF.
        Put(*il, TX_MR_FixedVal::kAddress, gainDb & 0xFFFF);
    }
    return il;
}

PILFunc TxLineupModule::Init_TX_MR(int amplitude1, int amplitude2, bool flag)
{
    PILFunc il = NewTxLineupIl("Init_TX_MR(int, int, bool)");
    // Bit 10 is set when flag is false and clear when it is true.
    const int fixedValue = (flag ? 0 : 1) << 10;
    // In backward-compatible mode the amplitudes are ignored. Both start addresses go to 0, the
    // max counts are left alone, and no label is added.
    if (seqCodeBackwardCompatible) {
        Put(*il, TX_MR_StAddr1::kAddress, 0);
        Put(*il, TX_MR_StAddr2::kAddress, 0);
        Put(*il, TX_MR_Cfg::kAddress, fixedValue);
        return il;
    }
    const int index1 = AmplitudeIndex(amplitude1);
    const int index2 = AmplitudeIndex(amplitude2);
    Put(*il, TX_MR_StAddr1::kAddress, index1);
    Put(*il, TX_MR_StAddr2::kAddress, index2);
    // 0x0180 adds bits 7 and 8 to the flag bit.
    Put(*il, TX_MR_Cfg::kAddress, 0x0180 | fixedValue);
    Put(*il, TX_MR_MaxCnt1::kAddress, index1);
    Put(*il, TX_MR_MaxCnt2::kAddress, index2);
    il->Label("TX Digital gain stabilization");
    return il;
}

PILFunc TxLineupModule::Init_TX_MR(std::tuple<double, int> key, Korvat::RFSource source, int amplitude1,
                                   int amplitude2, bool flag)
{
    // try_emplace keeps the 0.0 it inserts, so a missing key is traced only the first time it is
    // looked up.
    auto [entry, inserted] = digitalGainTable.try_emplace(key, 0.0);
    if (inserted)
        TraceClass::__Trace__(2, "Init_TX_MR",
                              "No digital gain for frequency %g, group %d: amplitude 0.0 silences the lineup",
                              std::get<0>(key), std::get<1>(key));
    // Limited in double: an int conversion out of range is undefined.
    const double stored = std::isnan(entry->second) ? 0.0 : std::trunc(entry->second);
    // For example, a stored 15737.3 becomes 15737, and NaN becomes 0. Amplitude 0 then maps to
    // reader index 41 unless backward-compatible mode is on.
    const int amplitude = static_cast<int>(std::clamp(stored, double(INT_MIN), double(INT_MAX)));
    // Source 0 replaces amplitude1 and any other source replaces amplitude2; the other lineup
    // keeps the caller's value.
    if (source == Korvat::RF_SOURCE_0)
        return Init_TX_MR(amplitude, amplitude2, flag);
    return Init_TX_MR(amplitude1, amplitude, flag);
}

double TxLineupModule::SetDigitalGainTable(std::tuple<double, int> key, double gainDb)
{
    // For example, -6 dB is 10^(-0.3), about 0.5012 of 31400, giving about 15737.3, while 0 dB
    // gives exactly 31400. An existing entry for the key is overwritten.
    const double amplitude = std::pow(10.0, gainDb / 20) * kFullScale;
    digitalGainTable[key] = amplitude;
    return amplitude;
}
