/*
 * Compiles the chip's register table from the definition file, proves at build time that its map
 * indices form a permutation, and serves name lookups. The map object copies address and RF block
 * from that table into its records, then indexes them by address.
 */
#include "Core/xCore/xCore.Shared/Modules/Registers.h"

#include <array>

namespace Korvat::Hardware {
namespace {

constexpr uint8_t RfBlockOf(std::string_view group)
{
    if (group == "RF1") return 1;
    if (group == "RF2") return 2;
    return 0xFF;
}

// Each row becomes one entry named group, point, register; the RF block comes from the group, so
// RF1 rows get 1, RF2 rows 2 and every other group 0xFF.
constexpr RegisterInfo kTable[] = {
#define REG(group, name, address, record) \
    {#group "." #name, address, record, RfBlockOf(#group)},
#include "Core/xCore/xCore.Shared/Modules/ChipRegisters.def"
#undef REG
};

// Every record index 0..564 is used by exactly one register.
constexpr bool RecordsArePermutation()
{
    // Evaluated at compile time, so a repeated or out-of-range index fails the static_assert
    // below.
    std::array<int, Reg__Struct__::kRecordCount> seen{};
    for (const RegisterInfo& r : kTable) {
        if (r.record < 0) continue;
        if (static_cast<std::size_t>(r.record) >= seen.size()) return false;
        if (seen[r.record]++ != 0) return false;
    }
    for (int s : seen) {
        if (s != 1) return false;
    }
    return true;
}

static_assert(std::size(kTable) == kRegisterCount);
static_assert(RecordsArePermutation());

}  // namespace

std::span<const RegisterInfo> RegisterTable()
{
    return kTable;
}

const RegisterInfo* FindRegister(std::string_view name)
{
    for (const RegisterInfo& r : kTable) {
        if (name == r.name) return &r;
    }
    return nullptr;
}

Reg__Struct__& Registers::GetInstance()
{
    static Reg__Struct__ instance(0, 0);
    return instance;
}

}  // namespace Korvat::Hardware

Reg__Struct__::Reg__Struct__(char chip, char device)
    : chipIndex(chip), deviceIndex(device), byAddress(10)
{
    byAddress.max_load_factor(1.0f);
    for (const Korvat::Hardware::RegisterInfo& r : Korvat::Hardware::RegisterTable()) {
        // Entries outside the map are skipped; the permutation check means each of the 565 records
        // is filled exactly once.
        if (r.record < 0) continue;
        RegBase__struct__& rec = records[r.record];
        rec.address = r.address;
        rec.chipIndex = chip;
        rec.deviceIndex = device;
        rec.rfBlock = r.rfBlock;
        rec.valuePtr = &rec.value;
    }
    // Member order decides which record of a doubled address is found.
    for (RegBase__struct__& rec : records) {
        byAddress[rec.address] = &rec;
    }
}

RegBase__struct__* Reg__Struct__::Find(int address)
{
    const auto it = byAddress.find(address);
    return it == byAddress.end() ? nullptr : it->second;
}

RegBase__struct__* Reg__Struct__::Find(std::string_view name)
{
    const Korvat::Hardware::RegisterInfo* info = Korvat::Hardware::FindRegister(name);
    // Resolved through the table rather than the address map, so a name reaches its own record
    // even at a doubled address.
    return (info == nullptr || info->record < 0) ? nullptr : &records[info->record];
}
