/*
 * Holds the name, address, size and host-side value of sequencer parameters, and prints them for
 * dumps. Comparing a parameter with an immediate builds an ILCondition that carries its current
 * value. Two unguarded process-wide counters supply names: one for parameters made without a name,
 * one for ILVariable. An array creates its elements through the default constructor and then
 * renames them by position.
 */
#include "Libraries/sequencer_compiler/IILParam.h"

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>

#include "Libraries/sequencer_compiler/ILCommands.h"

uint32_t IILParam::paramAllocCount = 0;

// Default-constructed during static initialisation, so it takes a number from paramAllocCount.
ILParamShort IlNoSet;

namespace {
uint32_t ilVariableCounter = 0;
}

// Post-increment, so the first name is "variable0".
std::string NextILVariableName() { return "variable" + std::to_string(ilVariableCounter++); }

void IILParam::SetParamLabel(const std::string& label, const std::string& declaringFile)
{
    // Sized from the formatted length, so long names are never cut.
    int n = std::snprintf(nullptr, 0, "%s_%p", label.c_str(), static_cast<const void*>(this));
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%s_%p", label.c_str(), static_cast<const void*>(this));
    name = text;
    file = declaringFile;
    labelSet = true;
}

ILParamShort::ILParamShort()
{
    file = "not known";
    line = 0;
    labelSet = false;
    Initialize("param_name_undefined", 0, false);
}

ILParamShort::ILParamShort(const std::string& exactName, const std::string& declaringFile, int32_t declaringLine)
{
    file = declaringFile;
    line = static_cast<uint32_t>(declaringLine);
    labelSet = false;
    Initialize(exactName, 0, true);
}

void ILParamShort::Initialize(const std::string& label, uint16_t initial, bool exactName)
{
    // -1 marks an address the compiler has not assigned yet.
    SetAddr(-1);
    size = 1;
    Set(initial);
    if (exactName) {
        name = label;
    } else {
        ++paramAllocCount;
        // The counter is bumped before use, so the first unnamed parameter is
        // "param_name_undefined1".
        name = label + std::to_string(paramAllocCount);
    }
}

std::string ILParamShort::Dump()
{
    std::ostringstream out;
    if (file == "not known")
        out << std::setw(60) << " ";
    else
        out << std::setw(60) << file << ":" << std::setw(10) << std::dec << line;
    out << std::setw(30) << name;
    // An unassigned address of -1 prints as 0xffffffff. The fill goes back to spaces so later
    // fields are not zero-padded.
    out << ": 0x" << std::setw(6) << std::setfill('0') << std::hex << static_cast<uint32_t>(addr) << std::setfill(' ');
    out << ":" << std::hex << size << "\n";
    return out.str();
}

ILCondition* ILParamShort::operator>(const uint16_t& immediate)
{
    // Allocates a new condition on every call, holding the value as it is at that moment.
    return new ILCondition(*this, Get(), immediate, CONDITION_GREATER, false);
}

ILCondition* ILParamShort::operator<(const uint16_t& immediate)
{
    return new ILCondition(*this, Get(), immediate, CONDITION_LESS, false);
}

ILCondition* ILParamShort::operator==(const uint16_t& immediate)
{
    return new ILCondition(*this, Get(), immediate, CONDITION_EQUAL, false);
}

ILCondition* ILParamShort::operator!=(const uint16_t& immediate)
{
    return new ILCondition(*this, Get(), immediate, CONDITION_NOT_EQUAL, false);
}

ILCondition* ILParamShort::operator&(const uint16_t& immediate)
{
    return new ILCondition(*this, Get(), immediate, CONDITION_AND, false);
}

IILParam* ILParamShort::GetCopy()
{
    // The default constructor takes a counter number before the name is overwritten, so each copy
    // uses one up.
    auto* copy = new ILParamShort();
    copy->name = name;
    copy->size = size;
    copy->addr = addr;
    copy->labelSet = labelSet;
    copy->file = file;
    copy->line = line;
    copy->value = value;
    return copy;
}

std::ostream& operator<<(std::ostream& out, ILParamShort& param)
{
    return out << param.Get();
}

ILParamArray::ILParamArray(uint32_t count, const std::string& prefix)
{
    Initialize(prefix, count);
}

void ILParamArray::Initialize(const std::string& prefix, uint32_t count)
{
    // Grows the array through the default constructor, which bumps paramAllocCount for each new
    // element. resize only ever shrinks. Every element is then renamed, so prefix "gain" with
    // count 3 gives gain0, gain1 and gain2.
    while (elements_.size() < count)
        elements_.push_back(std::make_unique<ILParamShort>());
    elements_.resize(count);
    for (std::size_t i = 0; i < elements_.size(); ++i)
        elements_[i]->name = prefix + std::to_string(i);
}
