/*
 * Implements the IL command classes. Constructors fix each command's kind code and operands, and
 * each Dump renders the command as debugging text in which a non-empty label always replaces the
 * numeric operand it stands for. The block markers take ids from per-class static counters.
 * ILWrite can be checked against a shadow map of earlier writes to flag ones that change nothing.
 * Construction touches those counters without a lock, so it follows the one-thread rule stated in
 * ILBase.h.
 */
#include "Libraries/sequencer_compiler/ILCommands.h"

#include <sstream>

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kILCommandsFile = "Libraries/sequencer_compiler/ILCommands";
const char* const T2 = "\t\t";
const char* const T3 = "\t\t\t";

// Formats v as lowercase hexadecimal with no prefix, e.g. 255 gives "ff"; each caller adds "0x"
// where it wants one.
std::string Hex(uint32_t v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}
}  // namespace

// Each block-marker class counts on its own, so an If and its EndIf get the same id only when
// equally many of each were made before them.
uint32_t ILIf::labelCount = 0;
uint32_t ILElse::labelCount = 0;
uint32_t ILEndIf::labelCount = 0;
uint32_t ILWhile::labelCount = 0;
uint32_t ILEndWhile::labelCount = 0;

ILWrite::ILWrite(int32_t address, int32_t value)
    : IILCmd(IL_WRITE), writeAddr(address), writeVal(static_cast<uint32_t>(value)) {}
ILWrite::ILWrite(const std::string& destLabel, int32_t value)
    : IILCmd(IL_WRITE), writeAddrLabel(destLabel), writeVal(static_cast<uint32_t>(value)) {}
ILWrite::ILWrite(int32_t address, const std::string& valueLabel)
    : IILCmd(IL_WRITE), writeAddr(address), writeValLabel(valueLabel) {}
ILWrite::ILWrite(const std::string& destLabel, const std::string& valueLabel)
    : IILCmd(IL_WRITE), writeAddrLabel(destLabel), writeValLabel(valueLabel) {}

void ILWrite::CheckWriteWithShadow(std::map<uint32_t, uint32_t>& shadow)
{
    // operator[] inserts 0 for an address not seen yet, so a first write of 0 there is marked
    // redundant while a first write of 5 is not.
    uint32_t& last = shadow[static_cast<uint32_t>(writeAddr)];
    shadowVal = last;
    if (last == writeVal) {
        sameAsShadow = true;
        redundant = true;
    }
    // Updating after the comparison makes the next write to this address compare against this one:
    // writing 7 then 7 marks only the second.
    last = writeVal;
}

std::string ILWrite::Dump(SeqLabelTable&)
{
    std::string text = std::string(T3) + "Write" + T2;
    // The address prints in decimal and the value in hex, e.g. 255 to address 16 gives "16:0xff";
    // no newline is added.
    text += writeAddrLabel.empty() ? std::to_string(static_cast<uint32_t>(writeAddr)) : writeAddrLabel;
    text += ":";
    text += writeValLabel.empty() ? "0x" + Hex(writeVal) : writeValLabel;
    return text;
}

ILWriteLow::ILWriteLow(int32_t address, const std::string& variable) : ILWrite(address, variable)
{
    cmdType = IL_WRITE_LOW;
}

ILWriteHigh::ILWriteHigh(int32_t address, const std::string& variable) : ILWrite(address, variable)
{
    cmdType = IL_WRITE_HIGH;
}

ILCopy::ILCopy(int32_t dest, int32_t src) : IILCmd(IL_COPY), destAddr(dest), srcAddr(src) {}
ILCopy::ILCopy(int32_t dest, const std::string& src) : IILCmd(IL_COPY), destAddr(dest), srcLabel(src) {}
ILCopy::ILCopy(const std::string& dest, const std::string& src) : IILCmd(IL_COPY), destLabel(dest), srcLabel(src) {}
ILCopy::ILCopy(const std::string& dest, int32_t src) : IILCmd(IL_COPY), srcAddr(src), destLabel(dest) {}

// Returns true and sets address when no label was given, false and sets label otherwise; the other
// out-parameter is left as it was.
bool ILCopy::GetDest(uint32_t& address, std::string& label) const
{
    if (destLabel.empty()) {
        address = static_cast<uint32_t>(destAddr);
        return true;
    }
    label = destLabel;
    return false;
}

bool ILCopy::GetSrc(uint32_t& address, std::string& label) const
{
    if (srcLabel.empty()) {
        address = static_cast<uint32_t>(srcAddr);
        return true;
    }
    label = srcLabel;
    return false;
}

std::string ILCopy::Dump(SeqLabelTable&)
{
    std::string text = std::string(T3) + "Copy" + T2;
    text += destLabel.empty() ? std::to_string(static_cast<uint32_t>(destAddr)) : destLabel;
    text += ":";
    // Unlike ILWrite, the source address prints in hex: copying 32 to 16 dumps "16:0x20".
    text += srcLabel.empty() ? "0x" + Hex(static_cast<uint32_t>(srcAddr)) : srcLabel;
    return text + "\n";
}

ILWriteBit::ILWriteBit(uint32_t address, uint32_t m, uint32_t v)
    : IILCmd(IL_WRITE_BIT), bitAddr(address), mask(m), value(v) {}
ILWriteBit::ILWriteBit(const std::string& label, uint32_t m, uint32_t v)
    : IILCmd(IL_WRITE_BIT), bitAddrLabel(label), mask(m), value(v) {}

// Yields the bit target's address or label, with the same true/false convention as
// ILCopy::GetDest.
bool ILWriteBit::GetWriteVal(uint32_t& address, std::string& label) const
{
    if (bitAddrLabel.empty()) {
        address = bitAddr;
        return true;
    }
    label = bitAddrLabel;
    return false;
}

std::string ILWriteBit::Dump(SeqLabelTable&)
{
    std::string target = bitAddrLabel.empty() ? "0x" + Hex(bitAddr) : bitAddrLabel;
    // The mask prints without "0x" while target and value have it: mask 0xF0, value 1 at 0x10
    // gives "0x10,f0,0x1".
    return std::string(T3) + "Writebit" + T2 + target + "," + Hex(mask) + ",0x" + Hex(value) + "\n";
}

ILAdd::ILAdd(const std::string& label, uint32_t v) : IILCmd(IL_ADD), paramLabel(label), addValue(v) {}

std::string ILAdd::Dump(SeqLabelTable&)
{
    return std::string(T3) + "Add" + T2 + paramLabel + "+=" + "0x" + Hex(addValue) + "\n";
}

ILWait::ILWait(uint32_t cycles) : IILCmd(IL_WAIT_CYCLES), count(cycles), timerEnable(true) {}

// A zero count means waiting for the signal alone: c = 0 gives IL_WAIT_SIGNAL with the timer off,
// c = 5 gives IL_WAIT_SIGNAL_COUNT with the timer on.
ILWait::ILWait(ILWaitSignal_E s, uint32_t c)
    : IILCmd(c != 0 ? IL_WAIT_SIGNAL_COUNT : IL_WAIT_SIGNAL), count(c), signal(s), conditionEnable(true),
      timerEnable(c != 0)
{
}

// Delegates to the cycle form, e.g. 2 ms at clock 100 becomes 2000 us times 100 = 200000 cycles.
ILWait::ILWait(uint32_t time, Korvat::Utils::TimeUnit unit, uint32_t clock)
    : ILWait(static_cast<uint32_t>(
          Korvat::Utils::UnitsConverter::ConvertTime(time, unit, Korvat::Utils::MicroSec) * clock))
{
}

std::string ILWait::Dump(SeqLabelTable&)
{
    std::string text = std::string(T3) + "Wait " + T2;
    // The timer part always prints; the signal mask follows only when a signal condition is set.
    text += timerEnable ? "timer condition enable:" + Hex(count) : std::string("timer condition disable");
    if (conditionEnable)
        text += ",condition enable:0x" + Hex(signal);
    return text + "\n";
}

std::string ILDelay::Dump(SeqLabelTable&)
{
    return std::string(T3) + "Delay" + T2 + std::to_string(static_cast<uint32_t>(delay)) + "\n";
}

std::string ILNoOpreand::Dump(SeqLabelTable&)
{
    return std::string(T3) + " NOP x" + std::to_string(count);
}

// Starts as IL_NOP until Init sets the real kind; hostValue and inverted are stored but Dump never
// prints them.
ILCondition::ILCondition(IILParam& param, uint32_t host, uint32_t imm, ConditionType_Enum type, bool invert)
    : IILCmd(IL_NOP), conditionType(type), immediate(imm), paramLabel(param.GetName()), hostValue(host),
      inverted(invert)
{
    Init(type);
}

void ILCondition::Init(ConditionType_Enum type)
{
    if (type > CONDITION_AND)
        SEQ_RAISE(kILCommandsFile, "Init", SeqErr::SwitchCaseNotSupported, 0);
    // Kinds follow ConditionType_Enum order from IL_COND_GREATER: EQUAL (2) gives 14 + 2 = 16 =
    // IL_COND_EQUAL, and AND (4) gives 18.
    cmdType = static_cast<uint32_t>(IL_COND_GREATER) + static_cast<uint32_t>(type);
}

std::string ILCondition::Dump(SeqLabelTable&)
{
    const char* op = nullptr;
    // Only the four comparisons have operator text; any other type, CONDITION_AND included, raises
    // here.
    switch (conditionType) {
    case CONDITION_GREATER: op = ">"; break;
    case CONDITION_LESS: op = "<"; break;
    case CONDITION_EQUAL: op = "=="; break;
    case CONDITION_NOT_EQUAL: op = "!="; break;
    default: SEQ_RAISE(kILCommandsFile, "Dump", SeqErr::SwitchCaseNotSupported, 0);
    }
    return std::string(T3) + "Condition set " + T2 + ":" + paramLabel + op + Hex(immediate) + "\n";
}

ILIf::ILIf() : IILCmd(IL_IF), labelId(labelCount++) {}
ILElse::ILElse() : IILCmd(IL_ELSE), labelId(labelCount++) {}
ILEndIf::ILEndIf() : IILCmd(IL_END_IF), labelId(labelCount++) {}
ILWhile::ILWhile() : IILCmd(IL_WHILE), labelId(labelCount++) {}
// Takes the current count; only the closing form advances it, so for one loop its breaks and its
// end share an id, e.g. break 0, end 0, next loop 1.
ILEndWhile::ILEndWhile(bool isBreak) : IILCmd(isBreak ? IL_WHILE_BREAK : IL_END_WHILE), labelId(labelCount)
{
    if (!isBreak)
        ++labelCount;
}

std::string ILIf::Dump(SeqLabelTable&)
{
    return std::string(T3) + "If " + T2 + "label_" + std::to_string(labelId) + "\n";
}
std::string ILElse::Dump(SeqLabelTable&)
{
    return std::string(T3) + "Else " + T2 + "label_else_" + std::to_string(labelId) + "\n";
}
std::string ILEndIf::Dump(SeqLabelTable&)
{
    return std::string(T3) + "End" + T2 + "label_end_" + std::to_string(labelId) + "\n";
}
std::string ILWhile::Dump(SeqLabelTable&)
{
    return std::string(T3) + "While" + T2 + "label_while_start" + std::to_string(labelId) + "\n";
}
std::string ILEndWhile::Dump(SeqLabelTable&)
{
    // Dumps two lines: the jump back to the loop start and the loop's end label.
    return std::string("Jump") + T2 + "label_while_start" + std::to_string(labelId) + "\n" + "WhileEnd" + T2 +
           "label_while_end" + std::to_string(labelId) + "\n";
}
std::string ILStop::Dump(SeqLabelTable&) { return "Stop"; }
// Labels, comments and record objects dump as empty strings, so they add nothing visible to a
// dump.
std::string ILLabel::Dump(SeqLabelTable&) { return std::string(); }
std::string ILComment::Dump(SeqLabelTable&) { return std::string(); }
std::string ILJump::Dump(SeqLabelTable&) { return "jump to label"; }
std::string ILFuncCall::Dump(SeqLabelTable&) { return "calling func"; }
std::string ILFuncReturn::Dump(SeqLabelTable&) { return "calling return "; }
std::string ILTrace::Dump(SeqLabelTable&) { return std::string(T3) + "Trace " + T2 + "\n"; }
std::string ILSetError::Dump(SeqLabelTable&)
{
    return std::string(T3) + "SetError " + T2 + std::to_string(errorCode) + "\n";
}
std::string ILSeqAssignUid::Dump(SeqLabelTable&) { return "Function is assign to sequencer " + seqUid + "\n"; }
std::string ILRecordObject::Dump(SeqLabelTable&) { return std::string(); }
std::string ILSetBreakablePosition::Dump(SeqLabelTable&) { return std::string(T3) + "Breakable position"; }
std::string ILSetLabelValue::Dump(SeqLabelTable&)
{
    return std::string(T3) + "Setting Label:" + label + "=" + std::to_string(value);
}
std::string ILAddLabel::Dump(SeqLabelTable&)
{
    return std::string(T3) + "Setting Add:" + label + "=" + std::to_string(value);
}
std::string ILStartBalanceSection::Dump(SeqLabelTable&) { return std::string(T3) + "Start Balancing Section"; }
std::string ILStoptBalanceSection::Dump(SeqLabelTable&) { return std::string(T3) + "Stop Balancing Section"; }
