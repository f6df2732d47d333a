/*
 * Checks the sensor over USB through a UsbApi. run() goes in a fixed order: init, list the bus,
 * find the sensor by its vendor and product IDs, read its speed, device descriptor and active
 * configuration, open it, and read its first sixteen string descriptors. Each stage's dump becomes
 * its own result. Any failing stage releases what was acquired, stores "main.txt" with the call
 * results so far, and sets the failure reason. success_ becomes true only after every stage has
 * passed.
 */
#include "UsbDeviceTest.h"

#include <cstring>
#include <sstream>

#ifndef SENVARO_SENSOR_USB_VENDOR_ID
#error "SENVARO_SENSOR_USB_VENDOR_ID must be defined by the build"
#endif
#ifndef SENVARO_SENSOR_USB_PRODUCT_ID
#error "SENVARO_SENSOR_USB_PRODUCT_ID must be defined by the build"
#endif

namespace Korvat::Diagnose {

// Both IDs come from build macros; the #error checks above stop the build when either is missing.
const uint16_t SENSOR_VENDOR_ID = SENVARO_SENSOR_USB_VENDOR_ID;
const uint16_t SENSOR_PRODUCT_ID = SENVARO_SENSOR_USB_PRODUCT_ID;

namespace {

constexpr const char* LIBUSB_FAIL = "LibUsb fail";
// Reads string descriptor indices 0 through 15.
constexpr int STRING_DESCRIPTORS = 16;
constexpr int STRING_BUFFER_SIZE = 256;

// Codes 0 to 4 have names; any other code gives an empty meaning.
const char* SpeedMeaning(int code)
{
    switch (code) {
    case 0: return "LIBUSB_SPEED_UNKNOWN";
    case 1: return "LIBUSB_SPEED_LOW (1.5 MBit/s)";
    case 2: return "LIBUSB_SPEED_FULL (12 MBit/s)";
    case 3: return "LIBUSB_SPEED_HIGH (480 MBit/s) USB 2.0";
    case 4: return "LIBUSB_SPEED_SUPER (5000 MBit/s) - USB 3.0";
    default: return "";
    }
}

// Widening stops the stream from printing a byte as a character, e.g. bLength 18 prints "18".
unsigned Num(uint8_t value)
{
    return value;
}

void DumpDevice(std::ostream& out, const libusb_device_descriptor& d)
{
    // Each hex field restores std::dec right away, so the fields after it print in decimal.
    out << "bLength:            " << Num(d.bLength) << "\n"
        << "bDescriptorType:    " << Num(d.bDescriptorType) << "\n"
        << "bcdUSB:\t         " << std::hex << d.bcdUSB << std::dec << "\n"
        << "bDeviceClass:       " << Num(d.bDeviceClass) << "\n"
        << "bDeviceSubClass:    " << Num(d.bDeviceSubClass) << "\n"
        << "bMaxPacketSize0:    " << Num(d.bMaxPacketSize0) << "\n"
        << "idVendor:           " << std::hex << d.idVendor << std::dec << "\n"
        << "idProduct:          " << std::hex << d.idProduct << std::dec << "\n"
        << "bcdDevice:          " << d.bcdDevice << "\n"
        << "iManufacturer:      " << Num(d.iManufacturer) << "\n"
        << "iProduct:           " << Num(d.iProduct) << "\n"
        << "iSerialNumber:      " << Num(d.iSerialNumber) << "\n"
        << "bNumConfigurations: " << Num(d.bNumConfigurations) << "\n";
}

void DumpConfig(std::ostream& out, const libusb_config_descriptor& c)
{
    out << "bLength:             " << Num(c.bLength) << "\n"
        << "bDescriptorType:     " << Num(c.bDescriptorType) << "\n"
        << "wTotalLength:        " << c.wTotalLength << "\n"
        << "bConfigurationValue: " << Num(c.bConfigurationValue) << "\n"
        << "iConfiguration:      " << Num(c.iConfiguration) << "\n"
        << "bmAttributes:        " << Num(c.bmAttributes) << "\n"
        << "MaxPower (in 2mA):   " << Num(c.MaxPower) << "\n"
        << "bNumInterfaces:      " << Num(c.bNumInterfaces) << "\n";
    // Prints one line per interface with its count of alternate settings.
    for (int i = 0; i < c.bNumInterfaces; ++i)
        out << "    interface #" << i << " num of altsetting: " << c.interface[i].num_altsetting << "\n";
    out << "Extra Desc len:    " << c.extra_length << "\n";
    out << "Extra Desc:        " << std::hex;
    // Bytes are printed in hex with no separator or padding, e.g. 0x0a then 0x01 print as "a1".
    for (int i = 0; i < c.extra_length; ++i)
        out << Num(c.extra[i]);
    out << std::dec << "\n";
}

}  // namespace

// The default UsbApi comes from RealUsbApi in the header's default argument.
UsbDeviceTest::UsbDeviceTest(std::shared_ptr<UsbApi> usb) : Test("UsbDevice"), usb_(std::move(usb)) {}

void UsbDeviceTest::run()
{
    std::stringstream mainLog, devices, speed, descriptor, config, strings;
    // Stores main.txt as collected so far and sets the reason; success_ stays false on every path
    // through here.
    const auto fail = [&](const char* reason) {
        addStringResult("main.txt", mainLog);
        failReasonSummary_ = reason;
    };

    libusb_context* context = nullptr;
    const int init = usb_->init(&context);
    mainLog << "libusb_init result: " << init << "\n";
    // Nothing is acquired yet, so there is nothing to release.
    if (init != 0)
        return fail(LIBUSB_FAIL);

    libusb_device** list = nullptr;
    const ssize_t count = usb_->get_device_list(context, &list);
    mainLog << "libusb_get_device_list result: " << count << "\n";
    // A negative count is a libusb error; the context exists and is exited, but there is no list
    // to free.
    if (count < 0) {
        usb_->exit(context);
        return fail(LIBUSB_FAIL);
    }
    // Frees the list together with its device references, then exits the context; every later exit
    // path calls it.
    const auto release = [&] {
        usb_->free_device_list(list, 1);
        usb_->exit(context);
    };

    libusb_device_descriptor record;
    ssize_t sensor = -1;
    for (ssize_t i = 0; i < count; ++i) {
        // The descriptor call's return is ignored, so zeroing keeps a failed read from showing the
        // previous device's IDs.
        std::memset(&record, 0, sizeof record);
        usb_->get_device_descriptor(list[i], &record);
        devices << "Vendor:Device = " << std::hex << record.idVendor << ":" << record.idProduct << std::dec << "\n";
        if (record.idVendor == SENSOR_VENDOR_ID && record.idProduct == SENSOR_PRODUCT_ID)
            sensor = i;
    }
    // Added before the check, so the bus listing is kept even when no sensor is found.
    addStringResult("allDevice.txt", devices);
    if (sensor < 0) {
        release();
        return fail("Senvaro device not found");
    }
    // This device pointer stays usable only until release() frees the list.
    libusb_device* device = list[sensor];

    const int code = usb_->get_device_speed(device);
    speed << "Device Speed: " << code << "\n" << "Meaning: " << SpeedMeaning(code);
    addStringResult("senvaroDeviceSpeed.txt", speed);

    std::memset(&record, 0, sizeof record);
    // The descriptor is read again so the dump belongs to the chosen device.
    usb_->get_device_descriptor(device, &record);
    DumpDevice(descriptor, record);
    addStringResult("senvaroDesc.txt", descriptor);

    libusb_config_descriptor* active = nullptr;
    const int configResult = usb_->get_active_config_descriptor(device, &active);
    mainLog << "libusb_get_active_config_descriptor result: " << configResult << "\n";
    // On failure there is no descriptor to free.
    if (configResult != 0) {
        release();
        return fail(LIBUSB_FAIL);
    }
    DumpConfig(config, *active);
    addStringResult("senvaroConfigDesc.txt", config);
    // Freed right after the dump, since the stream already holds the copied values.
    usb_->free_config_descriptor(active);

    libusb_device_handle* handle = nullptr;
    const int opened = usb_->open(device, &handle);
    mainLog << "libusb_open result: " << opened << "\n";
    // No handle was opened, so only the list and the context are released.
    if (opened != 0) {
        release();
        return fail(LIBUSB_FAIL);
    }
    unsigned char buffer[STRING_BUFFER_SIZE];
    for (int index = 0; index < STRING_DESCRIPTORS; ++index) {
        std::memset(buffer, 0, sizeof buffer);
        // A negative result is logged and the loop goes on, so one unreadable index does not end
        // the test.
        const int read = usb_->get_string_descriptor_ascii(handle, static_cast<uint8_t>(index), buffer,
                                                           STRING_BUFFER_SIZE);
        strings << "String #" << index << ": ";
        if (read < 0) {
            strings << "Error reading string: " << read << "\n";
        } else {
            // Zero-terminated even when the device filled the whole buffer.
            buffer[STRING_BUFFER_SIZE - 1] = 0;
            strings << reinterpret_cast<const char*>(buffer) << "\n";
        }
    }
    addStringResult("senvaroStrings.txt", strings);
    // The handle is closed before release() frees the device list it came from.
    usb_->close(handle);
    release();
    // main.txt comes last so it holds every stage's result; only then is the test marked
    // successful.
    addStringResult("main.txt", mainLog);
    success_ = true;
}

}  // namespace Korvat::Diagnose
