/*
 * Holds an instrument's modules, device commands and sequencer commands in maps keyed by AppID,
 * and owns them. Single lookups go through Find, which raises a per-map error code and leaves the
 * maps unchanged. The lists are built by walking the maps, so they come in ascending AppID order.
 * The destructor tears parts down in a fixed order, and the port mapper is built over the alias
 * table.
 */
#include "Core/xCore/xCore.Shared/Model/InstrumentModel.h"

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList MODULE_NOT_FOUND = 0xE004E;
constexpr ErrorsList DEVICE_COMMAND_NOT_FOUND = 0xE004F;
constexpr ErrorsList SEQUENCER_COMMAND_NOT_FOUND = 0x50015;

// Returns a borrowed raw pointer that stays valid while the model lives. The caller's function
// name is passed so the raised error names the public method rather than this helper.
template <typename Map>
auto* Find(Map& map, const std::string& appId, ErrorsList notFound, const char* function)
{
    auto found = map.find(appId);
    if (found == map.end())
        RaiseXException(0, notFound, 0, appId, __FILE__, function, __LINE__);
    return found->second.get();
}

}  // namespace

InstrumentModel::InstrumentModel(std::string name, Modules modules, DeviceCommands deviceCommands,
                                 SequencerCommands sequencerCommands, std::unique_ptr<HWAddressAliasTable> aliasTable)
    : name_(std::move(name)), modules_(std::move(modules)), deviceCommands_(std::move(deviceCommands)),
      sequencerCommands_(std::move(sequencerCommands)), aliasTable_(std::move(aliasTable))
{
    // Built in the body, after aliasTable_ has been moved in, because the mapper is given the
    // table by reference.
    portMapper_ = std::make_unique<PortMapper>(name_, *aliasTable_);
}

InstrumentModel::~InstrumentModel()
{
    // One at a time, in AppID order: map::clear's order is the library's.
    for (auto& [appId, command] : sequencerCommands_) command.reset();
    sequencerCommands_.clear();
    for (auto& [appId, command] : deviceCommands_) {
        // Only commands that are DeviceInitCommand get the reset pulse, and it happens before they
        // are destroyed.
        if (auto* init = dynamic_cast<DeviceInitCommand*>(command.get())) {
            try {
                init->ExtResetAllMedusan();
            } catch (...) {
                // A board that has left the bus cannot be reset; the model goes anyway.
            }
        }
        command.reset();
    }
    deviceCommands_.clear();
    for (auto& [appId, module] : modules_) module.reset();
    modules_.clear();
    TraceClass::__Trace__(3, "~InstrumentModel", "Instrument %s uninitialized successfully", name_.c_str());
    // The mapper goes before the alias table it was built over.
    portMapper_.reset();
    aliasTable_.reset();
}

IHWModule* InstrumentModel::GetHWModuleByAppName(const std::string& appId)
{
    return Find(modules_, appId, MODULE_NOT_FOUND, "GetHWModuleByAppName");
}

std::vector<IHWModule*> InstrumentModel::GetHWModulesByClass(const std::string& className)
{
    std::vector<IHWModule*> found;
    // The class text must match exactly. The result is in ascending AppID order and is empty when
    // no module matches.
    for (auto& [appId, module] : modules_)
        if (module->GetHWModuleClassName() == className)
            found.push_back(module.get());
    return found;
}

std::vector<IHWModule*> InstrumentModel::GetAllHWModules()
{
    std::vector<IHWModule*> all;
    for (auto& [appId, module] : modules_) all.push_back(module.get());
    return all;
}

IDeviceCommand* InstrumentModel::GetDeviceCommandByAppName(const std::string& appId)
{
    return Find(deviceCommands_, appId, DEVICE_COMMAND_NOT_FOUND, "GetDeviceCommandByAppName");
}

ISequencerCommand* InstrumentModel::GetSequencerCommandByAppName(const std::string& appId)
{
    return Find(sequencerCommands_, appId, SEQUENCER_COMMAND_NOT_FOUND, "GetSequencerCommandByAppName");
}

// Each group is in ascending AppID order; an AppID present in both maps appears twice.
std::vector<ICommand*> InstrumentModel::GetAllCommands()
{
    std::vector<ICommand*> all;
    for (auto& [appId, command] : deviceCommands_) all.push_back(command.get());
    for (auto& [appId, command] : sequencerCommands_) all.push_back(command.get());
    return all;
}
