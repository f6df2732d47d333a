#pragma once

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"

class ILParamShort;

// A synthesizer of a chip's local oscillator.
class ISynthModule : public IHWModule {
public:
    using IHWModule::IHWModule;
    ~ISynthModule() override = default;

    // The IL tuning the LO to `loFrequency` MHz; the flag behind pll1AboveLo
    // is the synthesizer's LO report for the digital synthesizers.
    virtual PILFunc SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0) = 0;
    virtual PILFunc IsLocked(ILParamShort& lockStatus) = 0;

    // The RF source the module's row names ("RFSource"); 0xD when absent.
    int GetRFSourceParameter() const { return parameters_->GetValueAsInt("RFSource"); }
};
