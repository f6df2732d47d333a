#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

class MedusanAnalogSynthModule;
class MedusanDigitalSynthModule;

// The chip's synthesizer as one piece: the analog synthesizer moves in steps
// of the NCO band width and the digital one supplies the rest, so any
// frequency can be reached.
class MedusanInternalSynthModule : public ISynthModule {
public:
    // A band width that is not greater than 0 raises 0x12.
    explicit MedusanInternalSynthModule(HWModuleInfo& info);
    ~MedusanInternalSynthModule() override;

    static std::unique_ptr<IHWModule> BuildMedusanInternalSynthModule(HWModuleInfo& info);

    // Takes both synthesizers by their names; a module of another class
    // raises 0xE004E, RF sources that do not match 0xE0037. References taken
    // before a failure stay set.
    void AcquireModelResources(IInstrumentModel& model) override;
    // The operations below raise 0xD0002 before AcquireModelResources.
    PILFunc Initialize() override;
    // A frequency whose step count does not fit an int raises 0xE.
    PILFunc SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0) override;
    PILFunc IsLocked(ILParamShort& lockStatus) override;

private:
    void CheckModelResources(const char* function, int line) const;

    Korvat::RFSource rfSource = Korvat::RF_SOURCE_0;
    MedusanAnalogSynthModule* analogSynth = nullptr;   // not owned
    MedusanDigitalSynthModule* digitalSynth = nullptr;  // not owned
    double ncoStartBandMHz;
    double ncoBandWidthMHz;
};
