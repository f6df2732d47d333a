/*
 * Looks up and prints the last value recorded for each device address. A lookup of an address
 * never written prints the whole record first, then raises with that address as the reason.
 */
#include "Libraries/sequencer_compiler/SeqShadow.h"

#include <iostream>

#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kSeqShadowFile = "Libraries/sequencer_compiler/SeqShadow";
}

bool SeqShadow::Get(uint32_t address, uint32_t& value)
{
    auto it = values_.find(address);
    if (it != values_.end()) {
        value = it->second;
        return true;
    }
    // The dump runs before the raise, so the known addresses are printed next to the error.
    Dump();
    value = 0;
    SEQ_RAISE(kSeqShadowFile, "Get", SeqErr::ShadowNotSet, address);
}

void SeqShadow::Dump() const
{
    std::cout << " Shadow dump" << std::endl;
    for (const auto& [address, value] : values_)
        std::cout << "0x" << std::hex << address << ": 0x" << value << std::dec << std::endl;
}
