/*
 * Builds an instrument model from a named database. It attaches the verified database, resolves
 * templated hardware-address aliases to board UIDs, builds hardware modules, sequencer commands
 * and device commands from their tables, assembles them into an InstrumentModel and acquires its
 * resources. InstrumentModelBuilder forwards to an Impl that holds the authenticator and services;
 * a model is freed by handing it back to Destroy.
 */
#include "Libraries/Device/Impl/InstrumentModelBuilder.h"

#include <algorithm>

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/CommandsTable.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesTable.h"
#include "Libraries/Device/Impl/InstrumentBuilderError.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat::Device {

namespace {

constexpr ErrorsList ALIAS_WITHOUT_BOARD = 0xE0014;
constexpr ErrorsList COMMAND_NOT_SUPPORTED = 0xE0071;
// An alias holding this value is given a board by order instead of naming one.
constexpr const char* TEMPLATED = "T";

// Every command of `type`, each of kind `Kind`: a class of another kind is
// refused as unsupported, never cast.
template <typename Kind>
std::map<std::string, std::unique_ptr<Kind>> BuildCommands(const std::string& name, CommandType type)
{
    CommandsTable table(name, type);
    CommandsBuilder builder;
    std::map<std::string, std::unique_ptr<Kind>> commands;
    for (std::unique_ptr<CommandInfo>& row : table.GetDatabaseCommands()) {
        // Until it is released below, `command` still owns the object, so a refused command is
        // freed when the exception leaves.
        std::unique_ptr<ICommand> command = builder.BuildCommand(*row);
        auto* typed = dynamic_cast<Kind*>(command.get());
        // The device accessor and the model use this one as the device-init command.
        if constexpr (std::is_same_v<Kind, IDeviceCommand>)
            if (row->AppID == DeviceInitCommand::APP_ID && !dynamic_cast<DeviceInitCommand*>(command.get()))
                typed = nullptr;
        if (!typed)
            RaiseXException(0, COMMAND_NOT_SUPPORTED, 0, row->Class, __FILE__, "BuildCommand", __LINE__);
        // Ownership passes to the map through `typed`, which points at the same object as the
        // released pointer.
        command.release();
        // A repeated AppID replaces, and so frees, the command built earlier.
        commands[row->AppID].reset(typed);
    }
    return commands;
}

}  // namespace

InstrumentModelBuilderImpl::InstrumentModelBuilderImpl(const Korvat::Interface::Services& services)
    : services(services)
{
}

InstrumentModelBuilderImpl::InstrumentModelBuilderImpl(const Korvat::Interface::Services& services,
                                                       std::string rootPublicKey)
    : authenticator(std::move(rootPublicKey)), services(services)
{
}

InstrumentModelBuilderImpl::~InstrumentModelBuilderImpl() = default;

void InstrumentModelBuilderImpl::ResolveHwAddrAliases(const std::vector<std::string>& boardUids,
                                                      HWAddressAliasTable& aliases)
{
    // The snapshot is a hash map: walk it in alias order so that a templated
    // alias takes the same board in every run.
    std::vector<std::pair<const std::string, std::string>*> entries;
    // Pointers into the table's own entries let the assignment below write back into it.
    for (auto& entry : aliases.SelectAll()) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    size_t cursor = 0;
    for (auto* entry : entries) {
        // Raises once templated aliases have used up every board while another alias remains,
        // fixed aliases included; an empty board list fails at the first alias.
        if (cursor >= boardUids.size())
            RaiseXException(1, ALIAS_WITHOUT_BOARD, 0, "", __FILE__, "ResolveHwAddrAliases", __LINE__);
        if (entry->second == TEMPLATED)
            entry->second = boardUids[cursor++];
        else
            VerifyAliasIsABoardUid(boardUids, entry->second);
    }
}

void InstrumentModelBuilderImpl::VerifyAliasIsABoardUid(const std::vector<std::string>& boardUids,
                                                        const std::string& value)
{
    // A fixed alias must name one of the device's boards.
    if (std::find(boardUids.begin(), boardUids.end(), value) == boardUids.end())
        throw MakeInstrumentBuilderError("VerifyAliasIsABoardUid", __LINE__,
                           "Build Devices: At least one board was missing from device");
}

InstrumentModel::Modules InstrumentModelBuilderImpl::BuildHWModules(const std::string& name)
{
    HWModulesTable table(name);
    HWModulesBuilder builder;
    InstrumentModel::Modules modules;
    for (std::unique_ptr<HWModuleInfo>& row : table.GetDatabaseHWModules()) {
        std::unique_ptr<IHWModule> module = builder.Build(*row);
        // A repeated AppID keeps only the last module built.
        modules[row->AppID] = std::move(module);
    }
    return modules;
}

InstrumentModel::SequencerCommands InstrumentModelBuilderImpl::BuildSequencerCommands(const std::string& name)
{
    return BuildCommands<ISequencerCommand>(name, SequencerCommands);
}

InstrumentModel::DeviceCommands InstrumentModelBuilderImpl::BuildDeviceCommands(const std::string& name)
{
    return BuildCommands<IDeviceCommand>(name, DeviceCommands);
}

void InstrumentModelBuilderImpl::AcquireModelResources(IInstrumentModel& model)
{
    HWModulesBuilder().AcquireModelResources(model);
    CommandsBuilder().AcquireModelResources(model);
}

InstrumentModelBuilder::InstrumentModelBuilder(const Korvat::Interface::Services& services)
    : impl_(std::make_unique<InstrumentModelBuilderImpl>(services))
{
}

InstrumentModelBuilder::InstrumentModelBuilder(std::unique_ptr<InstrumentModelBuilderImpl> impl)
    : impl_(std::move(impl))
{
}

InstrumentModelBuilder::~InstrumentModelBuilder() = default;

bool InstrumentModelBuilder::InitAuthentication(const std::string& folder)
{
    // The same folder is given for both arguments.
    return impl_->authenticator.Initialize(folder, folder);
}

std::unique_ptr<IInstrumentModel> InstrumentModelBuilder::CreateInstrumentModel(
    const std::string& name, const std::vector<std::string>& boardUids)
{
    // The bytes that verified are the ones attached: a file swapped after the
    // check is never read.
    Database::GetInstance()->AttachVerified(name, impl_->authenticator);
    auto aliases = std::make_unique<HWAddressAliasTable>(name);
    // Aliases are resolved before anything else is built, so an alias failure builds no modules or
    // commands.
    impl_->ResolveHwAddrAliases(boardUids, *aliases);
    InstrumentModel::Modules modules = impl_->BuildHWModules(name);
    InstrumentModel::SequencerCommands sequencerCommands = impl_->BuildSequencerCommands(name);
    InstrumentModel::DeviceCommands deviceCommands = impl_->BuildDeviceCommands(name);
    auto model = std::make_unique<InstrumentModel>(name, std::move(modules), std::move(deviceCommands),
                                                   std::move(sequencerCommands), std::move(aliases));
    // Resources are acquired only after the model is fully assembled.
    impl_->AcquireModelResources(*model);
    return model;
}

void InstrumentModelBuilder::Destroy(std::unique_ptr<IInstrumentModel> model)
{
    // The model is destroyed here, at the reset.
    model.reset();
}

}  // namespace Korvat::Device
