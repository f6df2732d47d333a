#pragma once

#include <memory>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/IPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TRModuleTable.h"
#include "Core/xCore/xCore.Shared/Model/CommandToken.h"
#include "Core/xCore/xCore.Shared/Model/PortMapper.h"

// The lists of the last Set in one sweep build, refused ones included.
class PortStateToken : public CommandToken {
public:
    std::vector<int> lastPorts;
    std::vector<PortState> lastStates;
    std::vector<Korvat::RFSource> lastRfSources;
};

// The one port-state command of an instrument ("SetPortState"): each chip's
// 24 states and RF sources go to that chip's TR module in one call, the
// chips' code joined in list order.
class SetPortStateCommand : public IPortStateCommand {
public:
    explicit SetPortStateCommand(CommandInfo& info);
    ~SetPortStateCommand() override;

    static std::unique_ptr<ICommand> BuildSetPortStateCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    // The init code of the first chip's TR module; empty without one.
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;

    // Each port on its module's default source: TX for state 1, RX otherwise.
    // Refuses as the four-list form does, before touching the token.
    PILFunc Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states) override;
    // Keeps the lists in the context's token first, then refuses a state
    // count that is not a multiple of 24 (0xE0044), port or source lists
    // shorter than the states (0xE003A), a block whose first port is not in
    // the port table (0xE0039) and a chip without a TR module (0xE004E).
    PILFunc Set(Context& context, std::vector<int>& ports, std::vector<PortState>& states,
                std::vector<Korvat::RFSource>& rfSources) override;
    // The context's token: the lists of its last Set.
    CommandToken* GetCurrentRFSources(Context& context);
    int GetMaxPortNumber() override { return 24 * trModules_.ChipCount(); }
    int GetMinPortNumber() override { return 0; }

private:
    void CheckLists(std::size_t ports, std::size_t states, std::size_t sources) const;
    // The TR module of the chip of the block starting at `first`.
    TRModule& BlockModule(int firstPort) const;

    TRModuleTable trModules_;
    PortMapper::PortMap portAddresses_;
    PortMapper* portMapper_ = nullptr;
};
