#include "ConfigRedaction.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <sstream>
#include <stdexcept>

#include "Libraries/Infra/PropertyTree.h"

namespace Korvat::Diagnose {

namespace {

constexpr const char* PASSWORD_KEY = "DevMode.password";
constexpr const char* REDACTED = "<redacted>";

}  // namespace

bool RedactedConfiguration(const std::string& path, std::string& copy, bool mustParse)
{
    using Korvat::Infra::PropertyTree;
    PropertyTree tree;
    try {
        tree.Parse(path);
    } catch (const std::exception& e) {
        if (mustParse)
            throw std::runtime_error(std::string("Failed to parse config file ") + e.what());
        return false;
    }
    const bool hadPassword = static_cast<bool>(tree.Tree().get_child_optional(PASSWORD_KEY));
    if (hadPassword)
        tree.AddValue(PASSWORD_KEY, REDACTED);
    std::stringstream text;
    if (PropertyTree::IsIniFile(path))
        boost::property_tree::write_ini(text, tree.Tree());
    else
        boost::property_tree::write_json(text, tree.Tree(), true);
    copy = text.str();
    return hadPassword;
}

}  // namespace Korvat::Diagnose
