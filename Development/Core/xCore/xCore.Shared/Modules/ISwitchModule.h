#pragma once

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"

// An RF switch on the board whose routes sequencer code selects.
class ISwitchModule : public IHWModule {
public:
    using IHWModule::IHWModule;

    virtual PILFunc Select(int route) = 0;
    virtual PILFunc SetRoute(int, int) = 0;
};
