#pragma once

#include <string>
#include <vector>

#include "Libraries/Infra/Export.h"

// Renders comparison reports as an indented ASCII tree. Exported with the
// comparisons whose header templates use it.
class SENVARO_EXPORT StringTree
{
public:
    static std::string createStringTree(const std::string& title, const std::vector<std::string>& children);
    static std::string IndentString(const std::string& text, const std::string& restPrefix,
                                    const std::string& firstPrefix);
};
