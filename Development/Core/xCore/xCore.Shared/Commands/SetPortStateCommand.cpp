/*
 * Turns per-port TX/RX states into TR-module code, 24 ports per chip. AcquireModelResources binds
 * the TR modules by chip and loads the port-to-address map. Set walks the states in blocks of 24,
 * finds each block's chip from its first port, and appends that module's port-state code. The
 * three-list Set fills in each port's default RF source and hands over to the four-list form,
 * which also records the lists in the context's token for GetCurrentRFSources.
 */
#include "Core/xCore/xCore.Shared/Commands/SetPortStateCommand.h"

#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace portstatecmd_detail {

constexpr ErrorsList INVALID_STATE_COUNT = 0xE0044;
constexpr ErrorsList INVALID_PORT = 0xE0039;
constexpr ErrorsList INVALID_PORT_COUNT = 0xE003A;
constexpr std::size_t kChipPorts = 24;

}  // namespace portstatecmd_detail

SetPortStateCommand::SetPortStateCommand(CommandInfo& info) : IPortStateCommand(info) {}

SetPortStateCommand::~SetPortStateCommand() = default;

std::unique_ptr<ICommand> SetPortStateCommand::BuildSetPortStateCommand(CommandInfo& info)
{
    return std::make_unique<SetPortStateCommand>(info);
}

void SetPortStateCommand::AcquireModelResources(IInstrumentModel& model)
{
    trModules_.Bind(model);
    portMapper_ = model.GetPortMapper();
    // Cleared first so that a repeated acquire keeps no port from an earlier model.
    portAddresses_.clear();
    portMapper_->GetAllPortsToHWAddress(portAddresses_);
}

PILFunc SetPortStateCommand::Initialize()
{
    PILFunc il(new ILFunction(__FILE__, "virtual PILFunc SetPortStateCommand::Initialize()", __LINE__, "ANY"));
    if (TRModule* first = trModules_.First())
        il->Add(first->Initialize());
    return il;
}

CommandToken* SetPortStateCommand::CreateToken()
{
    return new PortStateToken;
}

CommandToken* SetPortStateCommand::GetCurrentRFSources(Context& context)
{
    return GetCommandToken(context);
}

void SetPortStateCommand::CheckLists(std::size_t ports, std::size_t states, std::size_t sources) const
{
    // Zero states pass both checks, and Set then emits an empty function.
    if (states % portstatecmd_detail::kChipPorts != 0)
        RAISE_XEXCEPTION(1, portstatecmd_detail::INVALID_STATE_COUNT, 0, "");
    // Longer port or source lists pass; entries past the last state are never read.
    if (ports < states || sources < states)
        RAISE_XEXCEPTION(1, portstatecmd_detail::INVALID_PORT_COUNT, 0,
                         std::to_string(states) + " states, " + std::to_string(ports) + " ports, " +
                             std::to_string(sources) + " RF sources");
}

TRModule& SetPortStateCommand::BlockModule(int firstPort) const
{
    auto found = portAddresses_.find(firstPort);
    if (found == portAddresses_.end())
        RAISE_XEXCEPTION(1, portstatecmd_detail::INVALID_PORT, 0, "port " + std::to_string(firstPort));
    // Only the block's first port is looked up; that port's chip decides the module for all 24
    // states of the block.
    return trModules_.ForChip(found->second->GetMedusanUID());
}

PILFunc SetPortStateCommand::Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states)
{
    // The state count is passed as the source count, so only the state and port lengths are
    // checked here.
    CheckLists(ports.size(), states.size(), states.size());
    std::vector<Korvat::RFSource> sources(states.size());
    // Example: 48 states form blocks starting at 0 and 24, and state 27 takes the default source
    // of chip index 3 on the second block's module.
    for (std::size_t block = 0; block < states.size(); block += portstatecmd_detail::kChipPorts) {
        TRModule& front = BlockModule(ports[block]);
        // The index on the chip, not the logical port, picks the default.
        for (std::size_t j = 0; j < portstatecmd_detail::kChipPorts; ++j)
            sources[block + j] = states[block + j] == PORT_STATE_TX ? front.GetDefaultTxRFSource(static_cast<int>(j))
                                                                     : front.GetDefaultRxRFSource(static_cast<int>(j));
    }
    return Set(context, ports, states, sources);
}

PILFunc SetPortStateCommand::Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states,
                                 std::vector<Korvat::RFSource>& rfSources)
{
    PILFunc il(new ILFunction(__FILE__,
                              "virtual PILFunc SetPortStateCommand::Set(Context&, std::vector<int>&, "
                              "std::vector<PortState>&, std::vector<Korvat::RFSource>&)",
                              __LINE__, "ANY"));
    auto* token = static_cast<PortStateToken*>(GetCommandToken(context));
    token->lastPorts = ports;
    token->lastStates = states;
    token->lastRfSources = rfSources;
    CheckLists(ports.size(), states.size(), rfSources.size());
    // Emits one SetPortState call per block, given iterators to the block's first state and
    // source, appended in block order.
    for (std::size_t block = 0; block < states.size(); block += portstatecmd_detail::kChipPorts)
        il->Add(BlockModule(ports[block]).SetPortState(states.begin() + block, rfSources.begin() + block));
    return il;
}
