/*
 * Implements a single simulated device whose id comes from the session's id generator and whose
 * model comes from the configuration. Connect and Disconnect only switch the status between InUse
 * and Available, and Start and Stop do nothing beyond checking the id. The constructor lets the
 * model's database namespace be used without a signature, and the destructor withdraws that for
 * the same model.
 */
#include "Libraries/Device/DeviceAccessorSim.h"

#include <memory>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/Device/InvalidParameterError.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

namespace {

constexpr char kSimModelKey[] = "DeviceAccessor.SimModel";

}  // namespace

DeviceAccessorSim::DeviceAccessorSim(Korvat::Interface::Services& services) : services_(services)
{
    // Checked first, since the device's id is made from it.
    if (!services_.idGenerator) throw std::runtime_error("No id generator");
    std::string model = "kHome";
    if (services_.config) model = services_.config->getValue(kSimModelKey, model);
    // The model names a database file and a namespace: anything else is a
    // configuration mistake, told as one before the session goes further.
    if (!Database::IsValidNamespace(model))
        Korvat::Interface::RaiseError(
            services_, Korvat::Interface::InvalidParameterError(
                           KORVAT_ERROR_SRC_INFO(), std::string("Configuration value ") + kSimModelKey + " \"" + model +
                                                        "\" is not a model name: letters, digits and _ only"));
    id_ = services_.idGenerator->Create();
    info_.uniqueId.model = model;
    // The made-up device's database carries no signature; that trust lasts
    // as long as the simulated device does.
    Database::GetInstance()->AllowUnsignedNamespace(model);
    info_.uniqueId.index = 0;
    info_.status = Korvat::Interface::Available;
}

DeviceAccessorSim::~DeviceAccessorSim()
{
    Database::GetInstance()->WithdrawUnsignedNamespace(info_.uniqueId.model);
}

void DeviceAccessorSim::CheckId(const Korvat::Id& id) const
{
    // Ids are compared by Value().
    if (id.Value() != id_.Value()) throw std::runtime_error("Wrong device ID");
}

std::vector<Korvat::Id> DeviceAccessorSim::GetDevices(bool)
{
    // The refresh flag is ignored; the one id is always listed.
    return {id_};
}

void DeviceAccessorSim::Connect(const Korvat::Id& id)
{
    CheckId(id);
    // Only the status changes; Disconnect sets it back to Available.
    info_.status = Korvat::Interface::InUse;
}

void DeviceAccessorSim::Disconnect(const Korvat::Id& id)
{
    CheckId(id);
    info_.status = Korvat::Interface::Available;
}

Korvat::Interface::DeviceStatus DeviceAccessorSim::GetStatus(const Korvat::Id& id)
{
    CheckId(id);
    return info_.status;
}

void DeviceAccessorSim::Start(const Korvat::Id& id)
{
    CheckId(id);
}

void DeviceAccessorSim::Stop(const Korvat::Id& id)
{
    CheckId(id);
}

const Korvat::Interface::DeviceInfo& DeviceAccessorSim::GetDeviceInfo(const Korvat::Id& id) const
{
    CheckId(id);
    return info_;
}

void DeviceAccessorSim::SetConfigReader(IDeviceConfigReader* reader)
{
    // Taken into a unique_ptr so the reader is deleted when this scope ends.
    std::unique_ptr<IDeviceConfigReader> released(reader);
}

}  // namespace Korvat::Device
