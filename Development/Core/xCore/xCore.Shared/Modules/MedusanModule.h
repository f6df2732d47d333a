#pragma once

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"

class IDeviceCom;
class DeviceProtocol;
class Sequencer;

// One radar chip of a board: its device connection and sequencer, the power
// state of its converters and its init table.
class MedusanModule : public IHWModule {
public:
    explicit MedusanModule(HWModuleInfo& info);
    ~MedusanModule() override;

    static std::unique_ptr<IHWModule> BuildMedusanModule(HWModuleInfo& info);

    // The init-table writes, then both PLLs' CFG0 and the LO generation.
    PILFunc Initialize() override;
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;

    PILFunc InitializeParametersFromMedusanInitTable();

    Sequencer* GetSequencer() { return sequencer.get(); }
    IDeviceCom* GetMedusanDevice() { return device; }
    bool IsADC0On() const { return adc0On; }
    bool IsADCWOn() const { return adcwOn; }
    bool IsDAC1On() const { return dac1On; }
    bool IsDAC2On() const { return dac2On; }

    // Reads every register of the chip's table from the chip and writes one
    // "<name> = 0x%4X\r\n" line each. An uncreatable file raises 0x20006
    // before any read; a failed read propagates, the lines before it stay.
    void DumpRegisters(std::string fileName);

private:
    IDeviceCom* device = nullptr;
    std::unique_ptr<MedusanHWAddress> chipAddress;
    // Made together with the sequencer, which only borrows it.
    std::unique_ptr<DeviceProtocol> protocol;
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<MedusanInitTable> initTable;
    bool adc0On = true;
    bool adcwOn = false;
    bool dac1On = true;
    bool dac2On = true;
};

// The chip address of a row, parsed anew; another kind raises 0x80006.
std::unique_ptr<MedusanHWAddress> ParseChipAddress(const HWModuleInfo& info);
// After a chip's init rows: both PLLs' CFG0 (RF2 first) and the LO
// generation, each written whole.
void AppendChipInitDefaults(ILFunction& il);
// An IL operation asked of a module before its model phase: 0xD0002 naming
// the module.
[[noreturn]] void RaiseModelResourcesMissing(const std::string& appId, const char* function, int line);
