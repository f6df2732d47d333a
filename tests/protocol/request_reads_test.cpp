/*
 * Tests what DeviceProtocol calls return when run against a simulated board. The cases cover reads
 * in the RF address range, which poll register 3 before reading a data register, and the time-out
 * on a ManualClock when that polling never ends. They also cover I2C size checks and replies from
 * the simulated temperature sensor, firmware version texts, flash pages and GPIO and controller
 * settings. Failures surface either as a false return or as an XException, whose code CodeOf
 * returns, and each case checks which one it gets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/ProjectUtils/XException.h"
#include "support/CodeOf.h"
#include "softboard/LinkedBoard.h"
#include "softboard/ManualClock.h"

using SoftBoard::LinkedBoard;

using TestSupport::CodeOf;

namespace {

// The chip addresses of the frames' reads (opcode 1), in order.
std::vector<uint32_t> ReadAddresses(const SoftBoard::Bus& bus)
{
    std::vector<uint32_t> addresses;
    for (const auto& f : bus.Frames())
        if (f[7] == 1)
            addresses.push_back(WireBytes::Get32(&f[12]));
    return addresses;
}

}  // namespace

TEST(RequestReads, RfBankReadsWaitForTheRfBusThenReadItsDataRegister)
{
    struct Case {
        uint32_t address;
        int busyReads;
        uint32_t dataRegister;
    };
    // As the cases pair them, addresses 0x4000 to 0x4FFF go with data register 4 and 0x5000 to
    // 0xFFFF with register 5.
    const Case cases[] = {{0x4010, 2, 4}, {0x4FFF, 0, 4}, {0x5000, 1, 5}, {0xFFFF, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SoftBoard::ManualClock clock;
        LinkedBoard b;
        b.chip().Poke(c.address, 0x1234);
        b.chip().Poke(c.dataRegister, 0xDEAD);  // what the bus answers first
        b.chip().SetRfBusyReads(c.busyReads);
        // The result must be the addressed register's 0x1234, not the 0xDEAD held in the data
        // register.
        EXPECT_EQ(b.protocol.MemRead(c.address), 0x1234);
        std::vector<uint32_t> expected{c.address};
        // Register 3 is read once per busy answer plus once more when it is found free: with
        // busyReads 2 the log is 0x4010, 3, 3, 3, 4.
        expected.insert(expected.end(), c.busyReads + 1, 3);
        expected.push_back(c.dataRegister);
        EXPECT_EQ(ReadAddresses(b.bus), expected);
    }
}

TEST(RequestReads, OtherBanksReturnTheReplyValueAtOnce)
{
    LinkedBoard b;
    // The RF bus never frees here, yet each of these addresses, all outside the RF range, takes
    // exactly one read.
    b.chip().SetRfBusyReads(SoftBoard::Chip::kForever);
    for (const uint32_t address : {0x0010u, 0x3FFFu, 0x80010u, 0x100000u}) {
        SCOPED_TRACE(address);
        b.bus.ClearLog();
        b.chip().Poke(address, static_cast<uint16_t>(address ^ 0x5A5A));
        uint16_t value = 0;
        EXPECT_TRUE(b.protocol.MemRead(address, value));
        EXPECT_EQ(value, static_cast<uint16_t>(address ^ 0x5A5A));
        EXPECT_EQ(ReadAddresses(b.bus), std::vector<uint32_t>{address});
    }
}

TEST(RequestReads, AnRfBusThatStaysBusyEndsInATimeOut)
{
    SoftBoard::ManualClock clock;
    LinkedBoard b;
    b.chip().SetRfBusyReads(SoftBoard::Chip::kForever);
    EXPECT_EQ(CodeOf([&] { b.protocol.MemRead(0x4001); }), 0x80002);
    // The clock must pass the time-out, but by less than 5 ms, which bounds how far one poll may
    // overshoot it.
    EXPECT_GT(clock.Now(), std::chrono::milliseconds(DeviceProtocol::kRfReadTimeoutMs));
    EXPECT_LT(clock.Now(), std::chrono::milliseconds(DeviceProtocol::kRfReadTimeoutMs + 5));
    // The lock is free again: the next read goes through.
    b.chip().SetRfBusyReads(0);
    EXPECT_EQ(b.protocol.MemRead(0x10), 0);
}

TEST(RequestReads, I2cSizesAreCheckedBeforeSending)
{
    LinkedBoard b;
    std::vector<uint8_t> data(2);
    std::vector<uint8_t> preamble(14, 0x90);
    // A 14-byte preamble fails with 0x10004 and 65 data bytes fail with 0x10005; the empty log
    // below shows both are refused before a frame goes out.
    EXPECT_EQ(CodeOf([&] { b.protocol.I2CTransaction(1, preamble, 2, data); }), 0x10004);
    std::vector<uint8_t> big(65);
    std::vector<uint8_t> shortPreamble{0x90, 1};
    EXPECT_EQ(CodeOf([&] { b.protocol.I2CTransaction(0, shortPreamble, 2, big); }), 0x10005);
    EXPECT_TRUE(b.bus.Frames().empty());

    // 13 bytes fit: the sensor's read with a long preamble.
    preamble.resize(13);
    preamble[1] = 0;
    preamble[12] = 0x91;
    b.controller().SetTemperature(1.0);
    EXPECT_TRUE(b.protocol.I2CTransaction(1, preamble, 2, data));
    EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x00}));
    const auto frame = b.bus.Frames().at(0);
    // Byte 13 carries the preamble length and bytes 14 to 26 the preamble itself, 13 bytes being
    // the most that fit.
    EXPECT_EQ(frame[13], 13);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 14, frame.begin() + 27), preamble);
}

TEST(RequestReads, TheTemperatureSensorAnswersOverI2c)
{
    LinkedBoard b;
    b.controller().SetTemperature(25.5);
    std::vector<uint8_t> preamble{0x90, 0x00, 0x00, 0x91};
    std::vector<uint8_t> data(64, 0);
    ASSERT_TRUE(b.protocol.I2CTransaction(1, preamble, 64, data));
    // 25.5 degrees comes back as 0x19 then 0x80, just as 1.0 gave 0x01, 0x00 above.
    EXPECT_EQ(data[0], 0x19);
    EXPECT_EQ(data[1], 0x80);
    EXPECT_EQ(data[2], 0);
    const auto frame = b.bus.Frames().at(0);
    EXPECT_EQ(frame[12], 1);
    // Byte 12 carries the first argument, and byte 27, just past the 13-byte preamble field,
    // carries the reply length, whatever size the preamble is.
    EXPECT_EQ(frame[27], 64);

    // A register write, read back.
    std::vector<uint8_t> write{0x90, 0x03};
    std::vector<uint8_t> value{0x12, 0x34};
    ASSERT_TRUE(b.protocol.I2CTransaction(0, write, 2, value));
    // The first data byte becomes the register's high byte.
    EXPECT_EQ(b.controller().SensorRegister(3), 0x1234);
    std::vector<uint8_t> read3{0x90, 0x03, 0x03, 0x91};
    std::vector<uint8_t> two(2, 0);
    ASSERT_TRUE(b.protocol.I2CTransaction(1, read3, 2, two));
    EXPECT_EQ(two, (std::vector<uint8_t>{0x12, 0x34}));

    // Nobody at another address: the board refuses, the result says so.
    std::vector<uint8_t> other{0x92, 0x00};
    EXPECT_FALSE(b.protocol.I2CTransaction(1, other, 2, data));
}

TEST(RequestReads, AnI2cReplyCountingMoreThanTheListHoldsIsAFailedReadNamingTheCount)
{
    struct Case {
        std::size_t list;
        uint8_t count;
    };
    // The board claims count bytes for a list of list bytes. A claim larger than the list, e.g. 3
    // into 2, throws 0x10003 naming both numbers, and the bytes that fit are still stored. A claim
    // that fits, down to 0, is returned in received.
    const Case cases[] = {{1, 2}, {2, 3}, {2, 64}, {64, 64}, {64, 65}, {64, 200}, {64, 255}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " into " + std::to_string(c.list));
        LinkedBoard b;
        b.controller().SetTemperature(25.5);
        b.controller().SetI2cCountClaim(c.count);
        std::vector<uint8_t> preamble{0x90, 0x00, 0x00, 0x91};
        std::vector<uint8_t> data(c.list, 0);
        // 99 marks received as untouched; it is checked only when no exception was thrown.
        uint32_t received = 99;
        std::string failure = "no error";
        try {
            EXPECT_TRUE(b.protocol.I2CTransaction(1, preamble, static_cast<uint32_t>(c.list), data, &received));
        } catch (const XException& e) {
            failure = std::to_string(e.Code()) + " " + e.ReasonDescription();
        }
        if (c.count > c.list) {
            EXPECT_EQ(failure, std::to_string(0x10003) + " I2C reply of " + std::to_string(c.count) +
                                   " bytes, more than the " + std::to_string(c.list) + " the list holds");
        } else {
            EXPECT_EQ(failure, "no error");
            EXPECT_EQ(received, c.count);
        }
        // What fits is stored: the register's two bytes, then the filler.
        std::vector<uint8_t> want(c.list, 0);
        for (std::size_t i = 0; i < std::min<std::size_t>(c.list, c.count); ++i)
            want[i] = i == 0 ? 0x19 : i == 1 ? 0x80 : 0xEE;
        // Example: 64 claimed into 64 leaves 0x19, 0x80, then 62 bytes of 0xEE.
        EXPECT_EQ(data, want);
        // The exchange itself was whole: the link goes on in step.
        EXPECT_TRUE(b.protocol.MemWrite(0x10, 5));
        EXPECT_EQ(b.protocol.MemRead(0x10), 5);
    }
}

TEST(RequestReads, FirmwareVersionTexts)
{
    struct Case {
        SoftBoard::FirmwareInfo info;
        FwVersionParam want;
    };
    // The version is the first three numbers joined by dots, the vendor text follows from the
    // fourth number, and the description is the two strings joined by one space, which leaves a
    // trailing space when the second string is empty.
    const Case cases[] = {
        {{1, 2, 300, 0, "alpha", "beta"}, {"1.2.300", "Korvat", "alpha beta"}},
        {{0, 0, 65535, 7, std::string(64, 'x'), ""}, {"0.0.65535", "Zul", std::string(64, 'x') + " "}},
    };
    for (const Case& c : cases) {
        LinkedBoard b;
        b.controller().SetFirmware(c.info);
        const FwVersionParam got = b.protocol.GetFWVersion();
        EXPECT_EQ(got.version, c.want.version);
        EXPECT_EQ(got.vendor, c.want.vendor);
        EXPECT_EQ(got.description, c.want.description);
    }
    LinkedBoard refused;
    refused.board().AddFault(SoftBoard::Fault{.code = 1});
    const FwVersionParam none = refused.protocol.GetFWVersion();
    // A refused request gives a result with all three texts empty rather than an exception.
    EXPECT_TRUE(none.version.empty() && none.vendor.empty() && none.description.empty());
}

TEST(RequestReads, FlashPagesReadFromAnOffsetAndWriteOnlyWhole)
{
    LinkedBoard b;
    char page[256];
    for (int i = 0; i < 256; ++i)
        page[i] = static_cast<char>(i);
    ASSERT_TRUE(b.protocol.FlashWrite(1, 3, 0, page, sizeof page, false));

    char out[257];
    std::memset(out, 0x77, sizeof out);
    // Reading from offset 16 copies only the 240 bytes left in the page, i + 16 into out[i], so
    // out[240] keeps its 0x77.
    ASSERT_TRUE(b.protocol.FlashRead(1, 3, 16, out));
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(static_cast<uint8_t>(out[i]), i + 16) << i;
    EXPECT_EQ(out[240], 0x77);

    std::memset(out, 0x77, sizeof out);
    // Offset 256 is the page end: nothing is copied, yet the call succeeds.
    ASSERT_TRUE(b.protocol.FlashRead(0, 3, 256, out));
    EXPECT_EQ(out[0], 0x77);

    // Not sent: an offset past the page, a buffer short of a page.
    b.bus.ClearLog();
    EXPECT_FALSE(b.protocol.FlashRead(1, 3, 257, out));
    EXPECT_FALSE(b.protocol.FlashWrite(1, 3, 0, page, 255, false));
    EXPECT_FALSE(b.protocol.FlashWrite(1, 3, 0, nullptr, 256, false));
    EXPECT_TRUE(b.bus.Frames().empty());

    uint32_t busy = 1;
    uint32_t size = 0;
    ASSERT_TRUE(b.protocol.FlashGetStatus(busy, size));
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(size, b.controller().Flash().size());
    EXPECT_TRUE(b.protocol.FlashEraseSector(1));
    ASSERT_TRUE(b.protocol.FlashRead(1, 3, 0, out));
    // An erased sector reads back as 0xFF.
    EXPECT_EQ(static_cast<uint8_t>(out[5]), 0xFF);
    EXPECT_FALSE(b.protocol.FlashEraseSector(99));
    EXPECT_TRUE(b.protocol.FlashConfigure(5, 6, 7, 8));
    EXPECT_EQ(b.controller().FlashConfiguration(), (std::array<uint32_t, 4>{5, 6, 7, 8}));
}

TEST(RequestReads, GpioAndControllerSettings)
{
    LinkedBoard b;
    b.protocol.SetGpioDirection(5, 1);
    b.protocol.SetGpioValue(5, 1);
    uint8_t value = 0;
    EXPECT_TRUE(b.protocol.GetGpioValue(5, value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(b.controller().GpioPin(5).direction, 1);
    int32_t reason = 0;
    // Pin 40 is refused with a code for each call, 0x10006 for setting direction and 0x10008 for
    // reading, and reason carries the board's kBadPin.
    EXPECT_EQ(CodeOf([&] { b.protocol.SetGpioDirection(40, 1); }, &reason), 0x10006);
    EXPECT_EQ(reason, SoftBoard::Controller::kBadPin);
    EXPECT_EQ(CodeOf([&] { b.protocol.GetGpioValue(40, value); }, &reason), 0x10008);

    b.protocol.SetupSetDiscipline(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(b.controller().SramTiming(), (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    b.protocol.SetGpioMapping(3);
    EXPECT_EQ(b.controller().GpioMapping(), 3);
    b.protocol.ResetDevice();
    // A device reset is counted once and sets the GPIO mapping back to 0.
    EXPECT_EQ(b.controller().ControllerResets(), 1);
    EXPECT_EQ(b.controller().GpioMapping(), 0);

    // Driving the chip's reset line low resets the chip.
    b.chip().Poke(0x100000, 9);
    b.protocol.SetGpioDirection(0, 1);
    b.protocol.SetGpioValue(0, 0);
    EXPECT_EQ(b.chip().Peek(0x100000), 0);
}
