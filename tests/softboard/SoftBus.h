#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Libraries/Device/IBoardAccessor.h"
#include "softboard/SoftController.h"

namespace SoftBoard {

// libusb's return codes as the bus raises them.
enum UsbRc : int {
    kRcIo = -1,
    kRcNoDevice = -4,
    kRcTimeout = -7,
    kRcOverflow = -8,
    kRcPipe = -9,
};

struct BoardSpec {
    uint16_t vendorId = 0x1111;
    uint16_t productId = 0x2222;
    uint8_t busNumber = 1;
    uint8_t deviceAddress = 1;
    // String descriptors 3 to 7: board uid, string 4, board type, licence,
    // hardware version. An empty uid gets one made from the board's Id.
    std::array<std::string, 5> strings{"", "soft", "SoftBoard", "NONE", "1.0"};
};

// A fault for the requests of one board that match it.
struct Fault {
    static constexpr int kAnyOpcode = -1;

    enum class Kind {
        Refuse,      // reply byte 9 clear, `code` in byte 10; the data phase still runs
        WrongId,     // executed, but the reply echoes another request id
        ShortReply,  // the reply stops after `bytes` bytes
        ShortDma,    // the data phase moves only `bytes` bytes
        Timeout,     // the transfer on `endpoint` times out (a reply stays queued)
        Vanish,      // the board leaves the bus as the frame arrives
    };

    Kind kind = Kind::Refuse;
    int opcode = kAnyOpcode;
    // 0: every matching request; n: only the board's n-th request (from 1).
    uint32_t nth = 0;
    // 0: no limit; n: the fault goes after it has hit n requests.
    uint32_t times = 0;
    uint8_t code = 0;
    uint32_t bytes = 0;
    uint8_t endpoint = 0x81;
};

enum class UsbOp { Open, Claim, Release };

// One bulk transfer as the bus saw it.
struct Transfer {
    int32_t board = 0;
    uint8_t endpoint = 0;
    uint32_t asked = 0;
    int moved = 0;
    int rc = 0;
    // Of the exchange the transfer belongs to (the frame's own for 0x01).
    uint32_t requestId = 0;
    int opcode = -1;
    // Bytes moved on 0x01 and 0x81; data phases are logged by size only.
    std::vector<uint8_t> bytes;
    // A test's own mark in the log (endpoint 0, nothing moved).
    std::string note;
};

class Bus;

// One board on the bus: its USB state, its controller and chip, its faults.
// Its state is guarded by its own lock, so boards work in parallel.
class Board {
public:
    explicit Board(BoardSpec spec) : spec_(std::move(spec)) {}

    // Set up a test before exchanges start: no lock is taken here.
    Controller& GetController() { return controller_; }
    Chip& GetChip() { return controller_.GetChip(); }
    const BoardSpec& Spec() const { return spec_; }

    void AddFault(const Fault& fault);
    void ClearFaults();
    // Open, Claim or Release fails with `rc` until set back to 0 (closing
    // never fails).
    void FailUsb(UsbOp op, int rc);
    // Bytes that a later read of 0x81 or 0x82 gets before any reply.
    void QueueStale(uint8_t endpoint, std::vector<uint8_t> bytes);

    // The next transfer on `endpoint` stops inside the bus until Resume; a
    // test waits for it with WaitHeld.
    void HoldNext(uint8_t endpoint);
    void WaitHeld();
    void Resume();

    bool IsOpen() const;
    bool IsClaimed() const;
    bool Present() const;
    int Opens() const;
    uint32_t Requests() const;
    // Frames (or data) that arrived while an earlier exchange was unfinished:
    // exchanges that interleaved on the wire.
    uint32_t Overlaps() const;

private:
    friend class Bus;

    struct Message {
        std::vector<uint8_t> bytes;
        uint32_t requestId = 0;
        int opcode = -1;
        bool fromRequest = false;
        bool timeout = false;
    };
    struct PendingWrite {
        uint32_t address = 0;
        uint32_t words = 0;
        bool refused = false;
        std::optional<uint32_t> shortTo;
        bool timeout = false;
        Message reply;
    };

    // The transfer itself, under the board's lock; returns the rc.
    int Out(uint8_t endpoint, const unsigned char* buffer, uint32_t length, int& moved, Transfer& log);
    int In(uint8_t endpoint, unsigned char* buffer, uint32_t length, int& moved, Transfer& log);
    int Frame(const unsigned char* frame, uint32_t length, int& moved, Transfer& log);
    bool Unfinished() const;
    void WaitIfHeld(uint8_t endpoint, std::unique_lock<std::mutex>& lock);

    BoardSpec spec_;
    Controller controller_;
    mutable std::mutex mutex_;
    std::condition_variable held_;
    std::vector<Fault> faults_;
    std::map<UsbOp, int> usbFailures_;
    bool present_ = true;
    bool open_ = false;
    bool claimed_ = false;
    int opens_ = 0;
    uint32_t requests_ = 0;
    uint32_t overlaps_ = 0;
    std::deque<Message> replies_;
    std::deque<Message> data_;
    std::optional<PendingWrite> pendingWrite_;
    std::optional<uint8_t> holdEndpoint_;
    bool holding_ = false;
};

// The software board's USB bus: boards are added and removed by the test, and
// every transfer is logged. Raises the product's USB error classes.
class Bus : public Korvat::Device::IBoardAccessor {
public:
    Korvat::Id AddBoard(BoardSpec spec = {});
    // The board leaves the bus: later transfers fail as a disconnected device.
    void RemoveBoard(const Korvat::Id& id);
    Board& GetBoard(const Korvat::Id& id);

    std::vector<Transfer> Log() const;
    std::vector<Transfer> Log(uint8_t endpoint) const;
    // The frames sent (endpoint 0x01), in order.
    std::vector<std::vector<uint8_t>> Frames() const;
    void ClearLog();
    // Puts a mark of the test's (a wait, a phase) between the transfers.
    void Note(std::string text);
    // Runs before every bulk transfer, as time passing on the wire: a test
    // moves its injected clock here. Set before exchanges start.
    void OnTransfer(std::function<void()> hook) { onTransfer_ = std::move(hook); }
    // The frames sent, decoded one line each, and the marks, in order:
    // "b<board> write 0x0041 0x00C0", "b<board> read 0x004A",
    // "b<board> dir <pin> <direction>", "b<board> gpio <pin> <value>",
    // "b<board> map <lines>", "b<board> sram <eight counts>",
    // "b<board> dma-write 0xC0000 <words>", "b<board> op <opcode>" otherwise.
    std::vector<std::string> Requests() const;

    std::vector<Korvat::Id> GetBoards(const Korvat::Device::BoardsFilter& filter, bool refresh) override;
    void GetVersion(uint32_t& major, uint32_t& minor, uint32_t& micro) override;
    void Open(const Korvat::Id& id) override;
    void Close(const Korvat::Id& id) override;
    void Claim(const Korvat::Id& id) override;
    void Release(const Korvat::Id& id) override;
    int GetBusNumber(const Korvat::Id& id) override;
    int GetDeviceAddress(const Korvat::Id& id) override;
    void Send(const Korvat::Id& id, int endpoint, unsigned char* buffer, uint32_t length, int* transferred,
              int timeoutMs) override;
    std::string GetStringDescriptor(const Korvat::Id& id, int index) override;
    std::string GetBoardUid(const Korvat::Id& id) override;
    std::string GetBoardType(const Korvat::Id& id) override;
    std::string GetFccLicense(const Korvat::Id& id) override;
    std::string GetHwVersion(const Korvat::Id& id) override;

private:
    std::shared_ptr<Board> Find(const Korvat::Id& id) const;

    mutable std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Board>> boards_;
    int32_t nextId_ = 1;
    mutable std::mutex logMutex_;
    std::vector<Transfer> log_;
    std::function<void()> onTransfer_;
};

}  // namespace SoftBoard
