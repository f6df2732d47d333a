/*
 * Describes the chip's address space as ten fixed banks, each with a start, size, bus and name,
 * built once and shared through Instance. Find picks the bus from the address's 64 Ki window
 * number alone and never reads the table. FindWithName searches the table instead.
 */
#include "Libraries/sequencer_compiler/MemoryMap.h"

#include <cstdio>

#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kMemoryMapFile = "Libraries/sequencer_compiler/MemoryMap";
}

MemoryMap::MemoryMap()
    : banks_{
          {0x80000, 0x40000, BUS_PARAM_MEMORY, "Sequencer parameter memory"},
          {0x0, 0x1000, BUS_REGISTERS, "Misc registers"},
          {0x1000, 0x1000, BUS_REGISTERS, "Rx register"},
          {0x2000, 0x1000, BUS_REGISTERS, "Tx register"},
          {0x3000, 0x1000, BUS_REGISTERS, "Sequencer register"},
          {0x4000, 0x1000, BUS_RF1, "RF1"},
          {0x5000, 0x3B000, BUS_RF2, "RF2"},
          {0xC0000, 0x40000, BUS_TX_MEMORY, "TX memory"},
          {0x100000, 0x80000, BUS_RX_MEMORY, "Rx Memory"},
          {0x40000, 0x40000, BUS_PROGRAM_MEMORY, "Sequencer Program memory"},
      }
{
}

const MemoryMap& MemoryMap::Instance()
{
    // A function-local static, so the table is built on the first call, and the language runs that
    // construction once even when first callers race.
    static const MemoryMap map;
    return map;
}

void MemoryMap::Find(uint32_t address, BusTypeAttr& attribute) const
{
    // The window number is address >> 16, so 0x80010 gives window 8 and parameter memory. Only
    // windows 0, 8, 12 and 16 are recognised: 0x90000 gives window 9 and raises.
    switch (address >> 16) {
    case 8:
        attribute = BUS_PARAM_MEMORY;
        return;
    case 12:
        attribute = BUS_TX_MEMORY;
        return;
    case 16:
        attribute = BUS_RX_MEMORY;
        return;
    case 0:
        // Window 0 is split by fixed bounds: 0x4800 is RF1, 0x5000 and above is RF2, and below
        // 0x4000 is registers.
        if (address >= 0x5000)
            attribute = BUS_RF2;
        else if (address >= 0x4000)
            attribute = BUS_RF1;
        else
            attribute = BUS_REGISTERS;
        return;
    default:
        attribute = BUS_NONE;
        SEQ_RAISE(kMemoryMapFile, "Find", SeqErr::MemAddrFind, 0);
    }
}

bool MemoryMap::FindWithName(uint32_t address, std::string& name, BusTypeAttr& attribute) const
{
    for (const MemBank& bank : banks_) {
        // The first bank in table order that holds the address wins. The end is exclusive and
        // summed in 64 bits, so it cannot wrap. On false the outputs are left untouched.
        if (bank.start <= address && static_cast<uint64_t>(bank.start) + bank.size > address) {
            name = bank.name;
            attribute = bank.attribute;
            return true;
        }
    }
    return false;
}

void MemoryMap::Dump() const
{
    std::printf("%20s%20s%20s%20s%20s\n", "Start Addr", "End Addr", "Size", "Attr", "Memory Bank");
    std::printf("\t\t-----------------------------------------------------------------------\n");
    for (const MemBank& bank : banks_)
        std::printf("%20x%20x%20x%20x\t%s\n", bank.start, bank.start + bank.size, bank.size,
                    static_cast<unsigned>(bank.attribute), bank.name.c_str());
}
