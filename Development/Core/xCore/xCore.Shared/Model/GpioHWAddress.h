#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/HWAddress.h"

// A GPIO pin: "MedusanGpio:<module>:<pin>" (a pin of a radar chip, owner type
// 1) or "CypressGpio:<module>:<pin>" (a pin of the board's USB controller, 0).
class GpioHWAddress : public HWAddress {
public:
    static constexpr const char* MEDUSAN_GPIO = "MedusanGpio";
    static constexpr const char* CYPRESS_GPIO = "CypressGpio";

    GpioHWAddress(std::unique_ptr<Parameters> members, std::string type);

    // Three fields, else 0x80003 with the field count.
    static HWAddress* BuildGpioHwAddress(const std::vector<std::string>& fields, const std::string& type);

    const std::string& GetHWModuleName() const { return moduleName_; }
    int GetPinNumber() const { return pinNumber_; }
    int GetGpioOwnerType() const { return ownerType_; }

private:
    std::string moduleName_;
    int pinNumber_ = 0;
    int ownerType_ = 0;
};
