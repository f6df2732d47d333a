#pragma once

#include <string>
#include <vector>

class IHWModule;
class ICommand;
class IDeviceCommand;
class ISequencerCommand;
class PortMapper;
class HWAddressAliasTable;

// One instrument as its database describes it: modules and commands by
// AppID. Lookups of an AppID the model does not hold raise and change
// nothing.
class IInstrumentModel {
public:
    virtual ~IInstrumentModel() = default;
    // Also the namespace of the instrument's database.
    virtual std::string GetInstrumentID() = 0;
    // 0xE004E, the AppID as reason text.
    virtual IHWModule* GetHWModuleByAppName(const std::string& appId) = 0;
    virtual std::vector<IHWModule*> GetHWModulesByClass(const std::string& className) = 0;
    virtual std::vector<IHWModule*> GetAllHWModules() = 0;
    // 0xE004F.
    virtual IDeviceCommand* GetDeviceCommandByAppName(const std::string& appId) = 0;
    // 0x50015.
    virtual ISequencerCommand* GetSequencerCommandByAppName(const std::string& appId) = 0;
    // Device commands, then sequencer commands.
    virtual std::vector<ICommand*> GetAllCommands() = 0;
    virtual PortMapper* GetPortMapper() = 0;
    virtual const HWAddressAliasTable* GetHwAddressAliasTable() const = 0;
};
