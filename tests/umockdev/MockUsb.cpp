/*
 * Emulates USB boards for an unmodified libusb through umockdev. AddBoard registers a sysfs record
 * with hex descriptors, and each MockBoard attaches an ioctl handler to its usbfs node. Requests
 * arrive on umockdev's signal and pass under one mutex into Handle, which handles claims and
 * configuration and submits, reaps or discards URBs. Bulk URBs go to the software bus; control
 * URBs are answered here from string descriptors and a sparse boot loader RAM. Submitted URBs wait
 * in per-client queues until they are reaped, discarded or ended by Unplug. Tests read copies of
 * what the board saw and can steer it with stalls, corruption and unplugging.
 */
#include "umockdev/MockUsb.h"

#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <umockdev.h>

#include "Libraries/Device/LibUsbError.h"

namespace MockUsb {

namespace {

constexpr uint8_t kDirIn = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kBootLoaderRequest = 0xA0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint32_t kSetupBytes = 8;

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using DataRef = std::unique_ptr<UMockdevIoctlData, Unref>;

// Maps a region of the client's memory into this process; the returned reference releases it.
// Failure throws, and HandleIoctl turns that into EIO.
DataRef Resolve(UMockdevIoctlData* data, size_t offset, size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (!child) {
        const std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot resolve ioctl data: " + text);
    }
    return DataRef(child);
}

// Two lowercase hex digits per byte, so {0x0a, 0xff} becomes "0aff".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Little-endian: 0x1234 is pushed as 0x34, then 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Device descriptor, then one configuration with interface 0 and the four
// bulk endpoints of a sensor board.
std::vector<uint8_t> Descriptors(uint16_t vendorId, uint16_t productId)
{
    std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
    Put16(d, vendorId);
    Put16(d, productId);
    Put16(d, 0x0100);
    d.insert(d.end(), {1, 2, 3, 1});
    const std::vector<uint8_t> endpoints = {0x01, 0x81, 0x02, 0x82};
    // The total counts the configuration, interface and endpoint records: 9 + 9 + 7 * 4 = 46
    // bytes.
    const auto total = static_cast<uint16_t>(9 + 9 + 7 * endpoints.size());
    d.insert(d.end(), {9, 2});
    Put16(d, total);
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    d.insert(d.end(), {9, 4, 0, 0, static_cast<uint8_t>(endpoints.size()), 0xFF, 0, 0, 0});
    for (uint8_t endpoint : endpoints) {
        d.insert(d.end(), {7, 5, endpoint, 2});
        Put16(d, 512);
        d.push_back(0);
    }
    return d;
}

// The unsigned int an ioctl argument points at.
uint32_t Value(UMockdevIoctlData* arg)
{
    DataRef value = Resolve(arg, 0, sizeof(uint32_t));
    uint32_t out = 0;
    std::memcpy(&out, value->data, sizeof out);
    return out;
}

// Turns a software board's error code into a negative errno for a URB status; any code not listed
// becomes -EPROTO.
int UrbStatusOf(int rc)
{
    switch (rc) {
    case SoftBoard::kRcNoDevice:
        return -ENODEV;
    case SoftBoard::kRcPipe:
        return -EPIPE;
    case SoftBoard::kRcOverflow:
        return -EOVERFLOW;
    default:
        return -EPROTO;
    }
}

}  // namespace

struct MockBoard::Pending {
    DataRef urb;
    DataRef buffer;
    int status = 0;
    int actual = 0;
};

// The handler is given this object as user data. The node must already be in the testbed, which is
// why AddBoard adds the record first.
MockBoard::MockBoard(Testbed& testbed, SoftBoard::Bus& bus, Korvat::Id board, std::string syspath, std::string node)
    : testbed_(testbed), bus_(bus), board_(board), syspath_(std::move(syspath)), node_(std::move(node))
{
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&MockBoard::HandleIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&MockBoard::ClientVanished), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_.Raw(), node_.c_str(), handler_, &error)) {
        const std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        // The destructor does not run when the constructor throws, so the handler is released
        // here.
        g_object_unref(handler_);
        throw std::runtime_error("umockdev cannot attach to " + node_ + ": " + text);
    }
}

MockBoard::~MockBoard()
{
    g_object_unref(handler_);
}

// Exceptions must not cross umockdev's C signal call, so any failure while handling is logged and
// the request fails with EIO.
int MockBoard::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    try {
        return static_cast<MockBoard*>(self)->Handle(client);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mock board: %s\n", e.what());
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
}

void MockBoard::ClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto* board = static_cast<MockBoard*>(self);
    std::lock_guard<std::mutex> lock(board->mutex_);
    // Drops that client's queues, and with them every URB it never reaped.
    board->clients_.erase(client);
}

bool MockBoard::Handle(UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // One lock covers the whole request, including calls into the bus, so test accessors never see
    // half an update.
    std::lock_guard<std::mutex> lock(mutex_);
    // After Unplug, reaps are still let through so the URBs ended with -ENODEV can be collected.
    if (gone_ && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_REAPURB) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        // One URB per bulk transfer of any length, as a current kernel does.
        DataRef caps = Resolve(arg, 0, sizeof(uint32_t));
        const uint32_t value = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_SETCONFIGURATION:
        configurations_.push_back(Value(arg));
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        const bool claim = request == USBDEVFS_CLAIMINTERFACE;
        try {
            if (claim) {
                // Claiming also opens the board on the bus; a bus failure is mapped to a positive
                // errno for the ioctl result.
                bus_.Open(board_);
                bus_.Claim(board_);
                // Only successful claims are recorded.
                claims_.push_back(Value(arg));
            } else {
                bus_.Release(board_);
            }
        } catch (const Korvat::Device::LibUsbCallFailureError& e) {
            umockdev_ioctl_client_complete(client, -1, -UrbStatusOf(e.LibUsbCode()));
            return true;
        }
        // claimed_ changes only after the bus call succeeds.
        claimed_ = claim;
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_SUBMITURB:
        SubmitUrb(client);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        ReapUrb(client);
        return true;
    case USBDEVFS_DISCARDURB:
        DiscardUrb(client);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

void MockBoard::SubmitUrb(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto pending = std::make_unique<Pending>();
    // The URB struct is resolved first; its buffer pointer is then resolved as a child region of
    // buffer_length bytes.
    pending->urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
    auto* urb = reinterpret_cast<usbdevfs_urb*>(pending->urb->data);
    const auto length = static_cast<uint32_t>(urb->buffer_length);
    pending->buffer = Resolve(pending->urb.get(), offsetof(usbdevfs_urb, buffer), length);
    auto* data = reinterpret_cast<uint8_t*>(pending->buffer->data);

    bool unanswered = false;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        pending->status = ControlUrb(data, length, pending->actual);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        pending->status = BulkUrb(urb->endpoint, data, length, pending->actual, unanswered);
    } else {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // operator[] creates the client's queues on its first URB.
    Queues& queues = clients_[client];
    if (unanswered)
        queues.unanswered.push_back(std::move(pending));
    else
        queues.finished.push_back(std::move(pending));
    // Submission itself always succeeds; a failed transfer reports its status when the URB is
    // reaped.
    umockdev_ioctl_client_complete(client, 0, 0);
}

void MockBoard::ReapUrb(UMockdevIoctlClient* client)
{
    // Both reap requests behave as non-blocking. With nothing finished, the reap returns EAGAIN,
    // or ENODEV once the board is gone and nothing is left waiting.
    Queues& queues = clients_[client];
    if (queues.finished.empty()) {
        umockdev_ioctl_client_complete(client, -1, gone_ && queues.unanswered.empty() ? ENODEV : EAGAIN);
        return;
    }
    std::unique_ptr<Pending> done = std::move(queues.finished.front());
    queues.finished.pop_front();
    auto* urb = reinterpret_cast<usbdevfs_urb*>(done->urb->data);
    // The status and length are written into the resolved URB region, the one libusb later reads.
    urb->status = done->status;
    urb->actual_length = done->actual;
    // The argument points at libusb's URB pointer, which gets the URB back.
    DataRef slot = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    // The slot is filled with the client's own URB address, not this process's copy.
    umockdev_ioctl_data_set_ptr(slot.get(), 0, done->urb.get());
    umockdev_ioctl_client_complete(client, 0, 0);
}

void MockBoard::DiscardUrb(UMockdevIoctlClient* client)
{
    // The argument is the URB's own address.
    gulong address = 0;
    std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
    Queues& queues = clients_[client];
    for (auto it = queues.unanswered.begin(); it != queues.unanswered.end(); ++it) {
        // The URB is matched by its address in the client process. The loop returns right after
        // erase, so the invalidated iterator is never used.
        if ((*it)->urb->client_addr == address) {
            (*it)->status = -ENOENT;
            queues.finished.push_back(std::move(*it));
            queues.unanswered.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
    }
    // EINVAL is returned when no waiting URB of this client has that address, which includes URBs
    // that have already finished.
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

int MockBoard::BulkUrb(uint8_t endpoint, uint8_t* data, uint32_t length, int& actual, bool& unanswered)
{
    int rc = 0;
    actual = 0;
    try {
        // Every bulk URB is recorded, whether or not the send fails, together with the length
        // actually moved.
        bus_.Send(board_, endpoint, data, length, &actual, 0);
    } catch (const Korvat::Device::LibUsbCallFailureError& e) {
        rc = e.LibUsbCode();
    }
    urbs_.push_back(Urb{endpoint, length, actual});
    // A board that has nothing to say leaves the URB to libusb's time-out.
    if (rc == SoftBoard::kRcTimeout) {
        unanswered = true;
        return 0;
    }
    return rc == 0 ? 0 : UrbStatusOf(rc);
}

int MockBoard::ControlUrb(uint8_t* setupAndData, uint32_t length, int& actual)
{
    actual = 0;
    // Anything shorter than a setup packet is stalled.
    if (length < kSetupBytes)
        return -EPIPE;
    Control control;
    control.requestType = setupAndData[0];
    control.request = setupAndData[1];
    // Setup fields are little-endian: bytes 0x03, 0x01 give value 0x0103, which means string
    // descriptor index 3.
    control.value = static_cast<uint16_t>(setupAndData[2] | setupAndData[3] << 8);
    control.index = static_cast<uint16_t>(setupAndData[4] | setupAndData[5] << 8);
    control.length = static_cast<uint16_t>(setupAndData[6] | setupAndData[7] << 8);
    uint8_t* data = setupAndData + kSetupBytes;
    // The data stage is the smaller of the requested length and the room in the buffer after the
    // setup packet.
    const uint32_t room = std::min<uint32_t>(control.length, length - kSetupBytes);
    // Descriptor reads are left out of Controls(); string reads are counted in DescriptorReads()
    // instead.
    if (control.requestType != kDirIn || control.request != kGetDescriptor)
        controls_.push_back(control);
    // The stall is checked after recording, so a stalled request still shows up in Controls().
    if (stalled_ != 0 && stalled_ == control.requestType)
        return -EPIPE;

    if (control.requestType == kDirIn && control.request == kGetDescriptor && control.value >> 8 == kStringType) {
        ++descriptorReads_;
        const std::vector<uint8_t> text = StringDescriptor(static_cast<uint8_t>(control.value & 0xFF));
        if (text.empty())
            return -EPIPE;
        // A descriptor longer than the room is cut short.
        actual = static_cast<int>(std::min<size_t>(room, text.size()));
        std::memcpy(data, text.data(), static_cast<size_t>(actual));
        return 0;
    }
    const bool bootLoader = control.requestType == kVendorOut || control.requestType == kVendorIn;
    if (bootLoader && control.request == kBootLoaderRequest) {
        // The value holds the low 16 bits of the address and the index the high 16, so value
        // 0x1000 with index 0x0001 gives 0x11000.
        const uint32_t address = control.value | static_cast<uint32_t>(control.index) << 16;
        if (control.requestType == kVendorOut) {
            for (uint32_t i = 0; i < room; ++i)
                ram_[address + i] = data[i];
        } else {
            // Read-backs are numbered from 1, which is the numbering CorruptReadBack uses.
            ++reads_;
            for (uint32_t i = 0; i < room; ++i) {
                const auto found = ram_.find(address + i);
                // RAM that was never written reads back as zero.
                data[i] = found == ram_.end() ? 0 : found->second;
            }
            const auto corrupt = corrupt_.find(reads_);
            if (corrupt != corrupt_.end()) {
                // At most `bytes` bytes are inverted, starting at the first byte of the read and
                // never past the data stage.
                for (uint32_t i = 0; i < corrupt->second && i < room; ++i)
                    data[i] = static_cast<uint8_t>(~data[i]);
            }
        }
        actual = static_cast<int>(room);
        return 0;
    }
    // Any other request stalls, including reads of descriptor types other than strings.
    return -EPIPE;
}

std::vector<uint8_t> MockBoard::StringDescriptor(uint8_t index) const
{
    // Index 0 is the language list; only this index has no text.
    if (index == 0)
        return {4, kStringType, 0x09, 0x04};  // US English only
    std::string text;
    if (index == 3)
        text = bus_.GetBoardUid(board_);
    else if (index >= 4 && index <= 7)
        text = bus_.GetBoard(board_).Spec().strings[static_cast<size_t>(index - 3)];
    else
        return {};
    // The length byte counts the two header bytes and two bytes per character; each char is
    // widened to 16 bits, so "AB" gives {6, 3, 'A', 0, 'B', 0}.
    std::vector<uint8_t> out = {static_cast<uint8_t>(2 + 2 * text.size()), kStringType};
    for (char c : text)
        Put16(out, static_cast<uint8_t>(c));
    return out;
}

std::vector<Control> MockBoard::Controls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so tests can read it while the handler is running.
    return controls_;
}

std::vector<Urb> MockBoard::Urbs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return urbs_;
}

std::vector<uint32_t> MockBoard::Claims() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return claims_;
}

std::vector<uint32_t> MockBoard::Configurations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return configurations_;
}

uint32_t MockBoard::DescriptorReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return descriptorReads_;
}

bool MockBoard::Claimed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return claimed_;
}

std::vector<uint8_t> MockBoard::Ram(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; ++i) {
        const auto found = ram_.find(address + i);
        // Bytes that were never written read as zero, the same as a boot loader read.
        out[i] = found == ram_.end() ? 0 : found->second;
    }
    return out;
}

void MockBoard::CorruptReadBack(uint32_t nth, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is matched against the read counter; setting the same nth again replaces the byte
    // count.
    corrupt_[nth] = bytes;
}

void MockBoard::StallControl(uint8_t requestType)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared against bmRequestType; 0 never matches, because the check requires a nonzero value.
    stalled_ = requestType;
}

void MockBoard::Unplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    // What was waiting on the board ends as it would on a real host.
    for (auto& [client, queues] : clients_) {
        for (auto& pending : queues.unanswered) {
            pending->status = -ENODEV;
            queues.finished.push_back(std::move(pending));
        }
        queues.unanswered.clear();
    }
}

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {}

Testbed::~Testbed()
{
    g_object_unref(testbed_);
    boards_.clear();
}

bool Testbed::InMockEnvironment()
{
    return umockdev_in_mock_environment();
}

MockBoard& Testbed::AddBoard(SoftBoard::Bus& bus, const Korvat::Id& board, uint32_t activeConfiguration)
{
    const SoftBoard::BoardSpec& spec = bus.GetBoard(board).Spec();
    char bus3[4];
    char dev3[4];
    // Three-digit, zero-padded numbers; bus 1 becomes "001", as usbfs names nodes.
    std::snprintf(bus3, sizeof bus3, "%03u", spec.busNumber);
    std::snprintf(dev3, sizeof dev3, "%03u", spec.deviceAddress);
    char ids[16];
    // The vendor id is read from the first four characters and the product id from the four after
    // the colon.
    std::snprintf(ids, sizeof ids, "%04x:%04x", spec.vendorId, spec.productId);
    // The sysfs name is the bus number, then the board's position in the list: the first board on
    // bus 1 is "1-1".
    const std::string name = std::to_string(spec.busNumber) + "-" + std::to_string(boards_.size() + 1);
    const std::string syspath = "/sys/devices/mock/usb" + std::to_string(spec.busNumber) + "/" + name;
    const std::string node = std::string("/dev/bus/usb/") + bus3 + "/" + dev3;
    // umockdev's text record: P is the sysfs path, N the device node, E the udev properties, A the
    // attributes, and H a binary attribute in hex.
    const std::string record = "P: /devices/mock/usb" + std::to_string(spec.busNumber) + "/" + name +
                               "\n"
                               "N: bus/usb/" + bus3 + "/" + dev3 +
                               "\n"
                               "E: SUBSYSTEM=usb\n"
                               "E: DEVTYPE=usb_device\n"
                               "E: DEVNAME=" + node +
                               "\n"
                               "E: BUSNUM=" + bus3 +
                               "\n"
                               "E: DEVNUM=" + dev3 +
                               "\n"
                               "A: busnum=" + std::to_string(spec.busNumber) +
                               "\n"
                               "A: devnum=" + std::to_string(spec.deviceAddress) +
                               "\n"
                               "A: idVendor=" + std::string(ids, 4) +
                               "\n"
                               "A: idProduct=" + std::string(ids + 5, 4) +
                               "\n"
                               "A: bConfigurationValue=" + std::to_string(activeConfiguration) +
                               "\n"
                               "A: speed=480\n"
                               "A: dev=189:" + std::to_string((spec.busNumber - 1) * 128 + spec.deviceAddress - 1) +
                               "\n"
                               "H: descriptors=" + Hex(Descriptors(spec.vendorId, spec.productId)) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string text = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev refuses the mock board: " + text);
    }
    // The MockBoard is owned through a unique_ptr, so the returned reference stays valid while
    // more boards are added.
    boards_.push_back(std::make_unique<MockBoard>(*this, bus, board, syspath, node));
    return *boards_.back();
}

void Testbed::RemoveBoard(MockBoard& board)
{
    // The board is unplugged first, so in-flight requests end before the device disappears.
    board.Unplug();
    umockdev_testbed_uevent(testbed_, board.Syspath().c_str(), "remove");
    // The MockBoard stays in boards_, so the caller's reference and its recorded history stay
    // readable.
    umockdev_testbed_remove_device(testbed_, board.Syspath().c_str());
}

}  // namespace MockUsb
