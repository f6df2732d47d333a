#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "softboard/LinkedBoard.h"
#include "softboard/ManualClock.h"
#include "support/ScopedTraceCallback.h"

using Korvat::Device::BoardConnectError;
using SoftBoard::Fault;
using SoftBoard::LinkedBoard;

namespace {

struct Raised {
    ErrorsList code = 0;
    int32_t reason = 0;
    bool transport = false;
    // Any USB error, time-outs included.
    bool onWire = false;
};

Raised RaisedBy(const std::function<void()>& f)
{
    Raised r;
    try {
        f();
    } catch (const XException& e) {
        r.code = e.Code();
        r.reason = e.Reason();
    } catch (const BoardConnectError& e) {
        r.transport = e.Kind() == 1;
        r.onWire = true;
    }
    return r;
}

std::vector<std::string> traced;

void Capture(uint64_t, TRACE_SEVERITY_ENUM, const char* name, const char* text)
{
    if (std::string(name) == "Controller FW:")
        traced.push_back(text);
}

}  // namespace

TEST(RequestFaults, AReplyWithAnotherIdIsAFailure)
{
    LinkedBoard b;
    b.board().AddFault(Fault{.kind = Fault::Kind::WrongId});
    EXPECT_FALSE(b.protocol.MemWrite(0x10, 1));
    const Raised r = RaisedBy([&] { b.protocol.MemRead(0x10); });
    EXPECT_EQ(r.code, 0x10003);
    EXPECT_EQ(r.reason, REQ_ID_MISMATCH);
}

TEST(RequestFaults, RefusedTransfersReportFailure)
{
    LinkedBoard b;
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .opcode = OP_MEM_READ_DMA, .code = 9});
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .opcode = OP_MEM_WRITE_DMA, .code = 9});
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .opcode = OP_BIG_MEM_BULK_WRITE, .nth = 3, .code = 9});

    // A refused read must not hand back what the buffer held before.
    std::vector<uint16_t> words(8, 0xAAAA);
    const Raised r = RaisedBy([&] { b.protocol.MemReadDma(0x100000, 8, words); });
    EXPECT_EQ(r.code, 0x10003);
    EXPECT_EQ(r.reason, REQ_DEVICE_FAILED);

    int status = 0;
    EXPECT_FALSE(b.protocol.MemWriteDma(0x100000, words, &status));
    EXPECT_EQ(status, REQ_DEVICE_FAILED);
    EXPECT_EQ(b.chip().Peek(0x100000), 0);

    // Two bulk frames, the second refused (the board's third request).
    std::vector<ProtocolAddressDataPair_Struct> pairs(100, {0x10, 1});
    EXPECT_FALSE(b.protocol.BigMemBulkWrite(100, pairs, &status));
    EXPECT_EQ(status, REQ_DEVICE_FAILED);
}

TEST(RequestFaults, EveryTruncatedReplyFailsAsATransportError)
{
    // For each operation, the reply bytes it reads: anything shorter fails
    // on the wire, the full reply succeeds.
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t full;
        std::function<void(DeviceProtocol&)> call;
    };
    const Case cases[] = {
        {"MemRead", OP_MEM_READ, 14, [](DeviceProtocol& p) { p.MemRead(0x10); }},
        {"MemWrite", OP_MEM_WRITE, 12, [](DeviceProtocol& p) { p.MemWrite(0x10, 1); }},
        {"GetGpioValue", OP_GET_GPIO_VALUE, 13, [](DeviceProtocol& p) { uint8_t v; p.GetGpioValue(1, v); }},
        {"GetFWVersion", OP_GET_FW_VERSION, 146, [](DeviceProtocol& p) { p.GetFWVersion(); }},
        {"FlashGetStatus", OP_FLASH_GET_STATUS, 28,
         [](DeviceProtocol& p) { uint32_t a, b; p.FlashGetStatus(a, b); }},
        {"FlashRead", OP_FLASH_READ, 12 + 246, [](DeviceProtocol& p) { char d[256]; p.FlashRead(0, 0, 10, d); }},
        {"I2C read", OP_I2C_TRANSACTION, 15,
         [](DeviceProtocol& p) {
             std::vector<uint8_t> pre{0x90, 0, 0, 0x91}, d(2);
             p.I2CTransaction(1, pre, 2, d);
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t cut = 0; cut <= c.full; ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            LinkedBoard b;
            b.board().AddFault(Fault{.kind = Fault::Kind::ShortReply, .opcode = c.opcode, .bytes = cut});
            const Raised r = RaisedBy([&] { c.call(b.protocol); });
            EXPECT_EQ(r.transport, cut < c.full);
            EXPECT_EQ(r.code, 0);
        }
    }
}

// Ten writes and reads back, each of another value: a reply read for the
// wrong request shows as a failed write or a wrong value.
void ExpectTenExchangesInStep(DeviceProtocol& protocol, uint16_t base)
{
    for (uint16_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const uint32_t address = 0x20u + i;
        EXPECT_TRUE(protocol.MemWrite(address, base + i));
        uint16_t value = 0;
        EXPECT_NO_THROW(protocol.MemRead(address, value));
        EXPECT_EQ(value, base + i);
    }
}

void ExpectTenExchangesInStep(LinkedBoard& b, uint16_t base)
{
    ExpectTenExchangesInStep(b.protocol, base);
}

// The link's own error, or "no error".
std::string LinkFailure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const BoardConnectError& e) {
        return e.Message();
    }
    return "no error";
}

// The bytes of the reply to the board's last exchange.
std::vector<uint8_t> LastReply(LinkedBoard& b)
{
    return b.bus.Log(0x81).back().bytes;
}

TEST(RequestFaults, AfterATransportFaultTheLinkIsBackInStepForTheNextRequest)
{
    std::vector<uint16_t> words(400);
    auto write = [](LinkedBoard& b) { b.protocol.MemWrite(0x10, 1); };
    auto dmaRead = [&](LinkedBoard& b) { b.protocol.MemReadDma(0x100000, 400, words); };
    auto dmaWrite = [&](LinkedBoard& b) { b.protocol.MemWriteDma(0x100000, words, nullptr); };
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        std::function<void(LinkedBoard&)> faulted;
    };
    const Case cases[] = {
        {"reply time-out", Fault{.kind = Fault::Kind::Timeout, .nth = 1, .endpoint = 0x81}, write},
        {"short reply", Fault{.kind = Fault::Kind::ShortReply, .nth = 1, .bytes = 5}, write},
        {"short DMA read", Fault{.kind = Fault::Kind::ShortDma, .nth = 1, .bytes = 10}, dmaRead},
        {"short DMA write", Fault{.kind = Fault::Kind::ShortDma, .nth = 1, .bytes = 10}, dmaWrite},
        {"data phase time-out", Fault{.kind = Fault::Kind::Timeout, .nth = 1, .endpoint = 0x82}, dmaRead},
        // Bytes no request asked for, ahead of the reply.
        {"stale bytes", std::nullopt,
         [](LinkedBoard& b) {
             b.board().QueueStale(0x81, {1, 2, 3});
             b.protocol.MemWrite(0x10, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedBoard b;
        if (c.fault)
            b.board().AddFault(*c.fault);
        // The faulted request fails with its own USB error.
        EXPECT_TRUE(RaisedBy([&] { c.faulted(b); }).onWire);
        ExpectTenExchangesInStep(b, 100);
        EXPECT_EQ(b.board().Overlaps(), 0u);
    }
}

TEST(RequestFaults, RepliesOfEarlierRequestsLeftOnTheWireAreSkipped)
{
    LinkedBoard b;
    EXPECT_TRUE(b.protocol.MemWrite(0x10, 1));
    const std::vector<uint8_t> old = LastReply(b);
    b.protocol.MemRead(0x10);
    const std::vector<uint8_t> older = LastReply(b);
    // Left over, as if their own reads had failed.
    b.board().QueueStale(0x81, old);
    b.board().QueueStale(0x81, older);
    EXPECT_TRUE(b.protocol.MemWrite(0x11, 7));
    EXPECT_EQ(b.protocol.MemRead(0x11), 7);
    ExpectTenExchangesInStep(b, 200);
}

TEST(RequestFaults, RequestsAcrossTheIdWrapGetTheirOwnReplies)
{
    // The counter is the process's: it goes back however the case ends.
    struct Restore {
        ~Restore() { ProtocolReq::count = saved; }
        uint32_t saved = ProtocolReq::count;
    } restore;
    ProtocolReq::count = 0xFFFFFFFDu;
    LinkedBoard b;
    b.chip().Poke(0x32, 0x2222);
    EXPECT_TRUE(b.protocol.MemWrite(0x30, 0x7777));
    EXPECT_EQ(b.protocol.MemRead(0x30), 0x7777);
    const std::vector<uint8_t> preWrap = LastReply(b);
    // The last id before the wrap loses its reply; the first after it drains
    // that reply and gets its own.
    b.board().AddFault(Fault{.kind = Fault::Kind::Timeout, .nth = 3, .endpoint = 0x81});
    EXPECT_TRUE(RaisedBy([&] { b.protocol.MemWrite(0x31, 1); }).onWire);
    EXPECT_EQ(b.protocol.MemRead(0x31), 1);
    // A reply from before the wrap, found on the wire in step, is older than
    // every id after it, not newer.
    b.board().QueueStale(0x81, preWrap);
    EXPECT_EQ(b.protocol.MemRead(0x32), 0x2222);
    ExpectTenExchangesInStep(b, 500);

    std::vector<uint32_t> ids;
    for (const auto& frame : b.bus.Frames()) ids.push_back(WireBytes::Get32(frame.data()));
    ASSERT_EQ(ids.size(), 25u);
    for (uint32_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 0xFFFFFFFDu + i) << i;
}

TEST(RequestFaults, ABoardThatKeepsSendingStaleRepliesIsGivenUpOnInBoundedTime)
{
    SoftBoard::ManualClock clock;
    LinkedBoard b;
    b.bus.OnTransfer([&] { clock.Advance(std::chrono::milliseconds(1)); });
    EXPECT_TRUE(b.protocol.MemWrite(0x10, 1));
    const std::vector<uint8_t> old = LastReply(b);
    constexpr size_t kQueued = 5000;
    for (size_t i = 0; i < kQueued; ++i) b.board().QueueStale(0x81, old);
    b.bus.ClearLog();

    EXPECT_TRUE(RaisedBy([&] { b.protocol.MemWrite(0x10, 2); }).transport);
    const size_t reads = b.bus.Log(0x81).size();
    EXPECT_GT(reads, 900u);
    EXPECT_LT(reads, 1100u);
    // The next request drains, within the same bound, and fails again,
    // unsent...
    b.bus.ClearLog();
    EXPECT_TRUE(RaisedBy([&] { b.protocol.MemWrite(0x10, 3); }).transport);
    EXPECT_LT(b.bus.Log().size(), 1100u);
    EXPECT_TRUE(b.bus.Log(0x01).empty());
    // ...until the board has said all it had.
    for (int i = 0; i < 20 && RaisedBy([&] { b.protocol.MemWrite(0x10, 4); }).transport; ++i) {
    }
    ExpectTenExchangesInStep(b, 300);
}

TEST(RequestFaults, ALinkStillOutOfStepAfterItsDrainSendsNothingUntilTheBoardGoesQuiet)
{
    // The board streams on its data endpoint, in blocks the size of the read
    // below, so a data phase would take one whole as its own. Each drain pass
    // is two transfers of 1 ms on the injected clock: a drain gives up after
    // about 500 blocks, and 1200 outlast the link's opening drain and one
    // request's, or two requests' drains.
    constexpr uint32_t kWords = 400;
    constexpr std::size_t kBlocks = 1200;
    const std::vector<uint16_t> none(kWords, 0);
    struct Case {
        const char* name;
        bool whileOpening;
        int refused;
    };
    for (const Case& c : {Case{"after a reply time-out", false, 2}, Case{"while the link opens", true, 1}}) {
        SCOPED_TRACE(c.name);
        SoftBoard::ManualClock clock;
        Korvat::Interface::Services services;
        SoftBoard::Bus bus;
        bus.OnTransfer([&] { clock.Advance(std::chrono::milliseconds(1)); });
        const Korvat::Id id = bus.AddBoard();
        SoftBoard::Board& board = bus.GetBoard(id);
        std::vector<uint16_t> stored(kWords);
        for (uint32_t i = 0; i < kWords; ++i) stored[i] = static_cast<uint16_t>(3 * i + 1);
        board.GetChip().PokeWords(0x100000, stored);
        auto stream = [&] {
            for (std::size_t i = 0; i < kBlocks; ++i)
                board.QueueStale(0x82, std::vector<uint8_t>(kWords * 2, 0xEE));
        };

        if (c.whileOpening)
            stream();
        Korvat::Device::UsbDeviceCom link(services, "board-7", bus, id);
        DeviceProtocol protocol(&link);
        if (!c.whileOpening) {
            board.AddFault(Fault{.kind = Fault::Kind::Timeout, .nth = 1, .endpoint = 0x81});
            EXPECT_TRUE(RaisedBy([&] { protocol.MemWrite(0x10, 1); }).onWire);
            stream();
        }

        for (int i = 0; i < c.refused; ++i) {
            SCOPED_TRACE(i);
            bus.ClearLog();
            std::vector<uint16_t> words(kWords, 0);
            EXPECT_EQ(LinkFailure([&] { protocol.MemReadDma(0x100000, kWords, words); }),
                      "Link board-7 is out of step: its board kept sending through 1000 ms of draining, so the "
                      "request was not sent");
            EXPECT_EQ(words, none);
            EXPECT_TRUE(bus.Log(0x01).empty());
            // Each request drains again, within the same bound.
            EXPECT_GT(bus.Log(0x82).size(), 400u);
            EXPECT_LT(bus.Log(0x82).size(), 600u);
        }
        // The board has gone quiet: the next request drains the rest and
        // gets its own reply and data.
        std::vector<uint16_t> words(kWords, 0);
        EXPECT_EQ(LinkFailure([&] { protocol.MemReadDma(0x100000, kWords, words); }), "no error");
        EXPECT_EQ(words, stored);
        ExpectTenExchangesInStep(protocol, 400);
        EXPECT_EQ(board.Overlaps(), 0u);
    }
}

TEST(RequestFaults, ControllerTraceTextsAreFormatsOnlyWhenSafe)
{
    const TestSupport::ScopedTraceCallback tracing(&Capture);
    traced.clear();
    LinkedBoard b;
    const SoftBoard::ControllerTrace records[] = {
        {"x=%d", 1, 42},    {"%s%s%n", 1, 7},    {"%ld", 1, 5},     {"%d %d", 1, 3},
        {"100%% %04x", 1, 255}, {"plain", 1, 9}, {std::string(70, 'a'), 1, 1},
    };
    for (const auto& r : records)
        b.controller().AddTrace(r);
    EXPECT_TRUE(b.protocol.GetTraceBuffer().empty());
    const std::vector<std::string> want{
        "x=42", "%s%s%n 7", "%ld 5", "%d %d 3", "100% 00ff", "plain", std::string(64, 'a'),
    };
    EXPECT_EQ(traced, want);
}

TEST(RequestFaults, RepliesTellWhileTheControllerHoldsTraces)
{
    LinkedBoard b;
    auto waiting = [&] {
        RequestDescriptor descriptor(std::make_shared<ProtocolReq>(OP_MEM_WRITE));
        b.link->SendRcvProtocol(&descriptor, 288);
        return descriptor.IsDeviceTraceAvaiable();
    };
    EXPECT_FALSE(waiting());
    for (uint32_t i = 0; i < 65; ++i)
        b.controller().AddTrace({"n=%u", 5, i});
    EXPECT_TRUE(waiting());
    b.protocol.GetTraceBuffer();
    EXPECT_TRUE(waiting());  // one record was left over the 64 of a reply
    b.protocol.GetTraceBuffer();
    EXPECT_FALSE(waiting());
}

TEST(RequestFaults, TraceRecordsAreReadOnlyAsFarAsTheReplyHoldsThem)
{
    const TestSupport::ScopedTraceCallback tracing(&Capture);
    struct Case {
        size_t held;
        uint32_t claimed;
        size_t traced;
    };
    const Case cases[] = {{2, 1000, 2}, {3, 1, 1}, {0, 5, 0}, {70, 70, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        traced.clear();
        LinkedBoard b;
        for (size_t i = 0; i < c.held; ++i)
            b.controller().AddTrace({"n=%u", 1, static_cast<uint32_t>(i)});
        b.controller().SetTraceCountClaim(c.claimed);
        b.protocol.GetTraceBuffer();
        EXPECT_EQ(traced.size(), c.traced);
    }
}
