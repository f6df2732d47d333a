#pragma once

#include <string>

namespace Korvat::Interface {

// The configuration reader every component sees: typed reads of a dotted
// path ("Section.key") with a default. Reads never fail: a missing key or a
// text that does not convert gives the default.
class IConfig {
public:
    virtual ~IConfig() = default;

    virtual std::string getValue(const std::string& key, const std::string& defaultValue) const = 0;
    virtual int getValue(const std::string& key, const int& defaultValue) const = 0;
    virtual bool getValue(const std::string& key, const bool& defaultValue) const = 0;
    virtual double getValue(const std::string& key, const double& defaultValue) const = 0;

    // A string literal default would otherwise pick the bool overload.
    std::string getValue(const std::string& key, const char* defaultValue) const
    {
        return getValue(key, std::string(defaultValue ? defaultValue : ""));
    }

    // Switched on once, right after the reader is made, never off again.
    void enableDevMode() { devMode_ = true; }
    bool isDevMode() const { return devMode_; }

    // Developer-only setting: outside developer mode the configuration is not
    // consulted at all and the default is returned. T is std::string, bool,
    // int or double.
    template <typename T>
    T getDevValue(const std::string& section, const std::string& key, const T& defaultValue) const
    {
        if (!devMode_)
            return defaultValue;
        return getValue(section + "." + key, defaultValue);
    }
    std::string getDevValue(const std::string& section, const std::string& key, const char* defaultValue) const
    {
        return getDevValue<std::string>(section, key, std::string(defaultValue ? defaultValue : ""));
    }

private:
    bool devMode_ = false;
};

}  // namespace Korvat::Interface
