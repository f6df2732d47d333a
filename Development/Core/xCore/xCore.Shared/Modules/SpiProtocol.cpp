/*
 * Bit-bangs a serial register interface over four GPIO pins of another module, building IL that a
 * sequencer runs later. Construction checks the parameters and copies them. Initialize sets the
 * pin directions, parks chip enable and builds the shared write routine, and it must come before
 * WriteData. Writes load the address, the two data halves and the chip-enable images into shared
 * IL parameters, then call one routine that shifts them out. Reads clock the address out inline
 * and sample the input register once per data bit.
 */
#include "Core/xCore/xCore.Shared/Modules/SpiProtocol.h"

#include <string>

#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList INVALID_SPI_PARAMETERS = 0xE002F;
constexpr ErrorsList NOT_IMPLEMENTED = 0xE006D;
constexpr ErrorsList NOT_INITIALIZED = 0xD0002;

constexpr int32_t kLowestChipEnablePin = 8;
constexpr int32_t kLowWordBits = 16;
constexpr const char* kWriteTag = "PILFunc SpiProtocol::WriteCommandInternal()";

PILFunc NewSpiIl(const char* operation)
{
    return PILFunc(new ILFunction(__FILE__, std::string("PILFunc SpiProtocol::") + operation, __LINE__, "ANY"));
}

SpiProtocolParameters* Checked(SpiProtocolParameters* parameters)
{
    // A null parameter block, or one without a GPIO module, is rejected before anything
    // dereferences it.
    if (parameters == nullptr || parameters->gpioHWModule == nullptr)
        RaiseXException(1, INVALID_SPI_PARAMETERS, 0, "", __FILE__, "SpiProtocol", __LINE__);
    // The high data word carries dataBits - 16 bits: fewer than 16 has no meaning.
    if (parameters->dataBits < kLowWordBits)
        RaiseXException(1, INVALID_SPI_PARAMETERS, parameters->dataBits, "dataBits below 16", __FILE__,
                        "SpiProtocol", __LINE__);
    return parameters;
}

uint32_t Cycles(int32_t cycles)
{
    return static_cast<uint32_t>(cycles);
}

// Bit `n` of a word, absent at 32 and beyond.
uint32_t BitAt(int32_t n)
{
    return RegisterBits::Place(1u, n);
}

}  // namespace

// The checked block is copied, so the caller keeps its own. spiArr holds one sample per data bit
// for ReadData.
SpiProtocol::SpiProtocol(SpiProtocolParameters* p)
    : parameters(std::make_unique<SpiProtocolParameters>(*Checked(p))),
      spiArr(static_cast<uint32_t>(parameters->dataBits), "SpiArr")
{
}

SpiProtocol::~SpiProtocol() = default;

PILFunc SpiProtocol::SetPin(bool level, int32_t pin)
{
    return parameters->gpioHWModule->SetGpioValue(level, pin);
}

PILFunc SpiProtocol::Initialize()
{
    PILFunc il = NewSpiIl("Initialize()");
    // Gives each shared IL parameter its name and marks it labelled; these globals carry per-write
    // values from WriteData into the shared write routine.
    const std::pair<ILParamShort*, const char*> names[] = {{&gIlParamLenable, "gIlParamLenable"},
                                                           {&gIlParamLdisable, "gIlParamLdisable"},
                                                           {&gIlParamSpiAddr, "gIlParamSpiAddr"},
                                                           {&gIlParamSpiDataHi, "gIlParamSpiDataHi"},
                                                           {&gIlParamSpiDataLo, "gIlParamSpiDataLo"}};
    for (const auto& [param, name] : names) {
        param->name = name;
        param->labelSet = true;
    }
    IGpioModule& gpio = *parameters->gpioHWModule;
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_OUTPUT, parameters->chipEnableGpioNumber));
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_OUTPUT, parameters->clockGpioNumber));
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_OUTPUT, parameters->dataOutGpioNumber));
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_INPUT, parameters->dataInGpioNumber));
    // The chip-enable images address only Config.GPIO_out_write_hi.
    if (parameters->chipEnableGpioNumber < kLowestChipEnablePin)
        RaiseXException(1, NOT_IMPLEMENTED, 0, "", __FILE__, "Initialize", __LINE__);
    // Chip enable starts at its inactive level: low when active high, high otherwise.
    il->Add(SetPin(!parameters->chipEnableActiveHigh, parameters->chipEnableGpioNumber));
    defineFuncWriteCommandInternal();
    return il;
}

void SpiProtocol::defineFuncWriteCommandInternal()
{
    // Builds the write routine and keeps it. Clearing writeFunctionHanded makes the next WriteData
    // hand the compile a fresh copy instead of calling by tag.
    funcWriteCommandInternal.reset(WriteCommandInternal().release());
    writeFunctionHanded = false;
}

PILFunc SpiProtocol::SetClock(bool level)
{
    PILFunc il = NewSpiIl("SetClock(bool)");
    il->Add(SetPin(level, parameters->clockGpioNumber));
    // Each edge is followed by the high or low time of that level, so one rising and one falling
    // call make a full clock period.
    il->Wait(Cycles(level ? parameters->clockWaitTimeHighInCycles : parameters->clockWaitTimeLowInCycles));
    return il;
}

PILFunc SpiProtocol::SetData(bool bit)
{
    // Data out is steady R cycles before the rising edge and past the falling
    // one, and rests at 0 between bits.
    PILFunc il = NewSpiIl("SetData(bool)");
    il->Add(SetPin(bit, parameters->dataOutGpioNumber));
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    il->Add(SetClock(true));
    il->Add(SetClock(false));
    il->Add(SetPin(false, parameters->dataOutGpioNumber));
    return il;
}

PILFunc SpiProtocol::GetData(ILParamShort& sample)
{
    // The whole input word, sampled before the clock rises for this bit.
    PILFunc il = NewSpiIl("GetData(ILParamShort&)");
    // Stores the whole GPIO input register, not one bit; picking out the data-in pin is left to
    // whoever reads the samples.
    il->Read(Regs::Config::GPIO_read::kAddress, sample);
    il->Add(SetClock(true));
    il->Add(SetClock(false));
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    return il;
}

PILFunc SpiProtocol::ChipEnableOn()
{
    const bool active = parameters->chipEnableActiveHigh;
    PILFunc il = NewSpiIl("ChipEnableOn()");
    // Drives the inactive level first and waits, so chip enable shows a fresh active edge even if
    // it was already asserted. For an active-high pin the first wait is the low time.
    il->Add(SetPin(!active, parameters->chipEnableGpioNumber));
    il->Wait(Cycles(active ? parameters->clockWaitTimeLowInCycles : parameters->clockWaitTimeHighInCycles));
    il->Add(SetPin(active, parameters->chipEnableGpioNumber));
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    return il;
}

PILFunc SpiProtocol::ChipEnableOff()
{
    PILFunc il = NewSpiIl("ChipEnableOff()");
    il->Add(SetPin(!parameters->chipEnableActiveHigh, parameters->chipEnableGpioNumber));
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    return il;
}

PILFunc SpiProtocol::SpiCommandStart()
{
    PILFunc il = NewSpiIl("SpiCommandStart()");
    // Written as register images held in IL parameters, so one shared routine serves whatever
    // chip-enable images WriteData loaded: disable first, then enable, each followed by the
    // recovery time.
    il->Write(Regs::Config::GPIO_out_write_hi::kAddress, gIlParamLdisable);
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    il->Write(Regs::Config::GPIO_out_write_hi::kAddress, gIlParamLenable);
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    return il;
}

PILFunc SpiProtocol::SpiCommandEnd()
{
    PILFunc il = NewSpiIl("SpiCommandEnd()");
    // Mirror of the start: enable is written again, then disable, each followed by the recovery
    // wait.
    il->Write(Regs::Config::GPIO_out_write_hi::kAddress, gIlParamLenable);
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    il->Write(Regs::Config::GPIO_out_write_hi::kAddress, gIlParamLdisable);
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    return il;
}

void SpiProtocol::AddBitBlocks(ILFunction& il, ILParamShort& param, int32_t bit)
{
    const uint16_t mask = static_cast<uint16_t>(BitAt(bit));
    // With no else here, each bit becomes two guarded blocks, one on the bit being set and one on
    // the same test inverted, so exactly one of them runs.
    il.If(param & mask);
    il.Add(SetData(true));
    il.EndIf();
    ILCondition* clear = param & mask;
    clear->inverted = true;
    il.If(clear);
    il.Add(SetData(false));
    il.EndIf();
}

PILFunc SpiProtocol::WriteCommandInternal()
{
    PILFunc il = NewSpiIl("WriteCommandInternal()");
    il->Add(SpiCommandStart());
    // Frame order is the write bit, then the address bits from the highest down, then dataBits -
    // 16 high bits, then 16 low bits. With 8 address bits and 24 data bits that gives 1 + 8 + 8 +
    // 16 = 33 clocked bits.
    il->Add(SetData(parameters->writeBitLevel));
    for (int32_t b = parameters->addressBits - 1; b >= 0; --b)
        AddBitBlocks(*il, gIlParamSpiAddr, b);
    for (int32_t b = parameters->dataBits - kLowWordBits - 1; b >= 0; --b)
        AddBitBlocks(*il, gIlParamSpiDataHi, b);
    for (int32_t b = kLowWordBits - 1; b >= 0; --b)
        AddBitBlocks(*il, gIlParamSpiDataLo, b);
    il->Add(SpiCommandEnd());
    return il;
}

PILFunc SpiProtocol::WriteData(unsigned int address, unsigned int data)
{
    if (!funcWriteCommandInternal)
        RaiseXException(1, NOT_INITIALIZED, 0, "SpiProtocol::Initialize() has not run", __FILE__, "WriteData",
                        __LINE__);
    PILFunc il = NewSpiIl("WriteData(unsigned int, unsigned int)");
    // Chip-enable images for GPIO_out_write_hi, counted from pin 8: both images set bit s + 8, and
    // only high sets bit s. For pin 10, s is 2, so high is 0x404 and low is 0x400; enable takes
    // whichever of the two is active.
    const int32_t s = parameters->chipEnableGpioNumber - kLowestChipEnablePin;
    const auto high = static_cast<int32_t>(RegisterBits::Place(0x101u, s) & 0xFFFF);
    const auto low = static_cast<int32_t>(RegisterBits::Place(0x100u, s) & 0xFFFF);
    const bool activeHigh = parameters->chipEnableActiveHigh;
    il->Write(gIlParamLenable, activeHigh ? high : low);
    il->Write(gIlParamLdisable, activeHigh ? low : high);
    il->Write(gIlParamSpiAddr, static_cast<int32_t>(address));
    // The data is split into 16-bit halves; the routine shifts out only the lowest dataBits - 16
    // bits of the high half.
    il->Write(gIlParamSpiDataHi, static_cast<int32_t>(data >> 16));
    il->Write(gIlParamSpiDataLo, static_cast<int32_t>(data & 0xFFFF));
    // The compile that collects a called function deletes it, so the one
    // kept here is never handed over: the first write of a build hands over a
    // new one, later writes call it by its tag.
    if (writeFunctionHanded) {
        il->Call(std::string(kWriteTag));
    } else {
        il->Call(WriteCommandInternal().release());
        writeFunctionHanded = true;
    }
    return il;
}

PILFunc SpiProtocol::WriteData(RegisterBaseUnsignedInt& reg)
{
    PILFunc il = NewSpiIl("WriteData(RegisterBaseUnsignedInt&)");
    // Sends the whole value at its address; which fields were touched plays no part.
    il->Add(WriteData(reg.address, reg.value));
    return il;
}

PILFunc SpiProtocol::ReadData(unsigned int address)
{
    PILFunc il = NewSpiIl("ReadData(unsigned int)");
    il->Add(ChipEnableOn());
    il->Wait(Cycles(parameters->clockWaitTimeRecoveryInCycles));
    // A read starts with the inverse of the write bit level, then the address, all clocked inline
    // rather than through the shared routine.
    il->Add(SetData(!parameters->writeBitLevel));
    for (int32_t b = parameters->addressBits - 1; b >= 0; --b)
        il->Add(SetData((address & BitAt(b)) != 0));
    // One sample of the input register per data bit, dataBits in all, stored into spiArr in order.
    for (std::size_t i = 0; i < spiArr.Size(); ++i)
        il->Add(GetData(spiArr[i]));
    il->Add(ChipEnableOff());
    return il;
}
