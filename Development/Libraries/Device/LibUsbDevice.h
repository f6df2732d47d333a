#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Libraries/LibraryServices/Services.h"

struct libusb_device;
struct libusb_device_handle;

namespace Korvat::Device {

// What the phantom rule compares of a listed board.
struct BoardRecord {
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    uint32_t busNumber = 0;
    uint32_t deviceAddress = 0;
    bool initialized = false;

    bool SamePort(const BoardRecord& other) const
    {
        return vendorId == other.vendorId && productId == other.productId && busNumber == other.busNumber &&
               deviceAddress == other.deviceAddress;
    }
};

// One enumerated USB device: its identity, its handle while open and its
// claim. Every libusb failure is raised as a LibUsbCallFailureError.
class LibUsbDevice {
public:
    static constexpr const char* UNINITIALIZED_STRING = "UNKNOWN";
    static constexpr int kBoardUidIndex = 3;
    static constexpr int kStringCount = 5;

    // Holds a reference of its own on `device`, so an open board outlives the
    // device list it was found in.
    LibUsbDevice(const Korvat::Interface::Services& services, libusb_device* device,
                 std::optional<uint64_t> fd = std::nullopt);
    ~LibUsbDevice();
    LibUsbDevice(const LibUsbDevice&) = delete;
    LibUsbDevice& operator=(const LibUsbDevice&) = delete;

    void open();
    void close() noexcept;
    bool isOpen() const { return handle_ != nullptr; }
    void claim();
    void release();
    bool isClaimed() const { return claimed_; }
    // The board has gone: the kernel drops its claim when the handle closes.
    void forgetClaim() { claimed_ = false; }

    void bulkTransfer(unsigned char endpoint, unsigned char* buffer, uint32_t length, int* transferred,
                      int timeoutMs);
    int controlMessage(int requestType, int request, int value, int index, unsigned char* buffer, int length,
                       int timeoutMs);
    std::string getString(int index, bool allowFailure);
    void readDescriptors();
    bool hasInitializedDescriptors() const;

    uint32_t vendorId() const { return record_.vendorId; }
    uint32_t productId() const { return record_.productId; }
    uint32_t busNumber() const { return record_.busNumber; }
    uint32_t deviceAddress() const { return record_.deviceAddress; }
    BoardRecord record() const;
    const std::string& boardUid() const { return strings_[0]; }
    const std::string& string4() const { return strings_[1]; }
    const std::string& boardType() const { return strings_[2]; }
    const std::string& fccLicense() const { return strings_[3]; }
    const std::string& hwVersion() const { return strings_[4]; }
    std::optional<uint64_t> fd() const { return fd_; }

private:
    void RequireOpen(const char* function) const;

    Korvat::Interface::Services services_;
    libusb_device* device_;
    libusb_device_handle* handle_ = nullptr;
    BoardRecord record_;
    // Descriptors 3 to 7.
    std::array<std::string, kStringCount> strings_;
    std::optional<uint64_t> fd_;
    bool claimed_ = false;
};

}  // namespace Korvat::Device
