/*
 * Builds the 48-bit sequencer words for each kind of object, fills in operands given by label at
 * link time and renders every object as a listing line. Constructors pack fields at fixed bit
 * positions and pick the bus type from the memory map for the address. An operand given by name
 * leaves its field zero and sets needsCompletion, and CompleteCompile later ORs the resolved value
 * into that field. Dump reads the fields back with Bits and Flag and prints them after the common
 * address-and-bytes prefix.
 */
#include "Libraries/sequencer_compiler/SeqOpcode.h"

#include <cstdarg>
#include <cstdio>

#include "Libraries/sequencer_compiler/MemoryMap.h"
#include "Libraries/sequencer_compiler/SeqFormat.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kSeqOpcodeFile = "Libraries/sequencer_compiler/SeqOpcode";

// Prints one bit of the word as "True" or "False".
const char* Flag(uint64_t word, int bit)
{
    return ((word >> bit) & 1u) != 0 ? "True" : "False";
}

// Takes count bits starting at bit low; e.g. Bits(0x1234, 4, 8) is 0x23. Every call here uses at
// most 32 bits.
uint32_t Bits(uint64_t word, int low, int count)
{
    return static_cast<uint32_t>((word >> low) & ((1ull << count) - 1));
}
}  // namespace

// printf into a std::string in two passes. The first pass with a null buffer measures the length,
// and the second writes into a string of exactly that size.
std::string SeqFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length from a format error gives an empty string.
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    // size+1 lets vsnprintf put its terminating zero in the string's own terminator slot.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Indexed by the DestBusType and SrcBusType values encoded in the words.
const char* const DestBusTypeName[3] = {"Config", "Param", "RxMem"};
const char* const SrcBusTypeName[2] = {"Config", "Param"};
// Indexed by bit number in a SetCondition mask; e.g. bit 15 is ConditionLogicOut.
const char* const StatusLineName[32] = {
    "GPIO0_value",       "GPIO1_value",       "GPIO2_value",     "GPIO3_value",     "GPIO4_value",
    "GPIO5_value",       "GPIO6_value",       "GPIO7_value",     "GPIO8_value",     "GPIO9_value",
    "GPIO10_value",      "GPIO11_value",      "GPIO12_value",    "GPIO13_value",    "GPIO14_value",
    "ConditionLogicOut", "Handshake0",        "Handshake1",      "Handshake2",      "Handshake3",
    "Count1_compare",    "Count2_compare",    "Reserved",        "Write_fifo_empty", "TimerGong1",
    "TimerGong2",        "ADC0_datasync_out", "ADCW_datasync_out", "ADC0_data_valid", "ADCW_data_valid",
    "ser_TX_SF",         "ser_TX_DV",
};

// Objects with no label operand need nothing at link time.
void ISeqOcpode::CompleteCompile(SeqLabelTable&) {}

std::string ISeqOcpode::Dump(SeqLabelTable&) { return "test"; }

// The address is printed with 6 hex digits, then the word's bytes from low to high; e.g. word
// 0x400050 prints "50 00 40 00 00 00".
std::string ISeqOcpode::Prefix() const
{
    return SeqFormat(" %.6x\t\t%.2x %.2x %.2x %.2x %.2x %.2x\t\t ", address, Bits(word, 0, 8), Bits(word, 8, 8),
                     Bits(word, 16, 8), Bits(word, 24, 8), Bits(word, 32, 8), Bits(word, 40, 8));
}

// Receive memory maps to RXMEM, parameter memory to PARAM, and registers, RF1 and RF2 to CONFIG.
// Any other bank, including an address whose lookup leaves BUS_NONE, raises instead of returning.
void ISeqOcpode::GetMemoryDestType(uint32_t addr, DestBusType& type)
{
    BusTypeAttr attr = BUS_NONE;
    MemoryMap::Instance().Find(addr, attr);
    switch (attr) {
    case BUS_RX_MEMORY: type = DEST_RXMEM; return;
    case BUS_PARAM_MEMORY: type = DEST_PARAM; return;
    case BUS_REGISTERS:
    case BUS_RF1:
    case BUS_RF2: type = DEST_CONFIG; return;
    default: SEQ_RAISE(kSeqOpcodeFile, "GetMemoryDestType", SeqErr::MemDestNotSupported, 0);
    }
}

// Unlike the destination case, receive memory is not a valid source and raises here.
void ISeqOcpode::GetMemorySrcType(uint32_t addr, SrcBusType& type)
{
    BusTypeAttr attr = BUS_NONE;
    MemoryMap::Instance().Find(addr, attr);
    switch (attr) {
    case BUS_PARAM_MEMORY: type = SRC_PARAM; return;
    case BUS_REGISTERS:
    case BUS_RF1:
    case BUS_RF2: type = SRC_CONFIG; return;
    default: SEQ_RAISE(kSeqOpcodeFile, "GetMemorySrcType", SeqErr::MemSrcNotSupported, 0);
    }
}

// ---- write ----

SeqWrite::SeqWrite(uint32_t addr, uint32_t value) : SeqWrite() { WriteImmidiate(addr, value); }

// The stored previous value makes Dump print the write as "WriteBits" with a Shadow field.
SeqWrite::SeqWrite(uint32_t addr, uint32_t value, uint32_t previous) : SeqWrite()
{
    WriteImmidiate(addr, value);
    hasShadow = true;
    shadow = previous;
}

// The address field stays 0 until CompleteCompile, but WriteImmidiate still looks up the bank for
// address 0, so address 0 must lie in a writable bank or this raises.
SeqWrite::SeqWrite(const std::string& dest, uint32_t value) : SeqWrite()
{
    destLabel = dest;
    WriteImmidiate(0, value);
    needsCompletion = true;
}

SeqWrite::SeqWrite(uint32_t addr, const std::string& label) : SeqWrite() { WriteImmidiate(addr, label); }

SeqWrite::SeqWrite(uint32_t value) : SeqWrite()
{
    DestBusType type = DEST_CONFIG;
    GetMemoryDestType(0, type);
    // 0x400050 sets bit 4 (dest type 1, Param), bit 6 (add dest base) and bit 22 (inc dest base),
    // with the value in bits 23-38.
    word = 0x400050ull | (static_cast<uint64_t>(value & 0xFFFF) << 23);
}

// The address is masked to 15 bits and the value to 16 bits; e.g. address 0x12 and value 3 in a
// Config bank give 0x900 | 0x1800000 = 0x1800900.
void SeqWrite::WriteImmidiate(uint32_t addr, uint32_t value)
{
    DestBusType type = DEST_CONFIG;
    GetMemoryDestType(addr, type);
    word = (static_cast<uint64_t>(type) << 4) | (static_cast<uint64_t>(addr & 0x7FFF) << 7) |
           (static_cast<uint64_t>(value & 0xFFFF) << 23);
}

// The value field is left zero here; CompleteCompile ORs in the label's parameter address.
void SeqWrite::WriteImmidiate(uint32_t addr, const std::string& label)
{
    valueLabel = label;
    DestBusType type = DEST_CONFIG;
    GetMemoryDestType(addr, type);
    word = (static_cast<uint64_t>(type) << 4) | (static_cast<uint64_t>(addr & 0x7FFF) << 7);
    needsCompletion = true;
}

void SeqWrite::WriteToArrayCell(uint32_t addr, uint16_t value)
{
    WriteImmidiate(addr, value);
    // Bit 22 advances the destination base after the write.
    word |= 1ull << 22;
}

void SeqWrite::WriteMemSet(uint32_t addr, uint16_t value)
{
    DestBusType type = DEST_CONFIG;
    GetMemoryDestType(addr, type);
    // The lookup only makes an address with no writable bank raise; the encoded type comes from
    // the fixed 0x400050 bits (Param, add and inc dest base).
    word = 0x400050ull | (static_cast<uint64_t>(addr & 0x7FFF) << 7) | (static_cast<uint64_t>(value) << 23);
}

// Both fields are ORed in, so they must still be zero from construction for the result to be
// exact.
void SeqWrite::CompleteCompile(SeqLabelTable& labels)
{
    if (!valueLabel.empty())
        word |= static_cast<uint64_t>(labels.GetParamAddr(valueLabel) & 0xFFFF) << 23;
    if (!destLabel.empty()) {
        const uint32_t dest = labels.GetParamAddr(destLabel);
        DestBusType type = DEST_CONFIG;
        GetMemoryDestType(dest, type);
        word |= (static_cast<uint64_t>(dest & 0x7FFF) << 7) | (static_cast<uint64_t>(type) << 4);
    }
}

std::string SeqWrite::Dump(SeqLabelTable&)
{
    // The label form wins over the shadow form, which wins over a plain write.
    const char* name = !valueLabel.empty() ? "WriteLabel" : (hasShadow ? "WriteBits" : "Write");
    // "% 3" keeps the 2-bit type field inside the 3-entry name table, so a field of 3 prints as
    // Config.
    std::string text = Prefix() + SeqFormat("%s\t DestType=%s, DestAddr=0x%x, val =0x%x, AddDestBaseAddr=%s, IncDestBase=%s",
                                            name, DestBusTypeName[Bits(word, 4, 2) % 3], Bits(word, 7, 15),
                                            Bits(word, 23, 16), Flag(word, 6), Flag(word, 22));
    if (!valueLabel.empty())
        return text + SeqFormat(", label:%s\n", valueLabel.c_str());
    if (hasShadow)
        return text + SeqFormat(", Shadow:0x%x\n", shadow);
    return text + "\n";
}

// Encoded as a plain immediate write; the variable name is used only in Dump.
SeqWriteVariable::SeqWriteVariable(uint32_t addr, uint32_t value, const std::string& variable)
    : SeqWrite(addr, value), variableName(variable)
{
}

std::string SeqWriteVariable::Dump(SeqLabelTable&)
{
    return Prefix() + SeqFormat("%s\t DestType=%s , DestAddr=0x%x, val =0x%x (%s), AddDestBaseAddr = %s, IncDestBase = %s\n",
                                "WriteLabel", DestBusTypeName[Bits(word, 4, 2) % 3], Bits(word, 7, 15),
                                Bits(word, 23, 16), variableName.c_str(), Flag(word, 6), Flag(word, 22));
}

// ---- copy ----

SeqCopy::SeqCopy(uint32_t dest, uint32_t src) { Copy(dest, src); }

SeqCopy::SeqCopy(uint32_t dest, const std::string& src)
{
    srcLabel = src;
    needsCompletion = true;
    // The source address is passed as 0 so its field stays empty until CompleteCompile.
    CopyCommon(dest, false, false, 0, false, false);
}

SeqCopy::SeqCopy(const std::string& dest, uint32_t src)
{
    destLabel = dest;
    needsCompletion = true;
    CopyCommon(0, false, false, src, false, false);
}

SeqCopy::SeqCopy(const std::string& dest, const std::string& src)
{
    destLabel = dest;
    srcLabel = src;
    needsCompletion = true;
    CopyCommon(0, false, false, 0, false, false);
}

SeqCopy::SeqCopy(const std::string& src)
{
    srcLabel = src;
    needsCompletion = true;
    // The destination is the parameter base with add and inc dest base set, so each copy lands at
    // the base and moves it on.
    CopyCommon(kParamMemoryBase, true, true, 0, false, false);
}

SeqCopy::SeqCopy(uint32_t src) { CopyCommon(kParamMemoryBase, true, true, src, false, false); }

// An address of 0 leaves its field and type bits clear. The bank lookups still run for 0, so
// address 0 must map to a bank the bus can write and read, or this raises.
void SeqCopy::CopyCommon(uint32_t dest, bool addDestBase, bool incDestBase, uint32_t src, bool addSrcBase,
                         bool incSrcBase)
{
    DestBusType destType = DEST_CONFIG;
    SrcBusType srcType = SRC_CONFIG;
    GetMemoryDestType(dest, destType);
    GetMemorySrcType(src, srcType);
    word = OPCODE_COPY | (static_cast<uint64_t>(addDestBase) << 6) | (static_cast<uint64_t>(incDestBase) << 22) |
           (static_cast<uint64_t>(addSrcBase) << 24) | (static_cast<uint64_t>(incSrcBase) << 40);
    if (dest != 0)
        word |= (static_cast<uint64_t>(dest & 0x7FFF) << 7) | (static_cast<uint64_t>(destType) << 4);
    if (src != 0)
        word |= (static_cast<uint64_t>(src & 0xFFFF) << 25) | (static_cast<uint64_t>(srcType) << 23);
    // Copies set isInstruction here because SeqCopy has no base constructor that sets it.
    isInstruction = true;
}

void SeqCopy::Copy(uint32_t dest, uint32_t src) { CopyCommon(dest, false, false, src, false, false); }

// All four base flags are set, so both addresses are base-relative and both bases advance.
void SeqCopy::MemCopy(uint32_t dest, uint32_t src) { CopyCommon(dest, true, true, src, true, true); }

// Resolved addresses are ORed into the fields CopyCommon left at zero, along with their bus type
// bits.
void SeqCopy::CompleteCompile(SeqLabelTable& labels)
{
    if (!srcLabel.empty()) {
        const uint32_t src = labels.GetParamAddr(srcLabel);
        SrcBusType type = SRC_CONFIG;
        GetMemorySrcType(src, type);
        word |= (static_cast<uint64_t>(src & 0xFFFF) << 25) | (static_cast<uint64_t>(type) << 23);
    }
    if (!destLabel.empty()) {
        const uint32_t dest = labels.GetParamAddr(destLabel);
        DestBusType type = DEST_CONFIG;
        GetMemoryDestType(dest, type);
        word |= (static_cast<uint64_t>(dest & 0x7FFF) << 7) | (static_cast<uint64_t>(type) << 4);
    }
}

std::string SeqCopy::Dump(SeqLabelTable&)
{
    // The source type is one bit, so it always indexes the 2-entry SrcBusTypeName table.
    return Prefix() + SeqFormat("Copy\t DestType=%s, DestAddr=0x%x, SrcType=%s, SrcAddr=0x%x, AddDestBaseAddr=%s, "
                                "IncDestBase=%s, AddSrcBaseAddr=%s, IncSrcBase=%s\n",
                                DestBusTypeName[Bits(word, 4, 2) % 3], Bits(word, 7, 15),
                                SrcBusTypeName[Bits(word, 23, 1)], Bits(word, 25, 16), Flag(word, 6), Flag(word, 22),
                                Flag(word, 24), Flag(word, 40));
}

// ---- branch ----

void SeqBranch::branchCommon(uint32_t target, bool conditional, bool call, bool ret, bool onFalse)
{
    // The target is masked to 16 bits at bit 4. Each branch weighs 4 cycles unless SeqElse
    // overrides this to 1 afterwards.
    word = OPCODE_BRANCH | (static_cast<uint64_t>(target & 0xFFFF) << 4) | (static_cast<uint64_t>(conditional) << 36) |
           (static_cast<uint64_t>(call) << 37) | (static_cast<uint64_t>(ret) << 38) |
           (static_cast<uint64_t>(onFalse) << 39);
    weight = 4;
    isInstruction = true;
}

// Encodes target 0 for now; CompleteCompile ORs in the label's value.
void SeqBranch::branchCommon(const std::string& target, bool conditional, bool call, bool ret, bool onFalse)
{
    targetLabel = target;
    needsCompletion = true;
    branchCommon(0u, conditional, call, ret, onFalse);
}

// The target must be a known entry of kind LABEL or kind 4, or this raises LabelTypeNotSet; only
// the low 16 bits of its value are used.
void SeqBranch::CompleteCompile(SeqLabelTable& labels)
{
    const ILabelType* entry = labels.Find(targetLabel);
    if (entry == nullptr || (entry->type != LABEL_KIND_LABEL && entry->type != LABEL_KIND_4))
        SEQ_RAISE(kSeqOpcodeFile, "CompleteCompile", SeqErr::LabelTypeNotSet, 0);
    word |= static_cast<uint64_t>(entry->value & 0xFFFF) << 4;
}

std::string SeqBranch::Dump(SeqLabelTable&)
{
    // A return gets a "Return" heading and a conditional branch a blank line. Any other branch,
    // including an unconditional jump, is headed "Call" with its label and weight.
    std::string lead;
    if (((word >> 38) & 1u) != 0)
        lead = "\n\t\t\t\t\t\t\t\t\t Return\n";
    else if (((word >> 36) & 1u) != 0)
        lead = "\n";
    else
        lead = SeqFormat("\n\t\t\t\t\t\t\t\t\t Call %s  [weight = %d]\n", targetLabel.c_str(), static_cast<int>(weight));
    // The address-and-bytes layout of Prefix is repeated here so the heading can come before it.
    return SeqFormat("%s %.6x\t\t%.2x %.2x %.2x %.2x %.2x %.2x\t\t Branch\t jumpToAddr =0x%x,  ConditionEnable=%s, "
                     "pullToAddr:%s, branchOnFalse:%s\n",
                     lead.c_str(), address, Bits(word, 0, 8), Bits(word, 8, 8), Bits(word, 16, 8), Bits(word, 24, 8),
                     Bits(word, 32, 8), Bits(word, 40, 8), Bits(word, 4, 16), Flag(word, 36), Flag(word, 38),
                     Flag(word, 39));
}

// ---- wait, set condition, stop, nop ----

SeqWait::SeqWait(uint32_t count, bool timer, bool condition)
{
    // The count goes into bits 4-35. A timer wait weighs count+1 cycles, e.g. count 10 weighs 11,
    // and any other wait weighs 1.
    word = OPCODE_WAIT | (static_cast<uint64_t>(count) << 4) | (timer ? kWaitTimerBit : 0) |
           (condition ? kWaitConditionBit : 0);
    weight = timer ? count + 1 : 1;
    isInstruction = true;
}

SeqWait::SeqWait(const std::string& label) : countLabel(label)
{
    // The count field stays zero and the weight stays 1 until the linker supplies the label's
    // value.
    word = kWaitTimerBit | OPCODE_WAIT;
    weight = 1;
    isInstruction = true;
    needsCompletion = true;
}

void SeqWait::CompleteCompile(SeqLabelTable& labels)
{
    const uint32_t count = labels.GetLabelValue(countLabel);
    // The word is rebuilt whole, so a linked wait is always a timer wait with the condition bit
    // clear; e.g. a label value of 5 gives weight 6.
    word = (static_cast<uint64_t>(count) << 4) | kWaitTimerBit | OPCODE_WAIT;
    weight = count + 1;
    isInstruction = true;
}

std::string SeqWait::Dump(SeqLabelTable&)
{
    return Prefix() + SeqFormat("Wait\t timerEnable=%s,  ConditionEnable=%s, delay=%d \n", Flag(word, 37),
                                Flag(word, 36), static_cast<int>(Bits(word, 4, 32)));
}

SeqSetCondition::SeqSetCondition(uint32_t mask)
{
    // The mask fills bits 4-35, one bit per status line.
    word = (static_cast<uint64_t>(mask) << 4) | OPCODE_SET_CONDITION;
    isInstruction = true;
}

std::string SeqSetCondition::Dump(SeqLabelTable&)
{
    const uint32_t mask = Bits(word, 4, 32);
    std::string text = Prefix() + SeqFormat("SetCond 0x%X\n", mask);
    // Lists one status-line name per set bit; e.g. mask 0x8001 lists GPIO0_value and
    // ConditionLogicOut.
    for (int i = 0; i < 32; ++i) {
        if (((mask >> i) & 1u) != 0)
            text += std::string(" ") + std::string(12, '\t') + StatusLineName[i] + "\n";
    }
    return text;
}

SeqStop::SeqStop()
{
    word = OPCODE_STOP;
    isInstruction = true;
}

std::string SeqStop::Dump(SeqLabelTable&) { return Prefix() + "Stop \n"; }

SeqNop::SeqNop()
{
    word = OPCODE_NOP;
    isInstruction = true;
}

std::string SeqNop::Dump(SeqLabelTable&) { return Prefix() + "NOP \n"; }

// Labels and comments carry no word, so their lines have no address or bytes prefix.
std::string SeqLabel::Dump(SeqLabelTable&) { return "\t\t\tLabel " + name + "\n"; }
std::string SeqComment::Dump(SeqLabelTable&) { return "\n\t\t\t\t " + text + "\n"; }
// Prints nothing in the listing.
std::string SeqFuncAssignCode::Dump(SeqLabelTable&) { return std::string(); }
