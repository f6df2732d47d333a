#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bus a device address lies on.
enum BusTypeAttr : uint32_t {
    BUS_RX_MEMORY = 0,
    BUS_TX_MEMORY = 1,
    BUS_PROGRAM_MEMORY = 2,
    BUS_PARAM_MEMORY = 3,
    BUS_REGISTERS = 4,
    BUS_RF1 = 5,
    BUS_RF2 = 6,
    BUS_NONE = 7,
};

struct MemBank {
    uint32_t start;
    uint32_t size;
    BusTypeAttr attribute;
    std::string name;
};

// The chip's flat address space. Built once on first use, read-only after,
// so it is safe to read from any thread.
class MemoryMap {
public:
    MemoryMap();

    static const MemoryMap& Instance();

    // Classifies by the fixed 64 Ki windows the sequencer's buses decode;
    // raises 0xE001E (attribute left at 7) outside them.
    void Find(uint32_t address, BusTypeAttr& attribute) const;
    bool FindWithName(uint32_t address, std::string& name, BusTypeAttr& attribute) const;
    void Dump() const;

    const std::vector<MemBank>& Banks() const { return banks_; }

private:
    std::vector<MemBank> banks_;
};
