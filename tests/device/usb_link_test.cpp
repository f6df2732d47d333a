/*
 * Drives UsbDeviceCom against SoftBoard, an in-memory USB bus whose boards log every transfer and
 * can be given faults. The tests check the wire pattern of protocol exchanges, how a
 * RequestDescriptor's status and reply follow each outcome, which errors transport faults raise,
 * and how a link opens, claims, purges, releases and closes its board. LinkedBoard exposes a bus,
 * a board, a chip, a link and a protocol, so most tests drive b.protocol or b.link and then read
 * b.bus.Log(). Endpoint 0x01 carries request frames and 0x81 replies, while 0x02 and 0x82 carry
 * DMA data out and in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/ProjectUtils/XException.h"
#include "softboard/LinkedBoard.h"
#include "softboard/SoftBus.h"
#include "support/ErrorOf.h"

using Korvat::Device::BoardConnectError;
using Korvat::Device::LibUsbCallFailureError;
using Korvat::Device::UsbDeviceCom;
using SoftBoard::Fault;

namespace {

// Reduces a transfer log to its endpoint sequence so that a whole order of transfers can be
// compared in one assertion.
std::vector<uint8_t> Endpoints(const std::vector<SoftBoard::Transfer>& log)
{
    std::vector<uint8_t> endpoints;
    for (const auto& t : log)
        endpoints.push_back(t.endpoint);
    return endpoints;
}

}  // namespace

TEST(UsbLink, ExchangesUseTwoTransfersAndDmaAThirdOfTwiceTheWords)
{
    SoftBoard::LinkedBoard b;
    EXPECT_TRUE(b.protocol.MemWrite(0x10, 1));
    auto log = b.bus.Log();
    ASSERT_EQ(Endpoints(log), (std::vector<uint8_t>{0x01, 0x81}));
    // asked is the byte count requested: the 288-byte frame passed to the link goes out, and the
    // reply is read into a 4880-byte buffer.
    EXPECT_EQ(log[0].asked, 288u);
    EXPECT_EQ(log[1].asked, 4880u);

    b.bus.ClearLog();
    std::vector<uint16_t> words(10, 7);
    // Ten 16-bit words are 20 bytes, so each data phase asks for 20. A write goes frame, data out,
    // reply; a read goes frame, data in, reply.
    EXPECT_TRUE(b.protocol.MemWriteDma(0x100000, words));
    std::vector<uint16_t> back;
    b.protocol.MemReadDma(0x100000, 10, back);
    log = b.bus.Log();
    ASSERT_EQ(Endpoints(log), (std::vector<uint8_t>{0x01, 0x02, 0x81, 0x01, 0x82, 0x81}));
    EXPECT_EQ(log[1].asked, 20u);
    EXPECT_EQ(log[4].asked, 20u);
    EXPECT_EQ(back, words);
}

TEST(UsbLink, StatusFollowsTheSuccessByteAndANewReplyReplacesTheOld)
{
    SoftBoard::LinkedBoard b;
    auto request = std::make_shared<ProtocolReq>(OP_MEM_READ);
    RequestDescriptor descriptor(request);
    // A descriptor starts at REQ_NOT_SENT before any exchange.
    EXPECT_EQ(descriptor.GetStatus(), REQ_NOT_SENT);
    b.chip().Poke(0x20, 0xBEEF);
    // Offset 12 of the request holds the 32-bit address. The reply has a 12-byte header followed
    // by the 16-bit value, so 12 + 2 gives the 14 checked below.
    request->Put32(12, 0x20);
    b.link->SendRcvProtocol(&descriptor, 288);
    ASSERT_EQ(descriptor.GetStatus(), REQ_DONE);
    EXPECT_EQ(descriptor.Reply16(12), 0xBEEF);
    EXPECT_EQ(descriptor.ReplyLength(), 14u);

    // The same frame again: the board answers with a fresh reply buffer.
    b.chip().Poke(0x20, 0x1234);
    const uint8_t* first = descriptor.Reply();
    b.link->SendRcvProtocol(&descriptor, 288);
    EXPECT_EQ(descriptor.GetStatus(), REQ_DONE);
    EXPECT_EQ(descriptor.Reply16(12), 0x1234);
    // A second exchange gives the descriptor a new reply buffer, so a pointer taken from Reply()
    // before resending must not be used afterwards.
    EXPECT_NE(descriptor.Reply(), first);

    // A Refuse fault makes the board answer with a failure code: the status becomes
    // REQ_DEVICE_FAILED, the code lands in deviceErrorCode and no reply is kept.
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .code = 5});
    RequestDescriptor refused(std::make_shared<ProtocolReq>(OP_MEM_READ));
    b.link->SendRcvProtocol(&refused, 288);
    EXPECT_EQ(refused.GetStatus(), REQ_DEVICE_FAILED);
    EXPECT_EQ(refused.deviceErrorCode, 5);
    EXPECT_EQ(refused.Reply(), nullptr);

    try {
        // At the protocol layer the same refusal raises XException with code 0x10007 and the
        // board's code 5 as the reason.
        b.protocol.SetGpioValue(1, 1);
        FAIL() << "a refused GPIO write raised nothing";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x10007);
        EXPECT_EQ(e.Reason(), 5);
    }
}

TEST(UsbLink, TransportFailuresLeaveTheStatusAtSent)
{
    struct Case {
        const char* name;
        Fault fault;
        int kind;
        std::string text;  // part of what()
    };
    // A time-out on either endpoint gives kind 2 and libusb's rc -7. A reply cut to 13 of the 14
    // bytes set by NeedReply, or to 9 bytes inside the 12-byte header, gives kind 1, and the
    // message names the endpoint and both counts.
    const Case cases[] = {
        {"reply time-out", Fault{.kind = Fault::Kind::Timeout, .endpoint = 0x81}, 2, "libusb rc: -7"},
        {"frame time-out", Fault{.kind = Fault::Kind::Timeout, .endpoint = 0x01}, 2, "libusb rc: -7"},
        {"short reply", Fault{.kind = Fault::Kind::ShortReply, .bytes = 13}, 1, "Endpoint 0x81 moved 13 bytes of 14"},
        {"header cut", Fault{.kind = Fault::Kind::ShortReply, .bytes = 9}, 1, "Endpoint 0x81 moved 9 bytes of 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftBoard::LinkedBoard b;
        b.board().AddFault(c.fault);
        auto request = std::make_shared<ProtocolReq>(OP_MEM_READ);
        RequestDescriptor descriptor(request);
        descriptor.NeedReply(14);
        try {
            b.link->SendRcvProtocol(&descriptor, 288);
            ADD_FAILURE() << "no transport error";
        } catch (const BoardConnectError& e) {
            EXPECT_EQ(e.Kind(), c.kind);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        // After any transport failure the frame still counts as sent: the status stays REQ_SENT
        // and no reply is attached, unlike a refusal by the device.
        EXPECT_EQ(descriptor.GetStatus(), REQ_SENT);
        EXPECT_EQ(descriptor.Reply(), nullptr);
    }
}

TEST(UsbLink, ShortDataPhasesFailNamingTheEndpointAndBothCounts)
{
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        SoftBoard::LinkedBoard b;
        // ShortDma moves 6 of the 16 bytes (8 words) in the data phase. The message must begin
        // with the data endpoint and both counts, which is why find() has to return 0.
        b.board().AddFault(Fault{.kind = Fault::Kind::ShortDma, .bytes = 6});
        std::vector<uint16_t> words(8, 0x5555);
        try {
            if (read)
                b.protocol.MemReadDma(0x100000, 8, words);
            else
                b.protocol.MemWriteDma(0x100000, words);
            ADD_FAILURE() << "a short data phase passed";
        } catch (const BoardConnectError& e) {
            EXPECT_EQ(e.Kind(), 1);
            EXPECT_EQ(std::string(e.what()).find(std::string("Endpoint ") + (read ? "0x82" : "0x02") +
                                                 " moved 6 bytes of 16"),
                      0u)
                << e.what();
        }
    }
}

TEST(UsbLink, PurgeReadsUntilAPassBringsNothing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, size_t>> stale;
        size_t reads;
    };
    // Each purge pass reads 0x81 and then 0x82, and the purge stops after a pass in which both
    // reads time out with -7. Idle needs one pass, 2 reads. Stale data on either endpoint adds one
    // pass, 4 reads. Two replies and data: pass one gets 30 and 100 bytes, pass two gets 12, pass
    // three is empty, 6 reads.
    const Case cases[] = {
        {"idle", {}, 2},
        {"one reply", {{0x81, 30}}, 4},
        {"data only", {{0x82, 4096}}, 4},
        {"two replies and data", {{0x81, 30}, {0x81, 12}, {0x82, 100}}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftBoard::Bus bus;
        const auto id = bus.AddBoard();
        for (const auto& [endpoint, size] : c.stale)
            bus.GetBoard(id).QueueStale(endpoint, std::vector<uint8_t>(size, 0xAA));
        Korvat::Interface::Services services;
        // Constructing the link opens, claims and purges the board, so the log already holds the
        // purge's reads.
        UsbDeviceCom link(services, "board", bus, id);
        const auto log = bus.Log();
        ASSERT_EQ(log.size(), c.reads);
        for (size_t i = 0; i < log.size(); ++i)
            EXPECT_EQ(log[i].endpoint, i % 2 == 0 ? 0x81 : 0x82);
        EXPECT_EQ(log[log.size() - 2].rc, -7);
        EXPECT_EQ(log.back().rc, -7);
    }
}

TEST(UsbLink, PurgeLetsRealFailuresThrough)
{
    SoftBoard::Bus bus;
    const auto id = bus.AddBoard();
    // Larger than the purge's data buffer: libusb reports an overflow.
    bus.GetBoard(id).QueueStale(0x82, std::vector<uint8_t>(5000, 1));
    Korvat::Interface::Services services;
    // An overflow is not a time-out, so the purge passes it on as LibUsbCallFailureError, and the
    // failed constructor leaves the board neither open nor claimed.
    EXPECT_THROW(UsbDeviceCom(services, "board", bus, id), LibUsbCallFailureError);
    EXPECT_FALSE(bus.GetBoard(id).IsOpen());
    EXPECT_FALSE(bus.GetBoard(id).IsClaimed());
}

TEST(UsbLink, AFailedConstructionReleasesAndClosesSoTheNextLinkStartsClean)
{
    SoftBoard::Bus bus;
    const auto id = bus.AddBoard();
    Korvat::Interface::Services services;
    auto& board = bus.GetBoard(id);

    // A nonzero code makes claims fail; passing 0 below lets them succeed again.
    board.FailUsb(SoftBoard::UsbOp::Claim, -6);
    EXPECT_THROW(UsbDeviceCom(services, "board", bus, id), LibUsbCallFailureError);
    EXPECT_FALSE(board.IsOpen());
    EXPECT_FALSE(board.IsClaimed());

    board.FailUsb(SoftBoard::UsbOp::Claim, 0);
    {
        UsbDeviceCom link(services, "board", bus, id);
        EXPECT_TRUE(board.IsOpen());
        EXPECT_TRUE(board.IsClaimed());
        // Both opens are counted, the failed attempt and this one, which shows the first was
        // closed rather than left open.
        EXPECT_EQ(board.Opens(), 2);
        EXPECT_EQ(link.GetName(), "board");
    }
    // Leaving the scope destroys the link, which releases the interface and closes the board.
    EXPECT_FALSE(board.IsOpen());
    EXPECT_FALSE(board.IsClaimed());

    // A board that cannot even be opened is left alone.
    board.FailUsb(SoftBoard::UsbOp::Open, -3);
    EXPECT_THROW(UsbDeviceCom(services, "board", bus, id), LibUsbCallFailureError);
    EXPECT_FALSE(board.IsOpen());
}

TEST(UsbLink, ALinkClosesItsBoardEvenWhenReleaseFails)
{
    // Whether the board left the bus or Release is refused, the destructor still closes the board.
    // IsClaimed stays true because the release never took effect.
    for (const bool vanished : {true, false}) {
        SCOPED_TRACE(vanished ? "board left the bus" : "release refused");
        SoftBoard::Bus bus;
        const auto id = bus.AddBoard();
        Korvat::Interface::Services services;
        {
            UsbDeviceCom link(services, "board", bus, id);
            if (vanished)
                bus.RemoveBoard(id);
            else
                bus.GetBoard(id).FailUsb(SoftBoard::UsbOp::Release, -1);
        }
        EXPECT_FALSE(bus.GetBoard(id).IsOpen());
        EXPECT_TRUE(bus.GetBoard(id).IsClaimed());
    }
}

TEST(UsbLink, AVanishedBoardFailsLaterTransfersAsDisconnected)
{
    SoftBoard::LinkedBoard b;
    // After the first write succeeds, both later writes fail with libusb code -4 and kind 1, and
    // the chip keeps the first value written.
    b.board().AddFault(Fault{.kind = Fault::Kind::Vanish, .nth = 2});
    EXPECT_TRUE(b.protocol.MemWrite(0x10, 1));
    for (int i = 0; i < 2; ++i) {
        try {
            b.protocol.MemWrite(0x10, 2);
            ADD_FAILURE() << "a vanished board answered";
        } catch (const LibUsbCallFailureError& e) {
            EXPECT_EQ(e.LibUsbCode(), -4);
            EXPECT_EQ(e.Kind(), 1);
        }
    }
    EXPECT_EQ(b.chip().Peek(0x10), 1);
}

TEST(UsbLink, IdentityStringsComeFromTheAccessor)
{
    SoftBoard::BoardSpec spec;
    // Spec strings 0 to 4 appear as descriptor strings 3 to 7. Board type comes from spec index 2,
    // the licence from index 3 and the hardware version from index 4; the other eleven of the 16
    // strings are empty.
    spec.strings = {"UID-9", "s4", "TypeA", "LIC-1", "HW-3"};
    SoftBoard::LinkedBoard b(spec);
    EXPECT_EQ(b.link->GetBoardType(), "TypeA");
    EXPECT_EQ(b.link->GetFccLicense(), "LIC-1");
    EXPECT_EQ(b.link->GetHwVersion(), "HW-3");
    const auto strings = b.link->GetDescriptorStrings();
    ASSERT_EQ(strings.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(strings[i], i >= 3 && i <= 7 ? spec.strings[i - 3] : "");
    }
}

TEST(SoftBus, ListsBoardsByIdsAndKeepsTheAccessorRules)
{
    SoftBoard::Bus bus;
    SoftBoard::BoardSpec other;
    other.productId = 0x3333;
    other.busNumber = 2;
    other.deviceAddress = 9;
    const auto a = bus.AddBoard();
    const auto b = bus.AddBoard(other);
    const auto c = bus.AddBoard();
    Korvat::Device::BoardsFilter filter;
    filter.vendorId = 0x1111;
    filter.productId = 0x2222;
    // Two default boards match the 0x1111:0x2222 filter and are listed in the order they were
    // added.
    EXPECT_EQ(bus.GetBoards(filter, true), (std::vector<Korvat::Id>{a, c}));
    filter.productId = 0x3333;
    EXPECT_EQ(bus.GetBoards(filter, false), std::vector<Korvat::Id>{b});
    EXPECT_EQ(bus.GetBusNumber(b), 2);
    EXPECT_EQ(bus.GetDeviceAddress(b), 9);
    // A default board's uid is "SOFT-" followed by its id value.
    EXPECT_EQ(bus.GetBoardUid(c), "SOFT-" + std::to_string(c.Value()));

    // The bus keeps libusb's order: claim and release need an open handle. Close before Open is
    // accepted, and a second Open is not counted. Sending before a claim is a usage error.
    EXPECT_EQ(TestSupport::ErrorOf([&] { bus.Claim(a); }), "Cannot claim device before opening");
    EXPECT_EQ(TestSupport::ErrorOf([&] { bus.Release(a); }), "Cannot release device before opening");
    bus.Close(a);
    bus.Open(a);
    bus.Open(a);
    EXPECT_EQ(bus.GetBoard(a).Opens(), 1);
    int moved = -1;
    unsigned char byte = 0;
    EXPECT_THROW(bus.Send(a, 0x81, &byte, 1, &moved, 50), Korvat::Device::LibUsbUsageError);
    bus.Claim(a);
    bus.Claim(a);
    try {
        bus.Send(a, 0x81, &byte, 1, &moved, 50);
        ADD_FAILURE() << "an idle endpoint answered";
    } catch (const LibUsbCallFailureError& e) {
        EXPECT_EQ(e.Kind(), 2);
        EXPECT_EQ(moved, 0);
    }

    bus.RemoveBoard(c);
    filter.productId = 0x2222;
    EXPECT_EQ(bus.GetBoards(filter, true), std::vector<Korvat::Id>{a});
    // A removed board drops out of listings and can no longer be opened.
    EXPECT_THROW(bus.Open(c), LibUsbCallFailureError);
}
