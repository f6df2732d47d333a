#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "Core/xCore/xCore.Shared/Model/InstrumentModel.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// The steps from a device's instrument database to its model.
class InstrumentModelBuilderImpl {
public:
    // Trusts the build's root key.
    explicit InstrumentModelBuilderImpl(const Korvat::Interface::Services& services);
    // Trusts the given root key (hex DER public key) instead.
    InstrumentModelBuilderImpl(const Korvat::Interface::Services& services, std::string rootPublicKey);
    virtual ~InstrumentModelBuilderImpl();

    // Walks the aliases in ascending alias text: "T" takes the next board of
    // `boardUids`, any other value must be one of them. Raises 0xE0014 once
    // an alias comes after the last board has been taken.
    virtual void ResolveHwAddrAliases(const std::vector<std::string>& boardUids, HWAddressAliasTable& aliases);
    void VerifyAliasIsABoardUid(const std::vector<std::string>& boardUids, const std::string& value);
    InstrumentModel::Modules BuildHWModules(const std::string& name);
    InstrumentModel::SequencerCommands BuildSequencerCommands(const std::string& name);
    InstrumentModel::DeviceCommands BuildDeviceCommands(const std::string& name);
    // Modules, then device commands, then sequencer commands.
    void AcquireModelResources(IInstrumentModel& model);

    InstrumentDbAuthenticator authenticator;
    Korvat::Interface::Services services;
};

// Builds a device's instrument model from its signed database.
class InstrumentModelBuilder {
public:
    explicit InstrumentModelBuilder(const Korvat::Interface::Services& services);
    explicit InstrumentModelBuilder(std::unique_ptr<InstrumentModelBuilderImpl> impl);
    virtual ~InstrumentModelBuilder();

    bool InitAuthentication(const std::string& folder);
    // Attaches the database verified (0x30011 when it does not verify; a
    // namespace attached before stays as it is), resolves its aliases to
    // `boardUids`, builds every module and command and runs their model
    // phase. Any failure propagates and leaves no model.
    std::unique_ptr<IInstrumentModel> CreateInstrumentModel(const std::string& name,
                                                            const std::vector<std::string>& boardUids);
    void Destroy(std::unique_ptr<IInstrumentModel> model);

private:
    std::unique_ptr<InstrumentModelBuilderImpl> impl_;
};

}  // namespace Korvat::Device
