#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"

// A model bound to the open boards of its device. Neither the model nor the
// links are owned; the board map is a copy, ordered by board UID.
class ConnectedInstrument : public IConnectedInstrument {
public:
    // The device's board links as device access owns them (its BoardLinkMap).
    using OwnedLinks = std::unordered_map<std::string, std::unique_ptr<IDeviceCom>>;

    ConnectedInstrument(IInstrumentModel* model, const OwnedLinks& links);

    void SetDevices(const OwnedLinks& links);

    IDeviceCom* GetDeviceByID(const std::string& id) override;
    std::vector<IDeviceCom*> GetAllDevices() override;
    std::vector<std::pair<std::string, std::string>> GetHwVersion() override;
    IInstrumentModel* GetModel() override { return model_; }

private:
    IInstrumentModel* model_;
    std::map<std::string, IDeviceCom*> devices_;
};
