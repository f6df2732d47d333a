#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

// The chip's register table and the process-wide register map object through
// which device initialisation writes a few registers directly.

// One record of the register map.
struct RegBase__struct__ {
    uint16_t* valuePtr = nullptr;  // this record's own `value`
    uint16_t address = 0;
    char chipIndex = 0;
    char deviceIndex = 0;
    uint8_t rfBlock = 0xFF;  // 1 RF1, 2 RF2, 0xFF Config and SerDes
    uint16_t value = 0;
};

class Reg__Struct__ {
public:
    static constexpr std::size_t kRecordCount = 565;

    Reg__Struct__(char chipIndex, char deviceIndex);
    ~Reg__Struct__() = default;

    // Records and the lookup point into the object itself.
    Reg__Struct__(const Reg__Struct__&) = delete;
    Reg__Struct__& operator=(const Reg__Struct__&) = delete;

    // The record at `address`, or nullptr. Four addresses (0x43F0-0x43F3)
    // carry two records each; the later one, the MASK2 register, is found.
    RegBase__struct__* Find(int address);
    // The record of a register by its printed name ("Config.TX_en"), or
    // nullptr for a name outside the table or left out of the map.
    RegBase__struct__* Find(std::string_view name);

    RegBase__struct__ records[kRecordCount];
    char chipIndex;
    char deviceIndex;
    std::unordered_map<int, RegBase__struct__*> byAddress;
};

namespace Korvat::Hardware {

// One register of the chip's table, in the order the register dump prints.
struct RegisterInfo {
    const char* name;  // group prefix, a point and the register's name
    uint16_t address;
    int16_t record;    // index in Reg__Struct__::records, -1 if not in the map
    uint8_t rfBlock;   // as in RegBase__struct__
};

inline constexpr std::size_t kRegisterCount = 575;

// All 575 registers in dump order.
std::span<const RegisterInfo> RegisterTable();
// The table entry of a printed name, or nullptr.
const RegisterInfo* FindRegister(std::string_view name);

class Registers {
public:
    // Built with chip index 0 and device index 0 on the first call; a failed
    // construction propagates and the next call tries again.
    static Reg__Struct__& GetInstance();
};

}  // namespace Korvat::Hardware
