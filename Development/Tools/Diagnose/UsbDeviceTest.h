#pragma once

#include <cstdint>
#include <memory>

#include "Test.h"
#include "UsbApi.h"

namespace Korvat::Diagnose {

// The sensor's USB identity, set by the build.
extern const uint16_t SENSOR_VENDOR_ID;
extern const uint16_t SENSOR_PRODUCT_ID;

// Lists the USB bus through libusb and dumps the sensor's speed, descriptors
// and strings.
class UsbDeviceTest : public Test {
public:
    explicit UsbDeviceTest(std::shared_ptr<UsbApi> usb = RealUsbApi());

protected:
    void run() override;

private:
    std::shared_ptr<UsbApi> usb_;
};

}  // namespace Korvat::Diagnose
