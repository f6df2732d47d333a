/*
 * Builds a chip's initialisation IL from two hardware modules found in the instrument model
 * through the "ChipPrefix" command parameter. AcquireModelResources must run first, because it
 * looks up both modules and stores raw pointers to them. Initialize then joins the Medusan
 * module's init code and the GPIO module's init code into one IL. Each module's code is wrapped in
 * its own IL, and ModelResource receives each stored pointer together with the calling method's
 * name.
 */
#include "Core/xCore/xCore.Shared/Commands/MedusanInitCommand.h"

#include "Core/xCore/xCore.Shared/Commands/CommandCode.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"

MedusanInitCommand::MedusanInitCommand(CommandInfo& info) : ISequencerCommand(info) {}

MedusanInitCommand::~MedusanInitCommand() = default;

std::unique_ptr<ICommand> MedusanInitCommand::BuildMedusanInitCommand(CommandInfo& info)
{
    return std::make_unique<MedusanInitCommand>(info);
}

void MedusanInitCommand::AcquireModelResources(IInstrumentModel& model)
{
    // The modules are stored without any check here, so both Initialize helpers receive whatever
    // the lookup returned.
    const std::string prefix = parameters_->GetValueAsString("ChipPrefix");
    IHWModule* medusan = model.GetHWModuleByAppName(prefix + "_" + "Medusan");
    IHWModule* gpio = model.GetHWModuleByAppName(prefix + "_" + "Gpio");
    medusanModule_ = medusan;
    gpioModule_ = gpio;
}

PILFunc MedusanInitCommand::Initialize()
{
    PILFunc il = NEW_COMMAND_IL("virtual PILFunc MedusanInitCommand::Initialize()");
    // The Medusan init code goes into the combined IL ahead of the GPIO init code.
    il->Add(InitializeMedusan());
    il->Add(InitializeGpio());
    return il;
}

PILFunc MedusanInitCommand::InitializeMedusan()
{
    IHWModule& medusan = ModelResource(medusanModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MedusanInitCommand::InitializeMedusan()");
    il->Add(medusan.Initialize());
    return il;
}

PILFunc MedusanInitCommand::InitializeGpio()
{
    IHWModule& gpio = ModelResource(gpioModule_, __func__);
    PILFunc il = NEW_COMMAND_IL("PILFunc MedusanInitCommand::InitializeGpio()");
    il->Add(gpio.Initialize());
    return il;
}
