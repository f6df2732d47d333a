/*
 * Tests LibUsbBoardAccessor against a mocked libusb testbed whose boards are backed by SoftBoard
 * boards on a shared bus. The fixture's Add, Start, List and LinkOne set up mock boards, start the
 * accessor, enumerate board Ids, and build a UsbDeviceCom link with a DeviceProtocol over one
 * board. The tests cover listing and descriptor identity, and the open, claim, release and close
 * rules with their usage errors. They also cover bulk exchanges with injected short replies, short
 * data phases and stale data and how the link recovers from them. Time-outs, keeping Ids across
 * enumerations, two threads sharing one accessor, and dropping phantom boards are covered too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Device/Impl/LibUsbBoardAccessorImpl.h"
#include "Libraries/Device/LibUsbBoardAccessor.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "softboard/ManualClock.h"
#include "softboard/SoftBus.h"
#include "support/ErrorOf.h"
#include "device/LibUsbFixture.h"

using Korvat::Device::BoardRecord;
using Korvat::Device::LibUsbBoardAccessor;
using Korvat::Device::LibUsbBoardAccessorImpl;
using Korvat::Device::LibUsbCallFailureError;
using Korvat::Device::UsbDeviceCom;
using LibUsbTest::LibUsbAccessorTest;
using TestSupport::ErrorOf;

namespace {

std::vector<uint8_t> Endpoints(const std::vector<MockUsb::Urb>& urbs)
{
    // Keeps only each URB's endpoint, in submission order, so transfer sequences can be compared.
    std::vector<uint8_t> endpoints;
    for (const auto& urb : urbs)
        endpoints.push_back(urb.endpoint);
    return endpoints;
}

}  // namespace

TEST_F(LibUsbAccessorTest, ListsTheFilteredBoardWithItsIdentityAndLinksOverIt)
{
    MockUsb::MockBoard& mock = Add(5, "UID-A");
    // A board added with these other arguments is left out of the list.
    Add(6, "OTHER", "soft", 0x1111);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    const Korvat::Id id = boards[0];
    EXPECT_EQ(usb.GetBoardUid(id), "UID-A");
    EXPECT_EQ(usb.GetBoardType(id), "SoftBoard");
    EXPECT_EQ(usb.GetFccLicense(id), "NONE");
    EXPECT_EQ(usb.GetHwVersion(id), "1.0");
    EXPECT_EQ(usb.GetBusNumber(id), 1);
    EXPECT_EQ(usb.GetDeviceAddress(id), 5);

    {
        UsbDeviceCom link(services.services, "UID-A", usb, id);
        // Building the link claims interface 0.
        EXPECT_TRUE(mock.Claimed());
        EXPECT_EQ(mock.Claims(), std::vector<uint32_t>{0});
        // Configuration 1 is already active: nothing to set.
        EXPECT_TRUE(mock.Configurations().empty());
        // The drain read both in-endpoints once and found nothing.
        EXPECT_EQ(Endpoints(mock.Urbs()), (std::vector<uint8_t>{0x81, 0x82}));

        const std::vector<std::string> strings = link.GetDescriptorStrings();
        // Only indexes 3 to 7 are filled, with the uid, "soft", the type, the license and the
        // hardware version; every other index is empty.
        ASSERT_EQ(strings.size(), 16u);
        const std::map<size_t, std::string> expected = {
            {3, "UID-A"}, {4, "soft"}, {5, "SoftBoard"}, {6, "NONE"}, {7, "1.0"}};
        for (size_t i = 0; i < strings.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(strings[i], expected.count(i) ? expected.at(i) : "");
        }

        DeviceProtocol protocol(&link);
        bus.GetBoard(mock.SoftId()).GetChip().Poke(0x20, 0xBEEF);
        // The read goes through the link and the mock's URBs to the soft chip's memory.
        EXPECT_EQ(protocol.MemRead(0x20), 0xBEEF);
    }
    // Leaving the link's scope releases the interface on both the mock and the soft board.
    EXPECT_FALSE(mock.Claimed());
    EXPECT_FALSE(bus.GetBoard(mock.SoftId()).IsClaimed());
}

TEST_F(LibUsbAccessorTest, AReplyShorterThanItsHeaderFailsTheExchange)
{
    MockUsb::MockBoard& mock = Add(5);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    UsbDeviceCom link(services.services, "board", usb, boards[0]);
    // The next reply is cut to 9 bytes, so the error names endpoint 0x81 with 9 bytes moved of 12.
    bus.GetBoard(mock.SoftId()).AddFault(SoftBoard::Fault{.kind = SoftBoard::Fault::Kind::ShortReply, .bytes = 9});
    auto request = std::make_shared<ProtocolReq>(OP_MEM_READ);
    RequestDescriptor descriptor(request);
    EXPECT_NE(ErrorOf([&] { link.SendRcvProtocol(&descriptor, 288); }).find("Endpoint 0x81 moved 9 bytes of 12"),
              std::string::npos);
    // The failed exchange leaves the request descriptor short of REQ_DONE.
    EXPECT_NE(descriptor.GetStatus(), REQ_DONE);
}

TEST_F(LibUsbAccessorTest, AfterAFailedExchangeTheNextOnesGetTheirOwnReplies)
{
    const auto linked = LinkOne();
    DeviceProtocol& protocol = linked->protocol;
    SoftBoard::Board& board = linked->board;

    // The data phase stops after 10 of 800 bytes; the board's reply is left
    // queued behind it.
    board.AddFault(SoftBoard::Fault{.kind = SoftBoard::Fault::Kind::ShortDma, .nth = board.Requests() + 1, .bytes = 10});
    std::vector<uint16_t> words;
    EXPECT_NE(ErrorOf([&] { protocol.MemReadDma(0x100000, 400, words); }).find("Endpoint 0x82 moved 10 bytes of 800"),
              std::string::npos);
    // A reply cut short: nothing of it is left behind.
    board.AddFault(SoftBoard::Fault{.kind = SoftBoard::Fault::Kind::ShortReply, .nth = board.Requests() + 1, .bytes = 9});
    EXPECT_NE(ErrorOf([&] { protocol.MemWrite(0x10, 1); }).find("Endpoint 0x81 moved 9 bytes of 12"), std::string::npos);
    // And a reply of an earlier request, as a late one would come.
    ASSERT_TRUE(protocol.MemWrite(0x10, 1));
    // The last frame seen on 0x81 is queued again, so the next read there first finds a reply to
    // an earlier request.
    board.QueueStale(0x81, bus.Log(0x81).back().bytes);

    // Each of the ten writes is read back with its own value, so no stale reply is taken for a
    // fresh one.
    for (uint16_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(protocol.MemWrite(0x20u + i, 500 + i));
        EXPECT_EQ(protocol.MemRead(0x20u + i), 500 + i);
    }
    EXPECT_EQ(board.Overlaps(), 0u);
}

TEST_F(LibUsbAccessorTest, ALinkStillOutOfStepAfterItsDrainSendsNothingUntilTheBoardGoesQuiet)
{
    SoftBoard::ManualClock clock;
    // Each transfer advances the manual clock by 1 ms.
    bus.OnTransfer([&] { clock.Advance(std::chrono::milliseconds(1)); });
    const auto linked = LinkOne("UID-S");
    DeviceProtocol& protocol = linked->protocol;
    SoftBoard::Board& board = linked->board;
    std::vector<uint16_t> stored(400);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint16_t>(7 * i + 3);
    board.GetChip().PokeWords(0x100000, stored);

    // A short data phase puts the link out of step, and the board then
    // streams for about one and a half drains: a drain pass is two 1 ms
    // transfers and takes a block from each in-endpoint (an empty endpoint
    // would make libusb wait out the drain's real 50 ms time-out).
    board.AddFault(SoftBoard::Fault{.kind = SoftBoard::Fault::Kind::ShortDma, .nth = board.Requests() + 1, .bytes = 10});
    std::vector<uint16_t> words(400, 0);
    EXPECT_NE(ErrorOf([&] { protocol.MemReadDma(0x100000, 400, words); }).find("Endpoint 0x82 moved 10 bytes of 800"),
              std::string::npos);
    // After the failure, 800 stale blocks wait on each in-endpoint.
    for (int i = 0; i < 800; ++i) {
        board.QueueStale(0x81, std::vector<uint8_t>(12, 0xEE));
        board.QueueStale(0x82, std::vector<uint8_t>(800, 0xEE));
    }

    const uint32_t sent = board.Requests();
    words.assign(400, 0);
    // The link is still out of step after its drain, so the request fails without being sent.
    // Requests() stays the same and words keeps its zeros.
    EXPECT_NE(ErrorOf([&] { protocol.MemReadDma(0x100000, 400, words); }).find("Link UID-S is out of step"),
              std::string::npos);
    EXPECT_EQ(words, std::vector<uint16_t>(400, 0));
    EXPECT_EQ(board.Requests(), sent);

    // Quiet now: the next request drains the rest and gets its own data.
    EXPECT_EQ(ErrorOf([&] { protocol.MemReadDma(0x100000, 400, words); }), "no error");
    EXPECT_EQ(words, stored);
    EXPECT_EQ(board.Overlaps(), 0u);
}

TEST_F(LibUsbAccessorTest, DataPhasesGoAsOneBulkTransferEach)
{
    const auto linked = LinkOne();
    MockUsb::MockBoard& mock = linked->mock;
    DeviceProtocol& protocol = linked->protocol;
    SoftBoard::Chip& chip = linked->board.GetChip();
    const size_t before = mock.Urbs().size();

    // A full page of code.
    std::vector<uint16_t> code(130048);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    ASSERT_TRUE(protocol.MemWriteDma(0x40000, code));
    EXPECT_EQ(chip.PeekWords(0x40000, 130048), code);

    std::vector<uint16_t> samples(0x7FC18);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(i ^ 0x5A5A);
    chip.PokeWords(0x100000, samples);
    std::vector<uint16_t> back;
    // The read and write above each move their data phase as a single bulk transfer.
    protocol.MemReadDma(0x100000, 0x7FC18, back);
    EXPECT_EQ(back, samples);

    const auto urbs = mock.Urbs();
    const std::vector<MockUsb::Urb> exchanges(urbs.begin() + static_cast<long>(before), urbs.end());
    // The write DMA goes as request, data on 0x02, and reply on 0x81. The read DMA goes as
    // request, data on 0x82, and reply on 0x81.
    ASSERT_EQ(Endpoints(exchanges), (std::vector<uint8_t>{0x01, 0x02, 0x81, 0x01, 0x82, 0x81}));
    // The data phase is sent in full: 130048 words are 260096 bytes in one URB.
    EXPECT_EQ(exchanges[1].length, 130048u * 2);
    EXPECT_EQ(exchanges[1].actual, 130048 * 2);
    EXPECT_EQ(exchanges[4].length, 0x7FC18u * 2);
    EXPECT_EQ(exchanges[4].actual, 0x7FC18 * 2);
}

TEST_F(LibUsbAccessorTest, AnUnansweredTransferTimesOutWithWhatItMoved)
{
    Add(5);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    usb.Open(boards[0]);
    usb.Claim(boards[0]);
    unsigned char reply[64];
    int moved = -1;
    try {
        // Nothing answers on 0x81 within 20 ms, so the transfer times out.
        usb.Send(boards[0], 0x81, reply, sizeof reply, &moved, 20);
        ADD_FAILURE() << "no time-out";
    } catch (const LibUsbCallFailureError& e) {
        EXPECT_EQ(e.LibUsbCode(), -7);
        EXPECT_EQ(e.Kind(), 2);
        EXPECT_EQ(std::string(e.what()), "libusb_bulk_transfer failed; libusb rc: -7");
    }
    // The moved count is still written when the call fails, and is 0 here.
    EXPECT_EQ(moved, 0);
}

TEST_F(LibUsbAccessorTest, OpenBoardsKeepTheirIdsAndOthersGetNewOnes)
{
    MockUsb::MockBoard& a = Add(5, "A");
    MockUsb::MockBoard& b = Add(6, "B");
    LibUsbBoardAccessor& usb = Start();
    const auto first = List();
    ASSERT_EQ(first.size(), 2u);
    // Without a refresh nothing is enumerated again.
    const uint32_t reads = a.DescriptorReads() + b.DescriptorReads();
    EXPECT_GT(reads, 0u);
    // List(false) returns the cached Ids without reading descriptors again, so the read count is
    // unchanged.
    EXPECT_EQ(List(false), first);
    EXPECT_EQ(a.DescriptorReads() + b.DescriptorReads(), reads);

    const std::string keptUid = usb.GetBoardUid(first[1]);
    // Opening twice and then claiming leaves the board open and claimed.
    usb.Open(first[1]);
    usb.Open(first[1]);
    usb.Claim(first[1]);
    const auto second = List();
    ASSERT_EQ(second.size(), 2u);
    // A fresh enumeration keeps the open board's Id and gives the other board a new Id.
    EXPECT_EQ(std::count(second.begin(), second.end(), first[1]), 1);
    EXPECT_EQ(std::count(second.begin(), second.end(), first[0]), 0);
    EXPECT_EQ(usb.GetBoardUid(first[1]), keptUid);
    // The kept board is still open and claimed: it moves data.
    int moved = -1;
    unsigned char frame[288] = {};
    EXPECT_NO_THROW(usb.Send(first[1], 0x01, frame, sizeof frame, &moved, 1000));
    EXPECT_EQ(moved, 288);

    // The dropped Id is unknown now.
    EXPECT_NE(ErrorOf([&] { usb.GetBoardUid(first[0]); }).find("Unknown board Id"), std::string::npos);
    usb.Release(first[1]);
    usb.Close(first[1]);
    // A second Close of the same board does not throw.
    usb.Close(first[1]);
}

TEST_F(LibUsbAccessorTest, AnUnconfiguredBoardIsSetToConfigurationOne)
{
    // The last argument of 0 adds a board with no active configuration.
    MockUsb::MockBoard& mock = Add(5, "", "soft", 0x12ab, 0);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    usb.Open(boards[0]);
    usb.Claim(boards[0]);
    // Claiming such a board first sets configuration 1, then claims interface 0.
    EXPECT_EQ(mock.Configurations(), std::vector<uint32_t>{1});
    EXPECT_EQ(mock.Claims(), std::vector<uint32_t>{0});
}

TEST_F(LibUsbAccessorTest, BoardsExchangeInParallelThroughOneAccessor)
{
    MockUsb::MockBoard& first = Add(5, "A");
    MockUsb::MockBoard& second = Add(6, "B");
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 2u);
    auto work = [&](Korvat::Id id, std::vector<uint16_t>& seen) {
        // Each thread has its own link and protocol, but both share one accessor.
        UsbDeviceCom link(services.services, "board", usb, id);
        DeviceProtocol protocol(&link);
        for (uint16_t i = 1; i <= 40; ++i) {
            protocol.MemWrite(0x10, i);
            seen.push_back(protocol.MemRead(0x10));
        }
    };
    std::vector<uint16_t> seenA, seenB;
    std::thread a(work, boards[0], std::ref(seenA));
    std::thread b(work, boards[1], std::ref(seenB));
    a.join();
    b.join();
    std::vector<uint16_t> expected(40);
    for (uint16_t i = 0; i < 40; ++i)
        expected[i] = static_cast<uint16_t>(i + 1);
    EXPECT_EQ(seenA, expected);
    EXPECT_EQ(seenB, expected);
    // 40 writes and 40 reads make 80 requests per board, so no request strayed to the other board.
    EXPECT_EQ(bus.GetBoard(first.SoftId()).Requests(), 80u);
    EXPECT_EQ(bus.GetBoard(second.SoftId()).Requests(), 80u);
}

TEST_F(LibUsbAccessorTest, TheAccessorReleasesWhatItLeavesClaimed)
{
    MockUsb::MockBoard& mock = Add(5);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    usb.Open(boards[0]);
    usb.Claim(boards[0]);
    // A second Claim is not passed on again, so the mock records a single claim.
    usb.Claim(boards[0]);
    EXPECT_EQ(mock.Claims(), std::vector<uint32_t>{0});
    // Destroying the accessor releases the interface it left claimed.
    accessor.reset();
    EXPECT_FALSE(mock.Claimed());
}

TEST_F(LibUsbAccessorTest, UsageRulesAreRaisedAsUsageErrors)
{
    Add(5);
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(ErrorOf([&] { usb.Claim(boards[0]); }), "Cannot claim device before opening");
    EXPECT_EQ(ErrorOf([&] { usb.Release(boards[0]); }), "Cannot release device before opening");
    unsigned char byte = 0;
    int moved = 0;
    EXPECT_EQ(ErrorOf([&] { usb.Send(boards[0], 0x01, &byte, 1, &moved, 10); }), "Device is not open");
    EXPECT_EQ(ErrorOf([&] { usb.GetStringDescriptor(boards[0], 3); }), "Device is not open");
    // Closing a board that was never opened does not throw.
    EXPECT_NO_THROW(usb.Close(boards[0]));
    // Each of the four refused calls is reported once through the services.
    EXPECT_EQ(services.ReportedCount(), 4);
}

TEST_F(LibUsbAccessorTest, AClaimedBoardThatLeftTheBusGoesAtTheNextEnumeration)
{
    MockUsb::MockBoard& gone = Add(5, "GONE");
    Add(6, "STAYS");
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 2u);
    const Korvat::Id goneId = usb.GetBoardUid(boards[0]) == "GONE" ? boards[0] : boards[1];
    usb.Open(goneId);
    usb.Claim(goneId);

    // The board leaves both the mock testbed and the soft bus while it is still open and claimed.
    testbed.RemoveBoard(gone);
    bus.RemoveBoard(gone.SoftId());
    const auto after = List();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(usb.GetBoardUid(after[0]), "STAYS");
    // The board's old Id no longer counts as open after the new enumeration.
    EXPECT_NE(ErrorOf([&] { usb.Claim(goneId); }).find("before opening"), std::string::npos);
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(LibUsbAccessorTest, ABareControllerHasNoBoardIdentityButCountsAsRead)
{
    // With this third argument the board's identity strings are not read.
    Add(5, "HIDDEN", "Cypress");
    LibUsbBoardAccessor& usb = Start();
    const auto boards = List();
    ASSERT_EQ(boards.size(), 1u);
    // Uid and type fall back to "UNKNOWN", while the hardware version still reads "1.0".
    EXPECT_EQ(usb.GetBoardUid(boards[0]), "UNKNOWN");
    EXPECT_EQ(usb.GetBoardType(boards[0]), "UNKNOWN");
    EXPECT_EQ(usb.GetHwVersion(boards[0]), "1.0");
}

TEST(PhantomBoards, ABoardWithoutIdentityGoesOnlyBesideAReadBoardOnItsPort)
{
    // All the records below are copies of this read board with one field changed.
    const BoardRecord read{0x12ab, 0x34cd, 1, 5, true};
    BoardRecord unread = read;
    unread.initialized = false;
    BoardRecord otherPort = read;
    otherPort.deviceAddress = 6;
    BoardRecord otherProduct = read;
    otherProduct.productId = 1;
    const Korvat::Id a(1), b(2), c(3);

    struct Case {
        const char* name;
        std::map<Korvat::Id, BoardRecord> records;
        std::vector<Korvat::Id> boards;
        std::vector<Korvat::Id> kept;
    };
    // The cases show that an unread board is dropped only when a read board with the same
    // productId and deviceAddress is also listed. An unread board that is alone, or sits beside
    // another unread board, or beside a board with a different port or product, is kept.
    const Case cases[] = {
        {"alone", {{a, unread}}, {a}, {a}},
        {"beside a read board", {{a, unread}, {b, read}}, {a, b}, {b}},
        {"read board first", {{a, read}, {b, unread}}, {a, b}, {a}},
        {"two unread", {{a, unread}, {b, unread}}, {a, b}, {a, b}},
        {"other port", {{a, unread}, {b, otherPort}}, {a, b}, {a, b}},
        {"other product", {{a, unread}, {b, otherProduct}}, {a, b}, {a, b}},
        {"two read", {{a, read}, {b, read}, {c, unread}}, {a, b, c}, {a, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibUsbBoardAccessorImpl::RemovePhantomBoards(c.records, c.boards), c.kept);
    }
    // A read board is never a phantom, even beside another read board.
    EXPECT_FALSE(LibUsbBoardAccessorImpl::isPhantomBoard({{a, read}, {b, read}}, {a, b}, a));
    // The board itself does not count as its own witness.
    EXPECT_FALSE(LibUsbBoardAccessorImpl::isPhantomBoard({{a, unread}}, {a, a}, a));
}
