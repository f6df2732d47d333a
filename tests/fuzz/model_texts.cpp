// Fuzzes the texts of the instrument database's model tables: a "Params" text
// (ParametersDeserializer, then every typed getter over what it holds), a
// hardware address (HWAddressFactory::GenerateHWAddress, over the whole input
// and over every parameter value) and the number readers std::to_num and
// std::hex_to_num. Seeds are the texts of the test instrument database's model
// rows (fuzz_seed_writer).
//
// A refusal is the device core's XException from the address parser; the
// parameter reader and the number readers never raise. The signed readers
// must agree with strtoll clamped to int: any other answer, any other
// exception and every sanitizer report is a finding.

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/Parameters.h"
#include "Core/xCore/xCore.Shared/Model/PortHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// What the signed readers must give: the C library's reading of the text
// (up to an embedded zero, as it sees it), clamped to int.
int ReferenceInt(const std::string& text, int base)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, base);
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

void CheckNumbers(const std::string& text)
{
    if (std::to_num<int>(text) != ReferenceInt(text, 10) || std::hex_to_num<int>(text) != ReferenceInt(text, 16))
        __builtin_trap();
    volatile unsigned int u = std::to_num<unsigned int>(text) + std::hex_to_num<unsigned int>(text);
    volatile unsigned short s = std::hex_to_num<unsigned short>(text);
    volatile double d = std::to_num<double>(text);
    (void)u, (void)s, (void)d;
}

void ReadAddress(const std::string& text)
{
    std::unique_ptr<HWAddress> address;
    try {
        address = HWAddressFactory::GenerateHWAddress(text);
    } catch (const XException&) {
        return;
    }
    volatile std::size_t n = address->GetHWAddressType().size();
    if (const auto* medusan = dynamic_cast<const MedusanHWAddress*>(address.get()))
        n = medusan->GetMedusanUID().size() + medusan->GetHwAliasPrefix().size() + medusan->GetMedusanIndex();
    else if (const auto* gpio = dynamic_cast<const GpioHWAddress*>(address.get()))
        n = gpio->GetHWModuleName().size() + gpio->GetPinNumber() + gpio->GetGpioOwnerType();
    else if (const auto* port = dynamic_cast<const PortHWAddress*>(address.get()))
        n = port->GetMedusanUID().size() + port->GetDeviceUID().size() + port->GetPortNumber();
    (void)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckNumbers(text);
    ReadAddress(text);

    const Parameters parameters(ParametersDeserializer::DeserializeParameters(text));
    for (const auto& [key, value] : parameters.GetAll()) {
        if (parameters.GetValueAsString(key) != value)
            __builtin_trap();
        volatile double sum = parameters.GetValueAsIntOrDefault(key, 0) + parameters.GetValueAsUnsignedInt(key) +
                              parameters.GetValueAsDouble(key) + parameters.GetHexValueAsUnsignedInt(key) +
                              parameters.GetHexValueAsIntOrDefault(key, 0);
        (void)sum;
        CheckNumbers(value);
        ReadAddress(value);
    }
    return 0;
}
