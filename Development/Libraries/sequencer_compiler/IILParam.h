#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class ILCondition;

// A device-side variable: one 16-bit word of the sequencer's parameter memory,
// known to IL by its name. The compiler gives each name an address at its first
// use in a page; the object only carries the name and a host-side value.
class IILParam {
public:
    virtual ~IILParam() = default;

    virtual std::string Dump() = 0;
    virtual uint32_t Get() = 0;
    virtual void Set(uint32_t value) = 0;
    virtual void SetAddr(int32_t address) = 0;
    virtual ILCondition* operator>(const uint16_t& immediate) = 0;
    virtual ILCondition* operator<(const uint16_t& immediate) = 0;
    virtual ILCondition* operator==(const uint16_t& immediate) = 0;
    virtual ILCondition* operator!=(const uint16_t& immediate) = 0;
    virtual IILParam* GetCopy() = 0;

    // Names the parameter "<name>_<own address>" so that several instances of
    // one module get distinct parameters.
    void SetParamLabel(const std::string& label, const std::string& declaringFile);

    const std::string& GetName() const { return name; }

    std::string name;
    uint32_t size = 1;
    int32_t addr = -1;
    bool labelSet = false;
    std::string file = "not known";
    uint32_t line = 0;

    // Numbers parameters made without a name. Process-wide and unguarded:
    // parameters are created on one thread at a time (see ILBase.h).
    static uint32_t paramAllocCount;
};

class ILParamShort : public IILParam {
public:
    // Named "param_name_undefined<n>" with the next counter number.
    ILParamShort();
    // Keeps the name unchanged.
    ILParamShort(const std::string& exactName, const std::string& declaringFile, int32_t declaringLine);
    ILParamShort(const ILParamShort&) = delete;
    ILParamShort& operator=(const ILParamShort&) = delete;

    void Initialize(const std::string& label, uint16_t initial, bool exactName);

    std::string Dump() override;
    uint32_t Get() override { return value; }
    void Set(uint32_t v) override { value = v; }
    void SetAddr(int32_t address) override { addr = address; }
    ILParamShort& operator=(const uint16_t& v)
    {
        value = v;
        return *this;
    }

    ILCondition* operator>(const uint16_t& immediate) override;
    ILCondition* operator<(const uint16_t& immediate) override;
    ILCondition* operator==(const uint16_t& immediate) override;
    ILCondition* operator!=(const uint16_t& immediate) override;
    // Bit test: holds when every bit of the immediate is set.
    virtual ILCondition* operator&(const uint16_t& immediate);
    IILParam* GetCopy() override;

    uint32_t value = 0;
};

std::ostream& operator<<(std::ostream& out, ILParamShort& param);

class ILParamArray {
public:
    ILParamArray(uint32_t count, const std::string& prefix);
    void Initialize(const std::string& prefix, uint32_t count);
    ILParamShort& operator[](std::size_t index) { return *elements_[index]; }
    std::size_t Size() const { return elements_.size(); }

private:
    std::vector<std::unique_ptr<ILParamShort>> elements_;
};

// "variable" followed by a process-wide counter, which then goes up. Sweep
// builds run one at a time, so the counter is not synchronised.
std::string NextILVariableName();

// A named 32-bit compile-time value; IL refers to it by its name, and writes
// of its halves take the value the name has as a label when compiled. One
// made without a name draws the next counter name.
struct ILVariable {
    std::string name = NextILVariableName();
    uint32_t value = 0;
};

// Stands for "no parameter"; made when the library loads.
extern ILParamShort IlNoSet;
