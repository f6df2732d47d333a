/*
 * Binds an instrument model to the device links of its boards. SetDevices copies each link's raw
 * pointer into a map keyed by board UID, so the caller's map keeps ownership and must outlive this
 * object. Lookups resolve aliases through the model's alias table first, and the list methods walk
 * the boards in UID order.
 */
#include "Core/xCore/xCore.Shared/Model/ConnectedInstrument.h"

#include "Core/xCore/xCore.Shared/Model/HWAddressAliasTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Libraries/ProjectUtils/TraceClass.h"

ConnectedInstrument::ConnectedInstrument(IInstrumentModel* model, const OwnedLinks& links) : model_(model)
{
    SetDevices(links);
}

void ConnectedInstrument::SetDevices(const OwnedLinks& links)
{
    // Cleared first, so boards missing from the new map are dropped.
    devices_.clear();
    for (const auto& [uid, link] : links) devices_[uid] = link.get();
    TraceClass::__Trace__(3, "SetDevices", "Instrument %s initialized successfully", model_->GetInstrumentID().c_str());
}

IDeviceCom* ConnectedInstrument::GetDeviceByID(const std::string& id)
{
    std::string uid = id;
    const HWAddressAliasTable* aliases = model_->GetHwAddressAliasTable();
    // An id found in the alias table is replaced by its value; any other id is taken as the board
    // UID itself.
    if (aliases && aliases->Contains(id))
        uid = aliases->GetValueAsString(id);
    auto found = devices_.find(uid);
    // An unknown id gives null rather than raising.
    return found == devices_.end() ? nullptr : found->second;
}

std::vector<IDeviceCom*> ConnectedInstrument::GetAllDevices()
{
    std::vector<IDeviceCom*> all;
    for (const auto& [uid, link] : devices_) all.push_back(link);
    return all;
}

std::vector<std::pair<std::string, std::string>> ConnectedInstrument::GetHwVersion()
{
    std::vector<std::pair<std::string, std::string>> versions;
    // Each pair is the board's hardware version and then its FCC licence, in board UID order.
    for (IDeviceCom* link : GetAllDevices()) versions.emplace_back(link->GetHwVersion(), link->GetFccLicense());
    return versions;
}
