#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IILParam;
struct ILVariable;

// How one value of a device trace record is obtained. The compiler tests
// isRegister first, then isName; otherwise `value` is an immediate.
struct ParamDesc {
    bool isName = false;
    bool isRegister = false;
    uint32_t registerAddress = 0;
    std::string name;
    uint32_t value = 0;
};

// A named device trace record: its parameters in device order and, once read
// back from a page's trace buffer, their values. Copies share the parameter
// descriptions but keep their own values.
class TraceMetadata {
public:
    TraceMetadata();
    explicit TraceMetadata(std::string name);
    TraceMetadata(TraceMetadata& other);
    TraceMetadata& operator=(const TraceMetadata&) = delete;

    std::string GetName() const { return name_; }
    std::vector<std::string>& GetParamOrderVector() { return order_; }

    // Takes ownership of `desc`; raises 0xE0022 for a name already present.
    void SetParam(const std::string& paramName, ParamDesc* desc);
    void SetParam(const std::string& paramName, unsigned value);
    void SetParam(const std::string& paramName, const std::string& label);
    void SetParam(const std::string& paramName, const char* label) { SetParam(paramName, std::string(label)); }
    void SetParam(const std::string& paramName, ILVariable& var);
    void SetParam(const std::string& paramName, IILParam& param);
    // A chip register object (anything with a 16-bit `address` and a
    // `touched` mask): traced by the register's current value.
    template <typename Reg>
        requires requires(const Reg& r) {
            r.address;
            r.touched;
        } && (sizeof(Reg::address) == 2)
    void SetParam(const std::string& paramName, Reg& reg)
    {
        SetRegisterParam(paramName, static_cast<uint16_t>(reg.address));
    }
    void SetRegisterParam(const std::string& paramName, uint16_t address);

    void AddToOrderVector(const std::string& paramName) { order_.push_back(paramName); }
    void SetValue(const std::string& paramName, unsigned value);
    unsigned GetValue(const std::string& paramName) const;
    std::shared_ptr<ParamDesc>& GetParamType(const std::string& paramName);
    void SetAttribute(const std::string& key, const std::string& value);
    std::string GetAttribute(const std::string& key) const;

private:
    std::string name_;
    std::unordered_map<std::string, std::shared_ptr<ParamDesc>> params_;
    std::vector<std::string> order_;
    std::unordered_map<std::string, uint32_t> values_;
    std::unordered_map<std::string, std::string> attributes_;
};
