/*
 * Abstract access to the setting and database folders, and to attaching a named device database.
 */
#pragma once

#include <string>

namespace Korvat::Interface {

class IDataAccessor {
public:
    virtual ~IDataAccessor() = default;
    virtual std::string GetSettingFolder() const = 0;
    virtual std::string GetDbFolder() const = 0;
    virtual void AttachDeviceDb(const std::string& name) = 0;
};

}  // namespace Korvat::Interface
