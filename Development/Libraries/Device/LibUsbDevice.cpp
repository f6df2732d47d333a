/*
 * Wraps one libusb device. The constructor records its fixed ids and takes a reference; open and
 * close manage a single handle; claim and release manage the interface; transfers and string reads
 * need the handle. readDescriptors caches five string descriptors while the device is open, the
 * getters serve those cached strings, and record() combines the fixed ids with whether an
 * identifying string was read. libusb errors raise a LibUsbCallFailureError, and a call made
 * without a handle raises a LibUsbUsageError.
 */
#include "Libraries/Device/LibUsbDevice.h"

#include <libusb-1.0/libusb.h>

#include "Libraries/Device/LibUsbError.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

namespace {

using Korvat::Interface::ErrorSrcInfo;

constexpr int kInterface = 0;
constexpr int kConfiguration = 1;
// The whole buffer is passed to libusb, and it starts zeroed, so the copy ends at a terminator.
constexpr int kStringBufferBytes = 256;
// A fake controller reports this text in descriptor 4 and nothing of a board.
constexpr const char* kBareControllerString4 = "Cypress";

}  // namespace

// Uses services_, so only member functions can raise with it.
#define RAISE_CALL_FAILURE(message, rc) \
    Korvat::Interface::RaiseError(services_, LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), (message), (rc)))

LibUsbDevice::LibUsbDevice(const Korvat::Interface::Services& services, libusb_device* device,
                           std::optional<uint64_t> fd)
    : services_(services), device_(device), fd_(fd)
{
    // The strings read as UNKNOWN until readDescriptors stores something.
    strings_.fill(UNINITIALIZED_STRING);
    libusb_device_descriptor descriptor{};
    const int rc = libusb_get_device_descriptor(device_, &descriptor);
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_get_device_descriptor failed", rc);
    record_.vendorId = descriptor.idVendor;
    record_.productId = descriptor.idProduct;
    record_.busNumber = libusb_get_bus_number(device_);
    record_.deviceAddress = libusb_get_device_address(device_);
    // The reference is taken last, so a failing descriptor read raises before any reference is
    // held, and no destructor runs for a throwing constructor.
    libusb_ref_device(device_);
}

LibUsbDevice::~LibUsbDevice()
{
    libusb_unref_device(device_);
}

void LibUsbDevice::RequireOpen(const char* function) const
{
    if (!handle_) {
        Korvat::Interface::RaiseError(services_,
                                      LibUsbUsageError(ErrorSrcInfo::Here(__FILE__, function, __LINE__),
                                                       "Device is not open"));
    }
}

void LibUsbDevice::open()
{
    libusb_device_handle* handle = nullptr;
    // The new handle is opened first; on failure the old one, if any, stays open.
    const int rc = libusb_open(device_, &handle);
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_open failed", rc);
    // Reopening replaces the handle and leaves the claim flag as it was.
    if (handle_)
        libusb_close(handle_);
    handle_ = handle;
}

void LibUsbDevice::close() noexcept
{
    if (handle_) {
        libusb_close(handle_);
        handle_ = nullptr;
    }
}

void LibUsbDevice::claim()
{
    // When already claimed, there is no libusb call and no open check.
    if (claimed_)
        return;
    RequireOpen(__func__);
    int configuration = -1;
    int rc = libusb_get_configuration(handle_, &configuration);
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_get_configuration failed", rc);
    // The configuration is set only when it differs from kConfiguration, so an active matching one
    // is left untouched.
    if (configuration != kConfiguration) {
        rc = libusb_set_configuration(handle_, kConfiguration);
        if (rc < 0)
            RAISE_CALL_FAILURE("libusb_set_configuration failed", rc);
    }
    rc = libusb_claim_interface(handle_, kInterface);
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_claim_interface failed", rc);
    // The flag is set only after the interface claim has succeeded.
    claimed_ = true;
}

void LibUsbDevice::release()
{
    if (!claimed_)
        return;
    RequireOpen(__func__);
    const int rc = libusb_release_interface(handle_, kInterface);
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_release_interface failed", rc);
    claimed_ = false;
}

void LibUsbDevice::bulkTransfer(unsigned char endpoint, unsigned char* buffer, uint32_t length, int* transferred,
                                int timeoutMs)
{
    RequireOpen(__func__);
    const int rc =
        libusb_bulk_transfer(handle_, endpoint, buffer, static_cast<int>(length), transferred,
                             static_cast<unsigned int>(timeoutMs));
    // Any nonzero rc raises, a timeout included; the error's kind tells the two apart.
    if (rc != 0)
        RAISE_CALL_FAILURE("libusb_bulk_transfer failed", rc);
}

int LibUsbDevice::controlMessage(int requestType, int request, int value, int index, unsigned char* buffer,
                                 int length, int timeoutMs)
{
    RequireOpen(__func__);
    // The arguments are narrowed to libusb's field widths, so larger values wrap.
    const int rc = libusb_control_transfer(handle_, static_cast<uint8_t>(requestType), static_cast<uint8_t>(request),
                                           static_cast<uint16_t>(value), static_cast<uint16_t>(index), buffer,
                                           static_cast<uint16_t>(length), static_cast<unsigned int>(timeoutMs));
    if (rc < 0)
        RAISE_CALL_FAILURE("libusb_control_transfer failed", rc);
    // A non-negative rc is the byte count transferred.
    return rc;
}

std::string LibUsbDevice::getString(int index, bool allowFailure)
{
    RequireOpen(__func__);
    unsigned char text[kStringBufferBytes] = {};
    const int rc = libusb_get_string_descriptor_ascii(handle_, static_cast<uint8_t>(index), text, sizeof text);
    // Zero counts as failure too, so an empty descriptor is treated like an unreadable one.
    if (rc <= 0) {
        // With allowFailure the caller gets an empty string, not UNKNOWN.
        if (allowFailure)
            return {};
        RAISE_CALL_FAILURE("libusb_get_string_descriptor_ascii failed", rc);
    }
    return std::string(reinterpret_cast<const char*>(text));
}

void LibUsbDevice::readDescriptors()
{
    // Descriptor indices 3 to 7 fill strings_[0] to strings_[4]; a failed read stores an empty
    // string.
    for (int i = 0; i < kStringCount; ++i)
        strings_[static_cast<size_t>(i)] = getString(kBoardUidIndex + i, true);
    // For a bare controller, board uid and board type go back to UNKNOWN, while descriptor 4 keeps
    // its text.
    if (string4() == kBareControllerString4) {
        strings_[0] = UNINITIALIZED_STRING;
        strings_[2] = UNINITIALIZED_STRING;
    }
}

bool LibUsbDevice::hasInitializedDescriptors() const
{
    // True when either the board uid or descriptor 4 holds anything other than UNKNOWN, an empty
    // string included.
    return boardUid() != UNINITIALIZED_STRING || string4() != UNINITIALIZED_STRING;
}

BoardRecord LibUsbDevice::record() const
{
    BoardRecord record = record_;
    // Worked out on each call from the current strings, so the result changes after
    // readDescriptors.
    record.initialized = hasInitializedDescriptors();
    return record;
}

}  // namespace Korvat::Device
