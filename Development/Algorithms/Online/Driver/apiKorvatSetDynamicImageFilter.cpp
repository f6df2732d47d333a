/*
 * Checks a filter name against its keyword table and stores the table's own key text as the
 * temporal filter type in a configuration copy, returned with reset-required status.
 */
#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Online/KeywordTable.h"

std::tuple<struct_Cfg, std::string> apiKorvatSetDynamicImageFilter(const struct_iState& iState, std::string name)
{
    static const KeywordUser& filters = KeywordTables::user("apiKorvatSetDynamicImageFilter");
    const int code = filters.require(name);
    struct_Cfg copy = iState.Cfg;
    copy.imgProcessing.TemporalFilter.Type = KeywordTables::DynamicImageFilters.keys()[code - KeywordTable::kFirstCode];
    return {std::move(copy), EngineStatus::kResetRequired};
}
