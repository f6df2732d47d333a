/*
 * Builds the two class registries that map class text from the database to builder functions. The
 * .def file is included once per registry, with COMMAND_CLASS and MODULE_CLASS defined so that
 * each entry lands in only one of the tables. Each table is a function-local static, filled on
 * first use and then shared by the whole process. Every CommandsBuilder and HWModulesBuilder
 * copies its table when made, and then builds by class name and runs the resource phases over the
 * model's commands or modules.
 */
#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Commands/LedOnCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanInitCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanRxLineupCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultichipSyncCommand.h"
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/SetPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultiBandTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/ExternalSynthSTModule.h"
#include "Core/xCore/xCore.Shared/Modules/GpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanDigitalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInternalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Core/xCore/xCore.Shared/Modules/SPDTSwitchModule.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TempSensorModule.h"
#include "Core/xCore/xCore.Shared/Modules/TimerModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList MODULE_NOT_SUPPORTED = 0x80001;
constexpr ErrorsList COMMAND_NOT_SUPPORTED = 0xE0071;

// Example: "TxGainCommand" gives "TxGainCommand is not built yet".
std::string NotBuiltYet(const std::string& className)
{
    return className + " is not built yet";
}

}  // namespace

// Registered as the builder of command classes the .def file lists as not built, so the raise
// happens at build time, not at lookup.
std::unique_ptr<ICommand> NotBuiltCommand(CommandInfo& info)
{
    RAISE_XEXCEPTION(0, COMMAND_NOT_SUPPORTED, 0, NotBuiltYet(info.Class));
}

std::unique_ptr<IHWModule> NotBuiltModule(HWModuleInfo& info)
{
    RAISE_XEXCEPTION(0, MODULE_NOT_SUPPORTED, 0, NotBuiltYet(info.Class));
}

CommandsBuilder::ClassTable& CommandsBuilder::Classes()
{
#define COMMAND_CLASS(text, builder) {text, &builder},
#define MODULE_CLASS(text, builder)
    // A function-local static, so it is filled once, on the first call, even under concurrent
    // first calls.
    static ClassTable classes{
#include "Core/xCore/xCore.Shared/Model/ClassRegistries.def"
    };
#undef COMMAND_CLASS
#undef MODULE_CLASS
    return classes;
}

HWModulesBuilder::ClassTable& HWModulesBuilder::Classes()
{
#define COMMAND_CLASS(text, builder)
#define MODULE_CLASS(text, builder) {text, &builder},
    static ClassTable classes{
#include "Core/xCore/xCore.Shared/Model/ClassRegistries.def"
    };
#undef COMMAND_CLASS
#undef MODULE_CLASS
    return classes;
}

// Copies the table now, so entries changed in Classes() later do not reach this builder.
CommandsBuilder::CommandsBuilder() : builders_(Classes()) {}

CommandsBuilder::BuildFunction CommandsBuilder::TryGetCommandBuilder(const std::string& className) const
{
    auto found = builders_.find(className);
    // An unregistered class raises with its name; a registered one is never null, since each entry
    // takes a function's address.
    if (found == builders_.end())
        RAISE_XEXCEPTION(0, COMMAND_NOT_SUPPORTED, 0, className);
    return found->second;
}

std::unique_ptr<ICommand> CommandsBuilder::BuildCommand(CommandInfo& info) const
{
    // The builder itself may raise, as NotBuiltCommand does.
    return TryGetCommandBuilder(info.Class)(info);
}

void CommandsBuilder::AcquireModelResources(IInstrumentModel& model) const
{
    // Each command gets the model in GetAllCommands order.
    for (ICommand* command : model.GetAllCommands()) command->AcquireModelResources(model);
}

void CommandsBuilder::AcquireDeviceResources(IConnectedInstrument& instrument) const
{
    // The commands come from the instrument's model, so the instrument must hold one.
    for (ICommand* command : instrument.GetModel()->GetAllCommands()) command->AcquireDeviceResources(instrument);
}

// Copies the table, as the command registry does.
HWModulesBuilder::HWModulesBuilder() : builders_(Classes()) {}

HWModulesBuilder::BuildFunction HWModulesBuilder::TryGetHWModuleBuilder(const std::string& className) const
{
    auto found = builders_.find(className);
    if (found == builders_.end())
        RAISE_XEXCEPTION(0, MODULE_NOT_SUPPORTED, 0, className);
    return found->second;
}

std::unique_ptr<IHWModule> HWModulesBuilder::Build(HWModuleInfo& info) const
{
    return TryGetHWModuleBuilder(info.Class)(info);
}

void HWModulesBuilder::AcquireModelResources(IInstrumentModel& model) const
{
    for (IHWModule* module : model.GetAllHWModules()) module->AcquireModelResources(model);
}

void HWModulesBuilder::AcquireDeviceResources(IConnectedInstrument& instrument) const
{
    for (IHWModule* module : instrument.GetModel()->GetAllHWModules()) module->AcquireDeviceResources(instrument);
}
