/*
 * Simulates a USB bus and its boards. Bus keeps boards by id and provides the open, claim,
 * release, descriptor and bulk-transfer calls, throwing LibUsb errors where a call would fail.
 * Each Board turns transfers into requests to its controller: a frame on the frame endpoint runs
 * against the chip. The reply, and for reads the data, wait in queues for In transfers, while a
 * write waits in pendingWrite_ for its data. Tests inject faults, USB call failures, stale
 * messages and holds; every logged Send goes to the bus log under a mutex separate from the bus
 * and board mutexes.
 */
#include "softboard/SoftBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/Device/LibUsbError.h"

namespace SoftBoard {

namespace {

using Korvat::Device::LibUsbCallFailureError;
using Korvat::Device::LibUsbUsageError;

constexpr uint8_t kFrameEndpoint = 0x01;
constexpr uint8_t kDataOutEndpoint = 0x02;
constexpr uint8_t kReplyEndpoint = 0x81;
constexpr uint8_t kDataInEndpoint = 0x82;

[[noreturn]] void CallFailure(const char* message, int rc)
{
    throw LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), message, rc);
}

[[noreturn]] void Usage(const char* message)
{
    throw LibUsbUsageError(KORVAT_ERROR_SRC_INFO(), message);
}

}  // namespace

// ---- Board: test controls ----

void Board::AddFault(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void Board::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void Board::FailUsb(UsbOp op, int rc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An rc of 0 means no failure: Open, Claim and Release read this map with operator[], so ops
    // never set read as 0.
    usbFailures_[op] = rc;
}

void Board::QueueStale(uint8_t endpoint, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    (endpoint == kDataInEndpoint ? data_ : replies_).push_back(Message{std::move(bytes)});
}

void Board::HoldNext(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Arms a one-shot hold: the next Send to this endpoint stops in WaitIfHeld until Resume.
    holdEndpoint_ = endpoint;
}

void Board::WaitHeld()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns once a Send has reached the hold; a test calls HoldNext, starts the transfer on
    // another thread, waits here, then calls Resume.
    held_.wait(lock, [this] { return holding_; });
}

void Board::Resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    held_.notify_all();
}

void Board::WaitIfHeld(uint8_t endpoint, std::unique_lock<std::mutex>& lock)
{
    if (holdEndpoint_ != endpoint)
        return;
    // Runs with the board mutex held; clearing the hold first stops only one transfer, and waiting
    // releases the mutex so test controls can run meanwhile.
    holdEndpoint_.reset();
    holding_ = true;
    held_.notify_all();
    held_.wait(lock, [this] { return !holding_; });
}

bool Board::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool Board::IsClaimed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return claimed_;
}

bool Board::Present() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return present_;
}

int Board::Opens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

uint32_t Board::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

uint32_t Board::Overlaps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return overlaps_;
}

// ---- Board: the wire ----

bool Board::Unfinished() const
{
    // Only messages marked fromRequest count, as Frame marks every message it queues.
    auto real = [](const Message& m) { return m.fromRequest; };
    return pendingWrite_.has_value() || std::any_of(replies_.begin(), replies_.end(), real) ||
           std::any_of(data_.begin(), data_.end(), real);
}

int Board::Frame(const unsigned char* frame, uint32_t length, int& moved, Transfer& log)
{
    // requests_ counts frames from 1, so a Fault with nth 3 matches only the third frame and nth 0
    // matches every one.
    const uint32_t n = ++requests_;
    const uint32_t id = length >= 4 ? WireBytes::Get32(frame) : 0;
    const int opcode = length >= 8 ? frame[7] : -1;
    log.requestId = id;
    log.opcode = opcode;
    log.bytes.assign(frame, frame + length);

    std::vector<Fault> hits;
    for (auto f = faults_.begin(); f != faults_.end();) {
        if ((f->opcode == Fault::kAnyOpcode || f->opcode == opcode) && (f->nth == 0 || f->nth == n)) {
            hits.push_back(*f);
            // times 0 never runs out; otherwise the fault is erased after matching that many
            // frames, e.g. times 2 fires on two frames.
            if (f->times > 0 && --f->times == 0) {
                f = faults_.erase(f);
                continue;
            }
        }
        ++f;
    }
    // The first fault of a kind wins; timeouts must also match their endpoint, since one frame can
    // arm timeouts on several endpoints.
    auto hit = [&](Fault::Kind kind, uint8_t endpoint = 0) -> const Fault* {
        for (const Fault& f : hits)
            if (f.kind == kind && (kind != Fault::Kind::Timeout || f.endpoint == endpoint))
                return &f;
        return nullptr;
    };

    // present_ stays false afterwards, so later transfers and calls fail as no device.
    if (hit(Fault::Kind::Vanish)) {
        present_ = false;
        return kRcNoDevice;
    }
    // The frame is lost before anything is moved or executed, so no reply is queued.
    if (hit(Fault::Kind::Timeout, kFrameEndpoint))
        return kRcTimeout;
    // A frame arriving while an earlier request still has output pending is counted as an overlap
    // but still executed.
    if (Unfinished())
        ++overlaps_;
    moved = static_cast<int>(length);
    // Short frames count as sent but queue nothing, so a following In read times out.
    if (length < 20)
        return 0;  // nothing a controller could answer
    // The controller reads a whole frame's worth; whatever was not sent reads
    // as zero (and a length other than the opcode's is refused anyway).
    std::array<uint8_t, 512> padded{};
    std::memcpy(padded.data(), frame, std::min<std::size_t>(length, padded.size()));
    frame = padded.data();

    Controller::Outcome out;
    if (const Fault* refuse = hit(Fault::Kind::Refuse)) {
        // A Refuse fault takes the controller's refusal reply but the phase, address and word
        // count from the frame. A refused read therefore still queues its data phase, and a
        // refused write still waits for its data.
        out.reply = controller_.Refuse(frame, refuse->code);
        out.phase = Controller::PhaseOf(frame[7]);
        out.address = WireBytes::Get32(frame + 12);
        out.words = WireBytes::Get32(frame + 16);
    } else {
        out = controller_.Execute(frame, length);
    }
    // Byte 9 of the reply being 0 marks a refusal, whether a fault forced it or the controller
    // decided it.
    const bool refused = out.reply[9] == 0;

    Message reply{std::move(out.reply), id, opcode, true, hit(Fault::Kind::Timeout, kReplyEndpoint) != nullptr};
    if (hit(Fault::Kind::WrongId))
        WireBytes::Put32(reply.bytes.data(), id + 1);
    if (const Fault* cut = hit(Fault::Kind::ShortReply))
        reply.bytes.resize(std::min<std::size_t>(reply.bytes.size(), cut->bytes));
    std::optional<uint32_t> shortDma;
    if (const Fault* cut = hit(Fault::Kind::ShortDma))
        shortDma = cut->bytes;

    switch (out.phase) {
    case Controller::Phase::In: {
        // A refused read still fills its data phase, with zeros.
        Message data{std::vector<uint8_t>(static_cast<std::size_t>(out.words) * 2), id, opcode, true,
                     hit(Fault::Kind::Timeout, kDataInEndpoint) != nullptr};
        // Two bytes per word, filled from the chip only when the request was accepted.
        if (!refused)
            GetChip().ReadBlock(out.address, out.words, data.bytes.data());
        if (shortDma)
            data.bytes.resize(std::min<std::size_t>(data.bytes.size(), *shortDma));
        data_.push_back(std::move(data));
        // Data and reply sit in separate queues, so the two In endpoints can be read in either
        // order.
        replies_.push_back(std::move(reply));
        break;
    }
    case Controller::Phase::Out:
        // The write's reply is held back with its target until the data arrives.
        pendingWrite_ = PendingWrite{out.address, out.words, refused, shortDma,
                                     hit(Fault::Kind::Timeout, kDataOutEndpoint) != nullptr, std::move(reply)};
        break;
    case Controller::Phase::None:
        replies_.push_back(std::move(reply));
        break;
    }
    return 0;
}

int Board::Out(uint8_t endpoint, const unsigned char* buffer, uint32_t length, int& moved, Transfer& log)
{
    if (endpoint == kFrameEndpoint)
        return Frame(buffer, length, moved, log);
    if (endpoint != kDataOutEndpoint)
        return kRcPipe;
    if (!pendingWrite_) {
        // Data nobody asked for: a write that lost its request.
        ++overlaps_;
        moved = static_cast<int>(length);
        return 0;
    }
    PendingWrite write = std::move(*pendingWrite_);
    // The pending write is consumed before the timeout check, so a timed-out data phase also loses
    // its reply.
    pendingWrite_.reset();
    log.requestId = write.reply.requestId;
    log.opcode = write.reply.opcode;
    if (write.timeout)
        return kRcTimeout;
    // Only whole words reach the chip: with 4 words pending and 10 bytes sent, take is 8 and four
    // words are written; a ShortDma of 5 writes two words yet reports 5 bytes moved.
    uint32_t take = std::min(length, write.words * 2);
    if (write.shortTo)
        take = std::min(take, *write.shortTo);
    if (!write.refused)
        GetChip().WriteBlock(write.address, take / 2, buffer);
    // The reply becomes readable only now, after the data phase.
    replies_.push_back(std::move(write.reply));
    moved = static_cast<int>(take);
    return 0;
}

int Board::In(uint8_t endpoint, unsigned char* buffer, uint32_t length, int& moved, Transfer& log)
{
    if (endpoint != kReplyEndpoint && endpoint != kDataInEndpoint)
        return kRcPipe;
    std::deque<Message>& queue = endpoint == kReplyEndpoint ? replies_ : data_;
    // Nothing pending: the read times out at once.
    if (queue.empty())
        return kRcTimeout;
    Message& message = queue.front();
    log.requestId = message.requestId;
    log.opcode = message.opcode;
    if (message.timeout) {
        // This read is lost; the bytes stay for the next one.
        message.timeout = false;
        return kRcTimeout;
    }
    const std::size_t n = std::min<std::size_t>(length, message.bytes.size());
    if (n > 0)
        std::memcpy(buffer, message.bytes.data(), n);
    if (endpoint == kReplyEndpoint)
        log.bytes.assign(message.bytes.begin(), message.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    moved = static_cast<int>(n);
    // A message longer than the buffer is copied in part and still removed, and the transfer
    // reports overflow.
    const bool overflow = message.bytes.size() > length;
    queue.pop_front();
    return overflow ? kRcOverflow : 0;
}

// ---- Bus ----

Korvat::Id Bus::AddBoard(BoardSpec spec)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t id = nextId_++;
    // Ids count up from nextId_; a board given no first string gets SOFT-<id> as its UID, e.g.
    // SOFT-3.
    if (spec.strings[0].empty())
        spec.strings[0] = "SOFT-" + std::to_string(id);
    boards_[id] = std::make_shared<Board>(std::move(spec));
    return Korvat::Id(id);
}

void Bus::RemoveBoard(const Korvat::Id& id)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    // The board stays in the map, so later calls fail as no device rather than as unknown.
    board->present_ = false;
}

Board& Bus::GetBoard(const Korvat::Id& id)
{
    return *Find(id);
}

std::shared_ptr<Board> Bus::Find(const Korvat::Id& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = boards_.find(id.Value());
    if (it == boards_.end())
        Usage("Unknown board");
    return it->second;
}

std::vector<Transfer> Bus::Log() const
{
    std::lock_guard<std::mutex> lock(logMutex_);
    // A copy, so callers can read it while transfers keep appending.
    return log_;
}

std::vector<Transfer> Bus::Log(uint8_t endpoint) const
{
    std::vector<Transfer> out;
    for (Transfer& t : Log())
        if (t.endpoint == endpoint)
            out.push_back(std::move(t));
    return out;
}

std::vector<std::vector<uint8_t>> Bus::Frames() const
{
    std::vector<std::vector<uint8_t>> frames;
    for (Transfer& t : Log(kFrameEndpoint))
        frames.push_back(std::move(t.bytes));
    return frames;
}

void Bus::Note(std::string text)
{
    Transfer mark;
    // A note has no endpoint or bytes; Requests prints it in order among the frames.
    mark.note = std::move(text);
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(std::move(mark));
}

std::vector<std::string> Bus::Requests() const
{
    std::vector<std::string> lines;
    for (const Transfer& t : Log()) {
        if (!t.note.empty()) {
            lines.push_back(t.note);
            continue;
        }
        // Only frame transfers with the full 20-byte header are rendered: opcode at byte 7,
        // address at byte 12, and what follows depends on the opcode.
        if (t.endpoint != kFrameEndpoint || t.bytes.size() < 20)
            continue;
        const uint8_t* f = t.bytes.data();
        char text[96];
        const int b = t.board;
        const unsigned address = WireBytes::Get32(f + 12);
        switch (f[7]) {
        case 0:
            std::snprintf(text, sizeof text, "b%d write 0x%04X 0x%04X", b, address, WireBytes::Get16(f + 16));
            break;
        case 1:
            std::snprintf(text, sizeof text, "b%d read 0x%04X", b, address);
            break;
        case 3:
            std::snprintf(text, sizeof text, "b%d dma-write 0x%05X %u", b, address, WireBytes::Get32(f + 16));
            break;
        case 5:
            std::snprintf(text, sizeof text, "b%d dir %u %u", b, f[12], f[13]);
            break;
        case 6:
            std::snprintf(text, sizeof text, "b%d gpio %u %u", b, f[12], f[13]);
            break;
        case 8:
            std::snprintf(text, sizeof text, "b%d map %u", b, f[12]);
            break;
        case 11:
            std::snprintf(text, sizeof text, "b%d sram %u %u %u %u %u %u %u %u", b, f[12], f[13], f[14], f[15], f[16],
                          f[17], f[18], f[19]);
            break;
        default:
            std::snprintf(text, sizeof text, "b%d op %u", b, f[7]);
        }
        lines.push_back(text);
    }
    return lines;
}

void Bus::ClearLog()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
}

std::vector<Korvat::Id> Bus::GetBoards(const Korvat::Device::BoardsFilter& filter, bool /*refresh*/)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Korvat::Id> ids;
    for (const auto& [id, board] : boards_) {
        // Only here is a board mutex taken while the bus mutex is held; elsewhere Find has
        // released the bus mutex before a board is locked.
        std::lock_guard<std::mutex> boardLock(board->mutex_);
        if (board->present_ && board->spec_.vendorId == filter.vendorId &&
            board->spec_.productId == filter.productId)
            ids.emplace_back(id);
    }
    return ids;
}

void Bus::GetVersion(uint32_t& major, uint32_t& minor, uint32_t& micro)
{
    major = 1;
    minor = 0;
    micro = 0;
}

void Bus::Open(const Korvat::Id& id)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    // Opening an open board returns without counting, so opens_ counts only successful opens.
    if (board->open_)
        return;
    if (!board->present_)
        CallFailure("libusb_open failed", kRcNoDevice);
    // An rc set with FailUsb becomes this call's failure.
    if (const int rc = board->usbFailures_[UsbOp::Open])
        CallFailure("libusb_open failed", rc);
    board->open_ = true;
    ++board->opens_;
}

void Bus::Close(const Korvat::Id& id)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    board->open_ = false;
}

void Bus::Claim(const Korvat::Id& id)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    if (!board->open_)
        Usage("Cannot claim device before opening");
    // A second claim returns before the presence check, so a claimed board that vanished still
    // claims without error.
    if (board->claimed_)
        return;
    if (!board->present_)
        CallFailure("libusb_claim_interface failed", kRcNoDevice);
    if (const int rc = board->usbFailures_[UsbOp::Claim])
        CallFailure("libusb_claim_interface failed", rc);
    board->claimed_ = true;
}

void Bus::Release(const Korvat::Id& id)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    if (!board->open_)
        Usage("Cannot release device before opening");
    // Releasing an unclaimed board returns before the presence check, as Claim does.
    if (!board->claimed_)
        return;
    if (!board->present_)
        CallFailure("libusb_release_interface failed", kRcNoDevice);
    if (const int rc = board->usbFailures_[UsbOp::Release])
        CallFailure("libusb_release_interface failed", rc);
    board->claimed_ = false;
}

int Bus::GetBusNumber(const Korvat::Id& id)
{
    return Find(id)->spec_.busNumber;
}

int Bus::GetDeviceAddress(const Korvat::Id& id)
{
    return Find(id)->spec_.deviceAddress;
}

void Bus::Send(const Korvat::Id& id, int endpoint, unsigned char* buffer, uint32_t length, int* transferred,
               int /*timeoutMs*/)
{
    // The hook runs before the board is looked up and with no lock held.
    if (onTransfer_)
        onTransfer_();
    auto board = Find(id);
    Transfer log;
    log.board = id.Value();
    log.endpoint = static_cast<uint8_t>(endpoint);
    log.asked = length;
    int moved = 0;
    int rc = 0;
    {
        std::unique_lock<std::mutex> lock(board->mutex_);
        // The hold comes before the open and claimed checks, so a transfer released after the
        // board was closed or removed sees that new state.
        board->WaitIfHeld(static_cast<uint8_t>(endpoint), lock);
        if (!board->open_)
            Usage("Cannot send to a board that is not open");
        if (!board->claimed_)
            Usage("Cannot send before claiming the board");
        // A missing board is logged with a no-device rc rather than throwing at once; endpoints
        // with bit 0x80 set read from the board, the rest write to it.
        if (!board->present_)
            rc = kRcNoDevice;
        else if (endpoint & 0x80)
            rc = board->In(static_cast<uint8_t>(endpoint), buffer, length, moved, log);
        else
            rc = board->Out(static_cast<uint8_t>(endpoint), buffer, length, moved, log);
    }
    log.moved = moved;
    log.rc = rc;
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        // Every transfer past the usage checks is logged, failures included, and transferred is
        // set before any error is thrown.
        log_.push_back(std::move(log));
    }
    if (transferred != nullptr)
        *transferred = moved;
    if (rc != 0)
        CallFailure("libusb_bulk_transfer failed", rc);
}

std::string Bus::GetStringDescriptor(const Korvat::Id& id, int index)
{
    auto board = Find(id);
    std::lock_guard<std::mutex> lock(board->mutex_);
    if (!board->open_)
        Usage("Cannot read descriptors of a board that is not open");
    if (!board->present_)
        CallFailure("libusb_get_string_descriptor_ascii failed", kRcNoDevice);
    // Indices 3 to 7 map to strings 0 to 4, e.g. index 5 gives strings[2], the board type; any
    // other index fails as a pipe error.
    if (index < 3 || index > 7)
        CallFailure("libusb_get_string_descriptor_ascii failed", kRcPipe);
    return board->spec_.strings[static_cast<std::size_t>(index - 3)];
}

std::string Bus::GetBoardUid(const Korvat::Id& id)
{
    // These accessors read the spec directly and need neither an open nor a present board.
    return Find(id)->spec_.strings[0];
}

std::string Bus::GetBoardType(const Korvat::Id& id)
{
    return Find(id)->spec_.strings[2];
}

std::string Bus::GetFccLicense(const Korvat::Id& id)
{
    return Find(id)->spec_.strings[3];
}

std::string Bus::GetHwVersion(const Korvat::Id& id)
{
    return Find(id)->spec_.strings[4];
}

}  // namespace SoftBoard
