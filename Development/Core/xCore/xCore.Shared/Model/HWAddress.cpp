/*
 * Builds the three address kinds and the factory's registry. GenerateHWAddress splits the text at
 * ":" and uses field 0 to choose a builder. The builder passes the whole field vector to Members,
 * which checks the field count and stores fields 1 onward under fixed keys. Each constructor then
 * reads those keys back as text or int through HWAddress. The registry is built once and is only
 * read afterwards.
 */
#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/PortHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Each address kind has its own format error; Members raises it with the field count as text.
constexpr ErrorsList GPIO_FORMAT = 0x80003;
constexpr ErrorsList INVALID_ADDRESS = 0x80004;
constexpr ErrorsList UNSUPPORTED_KIND = 0x80005;
constexpr ErrorsList MEDUSAN_FORMAT = 0x80006;
constexpr ErrorsList PORT_FORMAT = 0x80007;

constexpr const char* DEVICE_UID = "DeviceUID";
constexpr const char* MEDUSAN_INDEX = "MedusanIndex";
constexpr const char* MODULE_NAME = "HWModuleName";
constexpr const char* PIN_NUMBER = "PinNumber";
constexpr const char* PORT_NUMBER = "PortNumber";

// Fields 1.. under `keys`, after checking the count.
std::unique_ptr<Parameters> Members(const std::vector<std::string>& fields, std::initializer_list<const char*> keys,
                                    ErrorsList formatError)
{
    // The kind word counts as a field. "Medusan:B1:2" gives 3 fields for 2 keys and passes;
    // "Medusan:B1" gives 2 and raises 0x80006 with "2".
    if (fields.size() != keys.size() + 1)
        RAISE_XEXCEPTION(1, formatError, 0, std::to_str(static_cast<unsigned long>(fields.size())));
    auto members = std::make_unique<Parameters>();
    // Starts at 1 because fields[0] is the kind word.
    size_t i = 1;
    for (const char* key : keys)
        members->Add(key, fields[i++]);
    return members;
}

}  // namespace

GpioHWAddress::GpioHWAddress(std::unique_ptr<Parameters> members, std::string type)
    : HWAddress(std::move(members), std::move(type))
{
    moduleName_ = GetHWAddressMemberAsString(MODULE_NAME);
    pinNumber_ = GetHWAddresMemberAsInt(PIN_NUMBER);
    // Only the exact word "MedusanGpio" gives owner type 1; "CypressGpio" gives 0.
    ownerType_ = GetHWAddressType() == MEDUSAN_GPIO ? 1 : 0;
}

HWAddress* GpioHWAddress::BuildGpioHwAddress(const std::vector<std::string>& fields, const std::string& type)
{
    // Both GPIO kinds share this builder; only the type text passed in tells them apart.
    return new GpioHWAddress(Members(fields, {MODULE_NAME, PIN_NUMBER}, GPIO_FORMAT), type);
}

std::string ComposeMedusanUID(const std::string& deviceUid, int index)
{
    // ComposeMedusanUID("B1", 2) gives "B1_2".
    return deviceUid + "_" + std::to_str(index);
}

MedusanHWAddress::MedusanHWAddress(std::unique_ptr<Parameters> members, std::string type)
    : HWAddress(std::move(members), std::move(type))
{
    deviceUid_ = GetHWAddressMemberAsString(DEVICE_UID);
    index_ = GetHWAddresMemberAsInt(MEDUSAN_INDEX);
}

HWAddress* MedusanHWAddress::BuildMedusanHWAddress(const std::vector<std::string>& fields, const std::string& type)
{
    return new MedusanHWAddress(Members(fields, {DEVICE_UID, MEDUSAN_INDEX}, MEDUSAN_FORMAT), type);
}

std::string MedusanHWAddress::GetMedusanUID() const
{
    return ComposeMedusanUID(deviceUid_, index_);
}

PortHWAddress::PortHWAddress(std::unique_ptr<Parameters> members, std::string type)
    : HWAddress(std::move(members), std::move(type))
{
    // A port's board field sits under the module-name key.
    deviceUid_ = GetHWAddressMemberAsString(MODULE_NAME);
    // The port's chip index is stored under the Medusan index key, so deviceUid_ and index_ mirror
    // MedusanHWAddress and the chip UID is composed once, here.
    index_ = GetHWAddresMemberAsInt(MEDUSAN_INDEX);
    portNumber_ = GetHWAddresMemberAsInt(PORT_NUMBER);
    medusanUid_ = ComposeMedusanUID(deviceUid_, index_);
}

HWAddress* PortHWAddress::BuildPortHwAddress(const std::vector<std::string>& fields, const std::string& type)
{
    // "Port:B1:0:3" gives HWModuleName B1, MedusanIndex 0, PortNumber 3 and medusanUid_ "B1_0".
    return new PortHWAddress(Members(fields, {MODULE_NAME, MEDUSAN_INDEX, PORT_NUMBER}, PORT_FORMAT), type);
}

HWAddressFactory::Registry HWAddressFactory::HWAddressBuildersInit()
{
    // Keys are matched exactly, case included. A new kind needs an entry here before the factory
    // can parse it.
    return {
        {"Medusan", &MedusanHWAddress::BuildMedusanHWAddress},
        {GpioHWAddress::MEDUSAN_GPIO, &GpioHWAddress::BuildGpioHwAddress},
        {GpioHWAddress::CYPRESS_GPIO, &GpioHWAddress::BuildGpioHwAddress},
        {PortHWAddress::PORT, &PortHWAddress::BuildPortHwAddress},
    };
}

namespace {

// Filled while the library loads, read only afterwards.
const HWAddressFactory::Registry& Builders()
{
    // A function-local static is initialized exactly once, even under concurrent first calls.
    static const HWAddressFactory::Registry registry = HWAddressFactory::HWAddressBuildersInit();
    return registry;
}
// Calling Builders() during static initialization builds the registry at load time rather than on
// the first parse.
[[maybe_unused]] const bool registryFilled = (Builders(), true);

}  // namespace

std::unique_ptr<HWAddress> HWAddressFactory::GenerateHWAddress(const std::string& text)
{
    // "Medusan" alone gives one field and raises 0x80004 with the whole text.
    std::vector<std::string> fields = StringSplitter().split(text, ':');
    if (fields.size() < 2)
        RAISE_XEXCEPTION(1, INVALID_ADDRESS, 0, text);
    // The full vector, kind word included, goes to the builder, which is why Members skips index
    // 0.
    return ParseHWAddress(fields, fields[0]);
}

std::unique_ptr<HWAddress> HWAddressFactory::ParseHWAddress(const std::vector<std::string>& fields,
                                                            const std::string& kind)
{
    auto found = Builders().find(kind);
    if (found == Builders().end())
        RAISE_XEXCEPTION(1, UNSUPPORTED_KIND, 0, kind);
    // Builders return a raw object made with new; wrapping it at once gives the caller sole
    // ownership.
    return std::unique_ptr<HWAddress>(found->second(fields, kind));
}
