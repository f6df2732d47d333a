#pragma once

#include <string>
#include <unordered_map>

class IInstrumentModel;
class TRModule;

// The model's TR modules by the UID of the chip each sits on, as the gain and
// port-state commands reach a port's front end. The modules stay the model's.
class TRModuleTable {
public:
    // Every "TRModule" of the model; a later module of a chip replaces an
    // earlier one, and a module of another class under that name raises 0xE004E.
    void Bind(IInstrumentModel& model);

    // 0xE004E naming the chip when it has no TR module.
    TRModule& ForChip(const std::string& chipUid) const;
    // The module of the model's first chip with one; null without any.
    TRModule* First() const;
    int ChipCount() const { return static_cast<int>(modules_.size()); }

private:
    std::unordered_map<std::string, TRModule*> modules_;
    std::string firstChip_;
};
