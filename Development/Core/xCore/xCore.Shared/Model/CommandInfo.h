#pragma once

#include <string>

// One row of a commands table. The chip prefix is not stored: the table
// reader fills it with the AppID's text before its first "_".
struct CommandInfo {
    std::string AppID;
    std::string Class;
    std::string Interface;
    std::string Params;
    std::string Comment;
    std::string chipPrefix;
};

// The AppID's text before its first "_", empty when it has none.
inline std::string ChipPrefixOf(const std::string& appId)
{
    const auto underscore = appId.find('_');
    return underscore == std::string::npos ? std::string() : appId.substr(0, underscore);
}
