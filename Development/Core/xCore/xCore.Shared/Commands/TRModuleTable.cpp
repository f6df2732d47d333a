/*
 * Maps chip UIDs to the model's TR modules. Bind rebuilds the map from scratch and remembers the
 * chip of the first module it meets; ForChip and First only read the map, so Bind must run before
 * them.
 */
#include "Core/xCore/xCore.Shared/Commands/TRModuleTable.h"

#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace trtable_detail {
constexpr ErrorsList MODULE_NOT_FOUND = 0xE004E;
}

void TRModuleTable::Bind(IInstrumentModel& model)
{
    modules_.clear();
    firstChip_.clear();
    for (IHWModule* module : model.GetHWModulesByClass("TRModule")) {
        auto* tr = dynamic_cast<TRModule*>(module);
        if (!tr)
            RAISE_XEXCEPTION(1, trtable_detail::MODULE_NOT_FOUND, 0, module->GetAppID() + " is not a TRModule");
        const std::string chip = tr->GetMedusanUID();
        // Set from the first module only. A later module on that chip replaces the pointer but
        // keeps the key, so First's at() finds it whenever the map is non-empty.
        if (modules_.empty())
            firstChip_ = chip;
        modules_[chip] = tr;
    }
}

TRModule& TRModuleTable::ForChip(const std::string& chipUid) const
{
    auto found = modules_.find(chipUid);
    if (found == modules_.end())
        RAISE_XEXCEPTION(1, trtable_detail::MODULE_NOT_FOUND, 0, "no TRModule on chip " + chipUid);
    return *found->second;
}

TRModule* TRModuleTable::First() const
{
    return modules_.empty() ? nullptr : modules_.at(firstChip_);
}
