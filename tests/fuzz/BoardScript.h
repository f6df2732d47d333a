#pragma once

// A board whose every answer comes from a fuzz input, and the request
// operations that input drives. Shared by the board_reply target and the
// program that records its seeds from the software board.
//
// Input: a sequence of steps. A step is an operation byte, an argument byte,
// then one chunk per transfer the board answers (the reply endpoint and the
// data-in endpoint): a 16-bit little-endian length and that many bytes. What
// the host sends is taken whole. Once the input is used up, every read times
// out, as a board that went quiet does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/Device/LibUsbError.h"

namespace FuzzBoard {

constexpr int kOperations = 16;
// A step's answers come in chunks of at most this many bytes.
constexpr std::size_t kMaxChunk = 0xFFFF;

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Done() const { return at_ >= size_; }
    std::uint8_t Byte() { return Done() ? 0 : data_[at_++]; }
    // The next chunk, cut to `capacity`; false when the input is used up.
    bool Chunk(unsigned char* buffer, std::uint32_t capacity, int& moved)
    {
        if (Done())
            return false;
        std::size_t length = Byte();
        length |= static_cast<std::size_t>(Byte()) << 8;
        length = std::min({length, size_ - at_, static_cast<std::size_t>(capacity)});
        std::memcpy(buffer, data_ + at_, length);
        at_ += length;
        moved = static_cast<int>(length);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class ScriptedBoard : public Korvat::Device::IBoardAccessor {
public:
    explicit ScriptedBoard(Script& script) : script_(script) {}

    // Until set, reads find nothing: the link's opening drain takes no input.
    bool answering = false;

    std::vector<Korvat::Id> GetBoards(const Korvat::Device::BoardsFilter&, bool) override { return {}; }
    void GetVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& micro) override
    {
        major = minor = micro = 0;
    }
    void Open(const Korvat::Id&) override {}
    void Close(const Korvat::Id&) override {}
    void Claim(const Korvat::Id&) override {}
    void Release(const Korvat::Id&) override {}
    int GetBusNumber(const Korvat::Id&) override { return 1; }
    int GetDeviceAddress(const Korvat::Id&) override { return 1; }
    void Send(const Korvat::Id&, int endpoint, unsigned char* buffer, std::uint32_t length, int* transferred,
              int) override
    {
        int moved = 0;
        bool answered = true;
        if ((endpoint & 0x80) == 0)
            moved = static_cast<int>(length);
        else if (answering)
            answered = script_.Chunk(buffer, length, moved);
        if (transferred != nullptr)
            *transferred = moved;
        if (!answered)
            throw Korvat::Device::BoardConnectError(KORVAT_ERROR_SRC_INFO(), "timed out", Korvat::Device::kTimeout);
    }
    std::string GetStringDescriptor(const Korvat::Id&, int) override { return {}; }
    std::string GetBoardUid(const Korvat::Id&) override { return {}; }
    std::string GetBoardType(const Korvat::Id&) override { return {}; }
    std::string GetFccLicense(const Korvat::Id&) override { return {}; }
    std::string GetHwVersion(const Korvat::Id&) override { return {}; }

private:
    Script& script_;
};

// Runs operation `op % kOperations` with its argument byte. Refusals are the
// protocol's own errors (XException, BoardConnectError); the caller decides
// what to catch.
inline void RunOperation(DeviceProtocol& protocol, std::uint8_t op, std::uint8_t arg)
{
    // Addresses in the register bank, in an RF bank (a read that polls the RF
    // bus first) and in receive memory.
    const std::uint32_t address = (arg & 1) != 0 ? 0x4010 : 0x10;
    switch (op % kOperations) {
    case 0: {
        std::uint16_t value = 0;
        protocol.MemRead(address, value);
        break;
    }
    case 1:
        protocol.MemWrite(address, arg);
        break;
    case 2:
    case 3: {
        // Counts that cross the 4096-word split of a read.
        std::vector<std::uint16_t> words;
        protocol.MemReadDma(0x100000 + arg * 61u, 1u + arg * 37u, words, op % kOperations == 3);
        break;
    }
    case 4:
        protocol.GetFWVersion();
        break;
    case 5: {
        char page[DeviceProtocol::kFlashPageBytes] = {};
        protocol.FlashRead(0, 0, arg, page);
        break;
    }
    case 6: {
        std::uint32_t first = 0, second = 0;
        protocol.FlashGetStatus(first, second);
        break;
    }
    case 7: {
        std::uint8_t value = 0;
        protocol.GetGpioValue(arg, value);
        break;
    }
    case 8: {
        std::vector<std::uint8_t> preamble{0x90, 0, 0, 0x91};
        std::vector<std::uint8_t> data(DeviceProtocol::kI2cMaxData);
        protocol.I2CTransaction(1, preamble, arg % (DeviceProtocol::kI2cMaxData + 1), data);
        break;
    }
    case 9:
        protocol.GetTraceBuffer();
        break;
    case 10: {
        std::vector<ProtocolAddressDataPair_Struct> pairs(arg, {0x10, 1});
        int status = 0;
        protocol.BigMemBulkWrite(arg, pairs, &status);
        break;
    }
    case 11: {
        std::vector<std::uint16_t> words(1u + arg * 37u, 0x5A5A);
        int status = 0;
        protocol.MemWriteDma(0x100000, words, &status);
        break;
    }
    case 12:
        protocol.SetGpioValue(arg, 1);
        break;
    case 13:
        protocol.FlashEraseSector(arg);
        break;
    case 14:
        protocol.ResetDevice();
        break;
    case 15: {
        char page[DeviceProtocol::kFlashPageBytes] = {};
        protocol.FlashWrite(0, 0, arg, page, sizeof page, (arg & 1) != 0);
        break;
    }
    }
}

}  // namespace FuzzBoard
