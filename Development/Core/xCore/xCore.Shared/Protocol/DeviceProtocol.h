#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Core/xCore/xCore.Shared/Protocol/ProtocolAddressDataPair_Struct.h"
#include "Core/xCore/xCore.Shared/Protocol/RequestDescriptor.h"

struct FwVersionParam {
    std::string version;
    std::string vendor;
    std::string description;
};

// The request operations over one board, one exchange each (a split DMA or a
// long bulk write: a few), every one under the board's device lock. Holds
// nothing but the board link, which it does not own.
class DeviceProtocol {
public:
    // Frame pairs of one bulk write: 20 + 6 * 82 = 512 bytes.
    static constexpr int kMaxBulkPairs = 82;
    static constexpr uint32_t kDmaBoundaryWords = 4096;
    static constexpr std::size_t kI2cMaxPreamble = 13;
    static constexpr std::size_t kI2cMaxData = 64;
    static constexpr uint32_t kFlashPageBytes = 256;
    static constexpr uint32_t kMaxTraceRecords = 64;
    // How long a read in the RF banks waits for the chip's RF bus.
    static constexpr unsigned kRfReadTimeoutMs = 100;

    explicit DeviceProtocol(IDeviceCom* device) : device_(device) {}

    IDeviceCom* GetDevice() const { return device_; }

    bool MemWrite(uint32_t address, uint32_t value);
    // Raise 0x10003 (reason: the status) unless the board executed the read.
    bool MemRead(uint32_t address, uint16_t& value);
    uint16_t MemRead(uint32_t address);
    // Runs while register 3 reports the RF bus busy, then reads the RF data
    // register; 0x80002 once the bus stays busy past the time-out.
    void RfRead(uint32_t address, uint16_t& value);

    // True when every frame was executed; `failedStatus`, when given, gets the
    // first status other than 7 (7 when there was none). Sends nothing for a
    // count of 0 (true) or a count the list does not hold (false).
    bool BigMemBulkWrite(int count, const std::vector<ProtocolAddressDataPair_Struct>& pairs,
                         int* failedStatus = nullptr);
    bool MemWriteDma(uint32_t address, uint32_t wordCount, uint16_t* data, int* failedStatus = nullptr);
    bool MemWriteDma(uint32_t address, std::vector<uint16_t>& data, int* failedStatus = nullptr);
    // Raise 0x10003 (reason: the status) on any part the board did not execute.
    void MemReadDma(uint32_t address, uint32_t wordCount, uint16_t* data, bool alternate = false);
    // Resizes `data` to the word count first (new words zero).
    void MemReadDma(uint32_t address, uint32_t wordCount, std::vector<uint16_t>& data, bool alternate = false);

    void SetGpioDirection(uint8_t pin, uint8_t direction);
    void SetGpioValue(uint8_t pin, uint8_t value);
    bool GetGpioValue(uint8_t pin, uint8_t& value);
    void SetGpioMapping(uint8_t mapping);

    // Preamble over 13 bytes raises 0x10004, data over 64 bytes 0x10005,
    // before anything is sent. A read fills `data` from its start, not resized,
    // and gives in `received` how many bytes the device returned (the rest of
    // `data` is what the caller put there, not sensor data); a reply counting
    // more bytes than `data` holds raises 0x10003 once what fits is stored.
    bool I2CTransaction(uint8_t isRead, std::vector<uint8_t>& preamble, uint32_t length,
                        std::vector<uint8_t>& data, uint32_t* received = nullptr);
    // The SPI payload layout is not defined: the bare header goes.
    void SPITransaction(uint8_t, uint8_t, uint32_t, uint8_t, uint8_t*);
    // SRAM bus cycle counts: read-to-write turnaround, read setup, read strobe,
    // read hold, write-to-read turnaround, write setup, write strobe, write hold.
    void SetupSetDiscipline(uint8_t read2Write, uint8_t readSetup, uint8_t readStrobe, uint8_t readHold,
                            uint8_t write2Read, uint8_t writeSetup, uint8_t writeStrobe, uint8_t writeHold);
    void ResetDevice();
    FwVersionParam GetFWVersion();

    bool FlashEraseSector(uint32_t sector);
    // The descriptor goes to the caller unchecked; an offset above 256 is not
    // sent (status 8).
    std::unique_ptr<RequestDescriptor> FlashReadCommon(uint32_t a, uint32_t b, uint32_t offset, char* data,
                                                       bool flag);
    // Sends 256 bytes of `data`; fewer than that are not sent (status 8).
    std::unique_ptr<RequestDescriptor> FlashWriteCommon(uint32_t a, uint32_t b, uint32_t c, const char* data,
                                                        std::size_t size, bool flag);
    bool FlashWrite(uint32_t a, uint32_t b, uint32_t c, const char* data, std::size_t size, bool flag);
    // Copies 256 - offset bytes into `data`.
    bool FlashRead(uint32_t a, uint32_t b, uint32_t offset, char* data);
    bool FlashRead(uint32_t b, char* data);
    bool FlashGetStatus(uint32_t& first, uint32_t& second);
    bool FlashConfigure(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    bool FlashEraseChip();

    // Traces the controller's records; the returned list stays empty.
    std::vector<std::string> GetTraceBuffer();

    void EnableMedusanResetDetection(uint8_t) {}

private:
    // Steps 2 to 5 of every exchange; the caller holds the device lock.
    std::unique_ptr<RequestDescriptor> Exchange(std::shared_ptr<ProtocolReq> request, int length,
                                                uint32_t replyNeed = RequestDescriptor::kReplyHeader);
    int Send(RequestDescriptor& descriptor, int length);
    // Status of a one-frame request without a reply payload.
    int Simple(uint8_t opcode, uint32_t word12 = 0);
    // Raises `code` with the board's error code when the board refuses.
    void SetGpio(uint8_t opcode, uint8_t pin, uint8_t setting, const char* function, int32_t code);

    IDeviceCom* device_;
};
