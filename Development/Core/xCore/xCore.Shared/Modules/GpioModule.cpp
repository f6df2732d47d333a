/*
 * Emits IL functions that program the chip's GPIO block: one direction register and two output
 * registers. Each output write carries a select byte beside a level byte, so one pin changes
 * without disturbing the others. The constructor reads the start image, Initialize writes it
 * whole, and the per-pin operations build their words from the pin number.
 */
#include "Core/xCore/xCore.Shared/Modules/GpioModule.h"

#include <string>

#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList OUT_OF_RANGE = 0xE;

PILFunc NewIl(const char* signature)
{
    return PILFunc(new ILFunction(__FILE__, std::string("virtual PILFunc GpioModule::") + signature, __LINE__, "ANY"));
}

void CheckPin(int pin)
{
    if (pin < 0)
        RAISE_XEXCEPTION(1, OUT_OF_RANGE, pin, "GPIO pin " + std::to_string(pin));
}

// Bit `n` of a word; a bit at 32 or beyond is simply absent.
uint32_t Bit(uint32_t level, int n)
{
    return RegisterBits::Place(level & 1u, n);
}

}  // namespace

// InitDirection defaults to 1: pin 0 is an output and every other pin an input.
GpioModule::GpioModule(HWModuleInfo& info)
    : IGpioModule(info),
      initValue(parameters_->GetValueAsUnsignedIntOrDefault("InitValue", 0)),
      initDirection(parameters_->GetValueAsUnsignedIntOrDefault("InitDirection", 1))
{
}

GpioModule::~GpioModule() = default;

std::unique_ptr<IHWModule> GpioModule::BuildGpioModule(HWModuleInfo& info)
{
    return std::make_unique<GpioModule>(info);
}

PILFunc GpioModule::Initialize()
{
    PILFunc il = NewIl("Initialize()");
    // No select bits: the initial image goes out without touching single pins.
    il->Write(Regs::Config::GPIO_dir::kAddress, static_cast<int32_t>(initDirection));
    // InitValue 0x00120034 writes 0x34 to the high register and 0x12 to the low one.
    il->Write(Regs::Config::GPIO_out_write_hi::kAddress, static_cast<int32_t>(initValue & 0xFF));
    il->Write(Regs::Config::GPIO_out_write_lo::kAddress, static_cast<int32_t>((initValue >> 16) & 0xFF));
    return il;
}

PILFunc GpioModule::SetGpioValue(bool value, int pin)
{
    CheckPin(pin);
    PILFunc il = NewIl("SetGpioValue(bool, int)");
    // Select bit of the pin in the high byte, its level in the low byte.
    if (pin <= 7) {
        il->Write(Regs::Config::GPIO_out_write_lo::kAddress,
                  static_cast<int32_t>((0x100u << pin) | (Bit(value, pin) & 0xFF)));
    } else {
        // Pins 8 to 14 become bits 0 to 6 of the high register: pin 10 low writes 0x0400.
        const int n = pin - 8;
        il->Write(Regs::Config::GPIO_out_write_hi::kAddress,
                  static_cast<int32_t>((Bit(1, n) & 0x7F) << 8 | (Bit(value, n) & 0x7F)));
    }
    return il;
}

PILFunc GpioModule::SetGpioDirection(GpioDirection direction, int pin)
{
    CheckPin(pin);
    PILFunc il = NewIl("SetGpioDirection(GpioDirection, int)");
    // Only the pin's own bit is selected, so the other pins keep their direction.
    il->WriteBit(Regs::Config::GPIO_dir::kAddress, Bit(1, pin) & 0xFFFF, RegisterBits::Place(static_cast<uint32_t>(direction), pin) & 0x7FFF);
    return il;
}

PILFunc GpioModule::SetGpioMode(GpioMode, int)
{
    return PILFunc();
}
