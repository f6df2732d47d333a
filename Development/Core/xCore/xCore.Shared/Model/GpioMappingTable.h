#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "Core/xCore/xCore.Shared/Model/DefinitionTable.h"
#include "Libraries/Infra/passable_ptr.h"

// One row of the GPIO mapping: a functional name, its GPIO address text and
// the pin's initial value and direction.
class GpioInfo {
public:
    GpioInfo() = default;
    GpioInfo(std::string functionalName, std::string address, uint32_t initialValue, uint32_t initialDirection)
        : functionalName_(std::move(functionalName)), address_(std::move(address)),
          initialValue_(initialValue), initialDirection_(initialDirection)
    {
    }

    const std::string& GetFunctionalName() const { return functionalName_; }
    const std::string& GetGpioHWAddress() const { return address_; }
    uint32_t GetInitialValue() const { return initialValue_; }
    uint32_t GetInitialDirection() const { return initialDirection_; }

private:
    std::string functionalName_;
    std::string address_;
    uint32_t initialValue_ = 0;
    uint32_t initialDirection_ = 0;
};

// "GpioMappingTable" of an instrument database: functional name to GPIO
// address and initial pin state.
class GpioHWAddress;

class GpioMappingTable : public DefinitionTable {
public:
    explicit GpioMappingTable(const std::string& nameSpace);

    // A name without a row gives an empty entry (empty texts, zeros): whoever
    // parses its empty address gets 0x80004.
    passable_ptr<GpioInfo> Lookup(const std::string& functionalName);
    // The parsed address of a name's row: a name without a row raises
    // 0x80004 naming it, an address of another kind 0x80003.
    std::unique_ptr<GpioHWAddress> LookupAddress(const std::string& functionalName);
    // In the database's order; an empty table raises 0x30001.
    std::vector<GpioInfo> SelectAllGpio();
};
