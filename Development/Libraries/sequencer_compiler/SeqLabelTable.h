#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

class IILParam;

// Entry kinds: 1 parameter (value = parameter-memory address), 2 label
// (instruction address or a value the program set), 0 made by a lookup.
struct ILabelType {
    uint32_t type = 0;
    uint32_t value = 0;
};

enum : uint32_t { LABEL_KIND_NONE = 0, LABEL_KIND_PARAM = 1, LABEL_KIND_LABEL = 2, LABEL_KIND_3 = 3, LABEL_KIND_4 = 4 };

constexpr uint32_t kParamMemoryBase = 0x80000;

// Names the compiler and the device-side trace code agree on.
inline constexpr const char* kTracePtrLabel = "tracePtr";          // first word after a page's parameters
inline constexpr const char* kLastTracePtrParam = "lastTracePtr";  // end of the trace data written so far
inline constexpr const char* kBalanceWaitPrefix = "balance_wait_"; // + section number

// The labels and parameters of one page. Parameters get consecutive words of
// parameter memory from 0x80000 at their first lookup.
class SeqLabelTable {
public:
    uint32_t SetLabel(const std::string& name, uint32_t value);
    uint32_t SetParamter(const std::string& name, uint32_t address);
    // Value of an existing entry of any kind; a new name becomes a parameter,
    // and "tracePtr" then follows the end of the parameters.
    uint32_t GetParamAddr(const std::string& name);
    uint32_t GetIlParamAddr(const std::string& name);
    uint32_t GetIlParamAddr(IILParam& param);
    uint32_t GetLabelType(const std::string& name);
    ILabelType& GetLabelMap(const std::string& name);
    uint32_t GetLabelValue(const std::string& name);
    uint32_t GetEndTraceAddr();
    // Lookup that raises nothing; null when the name is absent.
    const ILabelType* Find(const std::string& name) const;

    void Serialize(std::ostream& out) const;
    // Fills `table` from a stream written by Serialize. A count of 0 or less
    // stops reading; a stream that ends early, whose lengths exceed what it
    // holds or whose count exceeds `maxEntries` raises 0xE0072.
    static void Deserialize(std::istream& in, SeqLabelTable& table, uint64_t maxEntries = UINT64_MAX);

    const std::map<std::string, ILabelType>& Entries() const { return entries; }
    uint32_t NextParamAddr() const { return nextParamAddr; }
    void SetNextParamAddr(uint32_t a) { nextParamAddr = a; }

private:
    std::map<std::string, ILabelType> entries;
    uint32_t nextParamAddr = kParamMemoryBase;
};
