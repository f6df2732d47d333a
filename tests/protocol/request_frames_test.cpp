/*
 * Checks the bytes of the request frames that DeviceProtocol puts on a LinkedBoard's simulated
 * bus, as read back through bus.Frames(). Each case builds fresh boards, makes calls through their
 * protocol member, then reads fixed offsets in the logged frames: the 32-bit id at byte 0, the
 * opcode at byte 7 and payload fields from byte 12 on, decoded little-endian by Get32 and Get16.
 * Where a call moves data, the chip's memory is compared as well, so each case tests the frame
 * layout and its effect together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "softboard/LinkedBoard.h"

using SoftBoard::LinkedBoard;
using WireBytes::Get16;
using WireBytes::Get32;

namespace {

// (address, word count) of every DMA request frame of the log, with its id.
struct DmaPart {
    uint32_t address;
    uint32_t words;
    uint32_t id;
    uint8_t opcode;
};

// Takes every logged frame, whatever its opcode, so it yields DMA parts only when the case sent
// nothing but DMA requests; the address is at byte 12 and the word count at byte 16.
std::vector<DmaPart> DmaParts(const SoftBoard::Bus& bus)
{
    std::vector<DmaPart> parts;
    for (const auto& f : bus.Frames())
        parts.push_back({Get32(&f[12]), Get32(&f[16]), Get32(&f[0]), f[7]});
    return parts;
}

}  // namespace

TEST(RequestFrames, HeaderAndIdsCountUpOnceAcrossBoards)
{
    // The counter is the process's: other cases may have sent frames before,
    // so ids are compared with the first one this case sent.
    LinkedBoard a;
    LinkedBoard b;
    a.protocol.MemWrite(1, 1);
    b.protocol.MemWrite(1, 1);
    a.protocol.MemRead(1);
    std::vector<uint32_t> ids;
    for (auto* bus : {&a.bus, &b.bus})
        for (const auto& f : bus->Frames()) {
            ASSERT_EQ(f.size(), 288u);
            // Bytes 4 to 6 and 8 to 11 are the same in every request; byte 7, the opcode, is left
            // out of this check.
            EXPECT_EQ(f[4], 0x7E);
            EXPECT_EQ(f[5], 0x81);
            EXPECT_EQ(f[6], 0);
            EXPECT_EQ(f[8], 0);
            EXPECT_EQ(f[9], 0x0A);
            EXPECT_EQ(f[10], 0x0A);
            EXPECT_EQ(f[11], 0x0A);
            ids.push_back(Get32(&f[0]));
        }
    const uint32_t first = ids.at(0);
    for (uint32_t& id : ids) id -= first;
    // Frames are gathered from a's bus first: with a's write at id n, b's write at n+1 and a's
    // read at n+2, the list is n, n+2, n+1, which becomes 0, 2, 1 once n is subtracted, so one
    // counter serves both boards.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 1}));
}

TEST(RequestFrames, DmaSplitsAtTheFirst4096WordBoundaryOnly)
{
    struct Case {
        uint32_t address;
        uint32_t words;
        std::vector<uint32_t> parts;
    };
    // A part ends at the first multiple of 4096 words above the start, and the rest goes out as
    // one part however many boundaries it crosses. Example: 0x100000 + 16 with 9000 words sends
    // 4080 words up to 0x101000, then 4920 in one part although it passes 0x102000. A start on a
    // boundary, or a run that ends exactly on one, stays whole, and zero words still sends one
    // empty part.
    const Case cases[] = {
        {0x100000, 5000, {5000}},
        {0x100000 + 4000, 100, {96, 4}},
        {0x100000 + 16, 9000, {4080, 4920}},
        {0x100000 + 16, 4080, {4080}},
        {0x100000 + 4095, 2, {1, 1}},
        {0x100000 + 7, 0, {0}},
    };
    for (const Case& c : cases) {
        for (const bool write : {true, false}) {
            SCOPED_TRACE(std::to_string(c.address) + "+" + std::to_string(c.words) + (write ? " write" : " read"));
            LinkedBoard b;
            std::vector<uint16_t> words(c.words);
            for (uint32_t i = 0; i < c.words; ++i)
                words[i] = static_cast<uint16_t>(i * 7 + 3);
            if (write) {
                EXPECT_TRUE(b.protocol.MemWriteDma(c.address, words));
                EXPECT_EQ(b.chip().PeekWords(c.address, c.words), words);
            } else {
                b.chip().PokeWords(c.address, words);
                // The buffer starts as three 0xFFFF words whatever the count, so the comparison
                // needs MemReadDma to leave exactly c.words in it, down to none in the zero case.
                std::vector<uint16_t> back(3, 0xFFFF);
                b.protocol.MemReadDma(c.address, c.words, back);
                EXPECT_EQ(back, words);
            }
            const auto parts = DmaParts(b.bus);
            ASSERT_EQ(parts.size(), c.parts.size());
            uint32_t at = c.address;
            for (size_t i = 0; i < parts.size(); ++i) {
                EXPECT_EQ(parts[i].opcode, write ? 3 : 4);
                EXPECT_EQ(parts[i].address, at);
                EXPECT_EQ(parts[i].words, c.parts[i]);
                at += c.parts[i];
            }
            // The two parts of a split write share one id, while each part of a split read gets
            // its own.
            if (parts.size() == 2) {
                if (write)
                    EXPECT_EQ(parts[0].id, parts[1].id);
                else
                    EXPECT_NE(parts[0].id, parts[1].id);
            }
            // Each data phase moves exactly its part.
            const auto data = b.bus.Log(write ? 0x02 : 0x82);
            // moved counts bytes, two per word, so a 96-word part must show 192.
            ASSERT_EQ(data.size(), c.parts.size());
            for (size_t i = 0; i < data.size(); ++i)
                EXPECT_EQ(data[i].moved, static_cast<int>(c.parts[i] * 2));
        }
    }
}

TEST(RequestFrames, DmaFramesCarryNoHostAddress)
{
    LinkedBoard b;
    std::vector<uint16_t> words(4, 1);
    b.protocol.MemWriteDma(0x100000, words);
    b.protocol.MemReadDma(0x100000, 4, words);
    // The extra true argument turns the read's opcode into 27, checked below; bytes 24 to 31 stay
    // zero in all three frames.
    b.protocol.MemReadDma(0x100000, 4, words, true);
    const auto frames = b.bus.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2][7], 27);
    for (const auto& f : frames)
        for (int i = 24; i < 32; ++i)
            EXPECT_EQ(f[i], 0) << "byte " << i;
}

TEST(RequestFrames, BulkWritesGoInFramesOf82Pairs)
{
    struct Case {
        int count;
        std::vector<size_t> frames;
    };
    // A frame is 20 bytes plus 6 per pair, with at most 82 pairs: 9 pairs give 20 + 54 = 74 bytes,
    // 82 pairs give 512, and 165 = 82 + 82 + 1 gives 512, 512, 26. A count of zero sends no frame.
    const Case cases[] = {{9, {74}}, {82, {512}}, {83, {512, 26}}, {165, {512, 512, 26}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LinkedBoard b;
        std::vector<ProtocolAddressDataPair_Struct> pairs;
        // The list holds three pairs more than the count, so any pair sent past the count would
        // show in the frames and in chip memory.
        for (int i = 0; i < c.count + 3; ++i)
            pairs.push_back({static_cast<uint32_t>(0x100000 + i), static_cast<uint16_t>(0x1000 + i)});
        EXPECT_TRUE(b.protocol.BigMemBulkWrite(c.count, pairs));
        const auto frames = b.bus.Frames();
        ASSERT_EQ(frames.size(), c.frames.size());
        size_t next = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_EQ(frames[f].size(), c.frames[f]);
            // The pair count is worked back from the frame size, e.g. (74 - 20) / 6 = 9, and must
            // match the count field at byte 12.
            const size_t n = (c.frames[f] - 20) / 6;
            EXPECT_EQ(frames[f][7], 2);
            EXPECT_EQ(Get32(&frames[f][12]), n);
            EXPECT_EQ(Get32(&frames[f][16]), 0u);
            for (size_t i = 0; i < n; ++i, ++next) {
                // Pair i starts at byte 20 + 6 * i: a 32-bit address, then its 16-bit value 4
                // bytes later.
                EXPECT_EQ(Get32(&frames[f][20 + 6 * i]), uint32_t{pairs[next].address});
                EXPECT_EQ(Get16(&frames[f][24 + 6 * i]), uint16_t{pairs[next].value});
            }
        }
        // Exactly the first `count` pairs reached the chip.
        for (size_t i = 0; i < pairs.size(); ++i)
            EXPECT_EQ(b.chip().Peek(pairs[i].address), i < static_cast<size_t>(c.count) ? uint16_t{pairs[i].value} : 0);
    }
}

TEST(RequestFrames, BulkWriteRefusesACountTheListDoesNotHold)
{
    LinkedBoard b;
    // With three pairs, a count of 4 overruns the list and -1 is below zero; both are refused
    // before anything is sent.
    std::vector<ProtocolAddressDataPair_Struct> pairs(3, {0x10, 1});
    int status = 0;
    EXPECT_FALSE(b.protocol.BigMemBulkWrite(4, pairs, &status));
    EXPECT_FALSE(b.protocol.BigMemBulkWrite(-1, pairs, &status));
    EXPECT_EQ(status, REQ_NOT_SENT);
    EXPECT_TRUE(b.bus.Frames().empty());
}

TEST(RequestFrames, PayloadFieldsStandWhereTheBoardReadsThem)
{
    using Bytes = std::map<size_t, uint8_t>;
    struct Case {
        const char* name;
        std::function<void(DeviceProtocol&)> call;
        uint8_t opcode;
        Bytes expected;  // every other payload byte is zero
    };
    char page[256];
    std::memset(page, 0x5A, sizeof page);
    // MemWrite puts the 32-bit address at bytes 12 to 15 and only the low 16 bits of the value at
    // 16 and 17: 0xABCDEF gives 0xEF, 0xCD, and byte 18 must stay zero. FlashRead's three numbers
    // land at 20, 16 and 12, first argument last.
    const Case cases[] = {
        {"MemWrite", [](DeviceProtocol& p) { p.MemWrite(0x12345678, 0xABCDEF); }, 0,
         {{12, 0x78}, {13, 0x56}, {14, 0x34}, {15, 0x12}, {16, 0xEF}, {17, 0xCD}}},
        {"SetGpioDirection", [](DeviceProtocol& p) { p.SetGpioDirection(7, 1); }, 5, {{12, 7}, {13, 1}}},
        {"SetGpioValue", [](DeviceProtocol& p) { p.SetGpioValue(9, 1); }, 6, {{12, 9}, {13, 1}}},
        {"GetGpioValue", [](DeviceProtocol& p) { uint8_t v; p.GetGpioValue(3, v); }, 7, {{12, 3}}},
        {"SetGpioMapping", [](DeviceProtocol& p) { p.SetGpioMapping(0xA5); }, 8, {{12, 0xA5}}},
        {"SPITransaction", [](DeviceProtocol& p) { uint8_t d = 1; p.SPITransaction(1, 2, 3, 4, &d); }, 10, {}},
        {"SetupSetDiscipline", [](DeviceProtocol& p) { p.SetupSetDiscipline(1, 2, 3, 4, 5, 6, 7, 8); }, 11,
         {{12, 1}, {13, 2}, {14, 3}, {15, 4}, {16, 5}, {17, 6}, {18, 7}, {19, 8}}},
        {"ResetDevice", [](DeviceProtocol& p) { p.ResetDevice(); }, 12, {}},
        {"GetFWVersion", [](DeviceProtocol& p) { p.GetFWVersion(); }, 13, {}},
        {"FlashEraseSector", [](DeviceProtocol& p) { p.FlashEraseSector(2); }, 16, {{12, 2}}},
        {"FlashRead", [](DeviceProtocol& p) { char d[256]; p.FlashRead(1, 2, 3, d); }, 17,
         {{12, 3}, {16, 2}, {20, 1}}},
        {"FlashGetStatus", [](DeviceProtocol& p) { uint32_t x, y; p.FlashGetStatus(x, y); }, 19, {}},
        {"FlashConfigure", [](DeviceProtocol& p) { p.FlashConfigure(1, 2, 3, 4); }, 20,
         {{12, 1}, {16, 2}, {20, 3}, {24, 4}}},
        {"FlashEraseChip", [](DeviceProtocol& p) { p.FlashEraseChip(); }, 21, {}},
        {"GetTraceBuffer", [](DeviceProtocol& p) { p.GetTraceBuffer(); }, 25, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedBoard b;
        c.call(b.protocol);
        const auto frames = b.bus.Frames();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].size(), 288u);
        EXPECT_EQ(frames[0][7], c.opcode);
        for (size_t i = 12; i < 288; ++i) {
            const auto it = c.expected.find(i);
            EXPECT_EQ(frames[0][i], it == c.expected.end() ? 0 : it->second) << "byte " << i;
        }
    }

    LinkedBoard b;
    // FlashWrite's first three numbers land at 20, 16 and 12, the length at 24, the 256 page bytes
    // at 28 to 283, and the final flag at 284, right after them.
    ASSERT_TRUE(b.protocol.FlashWrite(1, 2, 0, page, sizeof page, true));
    const auto f = b.bus.Frames().at(0);
    EXPECT_EQ(f[7], 18);
    EXPECT_EQ(Get32(&f[12]), 0u);
    EXPECT_EQ(Get32(&f[16]), 2u);
    EXPECT_EQ(Get32(&f[20]), 1u);
    EXPECT_EQ(Get32(&f[24]), 256u);
    EXPECT_EQ(std::memcmp(&f[28], page, 256), 0);
    EXPECT_EQ(Get32(&f[284]), 1u);
}
