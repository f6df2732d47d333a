#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Model/ConnectedInstrument.h"
#include "Libraries/Device/DeviceRecords.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// Binds models to their device's boards and records which device each
// connected instrument belongs to. Owns the instruments it registered.
class InstrumentConnector {
public:
    explicit InstrumentConnector(const Korvat::Interface::Services& services);
    virtual ~InstrumentConnector();

    // The model's aliases must name exactly the boards of `links`. A failing
    // device phase destroys the new instrument and propagates.
    IConnectedInstrument* ConnectInstrument(IInstrumentModel* model, const Korvat::Interface::DeviceUniqueId& id,
                                            const Korvat::Interface::BoardLinkMap& links);
    void DisconnectInstrument(IConnectedInstrument* instrument);
    std::optional<Korvat::Interface::DeviceUniqueId> GetDevice(IConnectedInstrument* instrument) const;

private:
    struct Registered {
        Korvat::Interface::DeviceUniqueId id;
        std::unique_ptr<ConnectedInstrument> instrument;
    };

    bool CheckBoardUidsConsistent(IInstrumentModel& model, const Korvat::Interface::BoardLinkMap& links) const;
    void AcquireDeviceResources(IConnectedInstrument& instrument);

    std::unordered_map<IConnectedInstrument*, Registered> instruments_;
    Korvat::Interface::Services services_;
};

}  // namespace Korvat::Device
