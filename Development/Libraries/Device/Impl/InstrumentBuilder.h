#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Libraries/Device/DeviceRecords.h"
#include "Libraries/Device/Impl/InstrumentConnector.h"
#include "Libraries/Device/Impl/InstrumentModelBuilder.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

class ConnectionManager;

// Starts and stops a device's instrument: locks the device, builds its model
// from its signed database, binds it to the open boards; and back. Owns each
// connected instrument and its model from Create to Destroy. No lock of its
// own: the device accessor calls it under its mutex.
class InstrumentBuilder {
public:
    InstrumentBuilder(const Korvat::Interface::Services& services, ConnectionManager& connections);
    // Trusts the given root key for the databases' certificate instead of
    // the build's.
    InstrumentBuilder(const Korvat::Interface::Services& services, ConnectionManager& connections,
                      std::string rootPublicKey);
    // Instruments not destroyed by then go with it, models included (their
    // chip reset uses the links, so destroy every instrument first).
    virtual ~InstrumentBuilder();

    // The folder holds the certificate and the databases.
    bool InitAuthentication(const std::string& folder);
    // A lock failure propagates unchanged; any later failure unlocks the
    // device, destroys what was built and raises 0x30010.
    IConnectedInstrument* Create(const Korvat::Interface::DeviceUniqueId& id,
                                 const Korvat::Interface::BoardLinkMap& links);
    void Destroy(IConnectedInstrument* instrument);

private:
    // The links' UIDs in the order of the device's description, any others
    // after them in ascending order: templated aliases take boards in this
    // order.
    std::vector<std::string> BoardUids(const Korvat::Interface::DeviceUniqueId& id,
                                       const Korvat::Interface::BoardLinkMap& links);

    ConnectionManager& connections_;
    InstrumentModelBuilder modelBuilder_;
    InstrumentConnector connector_;
    Korvat::Interface::Services services_;
    std::unordered_map<IInstrumentModel*, std::unique_ptr<IInstrumentModel>> models_;
};

}  // namespace Korvat::Device
