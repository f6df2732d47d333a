#pragma once

#include <string>
#include <vector>

// Renders comparison reports as an indented ASCII tree.
class StringTree
{
public:
    static std::string createStringTree(const std::string& title, const std::vector<std::string>& children);
    static std::string IndentString(const std::string& text, const std::string& restPrefix,
                                    const std::string& firstPrefix);
};
