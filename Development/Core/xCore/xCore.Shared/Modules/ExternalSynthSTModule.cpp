/*
 * Drives an external PLL synthesizer through a bit-banged SPI master built on GPIO pins. The
 * constructor builds a ten-register image and field views into it. AcquireModelResources must run
 * next: it binds the GPIO module, the SPI master and the init table, then loads the image from the
 * "StReg" parameters and the per-field overrides. Initialize writes the whole image.
 * SetLoFrequency derives fresh words for registers 0, 1 and 2 from that image without changing it.
 */
#include "Core/xCore/xCore.Shared/Modules/ExternalSynthSTModule.h"

#include <cmath>
#include <string>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Core/xCore/xCore.Shared/Modules/SpiProtocol.h"
#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList FREQUENCY_OUT_OF_RANGE = 0xE0031;
constexpr ErrorsList N_TOO_BIG = 0xE0032;
constexpr ErrorsList CALCULATION_ERROR = 0x80008;
constexpr ErrorsList BAD_GPIO_ADDRESS = 0x80004;

// Each step of the integer word N moves the VCO by 40 MHz, so N is the VCO divided by 40.
constexpr double kPfdMHz = 40.0;
// The largest modulus the fractional search tries.
constexpr unsigned kMaxModulus = 0x1FFFFF;

struct FieldRow {
    int reg;
    int width;
    int shift;
    const char* key;
};

// One row per EXT_SYNTH_FIELD entry: register number, width, shift and parameter key.
constexpr FieldRow kFieldRows[] = {
#define EXT_SYNTH_FIELD(reg, width, shift, key) {reg, width, shift, key},
#include "Core/xCore/xCore.Shared/Modules/ExternalSynthRegisters.def"
#undef EXT_SYNTH_FIELD
};

PILFunc NewIl(const std::string& tag)
{
    return PILFunc(new ILFunction(__FILE__, tag, __LINE__, "ANY"));
}

}  // namespace

// Euclid by remainders. For gcd(12, 18) the pairs run 12,18 then 18,12 then 12,6 then 6,0,
// returning 6. When b is 0, a is returned unchanged.
int my_gcd(int a, int b)
{
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

ExternalSynthSTModule::ExternalSynthSTModule(HWModuleInfo& info) : ISynthModule(info)
{
    for (unsigned n = 0; n < registers.size(); ++n)
        registers[n] = RegisterBaseUnsignedInt(n);
    // Each field points into registers, so setting a field changes that register's word.
    for (const FieldRow& row : kFieldRows)
        fields.push_back({RegisterFieldUnsignedInt{row.width, row.shift, &registers[row.reg]}, row.key});
    // Both keys go through the raising getter: a module without them fails to construct with 0xD.
    rfSource = static_cast<Korvat::RFSource>(parameters_->GetValueAsInt("RFSource"));
    postInitDelayUs = parameters_->GetValueAsInt("PostInitDelayInUs");
}

ExternalSynthSTModule::~ExternalSynthSTModule()
{
    initTable.reset();
    spi.reset();
}

std::unique_ptr<IHWModule> ExternalSynthSTModule::BuildExternalSynthSTModule(HWModuleInfo& info)
{
    return std::make_unique<ExternalSynthSTModule>(info);
}

void ExternalSynthSTModule::AcquireModelResources(IInstrumentModel& model)
{
    const std::string instrument = model.GetInstrumentID();
    GpioMappingTable gpioTable(instrument);
    GeneralParametersTable general(instrument, "");
    ConfigParameters config(instrument, "");  // opened only to check it is there

    const std::string gpioName = parameters_->GetValueAsString("SynRFOEGpioName");
    const std::string addressText = gpioTable.Lookup(gpioName)->GetGpioHWAddress();
    const std::unique_ptr<HWAddress> address = HWAddressFactory::GenerateHWAddress(addressText);
    const auto* gpioAddress = dynamic_cast<const GpioHWAddress*>(address.get());
    // The named GPIO must resolve to a GPIO address; any other kind raises 0x80004 with the
    // address text.
    if (gpioAddress == nullptr)
        RAISE_XEXCEPTION(1, BAD_GPIO_ADDRESS, 0, addressText);
    rfOutputEnablePin = gpioAddress->GetPinNumber();
    gpioModule = &ModuleOfClass<IGpioModule>(model, gpioAddress->GetHWModuleName(), "GpioModule");

    digitalPllClockMHz = general.GetValueAsInt("DigitalPllCloclInMhz");

    SpiProtocolParameters spiParameters;
    spiParameters.gpioHWModule = gpioModule;
    spiParameters.chipEnableGpioNumber = parameters_->GetValueAsInt("ChipEnableGpioNumber");
    spiParameters.clockGpioNumber = parameters_->GetValueAsInt("ClockGpioNumber");
    spiParameters.dataOutGpioNumber = parameters_->GetValueAsInt("DataOutGpioNumber");
    spiParameters.dataInGpioNumber = parameters_->GetValueAsInt("DataInGpioNumber");
    spiParameters.clockWaitTimeHighInCycles = parameters_->GetValueAsInt("ClockWaitTimeHighInCycles");
    spiParameters.clockWaitTimeLowInCycles = parameters_->GetValueAsInt("ClockWaitTimeLowInCycles");
    spiParameters.clockWaitTimeRecoveryInCycles = parameters_->GetValueAsInt("ClockWaitTimeRecoveryInCycles");
    // The frame is fixed for this part: active-low chip enable, 4 address bits and 27 data bits
    // per word.
    spiParameters.writeBitLevel = false;
    spiParameters.chipEnableActiveHigh = false;
    spiParameters.addressBits = 4;
    spiParameters.dataBits = 27;
    spi = std::make_unique<SpiProtocol>(&spiParameters);

    initTable = std::make_unique<MedusanInitTable>(instrument, "");

    // Each register's base word comes from hex parameter "StReg<n>". The per-field overrides run
    // afterwards, so they win over these base words.
    for (int n = 9; n >= 0; --n) {
        registers[n].value = parameters_->GetHexValueAsUnsignedInt("StReg" + std::to_string(n));
        registers[n].touched = 0xFFFF;
    }
    SetRegsCustomValues();
}

void ExternalSynthSTModule::OnBuildSweepBegin()
{
    if (spi)
        spi->OnBuildSweepBegin();
}

void ExternalSynthSTModule::SetRegsCustomValues()
{
    for (KeyedField& f : fields) {
        if (f.key == nullptr)
            continue;
        // The field's current bits serve as the default, so an absent key leaves the field as its
        // base word set it.
        const uint32_t current = (f.field.reg->value >> f.field.shift) & RegisterBits::Mask(f.field.width);
        f.field.SetValue(parameters_->GetHexValueAsUnsignedIntOrDefault(f.key, current));
    }
}

void ExternalSynthSTModule::CheckModelResources(const char* function, int line) const
{
    if (!spi || gpioModule == nullptr || !initTable)
        RaiseModelResourcesMissing(GetAppID(), function, line);
}

PILFunc ExternalSynthSTModule::Initialize()
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc ExternalSynthSTModule::Initialize()");
    il->Add(spi->Initialize());
    // Makes the RF output enable pin an output, then pulses it high and back low.
    il->Add(gpioModule->SetGpioDirection(GPIO_DIRECTION_OUTPUT, rfOutputEnablePin));
    il->Add(gpioModule->SetGpioValue(true, rfOutputEnablePin));
    il->Add(gpioModule->SetGpioValue(false, rfOutputEnablePin));
    // Registers go out from 9 down to 0, so register 0 comes last, as when tuning.
    for (int n = 9; n >= 0; --n)
        il->Add(spi->WriteData(registers[n]));
    // The delay is counted in PLL clock cycles, microseconds times MHz: 100 us at 40 MHz waits
    // 4000.
    il->Append(new ILWait(static_cast<unsigned>(postInitDelayUs) * static_cast<unsigned>(digitalPllClockMHz)));
    il->Add(ExtSetRFBandForExternal(rfSource));
    return il;
}

void ExternalSynthSTModule::CalculateExtSynthParams(double frequencyGHz, unsigned int& reg0, unsigned int& reg1,
                                                    unsigned int& reg2)
{
    // The outputs start as the image's words and are only ever added to. Each call therefore
    // starts from the same base, and a raise leaves them holding the base words.
    reg2 = registers[2].value;
    reg1 = registers[1].value;
    reg0 = registers[0].value;
    const double x = frequencyGHz * 1000.0;
    // NaN fails here too: nothing below may convert it to an integer.
    if (!(x >= 0 && x <= 6000))
        RAISE_XEXCEPTION(1, FREQUENCY_OUT_OF_RANGE, 0, std::to_str(x));

    // The output divider that brings the VCO to 3000 MHz or more. Below
    // 46.875 MHz none does: the divider stays 1 and the range check fails.
    unsigned divider = 1;
    unsigned k = 0;
    // For 1000 MHz the divider doubles twice (1000, 2000, then 4000), giving divider 4 and k 2. k
    // is added at bit 21 of registers 1 and 2.
    if (x >= 46.875) {
        while (x * divider < 3000) {
            divider *= 2;
            ++k;
        }
    }
    const double vco = x * divider;
    reg1 += k << 21;
    reg2 += k << 21;

    // t is the VCO over 40 MHz and n its integer part: a 4000 MHz VCO gives 100.
    const double t = vco / kPfdMHz;
    const long n = static_cast<long>(t);
    // Below 25 no integer word exists: the tune would write the untouched
    // image and look successful.
    if (n < 25 || n > 131070)
        RAISE_XEXCEPTION(1, FREQUENCY_OUT_OF_RANGE, 0, std::to_str(x));
    reg0 = static_cast<unsigned>(n) + 0x3E00000u;
    // An exact multiple of 40 MHz needs no fraction: register 2 gets 2 added and register 1 gets
    // nothing.
    if (n * kPfdMHz >= vco) {
        reg2 += 2;
        return;
    }
    // The fractional path accepts a far smaller N than the integer path, 511 against 131070.
    if (n > 511)
        RAISE_XEXCEPTION(1, N_TOO_BIG, 0, std::to_str(static_cast<int>(n)));

    const double f = t - n;
    // The smallest modulus whose rounded numerator lands within 1e-9 MHz of the output wins. For
    // 1001 MHz the VCO is 4004, t is 100.1 and f is 0.1, so m = 10 with b = 1 is the first match.
    for (unsigned m = 2; m <= kMaxModulus; ++m) {
        const unsigned b = static_cast<unsigned>(m * f + 0.5);
        if (std::fabs(f - static_cast<double>(b) / m) * kPfdMHz / divider < 1e-9) {
            reg1 += b;
            reg2 += m;
            return;
        }
    }
    // Reached only when no modulus up to kMaxModulus matches.
    RAISE_XEXCEPTION(1, CALCULATION_ERROR, 0, "");
}

PILFunc ExternalSynthSTModule::SetLoFrequency(double loFrequency, bool*, bool)
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewIl("virtual PILFunc ExternalSynthSTModule::SetLoFrequency(double, bool*, bool)");
    // The band is set first, in the same IL function as the new words.
    il->Add(ExtSetRFBandForExternal(rfSource));
    unsigned reg0 = 0, reg1 = 0, reg2 = 0;
    // Converts MHz to GHz. A frequency without words raises here, before any SPI write is added.
    CalculateExtSynthParams(Korvat::Utils::UnitsConverter::ConvertFrequency(loFrequency, Korvat::Utils::FrequencyUnit::MHz,
                                                                           Korvat::Utils::FrequencyUnit::GHz),
                            reg0, reg1, reg2);
    // Register 0 holds N: written last.
    il->Add(spi->WriteData(1, reg1));
    il->Add(spi->WriteData(2, reg2));
    il->Add(spi->WriteData(0, reg0));
    return il;
}

PILFunc ExternalSynthSTModule::IsLocked(ILParamShort&)
{
    return NewIl("virtual PILFunc ExternalSynthSTModule::IsLocked(ILParamShort&)");
}

PILFunc ExternalSynthSTModule::ExtSetRFBandForExternal(Korvat::RFSource source)
{
    PILFunc il = NewIl("PILFunc ExternalSynthSTModule::ExtSetRFBandForExternal(Korvat::RFSource)");
    // Source 0 sets a, source 1 sets b, source 2 sets both, and any other sets neither.
    const bool a = source == 0 || source == 2;
    const bool b = source == 1 || source == 2;
    for (unsigned block : {0x5100u, 0x4100u}) {  // RF2, then RF1
        il->WriteBit(block + 1, 0x1009u, 0u);         // BIAS_CTRL0
        il->WriteBit(block + 2, 0x0249u, 0x0240u);    // BIAS_CTRL1
        il->WriteBit(block + 0, 0x2400u, 0x2000u);    // LONET_BIAS
    }
    // With neither source set, only bit 0 of LPF_CFG is written, to 0.
    if (a || b)
        il->WriteBit(0x40E1u, 0xFFFFu, 0x481Au);  // LPF_CFG
    else
        il->WriteBit(0x40E1u, 0x0001u, 0u);
    // For source 2, DAC_REF gets 0xFFC0 with 0x0C00, and LOGEN_CFG below gets 0xFF03 with 0.
    il->WriteBit(0x40E2u, 0xF000u | (a ? 0x0940u : 0u) | (b ? 0x0680u : 0u),
                 (a ? 0x0800u : 0u) | (b ? 0x0400u : 0u));  // DAC_REF
    il->WriteBit(0x40E0u, 0x0003u | (a ? 0xAA00u : 0u) | (b ? 0x5500u : 0u), 0u);  // LOGEN_CFG
    return il;
}

PILFunc ExternalSynthSTModule::ExtReadRegister(RegisterBaseUnsignedInt& reg)
{
    CheckModelResources(__func__, __LINE__);
    PILFunc il = NewIl("PILFunc ExternalSynthSTModule::ExtReadRegister(RegisterBaseUnsignedInt&)");
    // Register 7 routes the lock-detect/serial-out pin to data out while read.
    RegisterBaseUnsignedInt sdo(7);
    sdo.value = 0x39082004u;
    sdo.touched = 0x0200FFFFu;
    il->Add(spi->WriteData(sdo));
    // Only the register's address is used here.
    il->Add(spi->ReadData(reg.address));
    // Sets the one-bit field at bit 25 and writes register 7 again after the read.
    RegisterFieldUnsignedInt{1, 25, &sdo}.SetValue(1);
    il->Add(spi->WriteData(sdo));
    return il;
}

PILFunc ExternalSynthSTModule::InitializeParametersFromMedusanInitTable()
{
    CheckModelResources(__func__, __LINE__);
    // Delegates to the free function over the init table bound by AcquireModelResources.
    return ::InitializeParametersFromMedusanInitTable(
        *initTable, "PILFunc ExternalSynthSTModule::InitializeParametersFromMedusanInitTable()");
}
