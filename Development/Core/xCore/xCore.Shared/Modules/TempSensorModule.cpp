/*
 * Reads and writes a board temperature sensor through immediate I2C transactions, not sequencer
 * code. AcquireDeviceResources creates the DeviceProtocol only when the instrument has a device
 * with the board's UID, and Protocol raises while none is bound. Read sends a write-then-read
 * preamble, checks both success and the byte count, and the Celsius overload converts the two
 * bytes.
 */
#include "Core/xCore/xCore.Shared/Modules/TempSensorModule.h"

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList READ_FAILED = 0x10003;
constexpr ErrorsList TEMP_SENSOR_NOT_FOUND = 0xE002A;

constexpr uint8_t kSensorWrite = 0x90;  // bus address 0x48
constexpr uint8_t kSensorRead = 0x91;
constexpr uint32_t kReadCount = 64;
constexpr uint8_t kTemperatureRegister = 0;
constexpr uint32_t kRegisterBytes = 2;

}  // namespace

TempSensorModule::TempSensorModule(HWModuleInfo& info) : IHWModule(info), boardUid(GetDeviceUID()) {}

TempSensorModule::~TempSensorModule() = default;

std::unique_ptr<IHWModule> TempSensorModule::BuildTempSensorModule(HWModuleInfo& info)
{
    return std::make_unique<TempSensorModule>(info);
}

void TempSensorModule::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    // Reset first, so a rebind that misses the board leaves no earlier protocol in place.
    protocol.reset();
    if (IDeviceCom* device = instrument.GetDeviceByID(boardUid))
        protocol = std::make_unique<DeviceProtocol>(device);
}

DeviceProtocol& TempSensorModule::Protocol(const char* function) const
{
    if (!protocol)
        RaiseXException(1, TEMP_SENSOR_NOT_FOUND, 0,
                        "temperature sensor " + GetAppID() + ": board " + boardUid + " is not connected", __FILE__,
                        function, __LINE__);
    return *protocol;
}

void TempSensorModule::Write(uint8_t reg, uint16_t value)
{
    std::vector<uint8_t> preamble{kSensorWrite, reg};
    // Most significant byte first.
    std::vector<uint8_t> buffer{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    // A refused write is not reported: nothing reads it back.
    Protocol(__func__).I2CTransaction(0, preamble, 2, buffer);
}

void TempSensorModule::Read(uint8_t reg, uint8_t& msb, uint8_t& lsb)
{
    // The sensor wants the register byte twice before the read address.
    std::vector<uint8_t> preamble{kSensorWrite, reg, reg, kSensorRead};
    // 64 bytes are requested, and only the first two are used.
    std::vector<uint8_t> buffer(kReadCount, 0);
    uint32_t received = 0;
    if (!Protocol(__func__).I2CTransaction(1, preamble, kReadCount, buffer, &received))
        RAISE_XEXCEPTION(1, READ_FAILED, 0,
                         "temperature sensor " + GetAppID() + " on board " + boardUid + ", register " +
                             std::to_string(reg));
    // The buffer's zeros past what the sensor sent would read as a value.
    if (received < kRegisterBytes)
        RAISE_XEXCEPTION(1, READ_FAILED, 0,
                         "temperature sensor " + GetAppID() + " on board " + boardUid + ", register " +
                             std::to_string(reg) + ": " + std::to_string(received) + " of " +
                             std::to_string(kRegisterBytes) + " bytes read");
    // Set only after both checks pass, so the outputs are untouched on failure.
    msb = buffer[0];
    lsb = buffer[1];
}

PILFunc TempSensorModule::Read(double& celsius)
{
    // The function stays empty; the temperature comes back through celsius while the IL is being
    // built.
    PILFunc il(new ILFunction(__FILE__, "PILFunc TempSensorModule::Read(double&)", __LINE__, "ANY"));
    uint8_t msb = 0;
    uint8_t lsb = 0;
    Read(kTemperatureRegister, msb, lsb);
    // Two's complement in 1/256 degree, most significant byte first.
    celsius = msb + lsb / 256.0;
    // msb 0x19 and lsb 0x80 give 25.5; msb 0xFF and lsb 0x80 give 255.5 - 256 = -0.5.
    if (msb >= 128)
        celsius -= 256.0;
    return il;
}
