#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "softboard/SoftChip.h"

namespace SoftBoard {

struct FirmwareInfo {
    uint8_t major = 1;
    uint8_t minor = 0;
    uint16_t build = 0;
    uint16_t vendor = 0;
    std::string text1 = "software board";
    std::string text2;
};

struct ControllerTrace {
    std::string format;
    uint32_t severity = 3;
    uint32_t value = 0;
};

// The board's USB controller: decodes each request frame and makes its reply,
// drives the chip's memory bus, and keeps GPIO, SRAM bus timing, a small
// flash, a trace buffer and the temperature sensor on its I2C bus.
class Controller {
public:
    static constexpr int kGpioPins = 32;
    static constexpr uint8_t kOutput = 1;
    static constexpr uint8_t kSensorWrite = 0x90;  // I2C address 0x48
    static constexpr uint8_t kSensorRead = 0x91;
    static constexpr int kSensorRegisters = 4;
    static constexpr uint32_t kFlashSectors = 4;
    static constexpr uint32_t kFlashPagesPerSector = 16;
    static constexpr uint32_t kFlashPageBytes = 256;
    static constexpr uint32_t kMaxTraceRecords = 64;

    // Reply byte 10 of the board's own refusals.
    enum Refusal : uint8_t {
        kUnknownOpcode = 1,
        kBadFrame = 2,
        kBadPin = 3,
        kI2cNack = 4,
        kBadFlashAddress = 5,
    };

    enum class Phase { None, In, Out };

    // One decoded request. A DMA request's reply goes after its data phase.
    struct Outcome {
        std::vector<uint8_t> reply;
        Phase phase = Phase::None;
        uint32_t address = 0;
        uint32_t words = 0;
    };

    Controller();

    Outcome Execute(const uint8_t* frame, std::size_t length);
    // A refused request: header only, byte 9 clear, the code in byte 10.
    std::vector<uint8_t> Refuse(const uint8_t* frame, uint8_t code) const;
    static Phase PhaseOf(uint8_t opcode);

    Chip& GetChip() { return chip_; }

    struct Pin {
        uint8_t direction = 0;
        uint8_t value = 0;
    };
    Pin& GpioPin(int pin) { return gpio_.at(static_cast<std::size_t>(pin)); }
    uint8_t GpioMapping() const { return mapping_; }
    const std::array<uint8_t, 8>& SramTiming() const { return sram_; }
    int ControllerResets() const { return controllerResets_; }
    // The pin of the chip's reset line: driving it low as an output resets
    // the chip.
    void SetChipResetPin(int pin) { chipResetPin_ = pin; }

    // Register 0 of the sensor, in 1/256 degree Celsius.
    void SetTemperature(double celsius);
    uint16_t SensorRegister(int reg) const { return sensor_.at(static_cast<std::size_t>(reg)); }
    // A sensor that stops after this many bytes of a read (0 to 2); the
    // transaction still completes.
    void SetSensorReadBytes(uint8_t bytes) { sensorReadBytes_ = bytes; }
    // A read's reply claims this byte count, and carries that many bytes (the
    // register's, then 0xEE), whatever was asked.
    void SetI2cCountClaim(std::optional<uint8_t> count) { i2cClaim_ = count; }

    void SetFirmware(const FirmwareInfo& info) { firmware_ = info; }

    void AddTrace(const ControllerTrace& record) { traces_.push_back(record); }
    // Claims this record count in the reply, whatever it holds.
    void SetTraceCountClaim(std::optional<uint32_t> count) { traceClaim_ = count; }

    std::vector<uint8_t>& Flash() { return flash_; }
    const std::array<uint32_t, 4>& FlashConfiguration() const { return flashConfig_; }

private:
    std::vector<uint8_t> Header(const uint8_t* frame, std::size_t replyLength) const;
    void SetGpio(const uint8_t* frame, bool direction, std::vector<uint8_t>& reply);
    void I2c(const uint8_t* frame, std::vector<uint8_t>& reply);
    std::size_t FlashPage(uint32_t sector, uint32_t page) const;
    void Flash(const uint8_t* frame, std::vector<uint8_t>& reply);
    void Traces(const uint8_t* frame, std::vector<uint8_t>& reply);

    Chip chip_;
    std::array<Pin, kGpioPins> gpio_{};
    uint8_t mapping_ = 0;
    std::array<uint8_t, 8> sram_{};
    int controllerResets_ = 0;
    int chipResetPin_ = 0;
    std::array<uint16_t, kSensorRegisters> sensor_{};
    uint8_t sensorReadBytes_ = 2;
    std::optional<uint8_t> i2cClaim_;
    FirmwareInfo firmware_;
    std::vector<ControllerTrace> traces_;
    std::optional<uint32_t> traceClaim_;
    std::vector<uint8_t> flash_;
    std::array<uint32_t, 4> flashConfig_{};
};

}  // namespace SoftBoard
