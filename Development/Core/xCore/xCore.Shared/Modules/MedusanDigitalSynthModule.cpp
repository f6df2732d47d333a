/*
 * Presents one transmit lineup's NCO as a synthesizer. The constructor fixes the RF source from
 * the "RFSource" parameter, and AcquireModelResources binds the TxLineupModule named by
 * "TxLineupModuleName". After that, Initialize and SetLoFrequency only wrap IL produced by that
 * lineup. Both reach the lineup through Lineup, so calling either before the model phase raises
 * instead of following a null pointer.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanDigitalSynthModule.h"

#include <string>

#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList INVALID_RF_SOURCE = 0xE0036;

// Refuses only the two source values the NCO cannot serve. Any other integer is cast to the enum
// as it stands.
Korvat::RFSource CheckedSource(int source)
{
    if (source == Korvat::RF_SOURCE_2 || source == Korvat::RF_SOURCE_NONE)
        RaiseXException(1, INVALID_RF_SOURCE, 0, "", __FILE__, "MedusanDigitalSynthModule", __LINE__);
    return static_cast<Korvat::RFSource>(source);
}

// Tags each IL with the full virtual signature, for example "virtual PILFunc
// MedusanDigitalSynthModule::IsLocked(ILParamShort&)". The __LINE__ recorded is this helper's
// line, not the caller's.
PILFunc NewIl(const char* operation)
{
    return PILFunc(new ILFunction(__FILE__, std::string("virtual PILFunc MedusanDigitalSynthModule::") + operation,
                                  __LINE__, "ANY"));
}

}  // namespace

MedusanDigitalSynthModule::MedusanDigitalSynthModule(HWModuleInfo& info)
    : ISynthModule(info), rfSource(CheckedSource(parameters_->GetValueAsInt("RFSource")))
{
}

MedusanDigitalSynthModule::~MedusanDigitalSynthModule() = default;

std::unique_ptr<IHWModule> MedusanDigitalSynthModule::BuildMedusanDigitalSynthModule(HWModuleInfo& info)
{
    return std::make_unique<MedusanDigitalSynthModule>(info);
}

void MedusanDigitalSynthModule::AcquireModelResources(IInstrumentModel& model)
{
    txLineup = &ModuleOfClass<TxLineupModule>(model, parameters_->GetValueAsString("TxLineupModuleName"),
                                              "TxLineupModule");
}

// Guard used by Initialize and SetLoFrequency. txLineup stays null until AcquireModelResources
// runs, and RaiseModelResourcesMissing does not return, so the reference is formed only once the
// lineup is bound.
TxLineupModule& MedusanDigitalSynthModule::Lineup(const char* function, int line) const
{
    if (txLineup == nullptr)
        RaiseModelResourcesMissing(GetAppID(), function, line);
    return *txLineup;
}

PILFunc MedusanDigitalSynthModule::Initialize()
{
    return Lineup(__func__, __LINE__).Initialize();
}

PILFunc MedusanDigitalSynthModule::SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0)
{
    TxLineupModule& lineup = Lineup(__func__, __LINE__);
    PILFunc il = NewIl("SetLoFrequency(double, bool*, bool)");
    // pll1AboveLo is dereferenced while the IL is being built, so it must not be null. The flag's
    // value at that moment is what SetNCOFreq receives.
    il->Add(lineup.SetNCOFreq(rfSource, loFrequency, *pll1AboveLo, bit0));
    return il;
}

// Returns an empty IL. Nothing is written to the lock-status parameter, so it keeps whatever it
// held before.
PILFunc MedusanDigitalSynthModule::IsLocked(ILParamShort&)
{
    return NewIl("IsLocked(ILParamShort&)");
}
