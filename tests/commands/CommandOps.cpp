#include "commands/CommandOps.h"

#include <stdexcept>

#include "Core/xCore/xCore.Shared/Commands/LedOnCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanInitCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultichipSyncCommand.h"
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"

namespace CommandTest {

namespace {

// Integers in decimal or with a 0x prefix.
int IntArg(const std::vector<std::string>& args, std::size_t i)
{
    return std::stoi(args.at(i), nullptr, 0);
}

bool BoolArg(const std::vector<std::string>& args, std::size_t i)
{
    return IntArg(args, i) != 0;
}

PILFunc ChipInitOperation(MedusanInitCommand& command, const std::string& op)
{
    if (op == "InitializeMedusan")
        return command.InitializeMedusan();
    if (op == "InitializeGpio")
        return command.InitializeGpio();
    return PILFunc();
}

PILFunc SyncOperation(MultichipSyncCommand& command, const std::string& op, const std::vector<std::string>& a,
                      std::string& note)
{
    if (op == "Sync") {
        note = std::string(command.IsMaster() ? "master" : "slave") + ", pin " + std::to_string(command.GetPin()) +
               "\n";
        return command.Sync();
    }
    if (op == "Reset")
        return command.Reset();
    if (op == "SetDirection")  // pin, direction
        return command.SetDirection(IntArg(a, 0), BoolArg(a, 1));
    if (op == "SetValue")  // pin, value
        return command.SetValue(IntArg(a, 0), BoolArg(a, 1));
    return PILFunc();
}

PILFunc PowerOperation(Korvat::Recording::PowerManagementCommand& command, const std::string& op)
{
    if (op == "OnGroupStart")
        return command.OnGroupStart();
    if (op == "OnGroupStop")
        return command.OnGroupStop();
    if (op == "OnPageStart")
        return command.OnPageStart();
    if (op == "OnPageStop")
        return command.OnPageStop();
    if (op == "_OnGroupStart")
        return command._OnGroupStart();
    if (op == "_OnGroupStop")
        return command._OnGroupStop();
    return PILFunc();
}

}  // namespace

PILFunc CallCommandOperation(ISequencerCommand& command, Context& context, const std::string& operation,
                             const std::vector<std::string>& args, std::string& note)
{
    if (operation == "Initialize")
        return command.Initialize();
    if (operation == "GetCommandToken") {
        command.GetCommandToken(context);
        note = "token\n";
        return PILFunc();
    }
    PILFunc il;
    if (auto* chipInit = dynamic_cast<MedusanInitCommand*>(&command))
        il = ChipInitOperation(*chipInit, operation);
    else if (auto* led = dynamic_cast<LedOnCommand*>(&command); led && operation == "ChangeState")
        il = led->ChangeState(BoolArg(args, 0));
    else if (auto* sync = dynamic_cast<MultichipSyncCommand*>(&command))
        il = SyncOperation(*sync, operation, args, note);
    else if (auto* power = dynamic_cast<Korvat::Recording::PowerManagementCommand*>(&command))
        il = PowerOperation(*power, operation);
    if (!il)
        throw std::runtime_error("unknown operation " + operation);
    return il;
}

}  // namespace CommandTest
