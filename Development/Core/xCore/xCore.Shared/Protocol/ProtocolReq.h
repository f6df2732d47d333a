#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"

// Opcodes of the host-to-board request protocol.
enum ProtocolOpcode : uint8_t {
    OP_MEM_WRITE = 0,
    OP_MEM_READ = 1,
    OP_BIG_MEM_BULK_WRITE = 2,
    OP_MEM_WRITE_DMA = 3,
    OP_MEM_READ_DMA = 4,
    OP_SET_GPIO_DIRECTION = 5,
    OP_SET_GPIO_VALUE = 6,
    OP_GET_GPIO_VALUE = 7,
    OP_SET_GPIO_MAPPING = 8,
    OP_I2C_TRANSACTION = 9,
    OP_SPI_TRANSACTION = 10,
    OP_SETUP_SET_DISCIPLINE = 11,
    OP_RESET_DEVICE = 12,
    OP_GET_FW_VERSION = 13,
    OP_FLASH_ERASE_SECTOR = 16,
    OP_FLASH_READ = 17,
    OP_FLASH_WRITE = 18,
    OP_FLASH_GET_STATUS = 19,
    OP_FLASH_CONFIGURE = 20,
    OP_FLASH_ERASE_CHIP = 21,
    OP_GET_TRACE_BUFFER = 25,
    OP_MEM_READ_DMA_ALTERNATE = 27,
};

// One request frame. The header is fixed; the payload is whatever the opcode
// puts there, and bytes it does not set go as zero.
class ProtocolReq {
public:
    static constexpr std::size_t kFrameSize = 288;
    static constexpr std::size_t kMaxFrameSize = 512;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kPayload = 12;
    static constexpr uint16_t kFrameMark = 0x817E;
    static constexpr uint8_t kFiller = 0x0A;

    // Next request id, shared by every board and advanced atomically; starts
    // at 0 with the process and wraps.
    static std::atomic<uint32_t> count;

    // A zeroed frame with the header filled and a fresh request id.
    explicit ProtocolReq(uint8_t opcode);

    uint32_t RequestId() const { return WireBytes::Get32(bytes_.data()); }
    uint8_t Opcode() const { return bytes_[7]; }

    uint8_t* Bytes() { return bytes_.data(); }
    const uint8_t* Bytes() const { return bytes_.data(); }

    void Put8(std::size_t offset, uint8_t value) { bytes_.at(offset) = value; }
    void Put16(std::size_t offset, uint16_t value) { WireBytes::Put16(Slot(offset, 2), value); }
    void Put32(std::size_t offset, uint32_t value) { WireBytes::Put32(Slot(offset, 4), value); }
    uint32_t Get32(std::size_t offset) const { return WireBytes::Get32(bytes_.data() + offset); }

    // The words of a DMA data phase. Kept beside the frame rather than in
    // bytes 24..31: the board has no use for a host address.
    uint16_t* hostBuffer = nullptr;

private:
    uint8_t* Slot(std::size_t offset, std::size_t width)
    {
        return &bytes_.at(offset + width - 1) - (width - 1);
    }

    std::array<uint8_t, kMaxFrameSize> bytes_{};
};
