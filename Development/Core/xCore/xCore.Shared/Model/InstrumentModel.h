#pragma once

#include <map>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/HWAddressAliasTable.h"
#include "Core/xCore/xCore.Shared/Model/IDeviceCommand.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Model/PortMapper.h"

// The model owns its modules and commands. Its maps are ordered by AppID, so
// every list it hands out comes in the same order in every run (the recording
// block numbers chips by their position in GetHWModulesByClass).
class InstrumentModel : public IInstrumentModel {
public:
    using Modules = std::map<std::string, std::unique_ptr<IHWModule>>;
    using DeviceCommands = std::map<std::string, std::unique_ptr<IDeviceCommand>>;
    using SequencerCommands = std::map<std::string, std::unique_ptr<ISequencerCommand>>;

    // Builds the port mapper over the name's database and the alias table.
    InstrumentModel(std::string name, Modules modules, DeviceCommands deviceCommands,
                    SequencerCommands sequencerCommands, std::unique_ptr<HWAddressAliasTable> aliasTable);
    // Sequencer commands go first; each device-init command then pulses the
    // chips' reset (its failure ignored) before it goes; modules last.
    ~InstrumentModel() override;

    std::string GetInstrumentID() override { return name_; }
    IHWModule* GetHWModuleByAppName(const std::string& appId) override;
    std::vector<IHWModule*> GetHWModulesByClass(const std::string& className) override;
    std::vector<IHWModule*> GetAllHWModules() override;
    IDeviceCommand* GetDeviceCommandByAppName(const std::string& appId) override;
    ISequencerCommand* GetSequencerCommandByAppName(const std::string& appId) override;
    std::vector<ICommand*> GetAllCommands() override;
    PortMapper* GetPortMapper() override { return portMapper_.get(); }
    const HWAddressAliasTable* GetHwAddressAliasTable() const override { return aliasTable_.get(); }

private:
    std::string name_;
    Modules modules_;
    DeviceCommands deviceCommands_;
    SequencerCommands sequencerCommands_;
    std::unique_ptr<HWAddressAliasTable> aliasTable_;
    std::unique_ptr<PortMapper> portMapper_;
};
