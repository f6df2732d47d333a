/*
 * Drives one GPIO line shared by several chips so that their sequencers reach a sync point
 * together. AcquireModelResources resolves the line's pin from the instrument's GPIO mapping table
 * and binds the named GPIO module. It must run before any method that builds code, since each of
 * those reaches the module through ModelResource. Initialize sets the line's direction by role and
 * drives it low, Sync emits the handshake itself, and Reset, SetDirection and SetValue each emit a
 * single GPIO operation.
 */
#include "Core/xCore/xCore.Shared/Commands/MultichipSyncCommand.h"

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"

MultichipSyncCommand::MultichipSyncCommand(CommandInfo& info) : ISequencerCommand(info) {}

MultichipSyncCommand::~MultichipSyncCommand() = default;

std::unique_ptr<ICommand> MultichipSyncCommand::BuildMultichipSyncCommand(CommandInfo& info)
{
    return std::make_unique<MultichipSyncCommand>(info);
}

void MultichipSyncCommand::AcquireModelResources(IInstrumentModel& model)
{
    const std::string moduleId = parameters_->GetValueAsString("gpioModule");
    const std::string pinName = parameters_->GetValueAsStringOrDefault("gpioPinName", DEFAULT_PIN_NAME);
    // Only the value 1 makes this chip the master; 0, 2 or any other value makes it a slave.
    const bool master = parameters_->GetValueAsIntOrDefault("isMaster", 0) == 1;
    // Every lookup lands in locals first, so a throw from the mapping table, the module lookup or
    // the pin check leaves the members of an earlier acquire unchanged.
    const std::unique_ptr<GpioHWAddress> address = GpioMappingTable(model.GetInstrumentID()).LookupAddress(pinName);
    IGpioModule& module = ModuleOfClass<IGpioModule>(model, moduleId, "GPIO module");
    pin_ = CheckedGpioLine(address->GetPinNumber(), pinName);
    pinName_ = pinName;
    master_ = master;
    gpioModule_ = &module;
}

PILFunc MultichipSyncCommand::Initialize()
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc MultichipSyncCommand::Initialize()");
    il->Add(gpio.Initialize());
    il->Add(gpio.SetGpioDirection(master_ ? GPIO_DIRECTION_OUTPUT : GPIO_DIRECTION_INPUT, pin_));
    il->Add(gpio.SetGpioValue(false, pin_));
    return il;
}

PILFunc MultichipSyncCommand::Reset()
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MultichipSyncCommand::Reset()");
    il->Add(gpio.SetGpioValue(false, pin_));
    return il;
}

PILFunc MultichipSyncCommand::SetDirection(int pin, bool direction)
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MultichipSyncCommand::SetDirection(int, bool)");
    il->Add(gpio.SetGpioDirection(direction ? GPIO_DIRECTION_OUTPUT : GPIO_DIRECTION_INPUT, pin));
    return il;
}

PILFunc MultichipSyncCommand::SetValue(int pin, bool value)
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MultichipSyncCommand::SetValue(int, bool)");
    il->Add(gpio.SetGpioValue(value, pin));
    return il;
}

PILFunc MultichipSyncCommand::Sync()
{
    IGpioModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MultichipSyncCommand::Sync()");
    il->Add(gpio.SetGpioValue(false, pin_));
    // Both roles first drive the line low. The master then raises it; a slave waits on the status
    // signal whose bit is the pin number, so pin 3 gives the mask 1 << 3 = 0x8.
    if (master_)
        il->Add(gpio.SetGpioValue(true, pin_));
    else
        il->Wait(static_cast<ILWaitSignal_E>(1u << pin_), 0);
    return il;
}
