/*
 * Validates that a model's address aliases match the given board links, builds a
 * ConnectedInstrument over them and acquires its device resources. It keeps each instrument,
 * owned, under its raw address together with its device id. Disconnect frees an instrument, and
 * GetDevice looks one up without raising.
 */
#include "Libraries/Device/Impl/InstrumentConnector.h"

#include <algorithm>

#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressAliasTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/Device/Impl/InstrumentBuilderError.h"

namespace Korvat::Device {

InstrumentConnector::InstrumentConnector(const Korvat::Interface::Services& services) : services_(services) {}

InstrumentConnector::~InstrumentConnector() = default;

bool InstrumentConnector::CheckBoardUidsConsistent(IInstrumentModel& model,
                                                   const Korvat::Interface::BoardLinkMap& links) const
{
    const HWAddressAliasTable* aliases = model.GetHwAddressAliasTable();
    // A missing alias table fails the check, as does a count mismatch. Example: two aliases naming
    // U1 and U2 pass with links U1 and U2, but fail if a third link is present.
    if (!aliases || aliases->SelectAll().size() != links.size())
        return false;
    return std::all_of(aliases->SelectAll().begin(), aliases->SelectAll().end(),
                       [&](const auto& alias) { return links.count(alias.second) != 0; });
}

void InstrumentConnector::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    // Hardware modules acquire their resources before the commands do.
    HWModulesBuilder().AcquireDeviceResources(instrument);
    CommandsBuilder().AcquireDeviceResources(instrument);
}

IConnectedInstrument* InstrumentConnector::ConnectInstrument(IInstrumentModel* model,
                                                             const Korvat::Interface::DeviceUniqueId& id,
                                                             const Korvat::Interface::BoardLinkMap& links)
{
    if (!CheckBoardUidsConsistent(*model, links))
        RaiseReported(services_, MakeInstrumentBuilderError("ConnectInstrument", __LINE__,
                                              "Instrument initialized with inconsistent board names"));
    // The instrument is held by a unique pointer until it is registered, so it is destroyed if
    // acquisition throws.
    auto instrument = std::make_unique<ConnectedInstrument>(model, links);
    AcquireDeviceResources(*instrument);
    IConnectedInstrument* handle = instrument.get();
    // The returned raw pointer is the key for DisconnectInstrument and GetDevice.
    instruments_[handle] = Registered{id, std::move(instrument)};
    return handle;
}

void InstrumentConnector::DisconnectInstrument(IConnectedInstrument* instrument)
{
    auto found = instruments_.find(instrument);
    if (found == instruments_.end())
        RaiseReported(services_, MakeInstrumentBuilderError("DisconnectInstrument", __LINE__,
                                              "Provided instrument is not managed by this InstrumentConnector"));
    // Erasing destroys the owned instrument.
    instruments_.erase(found);
}

std::optional<Korvat::Interface::DeviceUniqueId> InstrumentConnector::GetDevice(
    IConnectedInstrument* instrument) const
{
    auto found = instruments_.find(instrument);
    // Returning nothing rather than raising lets the caller choose its own error.
    if (found == instruments_.end())
        return std::nullopt;
    return found->second.id;
}

}  // namespace Korvat::Device
