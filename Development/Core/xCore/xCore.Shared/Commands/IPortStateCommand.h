#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Modules/ITRModule.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

// Sets the state and RF source of chip ports. Lists run chip by chip, 24
// entries per chip; the first port of each block names its chip.
class IPortStateCommand : public ISequencerCommand {
public:
    using ISequencerCommand::ISequencerCommand;

    virtual PILFunc Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states) = 0;
    virtual PILFunc Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states,
                        std::vector<Korvat::RFSource>& rfSources) = 0;
    virtual int GetMaxPortNumber() = 0;
    virtual int GetMinPortNumber() = 0;
};
