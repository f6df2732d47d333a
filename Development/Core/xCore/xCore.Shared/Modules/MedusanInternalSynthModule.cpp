/*
 * Drives one chip's analog and digital synthesizers as a single LO. The constructor reads the NCO
 * band start and width, and refuses a width that is not positive. AcquireModelResources binds both
 * synthesizers by name and checks that their RF sources agree. SetLoFrequency splits the request
 * into a coarse part, a whole number of band widths tuned by the analog synthesizer, and a
 * residual tuned by the digital one. The analog part always comes first because the digital step
 * reads the flag the analog step sets.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanInternalSynthModule.h"

#include <climits>
#include <cmath>
#include <string>

#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanDigitalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList OUT_OF_RANGE = 0xE;
constexpr ErrorsList INVALID_PARAMETER = 0x12;
constexpr ErrorsList INVALID_DIGITAL_RF_SOURCE = 0xE0037;

PILFunc NewIl(const char* operation)
{
    return PILFunc(new ILFunction(__FILE__, std::string("virtual PILFunc MedusanInternalSynthModule::") + operation,
                                  __LINE__, "ANY"));
}

// SetLoFrequency divides by this width, so it is checked once at construction. The negated
// comparison rejects zero, negatives and NaN together.
double PositiveWidth(double width)
{
    // Not greater than 0 (NaN included): no step count exists.
    if (!(width > 0))
        RaiseXException(1, INVALID_PARAMETER, 0, "NCOBandWidthFrequencyInMHz must be greater than 0", __FILE__,
                        "MedusanInternalSynthModule", __LINE__);
    return width;
}

}  // namespace

MedusanInternalSynthModule::MedusanInternalSynthModule(HWModuleInfo& info)
    : ISynthModule(info),
      ncoStartBandMHz(parameters_->GetValueAsDouble("NCOStartBandFrequencyInMHz")),
      ncoBandWidthMHz(PositiveWidth(parameters_->GetValueAsDouble("NCOBandWidthFrequencyInMHz")))
{
}

MedusanInternalSynthModule::~MedusanInternalSynthModule() = default;

std::unique_ptr<IHWModule> MedusanInternalSynthModule::BuildMedusanInternalSynthModule(HWModuleInfo& info)
{
    return std::make_unique<MedusanInternalSynthModule>(info);
}

void MedusanInternalSynthModule::AcquireModelResources(IInstrumentModel& model)
{
    analogSynth = &ModuleOfClass<MedusanAnalogSynthModule>(
        model, parameters_->GetValueAsString("MedusanAnalogSynthModuleName"), "MedusanAnalogSynthModule");
    digitalSynth = &ModuleOfClass<MedusanDigitalSynthModule>(
        model, parameters_->GetValueAsString("MedusanDigitalSynthModuleName"), "MedusanDigitalSynthModule");
    // The digital synthesizer decides which source this module tunes. The analog one only has to
    // be compatible with it.
    rfSource = digitalSynth->GetRFSource();
    if (rfSource == Korvat::RF_SOURCE_2 || rfSource == Korvat::RF_SOURCE_NONE)
        RAISE_XEXCEPTION(1, INVALID_DIGITAL_RF_SOURCE, 0, "");
    // An analog synthesizer serving both sources serves either digital one.
    const int analogSource = analogSynth->GetRFSource();
    // With a digital source of RF_SOURCE_0, an analog source of RF_SOURCE_0 or RF_SOURCE_2 passes.
    // An analog synthesizer on any other source raises.
    if (analogSource != rfSource && analogSource != Korvat::RF_SOURCE_2)
        RAISE_XEXCEPTION(1, INVALID_DIGITAL_RF_SOURCE, 0, "");
}

void MedusanInternalSynthModule::CheckModelResources(const char* function, int line) const
{
    if (analogSynth == nullptr || digitalSynth == nullptr)
        RaiseModelResourcesMissing(GetAppID(), function, line);
}

PILFunc MedusanInternalSynthModule::Initialize()
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewIl("Initialize()");
    // Analog then digital, the same order SetLoFrequency uses, gathered in one IL.
    il->Add(analogSynth->Initialize());
    il->Add(digitalSynth->Initialize());
    return il;
}

PILFunc MedusanInternalSynthModule::SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0)
{
    CheckModelResources(__func__, __LINE__);
    // Example with start 100 MHz and width 50 MHz, requesting 1234 MHz. (1234 - 100) / 50 = 22.68,
    // which ceil makes 23 steps. The start only picks the step count: the coarse LO below is 23 ×
    // 50 = 1150, not 100 + 1150.
    const double steps = std::ceil((loFrequency - ncoStartBandMHz) / ncoBandWidthMHz);
    // Checked in double: converting a non-finite or huge count is undefined.
    if (!(steps >= INT_MIN && steps <= INT_MAX))
        RAISE_XEXCEPTION(1, OUT_OF_RANGE, 0, std::to_str(loFrequency));
    PILFunc il = NewIl("SetLoFrequency(double, bool*, bool)");
    const double lo = static_cast<int>(steps) * ncoBandWidthMHz;
    // The NCO takes the remainder, 1234 - 1150 = 84 MHz in the example, so lo + nco equals the
    // request up to rounding. Depending on the start, the remainder can be negative or larger than
    // one width.
    const double nco = loFrequency - lo;
    // The analog tuning sets the flag behind pll1AboveLo that the NCO then reads.
    il->Add(analogSynth->SetLoFrequency(lo, pll1AboveLo, bit0));
    il->Add(digitalSynth->SetLoFrequency(nco, pll1AboveLo, bit0));
    return il;
}

// Empty IL. The lock-status parameter is left unchanged.
PILFunc MedusanInternalSynthModule::IsLocked(ILParamShort&)
{
    return NewIl("IsLocked(ILParamShort&)");
}
