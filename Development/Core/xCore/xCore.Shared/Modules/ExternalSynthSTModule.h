#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

class IGpioModule;
class MedusanInitTable;
class SpiProtocol;

// An external wideband PLL synthesizer serving the chip as its RF source,
// programmed over the bit-banged SPI master. The register image is set from
// the module's parameters when the model is bound and never written back:
// every tuning starts from the same initial words.
class ExternalSynthSTModule : public ISynthModule {
public:
    explicit ExternalSynthSTModule(HWModuleInfo& info);
    ~ExternalSynthSTModule() override;

    static std::unique_ptr<IHWModule> BuildExternalSynthSTModule(HWModuleInfo& info);

    // Replaces the SPI master and the init table; a GPIO owner of another
    // class raises 0xE004E.
    void AcquireModelResources(IInstrumentModel& model) override;
    // The SPI master hands its write frame to the next compile.
    void OnBuildSweepBegin() override;

    // The operations below raise 0xD0002 before AcquireModelResources.
    PILFunc Initialize() override;
    // loFrequency in MHz; the flags are neither read nor written.
    PILFunc SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool bit0) override;
    // Empty: the module reports no lock state.
    PILFunc IsLocked(ILParamShort& lockStatus) override;

    // The words of registers 0, 1 and 2 for an output of frequencyGHz. Below
    // 46.875 MHz (no integer word of 25 or more) or outside 0 to 6000 MHz:
    // 0xE0031; a fractional word above 511: 0xE0032; no modulus: 0x80008.
    void CalculateExtSynthParams(double frequencyGHz, unsigned int& reg0, unsigned int& reg1, unsigned int& reg2);
    PILFunc ExtSetRFBandForExternal(Korvat::RFSource source);
    PILFunc ExtSetRFBandForExternal() { return ExtSetRFBandForExternal(rfSource); }
    PILFunc ExtReadRegister(RegisterBaseUnsignedInt& reg);
    PILFunc InitializeParametersFromMedusanInitTable();
    void SetRegsCustomValues();

    const RegisterBaseUnsignedInt& Register(int number) const { return registers.at(number); }
    int RFOutputEnablePin() const { return rfOutputEnablePin; }

private:
    struct KeyedField {
        RegisterFieldUnsignedInt field;
        const char* key;  // null: changed only through the register's value
    };

    void CheckModelResources(const char* function, int line) const;

    Korvat::RFSource rfSource;
    std::unique_ptr<SpiProtocol> spi;
    IGpioModule* gpioModule = nullptr;  // not owned
    int rfOutputEnablePin = 0;
    int digitalPllClockMHz = 0;
    int postInitDelayUs;
    std::unique_ptr<MedusanInitTable> initTable;
    std::array<RegisterBaseUnsignedInt, 10> registers;  // by register number
    std::vector<KeyedField> fields;                     // register 0 first
};

// Euclid's greatest common divisor.
int my_gcd(int a, int b);
