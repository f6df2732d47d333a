#pragma once

#include <string>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/ProjectUtils/XException.h"

// The module a module's parameters name, of the class it must be: an absent
// id raises the model's 0xE004E, a module of another class 0xE004E naming
// the class wanted, so a misconfigured row fails where the model is bound
// instead of at the first use.
template <typename Module>
Module& ModuleOfClass(IInstrumentModel& model, const std::string& appId, const char* className)
{
    auto* module = dynamic_cast<Module*>(model.GetHWModuleByAppName(appId));
    if (module == nullptr)
        RaiseXException(1, 0xE004E, 0, appId + " is not a " + className, __FILE__, "AcquireModelResources",
                        __LINE__);
    return *module;
}
