#pragma once

#include "Core/xCore/xCore.Shared/Model/ICommand.h"

// A command that acts on the open boards at once, over the request protocol.
class IDeviceCommand : public ICommand {
public:
    using ICommand::ICommand;
    virtual void Initialize() = 0;
};
