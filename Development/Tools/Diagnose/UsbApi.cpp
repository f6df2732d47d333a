/*
 * LibUsb passes each UsbApi call straight to the libusb function of the same name and returns its
 * result unchanged. UsbDeviceTest can therefore be given either this binding or a scripted UsbApi.
 * The binding keeps no state of its own, and RealUsbApi makes a new instance on each call.
 */
#include "UsbApi.h"

namespace Korvat::Diagnose {

namespace {

// It lives in an anonymous namespace, so code can reach it only through RealUsbApi.
class LibUsb : public UsbApi {
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    ssize_t get_device_list(libusb_context* context, libusb_device*** list) override
    {
        return libusb_get_device_list(context, list);
    }
    int get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) override
    {
        return libusb_get_device_descriptor(device, descriptor);
    }
    int get_device_speed(libusb_device* device) override { return libusb_get_device_speed(device); }
    int get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config) override
    {
        return libusb_get_active_config_descriptor(device, config);
    }
    void free_config_descriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
    int open(libusb_device* device, libusb_device_handle** handle) override { return libusb_open(device, handle); }
    int get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                    int length) override
    {
        return libusb_get_string_descriptor_ascii(handle, index, data, length);
    }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    // A nonzero unrefDevices also drops libusb's reference on each listed device.
    void free_device_list(libusb_device** list, int unrefDevices) override
    {
        libusb_free_device_list(list, unrefDevices);
    }
    void exit(libusb_context* context) override { libusb_exit(context); }
};

}  // namespace

std::shared_ptr<UsbApi> RealUsbApi()
{
    // It is returned as a shared_ptr because UsbDeviceTest keeps its UsbApi that way.
    return std::make_shared<LibUsb>();
}

}  // namespace Korvat::Diagnose
