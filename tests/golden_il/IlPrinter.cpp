/*
 * Turns an IL function into golden text that stays the same from run to run. PrintIl writes the
 * function's tag, one "calls" line per called tag, one line per command from Line, then each
 * called function's body indented under a "function" line. Line switches on cmdType, casts the
 * command to the matching IL class and prints its fields. Addresses and values go through Hex and
 * names through NormalisedName, so object addresses and counters do not differ between runs.
 * NormalisedLabelName applies the block-label rule after NormalisedName.
 */
#include "golden_il/IlPrinter.h"

#include <cstdio>
#include <regex>
#include <sstream>

#include "Libraries/sequencer_compiler/ILFunction.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    // "%04X" pads to at least four digits but never cuts, so 0x20 prints "0x0020" and 0x12345
    // prints "0x12345"; 16 bytes hold "0x", eight digits and the terminator.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string Operand(int32_t address, const std::string& label)
{
    // A set label wins and the numeric address is not printed: address 0x20 with label "" gives
    // "0x0020", with label "gain" gives "@gain".
    return label.empty() ? Hex(static_cast<uint32_t>(address)) : "@" + NormalisedName(label);
}

const char* ConditionOperator(ConditionType_Enum type)
{
    switch (type) {
    case CONDITION_GREATER: return ">";
    case CONDITION_LESS: return "<";
    case CONDITION_EQUAL: return "==";
    case CONDITION_NOT_EQUAL: return "!=";
    case CONDITION_AND: return "&";
    }
    // A condition type outside the five cases prints "?", so the line still has an operator.
    return "?";
}

std::string Line(IILCmd& cmd)
{
    std::ostringstream out;
    switch (cmd.cmdType) {
    case IL_WRITE:
    case IL_WRITE_LOW:
    case IL_WRITE_HIGH: {
        // cmdType picks the concrete class; each case casts to the class that its kinds are built
        // as.
        auto& w = static_cast<ILWrite&>(cmd);
        out << (cmd.cmdType == IL_WRITE ? "write " : cmd.cmdType == IL_WRITE_LOW ? "writelow " : "writehigh ")
            << Operand(w.writeAddr, w.writeAddrLabel) << " "
            << (w.writeValLabel.empty() ? Hex(w.writeVal) : "@" + NormalisedName(w.writeValLabel));
        break;
    }
    case IL_COPY: {
        auto& c = static_cast<ILCopy&>(cmd);
        out << "copy " << Operand(c.destAddr, c.destLabel) << " <- " << Operand(c.srcAddr, c.srcLabel);
        break;
    }
    case IL_WRITE_BIT: {
        auto& b = static_cast<ILWriteBit&>(cmd);
        // bitAddr is cast so the bit address can go through the same Operand formatting as the
        // other addresses.
        out << "writebit " << Operand(static_cast<int32_t>(b.bitAddr), b.bitAddrLabel) << " mask " << Hex(b.mask)
            << " value " << Hex(b.value);
        break;
    }
    case IL_ADD: {
        auto& a = static_cast<ILAdd&>(cmd);
        out << "add @" << NormalisedName(a.paramLabel) << " " << a.addValue;
        break;
    }
    case IL_WAIT_CYCLES:
    case IL_WAIT_SIGNAL:
    case IL_WAIT_SIGNAL_COUNT: {
        auto& w = static_cast<ILWait&>(cmd);
        // Cycle waits print only the count; both signal kinds also print the signal in hex.
        if (cmd.cmdType == IL_WAIT_CYCLES)
            out << "wait " << w.count;
        else
            out << "waitsignal " << Hex(w.signal) << " count " << w.count;
        break;
    }
    case IL_COND_GREATER:
    case IL_COND_LESS:
    case IL_COND_EQUAL:
    case IL_COND_NOT_EQUAL:
    case IL_COND_AND: {
        auto& c = static_cast<ILCondition&>(cmd);
        // Condition lines are indented by two spaces to set them apart from the statement lines.
        out << "  cond " << (c.inverted ? "NOT " : "") << "@" << NormalisedName(c.paramLabel) << " "
            << ConditionOperator(c.conditionType) << " " << c.immediate;
        break;
    }
    case IL_IF: out << "if"; break;
    case IL_ELSE: out << "else"; break;
    case IL_END_IF: out << "endif"; break;
    case IL_WHILE: out << "while"; break;
    case IL_END_WHILE: out << "endwhile"; break;
    case IL_WHILE_BREAK: out << "break"; break;
    case IL_STOP: out << "stop"; break;
    case IL_LABEL: out << "label " << NormalisedName(static_cast<ILLabel&>(cmd).labelName); break;
    case IL_COMMENT: out << "comment " << static_cast<ILComment&>(cmd).text; break;
    // Unlike label names, jump targets and call tags are printed as they are, without normalising.
    case IL_JUMP: out << "jump " << static_cast<ILJump&>(cmd).labelName; break;
    case IL_FUNC_CALL: out << "call " << static_cast<ILFuncCall&>(cmd).funcTag; break;
    case IL_FUNC_RETURN: out << "return"; break;
    case IL_TRACE: {
        auto& t = static_cast<ILTrace&>(cmd);
        // A trace without metadata prints "(none)" instead of dereferencing a null pointer.
        out << "trace " << (t.metadata ? t.metadata->GetName() : std::string("(none)"));
        break;
    }
    case IL_SET_ERROR: {
        auto& e = static_cast<ILSetError&>(cmd);
        out << "seterror " << Hex(e.errorCode) << (e.stopAfter ? " stop" : " nostop");
        break;
    }
    case IL_RECORD_OBJECT: out << "record " << static_cast<ILRecordObject&>(cmd).size; break;
    case IL_BREAKABLE_POSITION: out << "breakable"; break;
    case IL_SET_LABEL_VALUE: {
        auto& l = static_cast<ILSetLabelValue&>(cmd);
        out << "labelset " << NormalisedName(l.label) << " " << Hex(l.value);
        break;
    }
    case IL_ADD_LABEL: {
        auto& l = static_cast<ILAddLabel&>(cmd);
        out << "labeladd " << NormalisedName(l.label) << " " << Hex(l.value);
        break;
    }
    case IL_START_BALANCE: out << "balancestart"; break;
    case IL_STOP_BALANCE: out << "balanceend " << static_cast<ILStoptBalanceSection&>(cmd).sectionId; break;
    case IL_NO_OPERAND: out << "nop " << static_cast<ILNoOpreand&>(cmd).count; break;
    // A kind with no case, such as one made by the script's "rawkind", prints its number, so it
    // still gets a stable line.
    default: out << "kind " << cmd.cmdType; break;
    }
    // The redundant flag is checked for every kind, so a fixture also records which commands carry
    // it.
    if (cmd.redundant)
        out << " (redundant)";
    return out.str();
}

}  // namespace

std::string NormalisedName(const std::string& name)
{
    // Six or more hex digits after an underscore at the end count as an address: "gain_0x7f12ab"
    // becomes "gain_@", while "reg_12" stays as it is.
    static const std::regex address("_(0x)?[0-9a-fA-F]{6,}$");
    static const std::regex counter("^param_name_undefined[0-9]+$");
    static const std::regex variable("^variable[0-9]+$");
    // The counter and variable patterns must match the whole name and are tried before the address
    // replacement: "variable12" becomes "variable#".
    if (std::regex_match(name, counter))
        return "param_name_undefined#";
    if (std::regex_match(name, variable))
        return "variable#";
    return std::regex_replace(name, address, "_@");
}

std::string NormalisedLabelName(const std::string& name)
{
    static const std::regex block("^(label_[A-Za-z]+)[0-9]+$");
    // Runs on the already normalised name: "label_end12" becomes "label_end#". A plain "label_end"
    // is unchanged, because the pattern needs at least one digit.
    return std::regex_replace(NormalisedName(name), block, "$1#");
}

std::string PrintIl(const ILFunction& function)
{
    std::ostringstream out;
    // The "calls" lines follow the iteration order of GetCalledFuncs, and the bodies below use the
    // same order.
    out << "tag " << function.GetFuncTag() << "\n";
    for (const auto& [tag, called] : function.GetCalledFuncs())
        out << "calls " << tag << "\n";
    ILCmdList& commands = function.GetCommands();
    for (int i = 0; i < commands.Count(); ++i)
        out << Line(*commands[i]) << "\n";
    // A called function's body once, after the caller's own commands.
    for (const auto& [tag, called] : function.GetCalledFuncs()) {
        // A called entry without a function object gets only its "calls" line and no body.
        if (called == nullptr)
            continue;
        out << "function " << tag << "\n";
        ILCmdList& body = called->GetCommands();
        for (int i = 0; i < body.Count(); ++i)
            out << "  " << Line(*body[i]) << "\n";
    }
    return out.str();
}
