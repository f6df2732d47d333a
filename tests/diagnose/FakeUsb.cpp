/*
 * Answers libusb calls from a FakeUsbScript. The opaque libusb pointers it hands out are addresses
 * of this object or of the script's FakeUsbDevice records, and Device casts them back. Most calls
 * append their name to calls, so tests can check the order of listing, opening, closing and
 * freeing.
 */
#include "FakeUsb.h"

#include <cstring>

namespace DiagnoseTest {

// Fills a device descriptor with fixed values; only vendor and product vary.
libusb_device_descriptor Descriptor(uint16_t vendor, uint16_t product)
{
    libusb_device_descriptor d{};
    d.bLength = 18;
    d.bDescriptorType = 1;
    d.bcdUSB = 0x200;
    d.bDeviceClass = 255;
    d.bDeviceSubClass = 0;
    d.bDeviceProtocol = 7;
    d.bMaxPacketSize0 = 64;
    d.idVendor = vendor;
    d.idProduct = product;
    d.bcdDevice = 0x100;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    d.bNumConfigurations = 1;
    return d;
}

// Valid only for pointers that get_device_list or open handed out, since those are addresses
// inside script_.devices.
FakeUsbDevice& FakeUsb::Device(libusb_device* device)
{
    return *reinterpret_cast<FakeUsbDevice*>(device);
}

// The context is this object; initResult is returned even when nonzero, after the context has been
// set.
int FakeUsb::init(libusb_context** context)
{
    calls.push_back("init");
    *context = reinterpret_cast<libusb_context*>(this);
    return script_.initResult;
}

// Rebuilds list_ on each call with a null after the last device and returns the count without it:
// two devices give a list of three entries and return 2. A scripted failure leaves *list
// untouched.
ssize_t FakeUsb::get_device_list(libusb_context*, libusb_device*** list)
{
    calls.push_back("get_device_list");
    if (script_.listFails)
        return LIBUSB_ERROR_NO_MEM;
    list_.clear();
    for (FakeUsbDevice& d : script_.devices)
        list_.push_back(reinterpret_cast<libusb_device*>(&d));
    list_.push_back(nullptr);
    *list = list_.data();
    return static_cast<ssize_t>(script_.devices.size());
}

int FakeUsb::get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    calls.push_back("get_device_descriptor");
    if (Device(device).descriptorReadFails)
        return LIBUSB_ERROR_IO;
    *descriptor = Device(device).descriptor;
    return 0;
}

// Records the device's index in script_.devices, e.g. "get_device_speed:1" for the second device.
int FakeUsb::get_device_speed(libusb_device* device)
{
    calls.push_back("get_device_speed:" + std::to_string(&Device(device) - script_.devices.data()));
    return Device(device).speed;
}

// Hands out the script's own config; free_config_descriptor only records the call and frees
// nothing.
int FakeUsb::get_active_config_descriptor(libusb_device*, libusb_config_descriptor** config)
{
    calls.push_back("get_active_config_descriptor");
    if (script_.configResult != 0)
        return script_.configResult;
    *config = &script_.config;
    return 0;
}

void FakeUsb::free_config_descriptor(libusb_config_descriptor*)
{
    calls.push_back("free_config_descriptor");
}

// The handle is the device pointer itself, so Device works on handles too.
int FakeUsb::open(libusb_device* device, libusb_device_handle** handle)
{
    calls.push_back("open");
    if (script_.openResult != 0)
        return script_.openResult;
    *handle = reinterpret_cast<libusb_device_handle*>(device);
    return 0;
}

// Adds nothing to calls. Scripted errors are returned before the length is checked. Otherwise the
// text is cut to length-1 bytes and terminated: "ABCDEF" with length 4 stores "ABC" and returns 3,
// and an index with no text returns 0.
int FakeUsb::get_string_descriptor_ascii(libusb_device_handle*, uint8_t index, unsigned char* data, int length)
{
    const auto error = script_.stringErrors.find(index);
    if (error != script_.stringErrors.end())
        return error->second;
    const std::string text = script_.strings.count(index) ? script_.strings.at(index) : "";
    if (length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const int n = std::min<int>(static_cast<int>(text.size()), length - 1);
    std::memcpy(data, text.data(), static_cast<size_t>(n));
    data[n] = 0;
    return n;
}

void FakeUsb::close(libusb_device_handle*)
{
    calls.push_back("close");
}

// Records the unref flag, e.g. "free_device_list:1".
void FakeUsb::free_device_list(libusb_device**, int unrefDevices)
{
    calls.push_back("free_device_list:" + std::to_string(unrefDevices));
}

void FakeUsb::exit(libusb_context*)
{
    calls.push_back("exit");
}

}  // namespace DiagnoseTest
