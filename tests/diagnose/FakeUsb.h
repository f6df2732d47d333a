#pragma once

#include <map>
#include <string>
#include <vector>

#include "UsbApi.h"

namespace DiagnoseTest {

struct FakeUsbDevice {
    libusb_device_descriptor descriptor{};
    int speed = 3;
    bool descriptorReadFails = false;  // leaves the caller's record untouched
};

// What the scripted bus answers; the defaults make every call succeed.
struct FakeUsbScript {
    int initResult = 0;
    bool listFails = false;  // LIBUSB_ERROR_NO_MEM from the list
    std::vector<FakeUsbDevice> devices;
    int configResult = 0;
    libusb_config_descriptor config{};
    int openResult = 0;
    std::map<int, std::string> strings;  // index -> text; others read empty
    std::map<int, int> stringErrors;     // index -> negative code
};

// A bus and a sensor behind the libusb seam; records every call by name.
class FakeUsb : public Korvat::Diagnose::UsbApi {
public:
    explicit FakeUsb(FakeUsbScript script) : script_(std::move(script)) {}
    std::vector<std::string> calls;

    int init(libusb_context** context) override;
    ssize_t get_device_list(libusb_context* context, libusb_device*** list) override;
    int get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
    int get_device_speed(libusb_device* device) override;
    int get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config) override;
    void free_config_descriptor(libusb_config_descriptor* config) override;
    int open(libusb_device* device, libusb_device_handle** handle) override;
    int get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                    int length) override;
    void close(libusb_device_handle* handle) override;
    void free_device_list(libusb_device** list, int unrefDevices) override;
    void exit(libusb_context* context) override;

private:
    FakeUsbDevice& Device(libusb_device* device);
    FakeUsbScript script_;
    std::vector<libusb_device*> list_;
    std::string examined_;  // which device the sensor calls were made on
};

libusb_device_descriptor Descriptor(uint16_t vendor, uint16_t product);

}  // namespace DiagnoseTest
