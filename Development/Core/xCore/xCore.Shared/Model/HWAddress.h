#pragma once

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/Parameters.h"

// A parsed hardware-address text: the kind word and the members its builder
// filled from the fields after it (HWAddressFactory).
class HWAddress {
public:
    HWAddress(std::unique_ptr<Parameters> members, std::string type)
        : members_(std::move(members)), type_(std::move(type))
    {
    }
    virtual ~HWAddress() = default;
    HWAddress(const HWAddress&) = delete;
    HWAddress& operator=(const HWAddress&) = delete;

    const std::string& GetHWAddressType() const { return type_; }
    // An absent member raises 0xD.
    std::string GetHWAddressMemberAsString(const std::string& key) const { return members_->GetValueAsString(key); }
    int GetHWAddresMemberAsInt(const std::string& key) const { return members_->GetValueAsInt(key); }

private:
    std::unique_ptr<Parameters> members_;
    std::string type_;
};
