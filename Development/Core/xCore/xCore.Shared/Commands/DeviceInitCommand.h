#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"
#include "Core/xCore/xCore.Shared/Model/IDeviceCommand.h"

class DeviceProtocol;
class IDeviceCom;
class KeyValueTable;
class MedusanModule;

// Controller pins the power and reset operations drive, one map for every
// board of the device.
enum class CypressGpioInit { DVDD = 0, AVDD = 1, RESET = 2 };

// The instrument's device command under "M000_DeviceInitCommand": board
// bring-up and chip initialisation when a device starts, the chips' reset
// pulse when it stops and when its model goes. The three board operations
// are virtual, after the slots of IDeviceCommand, so that the device accessor
// and the model reach them through this class whatever command the database
// built. Every wait goes through PollClock::Pause.
class DeviceInitCommand : public IDeviceCommand {
public:
    static constexpr const char* APP_ID = "M000_DeviceInitCommand";

    explicit DeviceInitCommand(CommandInfo& info);
    ~DeviceInitCommand() override;

    static std::unique_ptr<ICommand> BuildDeviceInitCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;
    // Reads the control pins from the GPIO table.
    void Initialize() override;

    // Powers up and resets every board of the instrument.
    virtual void InitializeAllConnectedDevices();
    // Initialises every chip of the instrument, in the model's order.
    virtual void InitializeAllConnectedMedusans();
    // Pulses the chips' reset line on every board; a board that has left the
    // bus makes it throw.
    virtual void ExtResetAllMedusan();

    // Board bring-up. A "paramBoardInitDelay" below 0 or above 60000 ms
    // raises 0xE before any request.
    void InitializeConnectedDevice(const std::vector<IDeviceCom*>& boards);
    void InitializeAllGpios();
    void InitializeAllGpios(const std::vector<IDeviceCom*>& boards);
    void InitializeGpio(IDeviceCom* board);
    void InitGpioParameters(const std::string& functionalName, DeviceProtocol& protocol);
    void ExtInitializeSramBusMode(const std::vector<IDeviceCom*>& boards);
    void ExtInitializeSramBusModeFast(const std::vector<IDeviceCom*>& boards);
    void ExtEnablePowerSuppy(const std::vector<IDeviceCom*>& boards);
    void ExtDisablePowerSuppy(const std::vector<IDeviceCom*>& boards);
    void SetGpioAsOutputAndWrite(IDeviceCom* board, int pin, bool value);

    // Chip initialisation.
    void InitializeMedusan(MedusanModule& chip);
    static void SetDigitalPllParameters(int clockMhz, int& p, int& n, int& f);
    void ExtConfigureDigitalPll(MedusanModule& chip, int clockMhz);
    void ExtSetBusWidth(MedusanModule& chip, int addressLines);
    void ExtInitRFRegs(MedusanModule& chip);
    void ExtInitADC(MedusanModule& chip, bool adc0, bool adcw);
    void InitADC0(MedusanModule& chip);
    void InitADCW(MedusanModule& chip);
    void ExtInitDAC(MedusanModule& chip, bool dac1, bool dac2);
    void InitDAC1(MedusanModule& chip, double dac1Delay, double dac2Delay);
    void InitDAC2(MedusanModule& chip, double dac1Delay, double dac2Delay);
    bool IsDACsAligned(MedusanModule& chip);
    // A row that is not "<address>:<value>" raises 0xD0005, one with a piece
    // that is not hexadecimal the chip module's 0xD0004; either before any
    // row is written.
    void ExtInitMedusanRegisters(MedusanModule& chip);
    void ExtConfigureRf(MedusanModule& chip);
    void HostProgramTxGainTable(MedusanModule& chip);
    void ExtSynthPowerUp(MedusanModule& chip);

    bool IsSeqCodeBackwardCompatible() const { return backwardCompatible_; }

private:
    void SramBusMode(const std::vector<IDeviceCom*>& boards, const char* suffix);
    int Pin(CypressGpioInit which, const char* function) const;
    void DrivePins(const std::vector<IDeviceCom*>& boards, CypressGpioInit which, bool value, const char* function);
    KeyValueTable& General(const char* function) const;

    std::vector<MedusanModule*> chips_;
    std::vector<IDeviceCom*> boards_;
    std::unordered_map<CypressGpioInit, int> controlPins_;
    std::unique_ptr<KeyValueTable> generalParameters_;
    std::unique_ptr<GpioMappingTable> gpioTable_;
    std::vector<GpioInfo> gpioRows_;
    std::unique_ptr<KeyValueTable> chipInitTable_;
    bool backwardCompatible_ = true;
};
