#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Model/HWModuleInfo.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"

class IInstrumentModel;
class IConnectedInstrument;

// Module class text to the builder of that class, and the two resource
// phases over a model's modules.
class HWModulesBuilder {
public:
    using BuildFunction = std::unique_ptr<IHWModule> (*)(HWModuleInfo& info);
    using ClassTable = std::unordered_map<std::string, BuildFunction>;

    HWModulesBuilder();

    // An unknown class raises 0x80001 with the class text.
    BuildFunction TryGetHWModuleBuilder(const std::string& className) const;
    std::unique_ptr<IHWModule> Build(HWModuleInfo& info) const;
    void AcquireModelResources(IInstrumentModel& model) const;
    void AcquireDeviceResources(IConnectedInstrument& instrument) const;

    // As CommandsBuilder::Classes.
    static ClassTable& Classes();

private:
    ClassTable builders_;
};

// The builder of a class that is not built yet: raises 0x80001 naming it.
std::unique_ptr<IHWModule> NotBuiltModule(HWModuleInfo& info);
