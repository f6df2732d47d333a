#include "Libraries/Device/DeviceAccessorSim.h"

#include <memory>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

DeviceAccessorSim::DeviceAccessorSim(Korvat::Interface::Services& services) : services_(services)
{
    if (!services_.idGenerator) throw std::runtime_error("No id generator");
    id_ = services_.idGenerator->Create();
    std::string model = "kHome";
    if (services_.config) model = services_.config->getValue("DeviceAccessor.SimModel", model);
    info_.uniqueId.model = model;
    // The made-up device's database carries no signature.
    Database::GetInstance()->AllowUnsignedNamespace(model);
    info_.uniqueId.index = 0;
    info_.status = Korvat::Interface::Available;
}

DeviceAccessorSim::~DeviceAccessorSim() = default;

void DeviceAccessorSim::CheckId(const Korvat::Id& id) const
{
    if (id.Value() != id_.Value()) throw std::runtime_error("Wrong device ID");
}

std::vector<Korvat::Id> DeviceAccessorSim::GetDevices(bool)
{
    return {id_};
}

void DeviceAccessorSim::Connect(const Korvat::Id& id)
{
    CheckId(id);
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
    std::unique_ptr<IDeviceConfigReader> released(reader);
}

}  // namespace Korvat::Device
