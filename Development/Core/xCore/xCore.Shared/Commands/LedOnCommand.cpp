/*
 * Resolves an LED's GPIO line from the instrument's mapping table at model acquisition, then
 * builds functions that configure and drive that line. Initialize and ChangeState both go through
 * ModelResource, so neither builds anything before acquisition has bound the module.
 */
#include "Core/xCore/xCore.Shared/Commands/LedOnCommand.h"

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"

LedOnCommand::LedOnCommand(CommandInfo& info) : ISequencerCommand(info) {}

LedOnCommand::~LedOnCommand() = default;

std::unique_ptr<ICommand> LedOnCommand::BuildLedOnCommand(CommandInfo& info)
{
    return std::make_unique<LedOnCommand>(info);
}

void LedOnCommand::AcquireModelResources(IInstrumentModel& model)
{
    const std::string name = parameters_->GetValueAsString("GpioFunctionalName");
    const std::unique_ptr<GpioHWAddress> address = GpioMappingTable(model.GetInstrumentID()).LookupAddress(name);
    IGpioModule& module = ModuleOfClass<IGpioModule>(model, address->GetHWModuleName(), "GPIO module");
    pin_ = CheckedGpioLine(address->GetPinNumber(), name);
    // Stored last, after the pin check, so if that check raises, the command stays unbound.
    gpioModule_ = &module;
}

PILFunc LedOnCommand::Initialize()
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc LedOnCommand::Initialize()");
    il->Add(gpio.Initialize());
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_OUTPUT, pin_));
    // The value is written only after the line is made an output, so the LED starts off.
    il->Add(gpio.SetGpioValue(false, pin_));
    return il;
}

PILFunc LedOnCommand::ChangeState(bool on)
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc LedOnCommand::ChangeState(bool)");
    // No direction is set here; this relies on Initialize having already made the line an output.
    il->Add(gpio.SetGpioValue(on, pin_));
    return il;
}
