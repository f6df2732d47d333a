#pragma once

#include <string>

// One row of the HWModulesTable.
struct HWModuleInfo {
    std::string AppID;
    std::string Class;
    std::string Params;
    std::string HWAddress;
    std::string Comment;
};
