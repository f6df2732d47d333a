#include "Core/xCore/xCore.Shared/Commands/TuneFrequencyCommand.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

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

constexpr ErrorsList NOT_BOUND = 0xD0002;
constexpr ErrorsList BAD_PARAMETER = 0x12;
constexpr ErrorsList BAD_FREQUENCY = 0xA0002;
constexpr ErrorsList BAD_SYNTH_SOURCES = 0xE0045;

constexpr const char* kTuneSignature =
    "::TuneFrequency(Context&, double, std::vector<int>&, Korvat::RFSource, bool)";
constexpr const char* kDeltaSignature =
    "::TuneDeltaFrequency(Context&, double, std::vector<int>&, Korvat::RFSource, bool)";

PILFunc NewIl(const char* className, const char* operation)
{
    return PILFunc(
        new ILFunction(__FILE__, std::string("virtual PILFunc ") + className + operation, __LINE__, "ANY"));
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

int GridIndex(double index, double frequencyMHz, const char* function)
{
    if (!(index >= INT_MIN && index <= INT_MAX))
        RaiseXException(1, TunePlain::BAD_FREQUENCY, 0, std::to_str(frequencyMHz), __FILE__, function, __LINE__);
    return static_cast<int>(index);
}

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

void RaiseUnbound(const char* className, const std::string& chipPrefix, const char* function, int line)
{
    RaiseXException(1, TunePlain::NOT_BOUND, 0, std::string(className) + " of " + chipPrefix + ": model resources not acquired",
                    __FILE__, function, line);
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
    if (loSynth == nullptr)
        TuneFrequencyShared::RaiseUnbound("TuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    PILFunc il = TunePlain::NewIl("TuneFrequencyCommand", "::Initialize()");
    il->Add(loSynth->Initialize());
    il->Add(txLineup->Initialize());
    return il;
}

CommandToken* TuneFrequencyCommand::CreateToken()
{
    return TunePlain::NewToken();
}

PILFunc TuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&, Korvat::RFSource,
                                            bool flag)
{
    if (loSynth == nullptr)
        TuneFrequencyShared::RaiseUnbound("TuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    const double start = parameters_->GetValueAsDouble("NCOStartBandFrequencyInMHz");
    const double width = parameters_->GetValueAsDouble("NCOBandWidthFrequencyInMHz");
    if (!(width > 0) || !std::isfinite(width))
        RAISE_XEXCEPTION(1, TunePlain::BAD_PARAMETER, 0, "NCOBandWidthFrequencyInMHz must be greater than 0");
    const int k = TuneFrequencyShared::GridIndex(std::ceil((frequencyMHz - start) / width), frequencyMHz, __func__);
    const double lo = k * width;
    const double nco = frequencyMHz - lo;

    PILFunc il = TunePlain::NewIl("TuneFrequencyCommand", TunePlain::kTuneSignature);
    const bool loFlag = TuneFrequencyShared::AppendLoUnlessSet(*il, token, *loSynth, lo, flag);
    // Whatever port is driven, the NCO of RF source 0 carries the offset.
    il->Add(txLineup->SetNCOFreq(Korvat::RF_SOURCE_0, nco, loFlag, flag));
    token.loFlag = loFlag;
    token.lastLoFrequency = lo;
    token.lastNcoFrequency = nco;
    return il;
}

PILFunc TuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&, Korvat::RFSource,
                                                 bool flag)
{
    if (txLineup == nullptr)
        TuneFrequencyShared::RaiseUnbound("TuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = TunePlain::NewIl("TuneFrequencyCommand", TunePlain::kDeltaSignature);
    il->Add(txLineup->SetNCOFreq(Korvat::RF_SOURCE_1, deltaMHz + token.lastNcoFrequency, token.loFlag, flag));
    return il;
}

PILFunc TuneFrequencyCommand::ClosePLLs(Context&)
{
    return TunePlain::NewIl("TuneFrequencyCommand", "::ClosePLLs(Context&)");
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
    if (synth1 == nullptr)
        TuneFrequencyShared::RaiseUnbound("NewTuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    PILFunc il = TunePlain::NewIl("NewTuneFrequencyCommand", "::Initialize()");
    il->Add(synth1->Initialize());
    il->Add(synth2->Initialize());
    return il;
}

CommandToken* NewTuneFrequencyCommand::CreateToken()
{
    return new NewTuneFrequencyParameters();
}

PILFunc NewTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&,
                                               Korvat::RFSource, bool)
{
    if (synth1 == nullptr)
        TuneFrequencyShared::RaiseUnbound("NewTuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = TunePlain::NewIl("NewTuneFrequencyCommand", TunePlain::kTuneSignature);
    if (frequencyMHz == token.lastLoFrequency)
        return il;
    bool loFlag = false;
    il->Add(synth1->SetLoFrequency(frequencyMHz, &loFlag, true));
    token.loFlag = loFlag;
    token.lastLoFrequency = frequencyMHz;
    token.lastNcoFrequency = 0;
    return il;
}

PILFunc NewTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&,
                                                    Korvat::RFSource, bool flag)
{
    if (synth2 == nullptr)
        TuneFrequencyShared::RaiseUnbound("NewTuneFrequencyCommand", chipPrefix_, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = TunePlain::NewIl("NewTuneFrequencyCommand", TunePlain::kDeltaSignature);
    bool dropped = false;
    il->Add(synth2->SetLoFrequency(deltaMHz + token.lastLoFrequency, &dropped, flag));
    return il;
}

PILFunc NewTuneFrequencyCommand::ClosePLLs(Context&)
{
    return TunePlain::NewIl("NewTuneFrequencyCommand", "::ClosePLLs(Context&)");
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
    const int64_t cycles = static_cast<int64_t>(wait) * clockFactor;
    if (cycles < 0 || cycles > UINT32_MAX)
        RaiseXException(1, TunePlain::BAD_PARAMETER, 0, std::string(key) + " times the clock factor is no wait",
                        __FILE__, "AcquireModelResources", __LINE__);
    return static_cast<unsigned>(cycles);
}

}  // namespace TunePlain

void CombinedTuneFrequencyCommand::AcquireModelResources(IInstrumentModel& model)
{
    source0Synth = nullptr;
    source1Synth = nullptr;
    portStateCommand = nullptr;
    auto& synth0 = ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("RFSource1Synth"), "synthesizer");
    auto& synth1 = ModuleOfClass<ISynthModule>(model, parameters_->GetValueAsString("RFSource2Synth"), "synthesizer");
    if (synth0.GetRFSourceParameter() != Korvat::RF_SOURCE_0 || synth1.GetRFSourceParameter() != Korvat::RF_SOURCE_1)
        RAISE_XEXCEPTION(1, TunePlain::BAD_SYNTH_SOURCES, 0, "");
    ISequencerCommand* portState = model.GetSequencerCommandByAppName(parameters_->GetValueAsString("PortStateCommand"));
    tuneWait = parameters_->GetValueAsIntOrDefault("TuneWaitTime", 20);
    deltaWait = parameters_->GetValueAsIntOrDefault("TuneDeltaWaitTime", 200);
    GeneralParametersTable general(model.GetInstrumentID(), "");
    clockFactor = general.GetValueAsInt("DigitalPllCloclInMhz") / 2;
    tuneWaitCycles = TunePlain::WaitCycles(tuneWait, clockFactor, "TuneWaitTime");
    deltaWaitCycles = TunePlain::WaitCycles(deltaWait, clockFactor, "TuneDeltaWaitTime");
    source0Synth = &synth0;
    source1Synth = &synth1;
    portStateCommand = portState;
}

ISynthModule& CombinedTuneFrequencyCommand::SynthOf(Korvat::RFSource rfSource, const char* function, int line) const
{
    if (source0Synth == nullptr)
        TuneFrequencyShared::RaiseUnbound("CombinedTuneFrequencyCommand", chipPrefix_, function, line);
    return rfSource != Korvat::RF_SOURCE_0 ? *source1Synth : *source0Synth;
}

PILFunc CombinedTuneFrequencyCommand::Initialize()
{
    SynthOf(Korvat::RF_SOURCE_0, __func__, __LINE__);
    PILFunc il = TunePlain::NewIl("CombinedTuneFrequencyCommand", "::Initialize()");
    il->Add(source0Synth->Initialize());
    il->Add(source1Synth->Initialize());
    return il;
}

CommandToken* CombinedTuneFrequencyCommand::CreateToken()
{
    return new CombinedTuneFrequencyParameters();
}

PILFunc CombinedTuneFrequencyCommand::TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>&,
                                                    Korvat::RFSource rfSource, bool)
{
    ISynthModule& synth = SynthOf(rfSource, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = TunePlain::NewIl("CombinedTuneFrequencyCommand", TunePlain::kTuneSignature);
    bool loFlag = false;
    il->Add(synth.SetLoFrequency(frequencyMHz, &loFlag, true));
    il->Append(new ILWait(tuneWaitCycles));
    token.loFlag = loFlag;
    token.lastLoFrequency = frequencyMHz;
    token.lastNcoFrequency = 0;
    return il;
}

PILFunc CombinedTuneFrequencyCommand::TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>&,
                                                         Korvat::RFSource rfSource, bool flag)
{
    ISynthModule& synth = SynthOf(rfSource, __func__, __LINE__);
    TuneFrequencyParameters& token = TuneFrequencyShared::TokenOf(*this, ctx);
    PILFunc il = TunePlain::NewIl("CombinedTuneFrequencyCommand", TunePlain::kDeltaSignature);
    bool dropped = false;
    il->Add(synth.SetLoFrequency(deltaMHz + token.lastLoFrequency, &dropped, flag));
    il->Append(new ILWait(deltaWaitCycles));
    return il;
}

PILFunc CombinedTuneFrequencyCommand::ClosePLLs(Context&)
{
    return TunePlain::NewIl("CombinedTuneFrequencyCommand", "::ClosePLLs(Context&)");
}
