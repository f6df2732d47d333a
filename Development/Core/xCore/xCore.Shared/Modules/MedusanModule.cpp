/*
 * Represents one chip. The constructor parses its hardware address and its converter switches.
 * AcquireModelResources opens the chip's init table under the instrument ID and the address's
 * alias prefix. AcquireDeviceResources finds the device and builds the protocol, then the
 * sequencer on top of it. Initialize needs the model phase and emits the init-table writes
 * followed by fixed PLL and LO-generation words, so for the PLL CFG0 registers that both touch,
 * the fixed words are written last. DumpRegisters needs the device phase and reads the chip at
 * once instead of building IL.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"

#include <cstdio>

#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Core/xCore/xCore.Shared/Modules/Registers.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList FILE_OPEN_ERROR = 0x20006;
constexpr ErrorsList NOT_A_CHIP_ADDRESS = 0x80006;
constexpr ErrorsList NOT_INITIALIZED = 0xD0002;
constexpr ErrorsList DEVICE_NOT_FOUND = 0xE002A;

// Only this exact text switches a converter on.
bool IsOn(const Parameters& parameters, const char* key, const char* defaultValue)
{
    // ADC0, DAC1 and DAC2 default to "On" and ADCW to "Off". Any other spelling, such as "on" or
    // "ON", counts as off.
    return parameters.GetValueAsStringOrDefault(key, defaultValue) == "On";
}

struct FileCloser {
    // Closes the dump file on every exit, including when a read raises partway through the loop. A
    // null handle is never passed here.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::unique_ptr<MedusanHWAddress> ParseChipAddress(const HWModuleInfo& info)
{
    // The factory may return any address kind. If it is not a chip address, the raise happens
    // while parsed still owns the object, so the object is freed.
    std::unique_ptr<HWAddress> parsed = HWAddressFactory::GenerateHWAddress(info.HWAddress);
    auto* chip = dynamic_cast<MedusanHWAddress*>(parsed.get());
    if (chip == nullptr)
        RAISE_XEXCEPTION(1, NOT_A_CHIP_ADDRESS, 0, info.HWAddress);
    // Ownership moves from parsed to the returned pointer. The release comes before wrapping chip,
    // so the object is owned by exactly one pointer at any time.
    parsed.release();
    return std::unique_ptr<MedusanHWAddress>(chip);
}

void RaiseModelResourcesMissing(const std::string& appId, const char* function, int line)
{
    RaiseXException(1, NOT_INITIALIZED, 0, appId + ": model resources not acquired", __FILE__, function, line);
}

MedusanModule::MedusanModule(HWModuleInfo& info)
    : IHWModule(info),
      chipAddress(ParseChipAddress(info)),
      adc0On(IsOn(*parameters_, "ADC0", "On")),
      adcwOn(IsOn(*parameters_, "ADCW", "Off")),
      dac1On(IsOn(*parameters_, "DAC1", "On")),
      dac2On(IsOn(*parameters_, "DAC2", "On"))
{
}

// The sequencer goes before the protocol it borrows.
MedusanModule::~MedusanModule()
{
    sequencer.reset();
    protocol.reset();
}

std::unique_ptr<IHWModule> MedusanModule::BuildMedusanModule(HWModuleInfo& info)
{
    return std::make_unique<MedusanModule>(info);
}

void MedusanModule::AcquireModelResources(IInstrumentModel& model)
{
    // Replaces any table from an earlier model phase. The table name gets the address's alias
    // prefix, so each chip reads its own rows.
    initTable = std::make_unique<MedusanInitTable>(model.GetInstrumentID(), chipAddress->GetHwAliasPrefix());
}

void MedusanModule::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    // Old resources are dropped first, sequencer before protocol, so no sequencer outlives the
    // protocol it uses. If the device is missing, all three stay empty afterwards rather than
    // keeping a stale connection.
    sequencer.reset();
    protocol.reset();
    device = nullptr;
    IDeviceCom* found = instrument.GetDeviceByID(chipAddress->GetDeviceUID());
    if (found == nullptr)
        RAISE_XEXCEPTION(1, DEVICE_NOT_FOUND, 0, chipAddress->GetDeviceUID());
    device = found;
    protocol = std::make_unique<DeviceProtocol>(device);
    sequencer = std::make_unique<Sequencer>(protocol.get());
}

PILFunc MedusanModule::InitializeParametersFromMedusanInitTable()
{
    // initTable exists only after AcquireModelResources has run.
    if (!initTable)
        RaiseModelResourcesMissing(GetAppID(), __func__, __LINE__);
    return ::InitializeParametersFromMedusanInitTable(
        *initTable, "PILFunc MedusanModule::InitializeParametersFromMedusanInitTable()");
}

void AppendChipInitDefaults(ILFunction& il)
{
    // Bits 3, 8 and 11 of each PLL's CFG0: 0x0908. RF2 before RF1.
    Regs::RF2::CFG0_PLL_CFG0 pll0;
    Regs::RF1::PLL1_CFG0_PLL_CFG0 pll1;
    for (RegisterField* fields : {pll0.fields, pll1.fields}) {
        fields[1].SetValue(1);
        fields[5].SetValue(1);
        fields[8].SetValue(1);
    }
    il.Write(pll0);
    il.Write(pll1);

    // Every LO-generation field written, only bit 1 set: 0x0002.
    Regs::RF1::LOGEN_RF1RF2_LOGEN_CFG logen;
    // Every field is zeroed explicitly before field 1 is set. The written word therefore does not
    // depend on the fields' starting values.
    for (RegisterField& field : logen.fields)
        field.SetValue(0);
    logen.fields[1].SetValue(1);
    il.Write(logen);
}

PILFunc MedusanModule::Initialize()
{
    PILFunc il(new ILFunction(__FILE__, "virtual PILFunc MedusanModule::Initialize()", __LINE__, "ANY"));
    il->Add(InitializeParametersFromMedusanInitTable());
    AppendChipInitDefaults(*il);
    return il;
}

void MedusanModule::DumpRegisters(std::string fileName)
{
    // Needs AcquireDeviceResources first. The check is on protocol because it is the object that
    // performs the reads.
    if (protocol == nullptr)
        RAISE_XEXCEPTION(1, DEVICE_NOT_FOUND, 0, chipAddress->GetDeviceUID());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "w"));
    if (!file)
        RAISE_XEXCEPTION(1, FILE_OPEN_ERROR, 0, fileName);
    for (const Korvat::Hardware::RegisterInfo& reg : Korvat::Hardware::RegisterTable()) {
        uint16_t value = 0;
        protocol->MemRead(reg.address, value);
        // %4X pads with spaces, not zeros: a value of 0x1F prints as "0x  1F".
        std::fprintf(file.get(), "%s = 0x%4X\r\n", reg.name, static_cast<unsigned>(value));
    }
}
