#pragma once

#include <string>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/IConfig.h"

namespace Korvat::LibraryServices {

// The configuration reader over its own copy of a configuration tree. A text
// holding "#" is cut before the first "#" and loses every blank, so INI values
// may carry trailing comments; this applies to every type.
class PropertyTreeConfig : public Korvat::Interface::IConfig {
public:
    explicit PropertyTreeConfig(const Korvat::Infra::PropertyTree& tree);

    using IConfig::getValue;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    int getValue(const std::string& key, const int& defaultValue) const override;
    bool getValue(const std::string& key, const bool& defaultValue) const override;
    double getValue(const std::string& key, const double& defaultValue) const override;

private:
    template <typename T>
    T ReadTyped(const std::string& key, const T& defaultValue) const;

    Korvat::Infra::PropertyTree tree_;
};

}  // namespace Korvat::LibraryServices
