/*
 * Brings boards and their Medusan chips up through DeviceProtocol register, DMA and GPIO requests.
 * AcquireModelResources loads the parameter, GPIO and chip-init tables and the chip list,
 * AcquireDeviceResources takes the boards, and Initialize resolves the three control pins. Calling
 * the board or chip operations before these makes General or Pin raise 0xD0002 naming the caller.
 * Board bring-up runs GPIO defaults, slow SRAM timing, power, a settling delay and a reset pulse.
 * Chip initialisation then runs PLL, bus, converter, table, RF and gain set-up in a fixed order,
 * and any write the board rejects raises 0xD0001 with the register address.
 */
#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/Registers.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList INIT_FAILED = 0xD0001;
constexpr ErrorsList NOT_INITIALIZED = 0xD0002;
constexpr ErrorsList BAD_INIT_PARAMETERS = 0xD0005;
constexpr ErrorsList BAD_PLL_FREQUENCY = 0xE003E;
constexpr ErrorsList PLL_CALIBRATION_FAILED = 0xE003F;
constexpr ErrorsList PLL_LOCK_FAILED = 0xE0040;
constexpr ErrorsList BAD_GPIO_ADDRESS = 0x80003;
constexpr ErrorsList OUT_OF_RANGE = 0xE;

constexpr const char* kBoardInitDelayKey = "paramBoardInitDelay";
// Supplies settle in milliseconds; a minute is far beyond any board and still
// a wait a user sees end.
constexpr int kMaxBoardInitDelayMs = 60000;

constexpr const char* kGeneralTable = "GeneralParametersTable";
// Index order must match CypressGpioInit (DVDD 0, AVDD 1, RESET 2), because Initialize casts each
// index straight to the enum.
constexpr const char* kControlPinNames[] = {"ENABLE_DVDD", "ENABLE_AVDD", "MED0_RESETN"};
// Order is SetupSetDiscipline's argument order; SramBusMode appends "_Init" or "_Normal" to each
// key.
constexpr const char* kSramKeys[] = {"Read2WriteTurnaroundCycles", "ReadSetupCycles",  "ReadStrobeCycles",
                                     "ReadHoldCycles",             "Write2ReadTurnaroundCycles", "WriteSetupCycles",
                                     "WriteStrobeCycles",          "WriteHoldCycles"};

// Chip registers.
constexpr uint32_t kLatchRise = 0x0000, kLatchFall = 0x0001, kLatchGap = 0x0002;
constexpr uint32_t kAddressMsb = 0x0020;
constexpr uint32_t kPllResetEnable = 0x0040, kPllData0 = 0x0041, kPllCalibration = 0x0049, kPllStatus = 0x004A;
constexpr uint32_t kAdc0Control = 0x004B, kAdcwControl = 0x004C;
constexpr uint32_t kDac1Control = 0x004D, kDac2Control = 0x004E;
constexpr uint32_t kClocksReset = 0x0050;
constexpr uint32_t kRxAdcFifo = 0x1002, kAdc0Timing = 0x1006, kAdcwTiming = 0x1007;
constexpr uint32_t kTxDacFifo = 0x2001;
constexpr uint32_t kTxMrStart1 = 0x2003, kTxMrCount1 = 0x2004, kTxMrStart2 = 0x2005, kTxMrCount2 = 0x2006,
                   kTxMrConfig = 0x2007;
constexpr uint32_t kDac1Timing = 0x2064, kDac2Timing = 0x2065, kDacStatus = 0x2066;
constexpr uint32_t kRf1PllConfig = 0x40C0, kRf2PllConfig = 0x50C0;
constexpr uint32_t kRf1PllReset = 0x40C1, kRf2PllReset = 0x50C1;
constexpr uint32_t kRf1PllStatus = 0x40C7, kRf2PllStatus = 0x50C7;
constexpr uint32_t kLpfConfig = 0x40E1;
constexpr uint32_t kRf1LoNet = 0x4112, kRf2LoNet = 0x5112;
constexpr uint32_t kXoConfig = 0x50F0, kRcCalControl = 0x50F2, kRcCalStatus = 0x50F7;
constexpr uint32_t kTxMemoryLineup0 = 0xC0000, kTxMemoryLineup1 = 0xD0000;
// Ports 0-11 live in the 0x4000 block and 12-23 in the 0x5000 block; see TrConfig.
constexpr int kPorts = 24;

// Bits of kPllStatus that ExtConfigureDigitalPll waits for, calibration before lock.
constexpr uint16_t kPllCalibrated = 0x2;
constexpr uint16_t kPllLocked = 0x1;
// Entries of a TX gain lineup; in the computed table entry i is 10^(-i/20), so 0 to -40 dB in 1 dB
// steps.
constexpr int kGainEntries = 41;

// Each port has 0x10 registers; port 3 gives 0x4030, port 13 gives 0x5000 + 0x10 = 0x5010.
uint32_t TrConfig(int port)
{
    return port < 12 ? 0x4000 + 0x10 * port : 0x5000 + 0x10 * (port - 12);
}

// Three registers above the port's config block start: port 13 gives 0x5013.
uint32_t TrState(int port)
{
    return TrConfig(port) + 3;
}

// At least four hex digits, more when needed: 0x40 gives "0x0040", 0xC0000 gives "0xC0000".
// Sixteen bytes hold any 32-bit value.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A register or DMA write that the board did not execute leaves the chip half
// configured: the start fails there.
void Write(DeviceProtocol& protocol, uint32_t address, uint32_t value)
{
    // Only the low 16 bits are sent: 0x12345 writes 0x2345.
    if (!protocol.MemWrite(address, value & 0xFFFF))
        RAISE_XEXCEPTION(1, INIT_FAILED, 0, Hex(address));
}

void WriteDma(DeviceProtocol& protocol, uint32_t address, std::vector<uint16_t>& words)
{
    if (!protocol.MemWriteDma(address, words))
        RAISE_XEXCEPTION(1, INIT_FAILED, 0, Hex(address));
}

// Read-modify-write that only ORs bits in; it never clears any.
void SetBits(DeviceProtocol& protocol, uint32_t address, uint16_t bits)
{
    Write(protocol, address, protocol.MemRead(address) | bits);
}

// Replaces bits low..high and keeps the rest. For 12..14 the mask is ((1<<3)-1)<<12 = 0x7000, and
// value 5 becomes 0x5000; value bits wider than the field are dropped by the mask.
void WriteField(DeviceProtocol& protocol, uint32_t address, int low, int high, uint16_t value)
{
    const uint16_t mask = static_cast<uint16_t>(((1u << (high - low + 1)) - 1) << low);
    const uint16_t old = protocol.MemRead(address);
    Write(protocol, address, (old & ~mask) | ((value << low) & mask));
}

// Write a register and keep the value in the process-wide register map.
void WriteShadowed(DeviceProtocol& protocol, uint32_t address, uint16_t value)
{
    // The hardware write comes first, so a rejected write raises before the map changes; an
    // address the map does not hold is written but not recorded.
    Write(protocol, address, value);
    if (RegBase__struct__* record = Korvat::Hardware::Registers::GetInstance().Find(static_cast<int>(address)))
        record->value = value;
}

// Parses the row's address text; anything that is not a GPIO address, a null result included,
// raises 0x80003 with the functional name and the text.
std::unique_ptr<GpioHWAddress> GpioAddress(const GpioInfo& row)
{
    std::unique_ptr<HWAddress> address = HWAddressFactory::GenerateHWAddress(row.GetGpioHWAddress());
    auto* gpio = dynamic_cast<GpioHWAddress*>(address.get());
    if (!gpio)
        RAISE_XEXCEPTION(1, BAD_GPIO_ADDRESS, 0, row.GetFunctionalName() + ": " + row.GetGpioHWAddress());
    // Ownership moves from the base pointer to the derived one for the same object, so it is
    // deleted exactly once.
    address.release();
    return std::unique_ptr<GpioHWAddress>(gpio);
}

// Whole cycles in the low three bits, bit 3 marks a half cycle: 3.5 gives 3|0x8 = 0xB, 4.0 gives
// 0x4, 7.5 gives 0xF. Fractions below .5 are dropped, so 4.4 gives 0x4.
uint8_t DelayCode(double delay)
{
    const double whole = std::trunc(delay);
    return static_cast<uint8_t>(static_cast<int>(whole) | (delay - whole >= 0.5 ? 0x8 : 0));
}

// 0 to 7.5 is exactly what the four-bit DelayCode can express.
bool DelayInRange(double delay)
{
    return delay >= 0 && delay <= 7.5;
}

}  // namespace

DeviceInitCommand::DeviceInitCommand(CommandInfo& info) : IDeviceCommand(info) {}

DeviceInitCommand::~DeviceInitCommand() = default;

std::unique_ptr<ICommand> DeviceInitCommand::BuildDeviceInitCommand(CommandInfo& info)
{
    return std::make_unique<DeviceInitCommand>(info);
}

void DeviceInitCommand::AcquireModelResources(IInstrumentModel& model)
{
    // Every table is opened in the instrument's own namespace.
    const std::string ns = model.GetInstrumentID();
    generalParameters_ = std::make_unique<KeyValueTable>(ns, kGeneralTable, "ParamKey", "ParamValue");
    // A missing key counts as 1, so the command is backward compatible unless the value is
    // explicitly 0.
    backwardCompatible_ = generalParameters_->GetValueAsUnsignedIntOrDefault("SeqCodeBackwardCompetability", 1) != 0;
    gpioTable_ = std::make_unique<GpioMappingTable>(ns);
    chipInitTable_ = std::make_unique<KeyValueTable>(ns, chipPrefix_ + "MedusanInitTable", "InitParamName",
                                                     "InitParamAddressAndValue");
    // GPIO rows are read once here; InitializeGpio walks this cached copy on every board.
    gpioRows_ = gpioTable_->SelectAllGpio();
    // Cleared so acquiring the model again does not list chips twice; chips keep the model's
    // order.
    chips_.clear();
    for (IHWModule* module : model.GetHWModulesByClass("MedusanModule"))
        chips_.push_back(dynamic_cast<MedusanModule*>(module));
}

void DeviceInitCommand::AcquireDeviceResources(IConnectedInstrument& instrument)
{
    // Replaces the board list on each call.
    boards_ = instrument.GetAllDevices();
}

KeyValueTable& DeviceInitCommand::General(const char* function) const
{
    // Raises 0xD0002 naming the calling operation rather than dereferencing a null table.
    if (!generalParameters_)
        RaiseXException(1, NOT_INITIALIZED, 0, "model resources not acquired", __FILE__, function, __LINE__);
    return *generalParameters_;
}

void DeviceInitCommand::Initialize()
{
    // Cleared first so a failure below leaves no pins at all and Pin keeps refusing.
    controlPins_.clear();
    if (!gpioTable_)
        RAISE_XEXCEPTION(1, NOT_INITIALIZED, 0, "model resources not acquired");
    // Lookup, parsing and storing run as three separate passes: a missing row or bad address
    // raises before any pin is stored, never leaving the map partly filled.
    std::array<passable_ptr<GpioInfo>, 3> rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = gpioTable_->Lookup(kControlPinNames[i]);
    std::array<int, 3> pins{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        pins[i] = GpioAddress(*rows[i])->GetPinNumber();
    for (std::size_t i = 0; i < pins.size(); ++i)
        controlPins_[static_cast<CypressGpioInit>(i)] = pins[i];
}

int DeviceInitCommand::Pin(CypressGpioInit which, const char* function) const
{
    const auto it = controlPins_.find(which);
    // Before Initialize no pin is known; pin 0 may drive anything.
    if (it == controlPins_.end())
        RaiseXException(1, NOT_INITIALIZED, 0, "control pins not read: Initialize first", __FILE__, function,
                        __LINE__);
    return it->second;
}

void DeviceInitCommand::InitializeAllConnectedDevices()
{
    InitializeConnectedDevice(boards_);
}

void DeviceInitCommand::InitializeConnectedDevice(const std::vector<IDeviceCom*>& boards)
{
    // Read as signed: unsigned, "-1" is a wait of 49.7 days under the
    // accessor's lock. Checked before the first request, so a refused value
    // leaves the boards untouched.
    const int delayMs = General(__func__).GetValueAsInt(kBoardInitDelayKey);
    if (delayMs < 0 || delayMs > kMaxBoardInitDelayMs)
        RAISE_XEXCEPTION(1, OUT_OF_RANGE, delayMs,
                         std::string(kBoardInitDelayKey) + " " + std::to_string(delayMs) + " ms outside 0 to " +
                             std::to_string(kMaxBoardInitDelayMs) + " ms");
    // Order matters: pin defaults and slow SRAM timing first, then DVDD and AVDD, the configured
    // settling delay, and only then the chips' reset pulse.
    InitializeAllGpios();
    ExtInitializeSramBusMode(boards_);
    ExtEnablePowerSuppy(boards);
    // The cast cannot wrap, since the value was checked to lie in 0 to 60000.
    PollClock::Pause(static_cast<unsigned>(delayMs));
    ExtResetAllMedusan();
}

void DeviceInitCommand::InitializeAllGpios()
{
    InitializeAllGpios(boards_);
}

void DeviceInitCommand::InitializeAllGpios(const std::vector<IDeviceCom*>& boards)
{
    for (IDeviceCom* board : boards)
        InitializeGpio(board);
}

void DeviceInitCommand::InitializeGpio(IDeviceCom* board)
{
    DeviceProtocol protocol(board);
    // The table's address-line count is truncated to eight bits for the board's GPIO mapping.
    protocol.SetGpioMapping(static_cast<uint8_t>(General(__func__).GetValueAsInt("ControllerNumAddressLines")));
    for (const GpioInfo& row : gpioRows_) {
        const auto address = GpioAddress(row);
        // Only rows with owner type 0 are set up here; every other owner is skipped.
        if (address->GetGpioOwnerType() != 0)
            continue;
        const std::string& module = address->GetHWModuleName();
        // "*" applies the row to every board; any other module name must equal the board's name.
        if (module == "*" || module == board->GetName())
            InitGpioParameters(row.GetFunctionalName(), protocol);
    }
}

void DeviceInitCommand::InitGpioParameters(const std::string& functionalName, DeviceProtocol& protocol)
{
    // Looks the row up again by functional name, so with duplicate names the row the table's
    // Lookup returns wins.
    passable_ptr<GpioInfo> row = gpioTable_->Lookup(functionalName);
    const auto pin = static_cast<uint8_t>(GpioAddress(*row)->GetPinNumber());
    protocol.SetGpioDirection(pin, static_cast<uint8_t>(row->GetInitialDirection()));
    protocol.SetGpioValue(pin, static_cast<uint8_t>(row->GetInitialValue()));
}

void DeviceInitCommand::SramBusMode(const std::vector<IDeviceCom*>& boards, const char* suffix)
{
    // All eight values are read before any board is written, so a key that fails to read stops the
    // operation with no board changed; each value is truncated to eight bits.
    std::array<uint8_t, 8> cycles{};
    for (std::size_t i = 0; i < cycles.size(); ++i)
        cycles[i] =
            static_cast<uint8_t>(General("SramBusMode").GetValueAsUnsignedInt(std::string(kSramKeys[i]) + suffix));
    for (IDeviceCom* board : boards)
        DeviceProtocol(board).SetupSetDiscipline(cycles[0], cycles[1], cycles[2], cycles[3], cycles[4], cycles[5],
                                                 cycles[6], cycles[7]);
}

void DeviceInitCommand::ExtInitializeSramBusMode(const std::vector<IDeviceCom*>& boards)
{
    SramBusMode(boards, "_Init");
}

void DeviceInitCommand::ExtInitializeSramBusModeFast(const std::vector<IDeviceCom*>& boards)
{
    SramBusMode(boards, "_Normal");
}

void DeviceInitCommand::DrivePins(const std::vector<IDeviceCom*>& boards, CypressGpioInit which, bool value,
                                  const char* function)
{
    // Resolved once before the loop, so a missing pin raises before any board is driven.
    const int pin = Pin(which, function);
    for (IDeviceCom* board : boards)
        SetGpioAsOutputAndWrite(board, pin, value);
}

void DeviceInitCommand::ExtEnablePowerSuppy(const std::vector<IDeviceCom*>& boards)
{
    // DVDD rises before AVDD, 20 ms apart, and 40 ms pass after AVDD before returning.
    DrivePins(boards, CypressGpioInit::DVDD, true, __func__);
    PollClock::Pause(20);
    DrivePins(boards, CypressGpioInit::AVDD, true, __func__);
    PollClock::Pause(20);
    PollClock::Pause(20);
}

void DeviceInitCommand::ExtDisablePowerSuppy(const std::vector<IDeviceCom*>& boards)
{
    // Power goes down in the reverse order, AVDD before DVDD.
    DrivePins(boards, CypressGpioInit::AVDD, false, __func__);
    DrivePins(boards, CypressGpioInit::DVDD, false, __func__);
    PollClock::Pause(1);
}

void DeviceInitCommand::ExtResetAllMedusan()
{
    // Reset is held low for 1 ms, released high, then 10 ms pass before the chips are touched.
    DrivePins(boards_, CypressGpioInit::RESET, false, __func__);
    PollClock::Pause(1);
    DrivePins(boards_, CypressGpioInit::RESET, true, __func__);
    PollClock::Pause(10);
}

void DeviceInitCommand::SetGpioAsOutputAndWrite(IDeviceCom* board, int pin, bool value)
{
    DeviceProtocol(board).SetGpioValue(static_cast<uint8_t>(pin), value ? 1 : 0);
}

void DeviceInitCommand::InitializeAllConnectedMedusans()
{
    // Each chip is fully initialised before the next; with "UseExternalSynth" non-zero its
    // synthesizer is powered right after, followed by 10 ms.
    for (MedusanModule* chip : chips_) {
        InitializeMedusan(*chip);
        if (parameters_->GetValueAsInt("UseExternalSynth") != 0) {
            ExtSynthPowerUp(*chip);
            PollClock::Pause(10);
        }
    }
}

void DeviceInitCommand::InitializeMedusan(MedusanModule& chip)
{
    KeyValueTable& general = General(__func__);
    ExtConfigureDigitalPll(chip, general.GetValueAsInt("DigitalPllCloclInMhz"));
    // Fast SRAM timing is applied to a one-entry list holding just this chip's board.
    ExtInitializeSramBusModeFast({chip.GetMedusanDevice()});
    ExtSetBusWidth(chip, general.GetValueAsInt("ControllerNumAddressLines"));
    ExtInitRFRegs(chip);
    ExtInitADC(chip, chip.IsADC0On(), chip.IsADCWOn());
    ExtInitDAC(chip, chip.IsDAC1On(), chip.IsDAC2On());
    ExtInitMedusanRegisters(chip);
    ExtConfigureRf(chip);
    // Defaults 1 and 3 mean the gain table is written; only separation 0 together with a policy
    // other than 1 or 2 skips it.
    const unsigned separation = general.GetValueAsUnsignedIntOrDefault("DigitalGainSeperation_Enable", 1);
    const unsigned policy = general.GetValueAsUnsignedIntOrDefault("GainPolicy", 3);
    if (separation != 0 || policy == 1 || policy == 2)
        HostProgramTxGainTable(chip);
}

// Only an exact clock in the table is accepted; 600 MHz raises 0xE003E with "600" and leaves p, n
// and f untouched. For 640 MHz the result is p 0, n 48, f 8.
void DeviceInitCommand::SetDigitalPllParameters(int clockMhz, int& p, int& n, int& f)
{
    struct Row {
        int clock, p, n, f;
    };
    static constexpr Row kTable[] = {{360, 1, 45, 0}, {400, 1, 50, 0}, {480, 2, 48, 0},
                                     {560, 2, 56, 0}, {640, 0, 48, 8}, {720, 0, 54, 0}};
    for (const Row& row : kTable) {
        if (row.clock == clockMhz) {
            p = row.p;
            n = row.n;
            f = row.f;
            return;
        }
    }
    RAISE_XEXCEPTION(1, BAD_PLL_FREQUENCY, 0, std::to_string(clockMhz));
}

void DeviceInitCommand::ExtConfigureDigitalPll(MedusanModule& chip, int clockMhz)
{
    int p = 0, n = 0, f = 0;
    SetDigitalPllParameters(clockMhz, p, n, f);
    DeviceProtocol protocol(chip.GetMedusanDevice());
    // Worked for 640 MHz: data0 = 48*4 = 192, data0+3 = 2*0+1 = 1, data0+6 = 8*256 = 0x800; p
    // keeps two bits and f four.
    Write(protocol, kPllData0, n * 4);
    Write(protocol, kPllResetEnable, 0x18);
    Write(protocol, kPllData0 + 1, 0);
    Write(protocol, kPllData0 + 2, 0);
    Write(protocol, kPllData0 + 3, 2 * (p & 3) + 1);
    Write(protocol, kPllData0 + 4, 0);
    Write(protocol, kPllData0 + 5, 0);
    Write(protocol, kPllData0 + 6, (f & 0xF) * 256);
    Write(protocol, kPllData0 + 7, 0x22);
    PollClock::Pause(1);
    // Reset/enable is raised in stages, 0x18 then 0x19 then 0x1B, before calibration is pulsed 1
    // then 0.
    Write(protocol, kPllResetEnable, 0x19);
    Write(protocol, kPllResetEnable, 0x1B);
    PollClock::Pause(2);
    Write(protocol, kPllCalibration, 1);
    Write(protocol, kPllCalibration, 0);
    PollClock::Pause(10);
    // Each check allows one more 10 ms for the PLL to get there.
    const auto check = [&](uint16_t bit, ErrorsList failure) {
        uint16_t status = protocol.MemRead(kPllStatus);
        if (!(status & bit)) {
            PollClock::Pause(10);
            status = protocol.MemRead(kPllStatus);
            if (!(status & bit))
                RAISE_XEXCEPTION(1, failure, 0, std::to_string(status));
        }
    };
    // Calibration must succeed before lock is checked; a failure raises with the status word in
    // decimal.
    check(kPllCalibrated, PLL_CALIBRATION_FAILED);
    PollClock::Pause(10);
    check(kPllLocked, PLL_LOCK_FAILED);
    // With the PLL locked, the enable value is written again, then clocks are reset and the
    // oscillator configured.
    Write(protocol, kPllResetEnable, 0x1B);
    Write(protocol, kClocksReset, 1);
    Write(protocol, kXoConfig, 0x2000);
}

void DeviceInitCommand::ExtSetBusWidth(MedusanModule& chip, int addressLines)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    // The register holds the address-line count minus 9: 16 lines give 7.
    WriteShadowed(protocol, kAddressMsb, static_cast<uint16_t>(addressLines - 9));
}

void DeviceInitCommand::ExtInitRFRegs(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    // The same value goes to all three latch registers, each also kept in the register map.
    for (uint32_t address : {kLatchRise, kLatchFall, kLatchGap})
        WriteShadowed(protocol, address, 0x10FF);
}

void DeviceInitCommand::ExtInitADC(MedusanModule& chip, bool adc0, bool adcw)
{
    // The two converters are independent; either, both or neither may be started.
    if (adc0)
        InitADC0(chip);
    if (adcw)
        InitADCW(chip);
}

namespace {

// Enables one converter's FIFO nibble: set up (0x8), wait, run (0xF).
void StartFifo(DeviceProtocol& protocol, uint32_t fifo, int shift, uint16_t setup, unsigned waitMs)
{
    // Only the selected nibble changes: for shift 4 the mask is 0x00F0, the register is written
    // with 0x80 in that nibble, then after the wait with 0xF0; the other nibbles keep their read
    // values.
    const uint16_t mask = static_cast<uint16_t>(0xF << shift);
    const uint16_t base = protocol.MemRead(fifo) & ~mask;
    Write(protocol, fifo, base | (setup << shift));
    PollClock::Pause(waitMs);
    Write(protocol, fifo, base | mask);
}

}  // namespace

void DeviceInitCommand::InitADC0(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    Write(protocol, kAdc0Control, 0x03F0);
    Write(protocol, kAdc0Timing, 0x4000);
    // ADC0 uses nibble 0 of the RX FIFO register and ADCW nibble 4, each with a 6 ms wait.
    StartFifo(protocol, kRxAdcFifo, 0, 0x8, 6);
}

void DeviceInitCommand::InitADCW(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    Write(protocol, kAdcwControl, 0x03FC);
    Write(protocol, kAdcwTiming, 0x4000);
    StartFifo(protocol, kRxAdcFifo, 4, 0x8, 6);
}

void DeviceInitCommand::InitDAC1(MedusanModule& chip, double dac1Delay, double dac2Delay)
{
    // Both delays are checked though only dac1Delay is written; out of range, a level-2 trace is
    // the only effect and nothing reaches the chip.
    if (!DelayInRange(dac1Delay) || !DelayInRange(dac2Delay)) {
        TraceClass::__Trace__(2, "InitDAC1", "%s", "Invalid DAC delay - valid range = 0-7.5 cycles. Changes ignored");
        return;
    }
    DeviceProtocol protocol(chip.GetMedusanDevice());
    // The mask 0xC3F9 clears bits 1-2 and 10-13 of the control register and keeps the rest.
    Write(protocol, kDac1Control, protocol.MemRead(kDac1Control) & 0xC3F9);
    Write(protocol, kDac1Timing, DelayCode(dac1Delay));
    // DAC1 uses nibble 0 of the TX FIFO register, DAC2 nibble 4, with setup 0x4 and a 1 ms wait.
    StartFifo(protocol, kTxDacFifo, 0, 0x4, 1);
}

void DeviceInitCommand::InitDAC2(MedusanModule& chip, double dac1Delay, double dac2Delay)
{
    if (!DelayInRange(dac1Delay) || !DelayInRange(dac2Delay)) {
        TraceClass::__Trace__(2, "InitDAC2", "%s", "Invalid DAC delay - valid range = 0-7.5 cycles. Changes ignored");
        return;
    }
    DeviceProtocol protocol(chip.GetMedusanDevice());
    Write(protocol, kDac2Control, protocol.MemRead(kDac2Control) & 0xC3F9);
    Write(protocol, kDac2Timing, DelayCode(dac2Delay));
    StartFifo(protocol, kTxDacFifo, 4, 0x4, 1);
}

bool DeviceInitCommand::IsDACsAligned(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    int sum = 0;
    // Fifty reads of two status bits give at most 100 set bits; the DACs count as aligned when no
    // more than 25 are set, so 30 reads with bit 0 set give false.
    for (int i = 0; i < 50; ++i) {
        const uint16_t status = protocol.MemRead(kDacStatus);
        sum += (status & 1) + ((status >> 1) & 1);
    }
    return sum <= 25;
}

void DeviceInitCommand::ExtInitDAC(MedusanModule& chip, bool dac1, bool dac2)
{
    if (dac1)
        InitDAC1(chip, 4.0, 4.0);
    if (dac2)
        InitDAC2(chip, 4.0, 4.0);
    // Alignment is only judged with both DACs on; one retry moves DAC1 to 3.5 cycles (code 0xB)
    // while DAC2 stays at 4.0.
    if (dac1 && dac2) {
        if (!IsDACsAligned(chip)) {
            InitDAC1(chip, 3.5, 4.0);
            InitDAC2(chip, 3.5, 4.0);
        }
        // A second failure is only traced at level 0; initialisation carries on.
        if (!IsDACsAligned(chip))
            TraceClass::__Trace__(0, "ExtInitDAC", "%s", "Could not achieve DAC clock alignment");
    }
}

void DeviceInitCommand::ExtInitMedusanRegisters(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    const KeyValueTable::Map rows = chipInitTable_->SelectAll();
    // Every row is parsed before the first write: a bad row leaves the chip
    // as it was rather than half-initialised.
    std::vector<MedusanInitRow> parsed;
    for (const auto& [name, value] : rows) {
        MedusanInitRow row;
        // A failing row raises with no row name in the message.
        if (!ParseMedusanInitRow(value, row))
            RAISE_XEXCEPTION(1, BAD_INIT_PARAMETERS, 0, "");
        parsed.push_back(row);
    }
    for (const MedusanInitRow& row : parsed)
        Write(protocol, row.address, row.value);
}

void DeviceInitCommand::ExtConfigureRf(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    // LO nets and every port's state bit 0x80 are set before the RF PLLs are started in two steps,
    // 0x100 then 0x808 after 1 ms.
    SetBits(protocol, kRf2LoNet, 0x1);
    SetBits(protocol, kRf1LoNet, 0x1);
    for (int port = 0; port < kPorts; ++port)
        SetBits(protocol, TrState(port), 0x80);
    SetBits(protocol, kRf2PllConfig, 0x100);
    SetBits(protocol, kRf1PllConfig, 0x100);
    PollClock::Pause(1);
    SetBits(protocol, kRf2PllConfig, 0x808);
    SetBits(protocol, kRf1PllConfig, 0x808);
    PollClock::Pause(10);
    // Unlocked RF PLLs end the RF set-up without an error: the device still
    // starts, uncalibrated.
    for (uint32_t status : {kRf2PllStatus, kRf1PllStatus})
        if ((protocol.MemRead(status) & 0x3) != 0x3)
            return;
    // Each reset register is read once and its bits 14-15 pulsed set, clear, set at 10 ms steps,
    // RF2 before RF1; they end set.
    for (uint32_t reset : {kRf2PllReset, kRf1PllReset}) {
        const uint16_t value = protocol.MemRead(reset);
        Write(protocol, reset, value | 0xC000);
        PollClock::Pause(10);
        Write(protocol, reset, value & ~0xC000);
        PollClock::Pause(10);
        Write(protocol, reset, value | 0xC000);
    }
    const uint16_t control = protocol.MemRead(kRcCalControl);
    // Calibration is armed with bit 1, then started with bits 0-1 together.
    Write(protocol, kRcCalControl, control | 0x2);
    Write(protocol, kRcCalControl, control | 0x3);
    PollClock::Pause(1);
    const uint16_t status = protocol.MemRead(kRcCalStatus);
    // Bit 0 reports a finished calibration; its code sits in bits 3-5. Status 0x0029 gives
    // (0x29>>3)&7 = 5, written to the filter field and to bits 3-5 of every port's config.
    if (status & 0x1) {
        const uint16_t code = (status >> 3) & 0x7;
        WriteField(protocol, kLpfConfig, 12, 14, code);
        for (int port = 0; port < kPorts; ++port)
            WriteField(protocol, TrConfig(port), 3, 5, code);
    } else {
        // Without a result the filter field falls back to 4 and the port configs stay as they
        // were.
        WriteField(protocol, kLpfConfig, 12, 14, 4);
    }
}

void DeviceInitCommand::HostProgramTxGainTable(MedusanModule& chip)
{
    DeviceProtocol protocol(chip.GetMedusanDevice());
    KeyValueTable& general = General(__func__);
    if (backwardCompatible_) {
        // Each lineup gets 41 pairs of the configured word and 0, 82 words, after which the TX
        // memory-read registers are zeroed.
        for (auto [key, memory] : {std::pair{"DigitalGainSeperation_FixedValLineup0", kTxMemoryLineup0},
                                   std::pair{"DigitalGainSeperation_FixedValLineup1", kTxMemoryLineup1}}) {
            // The table value is truncated to 16 bits.
            const auto word = static_cast<uint16_t>(general.GetValueAsInt(key));
            std::vector<uint16_t> words;
            for (int i = 0; i < kGainEntries; ++i)
                words.insert(words.end(), {word, 0});
            WriteDma(protocol, memory, words);
        }
        for (uint32_t address : {kTxMrConfig, kTxMrStart1, kTxMrStart2, kTxMrCount1, kTxMrCount2})
            Write(protocol, address, 0);
        return;
    }
    general.GetValueAsInt("DigitalGainSeperation_FixedValLineup0");
    std::vector<uint16_t> words;
    for (int i = 0; i < kGainEntries; ++i) {
        // Truncated: i 0 gives 31400, i 20 gives 3140, i 40 gives 314. Each entry fills four
        // words, and four zeros follow, 168 words in all.
        const auto g = static_cast<uint16_t>(static_cast<int>(31400.0 * std::pow(10.0, -i / 20.0)));
        words.insert(words.end(), {g, 0, g, 0});
    }
    words.insert(words.end(), 4, 0);
    // The second lineup gets a copy taken before the first DMA, since MemWriteDma receives its
    // vector by non-const reference.
    std::vector<uint16_t> copy = words;
    WriteDma(protocol, kTxMemoryLineup0, words);
    WriteDma(protocol, kTxMemoryLineup1, copy);
}

void DeviceInitCommand::ExtSynthPowerUp(MedusanModule& chip)
{
    // All three rows are looked up and parsed before any pin is touched, so a bad row leaves the
    // synthesizer pins unchanged.
    std::array<passable_ptr<GpioInfo>, 3> rows{gpioTable_->Lookup("EN_DC2DC_STA"), gpioTable_->Lookup("HW_PD_STA"),
                                               gpioTable_->Lookup("HW_PD_STB")};
    std::array<uint8_t, 3> pins{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        pins[i] = static_cast<uint8_t>(GpioAddress(*rows[i])->GetPinNumber());
    DeviceProtocol protocol(chip.GetMedusanDevice());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        protocol.SetGpioDirection(pins[i], static_cast<uint8_t>(rows[i]->GetInitialDirection()));
        // The DC-DC enable is driven 1 and both power-down pins 0; directions come from the table.
        protocol.SetGpioValue(pins[i], i == 0 ? 1 : 0);
    }
}
