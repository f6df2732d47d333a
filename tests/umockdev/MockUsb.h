#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/Id.h"
#include "softboard/SoftBus.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

// USB boards under an unmodified libusb: umockdev's testbed gives libusb a
// sysfs device and a usbfs node per mock board, and an in-process ioctl
// handler answers the node's requests. Bulk URBs go to a software board on its
// bus; the board's USB controller boot loader is modelled here (vendor request
// 0xA0). Tests run under umockdev-wrapper.
namespace MockUsb {

// One control transfer as the mock board saw it.
struct Control {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// One bulk URB as the mock board saw it.
struct Urb {
    uint8_t endpoint = 0;
    uint32_t length = 0;
    int actual = 0;
};

class Testbed;

class MockBoard {
public:
    MockBoard(Testbed& testbed, SoftBoard::Bus& bus, Korvat::Id board, std::string syspath, std::string node);
    ~MockBoard();
    MockBoard(const MockBoard&) = delete;
    MockBoard& operator=(const MockBoard&) = delete;

    Korvat::Id SoftId() const { return board_; }
    const std::string& Syspath() const { return syspath_; }

    std::vector<Control> Controls() const;
    std::vector<Urb> Urbs() const;
    // Interfaces claimed and configurations set, in order.
    std::vector<uint32_t> Claims() const;
    std::vector<uint32_t> Configurations() const;
    // String descriptor requests.
    uint32_t DescriptorReads() const;
    bool Claimed() const;

    // Boot loader RAM as written by vendor request 0xA0.
    std::vector<uint8_t> Ram(uint32_t address, uint32_t length) const;
    // The next RAM read-back (from 1: the n-th) returns `bytes` bytes flipped.
    void CorruptReadBack(uint32_t nth, uint32_t bytes);
    // Every control request of this request type stalls; 0 stalls none.
    void StallControl(uint8_t requestType);

    // Ends the board: every later request on its node fails as a
    // disconnected device.
    void Unplug();

private:
    friend class Testbed;
    struct Pending;

    // Each open handle of the node is a client of its own: its URBs are
    // reaped only through it.
    struct Queues {
        std::vector<std::unique_ptr<Pending>> unanswered;
        std::deque<std::unique_ptr<Pending>> finished;
    };

    static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void ClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool Handle(UMockdevIoctlClient* client);
    void SubmitUrb(UMockdevIoctlClient* client);
    void ReapUrb(UMockdevIoctlClient* client);
    void DiscardUrb(UMockdevIoctlClient* client);
    // Fills (device to host) or takes (host to device) the data stage;
    // returns the URB status and its actual length.
    int ControlUrb(uint8_t* setupAndData, uint32_t length, int& actual);
    int BulkUrb(uint8_t endpoint, uint8_t* data, uint32_t length, int& actual, bool& unanswered);
    std::vector<uint8_t> StringDescriptor(uint8_t index) const;

    Testbed& testbed_;
    SoftBoard::Bus& bus_;
    Korvat::Id board_;
    std::string syspath_;
    std::string node_;
    UMockdevIoctlBase* handler_ = nullptr;

    mutable std::mutex mutex_;
    bool gone_ = false;
    bool claimed_ = false;
    std::vector<uint32_t> claims_;
    std::vector<uint32_t> configurations_;
    uint32_t descriptorReads_ = 0;
    std::vector<Control> controls_;
    std::vector<Urb> urbs_;
    std::map<uint32_t, uint8_t> ram_;
    uint32_t reads_ = 0;
    std::map<uint32_t, uint32_t> corrupt_;
    uint8_t stalled_ = 0;
    // Unanswered URBs wait for libusb to discard them; finished ones for the
    // next reap.
    std::map<UMockdevIoctlClient*, Queues> clients_;
};

class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // A mock board for a software board, with its vendor and product id,
    // bus number, address and descriptors 3 to 7. Call before the libusb
    // context is made: boards are found at its start.
    MockBoard& AddBoard(SoftBoard::Bus& bus, const Korvat::Id& board, uint32_t activeConfiguration = 1);
    // The board leaves the host: libusb hears of it at its next device list.
    void RemoveBoard(MockBoard& board);

    // Whether this process runs under umockdev's preload; ask it only once a
    // testbed exists.
    static bool InMockEnvironment();

    UMockdevTestbed* Raw() { return testbed_; }

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<MockBoard>> boards_;
};

}  // namespace MockUsb
