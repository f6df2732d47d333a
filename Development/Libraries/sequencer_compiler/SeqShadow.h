#pragma once

#include <cstdint>
#include <unordered_map>

// The last immediate value the compiled code wrote to each device address.
// A bit write needs it: the sequencer cannot read a register back there, so
// the compiler forms the whole word from the recorded value.
class SeqShadow {
public:
    void Set(uint32_t address, uint32_t value) { values_[address] = value; }
    // Dumps the shadow to standard output and raises 0x50012 (reason: the
    // address) when the address was never written.
    bool Get(uint32_t address, uint32_t& value);
    void Clear() { values_.clear(); }
    void Dump() const;

private:
    std::unordered_map<uint32_t, uint32_t> values_;
};
