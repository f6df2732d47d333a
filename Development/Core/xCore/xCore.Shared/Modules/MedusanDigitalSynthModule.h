#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

class TxLineupModule;

// The NCO of one transmit lineup presented as a synthesizer: tuning it sets
// the NCO frequency of its RF source.
class MedusanDigitalSynthModule : public ISynthModule {
public:
    // RF source 2 (both) and 3 (none) are refused with 0xE0036.
    explicit MedusanDigitalSynthModule(HWModuleInfo& info);
    ~MedusanDigitalSynthModule() override;

    static std::unique_ptr<IHWModule> BuildMedusanDigitalSynthModule(HWModuleInfo& info);

    // Takes the transmit lineup named by "TxLineupModuleName"; a module of
    // another class there raises 0xE004E.
    void AcquireModelResources(IInstrumentModel& model) override;
    // The operations below raise 0xD0002 before AcquireModelResources.
    PILFunc Initialize() override;
    // The flag behind pll1AboveLo becomes the NCO flag.
    PILFunc SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0) override;
    PILFunc IsLocked(ILParamShort& lockStatus) override;

    Korvat::RFSource GetRFSource() const { return rfSource; }

private:
    TxLineupModule& Lineup(const char* function, int line) const;

    Korvat::RFSource rfSource;
    TxLineupModule* txLineup = nullptr;  // not owned
};
