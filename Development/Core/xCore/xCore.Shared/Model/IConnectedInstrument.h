#pragma once

#include <string>
#include <utility>
#include <vector>

class IDeviceCom;
class IInstrumentModel;

// An instrument model bound to the open boards of its device.
class IConnectedInstrument {
public:
    virtual ~IConnectedInstrument() = default;
    // An alias of the model's alias table or a board UID; null for anything else.
    virtual IDeviceCom* GetDeviceByID(const std::string& id) = 0;
    virtual std::vector<IDeviceCom*> GetAllDevices() = 0;
    // Per board of GetAllDevices: (hardware version, licence).
    virtual std::vector<std::pair<std::string, std::string>> GetHwVersion() = 0;
    virtual IInstrumentModel* GetModel() = 0;
};
