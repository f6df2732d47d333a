/*
 * Builds sequencer code that tunes the instrument's RF sources, in three variants that share one
 * token layout per context. TuneFrequencyCommand splits a frequency into an LO on a grid of NCO
 * band widths plus an NCO offset on the TX lineup. NewTuneFrequencyCommand puts the frequency on
 * one synthesizer and deltas on a second. CombinedTuneFrequencyCommand tunes the synthesizer of
 * the requested RF source and follows each tune with a fixed wait. In each variant,
 * AcquireModelResources binds the modules, TuneFrequency records the LO, lock flag and NCO in the
 * context's token, and TuneDeltaFrequency builds on those recorded values, so it needs an earlier
 * TuneFrequency in the same context.
 */
#include "Core/xCore/xCore.Shared/Commands/TuneFrequencyCommand.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/ILCommands.h"

// File-private helpers, in a namespace of their own so that a batched
// compile of several sources never meets two of one name.
namespace TunePlain {

constexpr ErrorsList BAD_PARAMETER = 0x12;
constexpr ErrorsList BAD_FREQUENCY = 0xA0002;
constexpr ErrorsList BAD_SYNTH_SOURCES = 0xE0045;

// The signatures the tune operations' functions are tagged with.
std::string TuneSignature(const char* className)
{
    return std::string("virtual PILFunc ") + className +
           "::TuneFrequency(Context&, double, std::vector<int>&, Korvat::RFSource, bool)";
}

std::string DeltaSignature(const char* className)
{
    return std::string("virtual PILFunc ") + className +
           "::TuneDeltaFrequency(Context&, double, std::vector<int>&, Korvat::RFSource, bool)";
}

TuneFrequencyParameters* NewToken()
{
    return new TuneFrequencyParameters();
}

}  // namespace TunePlain

namespace TuneFrequencyShared {

TuneFrequencyParameters& TokenOf(ISequencerCommand& command, Context& ctx)
{
    // Each command makes its token of its own class, all of this layout.
    return static_cast<TuneFrequencyParameters&>(*command.GetCommandToken(ctx));
}

// NaN fails both comparisons and raises like an out-of-range index, with the requested frequency
// in the message. Otherwise the value, already rounded by the caller, converts exactly.
int GridIndex(double index, double frequencyMHz, const char* function)
{
    if (!(index >= INT_MIN && index <= INT_MAX))
        RaiseXException(1, TunePlain::BAD_FREQUENCY, 0, std::to_str(frequencyMHz), __FILE__, function, __LINE__);
    return static_cast<int>(index);
}

// Emits a synthesizer retune only when the LO differs from the last one in the token; a repeat
// reuses the stored lock flag, so the caller gets a flag either way. The token itself is not
// updated here.
bool AppendLoUnlessSet(ILFunction& il, TuneFrequencyParameters& token, ISynthModule& synth, double loMHz,
                       bool trailing)
{
    bool loFlag = false;
    if (loMHz != token.lastLoFrequency)
        il.Add(synth.SetLoFrequency(loMHz, &loFlag, trailing));
    else
        loFlag = token.loFlag;
    return loFlag;
}

}  // namespace TuneFrequencyShared

// TuneFrequencyCommand

TuneFrequencyCommand::TuneFrequencyCommand(CommandInfo& info) : ITuneFrequencyCommand(info) {}

TuneFrequencyCommand::~TuneFrequencyCommand() = default;

std::unique_ptr<ICommand> TuneFrequencyCommand::BuildTuneFrequencyCommand(CommandInfo& info)
{
    return std::make_unique<TuneFrequencyCommand>(info);
}

void TuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    // Both pointers are cleared first and set only after both lookups return, so a throw from
    // either lookup leaves neither pointer holding a module from an earlier acquire.
    loSynth = nullptr;
    txLineup = nullptr;
    auto& synth = ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("MedusanAnalogSynthModuleName"),
                                              "synthesizer");
    auto& lineup =
        ModuleOfClass<TxLineupModule>(model, parameters_->GetValueAsString("TxLineupModuleName"), "TxLineupModule");
    loSynth = &synth;
    txLineup = &lineup;
}

PILFunc TuneFrequencyCommand::Initialize()
{
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc TuneFrequencyCommand::Initialize()");
    il->Add(ModelResource(loSynth, __func__).Initialize());
    il->Add(ModelResource(txLineup, __func__).Initialize());
    return il;
}

CommandToken* TuneFrequencyCommand::CreateToken()
{
    return TunePlain::NewToken();
}

PILFunc TuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&, Korvat::RFSource,
                                            bool flag)
{
    ISynthModule& synth = ModelResource(loSynth, __func__);
    TxLineupModule& lineup = ModelResource(txLineup, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    // The band parameters are read on every call, not at acquire time.
    const double start = parameters_->GetValueAsDouble("NCOStartBandFrequencyInMHz");
    const double width = parameters_->GetValueAsDouble("NCOBandWidthFrequencyInMHz");
    // Rejects zero, negative, NaN and infinite widths before dividing.
    if (!(width > 0) || !std::isfinite(width))
        RAISE_XEXCEPTION(1, TunePlain::BAD_PARAMETER, 0, "NCOBandWidthFrequencyInMHz must be greater than 0");
    // Example with start 0 and width 100: 1050 MHz gives k = ceil(10.5) = 11, LO 1100 MHz and NCO
    // -50 MHz, while 1000 MHz gives k = 10 and NCO 0.
    const int k = TuneFrequencyShared::GridIndex(std::ceil((frequencyMHz - start) / width), frequencyMHz, __func__);
    const double lo = k * width;
    const double nco = frequencyMHz - lo;

    PILFunc il = NEW_COMMAND_IL(TunePlain::TuneSignature("TuneFrequencyCommand"));
    const bool loFlag = TuneFrequencyShared::AppendLoUnlessSet(*il, token, synth, lo, flag);
    // Whatever port is driven, the NCO of RF source 0 carries the offset.
    il->Add(lineup.SetNCOFreq(Korvat::RF_SOURCE_0, nco, loFlag, flag));
    // Stored even when the LO was not retuned, so the token holds this call's LO and NCO pair.
    token.loFlag = loFlag;
    token.lastLoFrequency = lo;
    token.lastNcoFrequency = nco;
    return il;
}

PILFunc TuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&, Korvat::RFSource,
                                                 bool flag)
{
    TxLineupModule& lineup = ModelResource(txLineup, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(TunePlain::DeltaSignature("TuneFrequencyCommand"));
    // Does not retune the LO. The second source's NCO is set to the last base NCO plus the delta,
    // under the last lock flag: an NCO of -50 MHz and a delta of 10 give -40 MHz.
    il->Add(lineup.SetNCOFreq(Korvat::RF_SOURCE_1, deltaMHz + token.lastNcoFrequency, token.loFlag, flag));
    return il;
}

PILFunc TuneFrequencyCommand::ClosePLLs(Context&)
{
    return NEW_COMMAND_IL("virtual PILFunc TuneFrequencyCommand::ClosePLLs(Context&)");
}

// NewTuneFrequencyCommand

NewTuneFrequencyCommand::NewTuneFrequencyCommand(CommandInfo& info) : ITuneFrequencyCommand(info) {}

NewTuneFrequencyCommand::~NewTuneFrequencyCommand() = default;

std::unique_ptr<ICommand> NewTuneFrequencyCommand::BuildTuneFrequencyCommand(CommandInfo& info)
{
    return std::make_unique<NewTuneFrequencyCommand>(info);
}

void NewTuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    // As in TuneFrequencyCommand, both pointers are cleared and set only after both lookups
    // return.
    synth1 = nullptr;
    synth2 = nullptr;
    const std::string name1 = parameters_->GetValueAsString("Synth1");
    const std::string name2 = parameters_->GetValueAsString("Synth2");
    auto& first = ModuleOfClass<ISynthModule>(model, name1, "synthesizer");
    auto& second = ModuleOfClass<ISynthModule>(model, name2, "synthesizer");
    synth1 = &first;
    synth2 = &second;
}

PILFunc NewTuneFrequencyCommand::Initialize()
{
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc NewTuneFrequencyCommand::Initialize()");
    il->Add(ModelResource(synth1, __func__).Initialize());
    il->Add(ModelResource(synth2, __func__).Initialize());
    return il;
}

CommandToken* NewTuneFrequencyCommand::CreateToken()
{
    return new NewTuneFrequencyParameters();
}

PILFunc NewTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&,
                                               Korvat::RFSource, bool)
{
    ISynthModule& synth = ModelResource(synth1, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(TunePlain::TuneSignature("NewTuneFrequencyCommand"));
    // A repeated frequency emits nothing and leaves the token as it was.
    if (frequencyMHz == token.lastLoFrequency)
        return il;
    bool loFlag = false;
    // Always passes true as the last argument; the caller's flag is not used here.
    il->Add(synth.SetLoFrequency(frequencyMHz, &loFlag, true));
    token.loFlag = loFlag;
    token.lastLoFrequency = frequencyMHz;
    // The whole frequency sits on the LO, so no NCO offset remains.
    token.lastNcoFrequency = 0;
    return il;
}

PILFunc NewTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&,
                                                    Korvat::RFSource, bool flag)
{
    ISynthModule& synth = ModelResource(synth2, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(TunePlain::DeltaSignature("NewTuneFrequencyCommand"));
    bool dropped = false;
    // Synth2 is set to the last LO plus the delta, so an LO of 5000 MHz and a delta of 1.5 give
    // 5001.5 MHz. Its lock flag is discarded and the token is left unchanged, so every later delta
    // is still taken from synth1's frequency.
    il->Add(synth.SetLoFrequency(deltaMHz + token.lastLoFrequency, &dropped, flag));
    return il;
}

PILFunc NewTuneFrequencyCommand::ClosePLLs(Context&)
{
    return NEW_COMMAND_IL("virtual PILFunc NewTuneFrequencyCommand::ClosePLLs(Context&)");
}

// CombinedTuneFrequencyCommand

CombinedTuneFrequencyCommand::CombinedTuneFrequencyCommand(CommandInfo& info) : ITuneFrequencyCommand(info) {}

CombinedTuneFrequencyCommand::~CombinedTuneFrequencyCommand() = default;

std::unique_ptr<ICommand> CombinedTuneFrequencyCommand::BuildCombinedTuneFrequencyCommand(CommandInfo& info)
{
    return std::make_unique<CombinedTuneFrequencyCommand>(info);
}

namespace TunePlain {

unsigned WaitCycles(int wait, int clockFactor, const char* key)
{
    // Computed in 64 bits so that the range check sees the true product: 20 us at a clock factor
    // of 100 gives 2000 cycles, and any negative product raises.
    const int64_t cycles = static_cast<int64_t>(wait) * clockFactor;
    if (cycles < 0 || cycles > UINT32_MAX)
        RaiseXException(1, TunePlain::BAD_PARAMETER, 0, std::string(key) + " times the clock factor is no wait",
                        __FILE__, "AcquireModelResources", __LINE__);
    return static_cast<unsigned>(cycles);
}

}  // namespace TunePlain

void CombinedTuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    // Cleared first and set only after every lookup and check has passed.
    source0Synth = nullptr;
    source1Synth = nullptr;
    portStateCommand = nullptr;
    auto& synth0 = ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("RFSource1Synth"), "synthesizer");
    auto& synth1 = ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("RFSource2Synth"), "synthesizer");
    // The synthesizer named for source 1 must report RF_SOURCE_0 and the one named for source 2
    // must report RF_SOURCE_1, the pairing that SynthOf relies on.
    if (synth0.GetRFSourceParameter() != Korvat::RF_SOURCE_0 || synth1.GetRFSourceParameter() != Korvat::RF_SOURCE_1)
        RAISE_XEXCEPTION(1, TunePlain::BAD_SYNTH_SOURCES, 0, "");
    ISequencerCommand* portState = model.GetSequencerCommandByAppName(parameters_->GetValueAsString("PortStateCommand"));
    tuneWait = parameters_->GetValueAsIntOrDefault("TuneWaitTime", 20);
    deltaWait = parameters_->GetValueAsIntOrDefault("TuneDeltaWaitTime", 200);
    GeneralParametersTable general(model.GetInstrumentID(), "");
    // The clock in MHz is halved by integer division, as in PowerManagementCommand. Both waits are
    // converted to cycles once here, so the tune calls only append them.
    clockFactor = general.GetValueAsInt("DigitalPllCloclInMhz") / 2;
    tuneWaitCycles = TunePlain::WaitCycles(tuneWait, clockFactor, "TuneWaitTime");
    deltaWaitCycles = TunePlain::WaitCycles(deltaWait, clockFactor, "TuneDeltaWaitTime");
    source0Synth = &synth0;
    source1Synth = &synth1;
    portStateCommand = portState;
}

ISynthModule& CombinedTuneFrequencyCommand::SynthOf(Korvat::RFSource rfSource, const char* function) const
{
    // RF_SOURCE_0 picks the first synthesizer; every other source, not only RF_SOURCE_1, picks the
    // second.
    return ModelResource(rfSource != Korvat::RF_SOURCE_0 ? source1Synth : source0Synth, function);
}

PILFunc CombinedTuneFrequencyCommand::Initialize()
{
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc CombinedTuneFrequencyCommand::Initialize()");
    il->Add(SynthOf(Korvat::RF_SOURCE_0, __func__).Initialize());
    il->Add(SynthOf(Korvat::RF_SOURCE_1, __func__).Initialize());
    return il;
}

CommandToken* CombinedTuneFrequencyCommand::CreateToken()
{
    return new CombinedTuneFrequencyParameters();
}

PILFunc CombinedTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&,
                                                    Korvat::RFSource rfSource, bool)
{
    ISynthModule& synth = SynthOf(rfSource, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(TunePlain::TuneSignature("CombinedTuneFrequencyCommand"));
    bool loFlag = false;
    // Unlike the other two classes, this always retunes, even to the frequency set last, and then
    // appends a wait of tuneWaitCycles.
    il->Add(synth.SetLoFrequency(frequencyMHz, &loFlag, true));
    il->Append(new ILWait(tuneWaitCycles));
    token.loFlag = loFlag;
    // Both sources share one token, so a tune on either source replaces the LO that a later delta
    // on either source builds on.
    token.lastLoFrequency = frequencyMHz;
    token.lastNcoFrequency = 0;
    return il;
}

PILFunc CombinedTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&,
                                                         Korvat::RFSource rfSource, bool flag)
{
    ISynthModule& synth = SynthOf(rfSource, __func__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = NEW_COMMAND_IL(TunePlain::DeltaSignature("CombinedTuneFrequencyCommand"));
    bool dropped = false;
    // Retunes the given source's synthesizer to the last LO plus the delta, then waits
    // deltaWaitCycles. The lock flag is dropped and the token is left unchanged.
    il->Add(synth.SetLoFrequency(deltaMHz + token.lastLoFrequency, &dropped, flag));
    il->Append(new ILWait(deltaWaitCycles));
    return il;
}

PILFunc CombinedTuneFrequencyCommand::ClosePLLs(Context&)
{
    return NEW_COMMAND_IL("virtual PILFunc CombinedTuneFrequencyCommand::ClosePLLs(Context&)");
}
