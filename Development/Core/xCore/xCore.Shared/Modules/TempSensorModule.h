#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

class DeviceProtocol;

// A board temperature sensor on the I2C bus of the board's USB controller,
// at bus address 0x48. Emits no sequencer code: every read and write is a host
// request sent at once. Its chip address names the board that carries it.
class TempSensorModule : public IHWModule {
public:
    // A chip address is required (0x80006 otherwise).
    explicit TempSensorModule(HWModuleInfo& info);
    ~TempSensorModule() override;

    static std::unique_ptr<IHWModule> BuildTempSensorModule(HWModuleInfo& info);

    PILFunc Initialize() override { return PILFunc(); }
    void AcquireModelResources(IInstrumentModel&) override {}
    // A board that is not connected is not an error here: the model of a
    // partly connected device still binds, and Read and Write then refuse.
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;

    void Write(uint8_t reg, uint16_t value);
    // A transaction the board does not complete, or one returning fewer than
    // the register's two bytes, raises 0x10003 and sets nothing.
    void Read(uint8_t reg, uint8_t& msb, uint8_t& lsb);
    // Reads register 0 in degrees Celsius; the returned function is empty.
    PILFunc Read(double& celsius);

private:
    DeviceProtocol& Protocol(const char* function) const;

    std::string boardUid;
    std::unique_ptr<DeviceProtocol> protocol;
};
