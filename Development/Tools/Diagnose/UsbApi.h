#pragma once

#include <libusb.h>

#include <memory>

namespace Korvat::Diagnose {

// The libusb calls of the USB device test, so a test can script what a bus
// and a sensor would answer. The real binding passes straight through.
class UsbApi {
public:
    virtual ~UsbApi() = default;
    virtual int init(libusb_context** context) = 0;
    virtual ssize_t get_device_list(libusb_context* context, libusb_device*** list) = 0;
    virtual int get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
    virtual int get_device_speed(libusb_device* device) = 0;
    virtual int get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual void free_config_descriptor(libusb_config_descriptor* config) = 0;
    virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
    virtual int get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                            int length) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual void free_device_list(libusb_device** list, int unrefDevices) = 0;
    virtual void exit(libusb_context* context) = 0;
};

std::shared_ptr<UsbApi> RealUsbApi();

}  // namespace Korvat::Diagnose
