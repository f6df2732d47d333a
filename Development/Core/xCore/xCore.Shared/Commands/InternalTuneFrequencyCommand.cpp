/*
 * Splits a requested RF frequency into an analog LO on a grid of twice the reference clock plus a
 * digital NCO offset, and builds the sequencer functions that program both. AcquireModelResources
 * must run first: it reads the clocks and policy from the general parameters and resolves the
 * synthesizer modules, and each tuning call checks that binding. TuneFrequency computes the split
 * with CalculateFreqNcoLo, refuses offsets beyond half the digital PLL clock, appends the LO and
 * NCO writes, and records the result in the build's token. TuneDeltaFrequency and ClosePLLs then
 * read or clear that token.
 */
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Commands/TuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

// File-private helpers, in a namespace of their own so that a batched
// compile of several sources never meets two of one name.
namespace TuneInternal {

constexpr ErrorsList NO_ENTRY = 0x30000;
constexpr ErrorsList BAD_PARAMETER = 0x12;
constexpr ErrorsList BAD_ANALOG_SOURCE = 0xE0048;
constexpr ErrorsList SAME_DIGITAL_SOURCES = 0xE0049;
constexpr ErrorsList NCO_OUT_OF_RANGE = 0xE004A;

// PLL lock status of both PLLs: PLL 0 in RF2, PLL 1 in RF1.
constexpr uint32_t kPll0Status = 0x50C7;  // RF2.CFG0_PLL_STATUS0
constexpr uint32_t kPll1Status = 0x40C7;  // RF1.PLL1_CFG0_PLL_STATUS0
// Each of the five rounds reads both status registers and then waits 32000 cycles, so lock is
// sampled repeatedly over time rather than once.
constexpr int kLockReadRounds = 5;
constexpr unsigned kLockReadWaitCycles = 32000;

// One masked register write of ClosePLLs; entries marked regulationOnly apply only when nco_policy
// is 3.
struct ClosingWrite {
    uint32_t address;
    uint32_t mask;
    uint32_t value;
    bool regulationOnly;
};

// Bias registers: of the one-bit fields at 0, 3, 6, 9, 12 and 15 only 0 and
// 12 stay set. PLL CFG1: bits 0, 7 and 15 cleared. PLL 0's CFG0 bit 3 is
// cleared only under regulation.
constexpr std::array<ClosingWrite, 5> kClosingWrites{{
    {0x5101, 0x9249, 0x1001, false},  // RF2.CFG0_BIAS_CTRL0
    {0x50C0, 0x0008, 0x0000, true},   // RF2.CFG0_PLL_CFG0
    {0x4101, 0x9249, 0x1001, false},  // RF1.BIAS1_CFG0_BIAS_CTRL0
    {0x50D1, 0x8081, 0x0000, false},  // RF2.CFG1_PLL_CFG1
    {0x40D1, 0x8081, 0x0000, false},  // RF1.PLL1_CFG1_PLL_CFG1
}};

// Rounds a magnitude to the nearest whole number as adding 0.5 and
// truncating would, kept in double: no conversion of a value an int cannot
// hold.
double RoundedMagnitude(double value)
{
    // For example, -2.5 gives 3, and 2.4 gives 2.
    return std::floor(std::fabs(value) + 0.5);
}

}  // namespace TuneInternal

InternalTuneFrequencyCommand::InternalTuneFrequencyCommand(CommandInfo& info)
    : ITuneFrequencyCommand(info),
      ncoStartBandMHz(parameters_->GetValueAsDouble("NCOStartBandFrequencyInMHz")),
      ncoBandWidthMHz(parameters_->GetValueAsDouble("NCOBandWidthFrequencyInMHz"))
{
}

InternalTuneFrequencyCommand::~InternalTuneFrequencyCommand() = default;

std::unique_ptr<ICommand> InternalTuneFrequencyCommand::BuildInternalTuneFrequencyCommand(CommandInfo& info)
{
    return std::make_unique<InternalTuneFrequencyCommand>(info);
}

void InternalTuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    generalParameters = std::make_unique<GeneralParametersTable>(model.GetInstrumentID(), "");
    const GeneralParametersTable& general = *generalParameters;
    digitalPllClockMHz = general.GetValueAsDouble("DigitalPllCloclInMhz");
    // Kept in MHz: a reference of 1.5 GHz becomes 1500 MHz, which makes the LO grid step 3000 MHz.
    referenceClockMHz = general.GetValueAsDouble("ReferenceClockInGHz") * 1000;
    // The LO grid step divides every split.
    if (!(referenceClockMHz > 0) || !std::isfinite(referenceClockMHz))
        RAISE_XEXCEPTION(1, TuneInternal::BAD_PARAMETER, 0, "ReferenceClockInGHz must be greater than 0");
    ncoPolicy = static_cast<int32_t>(general.GetValueAsUnsignedIntOrDefault("nco_policy", 0));
    // Policy 3 is regulation: it requires a centre frequency, whose absence raises, and switches
    // between policies 1 and 2 per frequency.
    regulationMode = ncoPolicy == 3;
    regulationCenterFrequencyMHz = 0;
    if (regulationMode) {
        if (!general.Contains("RegulationCenterFrequency_MHz"))
            RAISE_XEXCEPTION(1, TuneInternal::NO_ENTRY, 0, "");
        regulationCenterFrequencyMHz = general.GetValueAsDouble("RegulationCenterFrequency_MHz");
    }

    analogSynth = &ModuleOfClass<MedusanAnalogSynthModule>(model, parameters_->GetValueAsString("AnalogSynth"),
                                                           "MedusanAnalogSynthModule");
    digitalSynth1 = &ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("DigitalSynth1"), "synthesizer");
    digitalSynth2 = &ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("DigitalSynth2"), "synthesizer");

    digitalGainSeparation = general.GetValueAsUnsignedIntOrDefault("DigitalGainSeperation_Enable", 0) == 1;
    // The transmit lineup is resolved only with digital-gain separation, and Initialize uses it
    // only then.
    txLineup = digitalGainSeparation ? &ModuleOfClass<TxLineupModule>(
                                           model, parameters_->GetValueAsString("TxLineupModuleName"), "TxLineupModule")
                                     : nullptr;

    // The analog synthesizer must be on RF source 2, and the two digital synthesizers must be on
    // different sources, because DigitalSynthOf chooses between them by source.
    if (analogSynth->GetRFSource() != Korvat::RF_SOURCE_2)
        RAISE_XEXCEPTION(1, TuneInternal::BAD_ANALOG_SOURCE, 0, "");
    if (digitalSynth1->GetRFSourceParameter() == digitalSynth2->GetRFSourceParameter())
        RAISE_XEXCEPTION(1, TuneInternal::SAME_DIGITAL_SOURCES, 0, "");

    portStateCommand = model.GetSequencerCommandByAppName(parameters_->GetValueAsString("PortStateCommand"));
}

void InternalTuneFrequencyCommand::CheckBound(const char* function) const
{
    // The last thing AcquireModelResources binds.
    ModelResource(portStateCommand, function);
}

ISynthModule& InternalTuneFrequencyCommand::DigitalSynthOf(Korvat::RFSource rfSource) const
{
    // RF_SOURCE_0 selects the first digital synthesizer; every other source selects the second.
    return rfSource != Korvat::RF_SOURCE_0 ? *digitalSynth2 : *digitalSynth1;
}

PILFunc InternalTuneFrequencyCommand::Initialize()
{
    CheckBound(__func__);
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc InternalTuneFrequencyCommand::Initialize()");
    il->Add(analogSynth->Initialize());
    il->Add(digitalSynth1->Initialize());
    il->Add(digitalSynth2->Initialize());
    // Read here rather than at acquisition, so a changed parameter takes effect at the next
    // Initialize.
    checkPllLocking = generalParameters->GetValueAsUnsignedIntOrDefault("CheckPllLockingStatus", 0) != 0;
    // With digital-gain separation, the transmit lineup is partly cleared and then set to the two
    // fixed lineup values.
    if (digitalGainSeparation) {
        il->Add(txLineup->ExtClearTxPartial());
        const int lineup0 = generalParameters->GetValueAsInt("DigitalGainSeperation_FixedValLineup0");
        const int lineup1 = generalParameters->GetValueAsInt("DigitalGainSeperation_FixedValLineup1");
        il->Add(txLineup->Init_TX_MR(lineup0, lineup1, true));
    }
    return il;
}

CommandToken* InternalTuneFrequencyCommand::CreateToken()
{
    return new InternalTuneFrequencyParameters();
}

void InternalTuneFrequencyCommand::SetConstantNcoOffset(double offsetMHz)
{
    // Turns off the grid split for later tunings: the LO then takes the whole frequency and the
    // NCO takes this offset.
    calculatedSplit = false;
    constantNcoOffsetMHz = offsetMHz;
}

void InternalTuneFrequencyCommand::CalculateFreqNcoLo(double frequencyMHz, double& ncoMHz, double& loMHz) const
{
    if (!calculatedSplit) {
        // For example, with a 10 MHz offset, 2400 MHz gives an LO of 2400 and an NCO of 10.
        loMHz = frequencyMHz;
        ncoMHz = constantNcoOffsetMHz;
        TraceClass::__Trace__(3, "CalculateFreqNcoLo", "curr loMHz: %lf. ncoMHz: %lf", loMHz, ncoMHz);
        return;
    }
    // With a 3000 MHz step, policy 0 at 7400 MHz gives k = ceil(2.47) = 3, an LO of 9000 and an
    // NCO of -1600.
    const double step = 2 * referenceClockMHz;
    int policy = ncoPolicy;
    if (policy == 3)
        policy = frequencyMHz > regulationCenterFrequencyMHz ? 1 : 2;
    int64_t k = 0;
    switch (policy) {
    case 1:
        // The lowest grid point at or above f - start - width.
        k = TuneFrequencyShared::GridIndex(std::ceil((frequencyMHz - ncoBandWidthMHz - ncoStartBandMHz) / step),
                                           frequencyMHz, "CalculateFreqNcoLo");
        break;
    case 2:
        // The highest grid point at or below f + start + width.
        k = TuneFrequencyShared::GridIndex(std::floor((frequencyMHz + ncoBandWidthMHz + ncoStartBandMHz) / step),
                                           frequencyMHz, "CalculateFreqNcoLo");
        break;
    case 0: {
        // The lowest grid point at or above f, one step further when the NCO
        // would fall below the band start.
        k = TuneFrequencyShared::GridIndex(std::ceil(frequencyMHz / step), frequencyMHz, "CalculateFreqNcoLo");
        const double nco = frequencyMHz - k * step;
        if (TuneInternal::RoundedMagnitude(nco) < TuneInternal::RoundedMagnitude(ncoStartBandMHz))
            k += nco < 0 ? -1 : 1;
        break;
    }
    default:
        RaiseXException(1, TuneInternal::NO_ENTRY, 0, "", __FILE__, "CalculateFreqNcoLo", __LINE__);
    }
    loMHz = k * step;
    ncoMHz = frequencyMHz - loMHz;
}

PILFunc InternalTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&,
                                                    Korvat::RFSource rfSource, bool flag)
{
    CheckBound(__func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    double nco = 0;
    double lo = 0;
    CalculateFreqNcoLo(frequencyMHz, nco, lo);
    // Half the clock passes; a NaN offset does not.
    if (!(std::fabs(nco) <= 0.5 * digitalPllClockMHz))
        RAISE_XEXCEPTION(1, TuneInternal::NCO_OUT_OF_RANGE, 0, "");

    PILFunc il = NEW_COMMAND_IL(
        "virtual PILFunc InternalTuneFrequencyCommand::TuneFrequency(Context&, double, std::vector<int>&, "
        "Korvat::RFSource, bool)");
    // AppendLoUnlessSet uses the token to decide whether to append the LO write, and returns the
    // LO flag; the NCO write may update that flag through its pointer before the token keeps it.
    bool loFlag = TuneFrequencyShared::AppendLoUnlessSet(*il, token, *analogSynth, lo, true);
    il->Add(DigitalSynthOf(rfSource).SetLoFrequency(nco, &loFlag, flag));
    token.loFlag = loFlag;
    // Stored after the writes are built; TuneDeltaFrequency later offsets from lastNcoFrequency.
    token.lastLoFrequency = lo;
    token.lastNcoFrequency = nco;
    if (checkPllLocking)
        il->Add(ReadLockIndicatorToParamMem(frequencyMHz));
    return il;
}

PILFunc InternalTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&,
                                                         Korvat::RFSource rfSource, bool flag)
{
    CheckBound(__func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(
        "virtual PILFunc InternalTuneFrequencyCommand::TuneDeltaFrequency(Context&, double, std::vector<int>&, "
        "Korvat::RFSource, bool)");
    // Only the digital synthesizer moves, and the LO stays where the last TuneFrequency put it: an
    // NCO of -1600 with a delta of 5 programs -1595.
    il->Add(DigitalSynthOf(rfSource).SetLoFrequency(deltaMHz + token.lastNcoFrequency, &token.loFlag, flag));
    return il;
}

PILFunc InternalTuneFrequencyCommand::ReadLockIndicatorToParamMem(double frequencyMHz)
{
    PILFunc il = NEW_COMMAND_IL("PILFunc InternalTuneFrequencyCommand::ReadLockIndicatorToParamMem(double)");
    // Parameters are known to IL by name: these objects need not outlive it.
    std::array<ILParamShort, 2 * TuneInternal::kLockReadRounds> reads;
    auto trace = std::make_shared<TraceMetadata>("PLL_locked");
    trace->SetAttribute("Freq", std::to_str(frequencyMHz));
    // All ten reads and their waits are issued before any read is named, so each trace parameter
    // pairs with its read by index.
    for (int round = 0; round < TuneInternal::kLockReadRounds; ++round) {
        il->Read(TuneInternal::kPll0Status, reads[2 * round]);
        il->Read(TuneInternal::kPll1Status, reads[2 * round + 1]);
        il->Append(new ILWait(TuneInternal::kLockReadWaitCycles));
    }
    for (int round = 0; round < TuneInternal::kLockReadRounds; ++round) {
        // Numbered from 1: round 0 gives pll0_locked_1 and pll1_locked_1.
        const std::string n = std::to_string(round + 1);
        trace->SetParam("pll0_locked_" + n, reads[2 * round]);
        trace->SetParam("pll1_locked_" + n, reads[2 * round + 1]);
    }
    il->ILTrace(trace);
    return il;
}

PILFunc InternalTuneFrequencyCommand::ClosePLLs(Context& ctx)
{
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc InternalTuneFrequencyCommand::ClosePLLs(Context&)");
    // Writes go in table order: all five apply under regulation, otherwise four, skipping PLL 0's
    // CFG0.
    for (const TuneInternal::ClosingWrite& write : TuneInternal::kClosingWrites)
        if (!write.regulationOnly || regulationMode)
            il->WriteBit(write.address, write.mask, write.value);
    // Only the LO is cleared; the NCO and the flag stay, so TuneDeltaFrequency still offsets from
    // the last NCO.
    token.lastLoFrequency = 0;
    return il;
}
