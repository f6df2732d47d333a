#pragma once

#include "Core/xCore/xCore.Shared/Model/Context.h"
#include "Core/xCore/xCore.Shared/Model/ICommand.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

// A command that produces sequencer code for sweeps.
class ISequencerCommand : public ICommand {
public:
    using ICommand::ICommand;
    virtual PILFunc Initialize() = 0;
    // The base raises 0xE003D: only commands with per-sweep state make tokens.
    virtual CommandToken* CreateToken();

    // This command's token in the context, made on the first request.
    CommandToken* GetCommandToken(Context& context);
};
