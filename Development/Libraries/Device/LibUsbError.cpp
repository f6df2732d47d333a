/*
 * Defines the board error hierarchy. BoardConnectError carries a kind, LibUsbError narrows it to
 * libusb, LibUsbUsageError marks misuse with kind kFailure, and LibUsbCallFailureError keeps the
 * raw libusb code, maps it to a kind and appends it to the message. Each Clone copies the exact
 * class.
 */
#include "Libraries/Device/LibUsbError.h"

#include <utility>

namespace Korvat::Device {

namespace {
constexpr int32_t kLibUsbTimeout = -7;
}

// Maps a libusb code to a kind: 0 gives kNoFailure, the timeout code gives kTimeout, and any other
// code, such as -4, gives kFailure.
int32_t TranslateErrCode(int32_t libusbCode)
{
    if (libusbCode == 0)
        return kNoFailure;
    if (libusbCode == kLibUsbTimeout)
        return kTimeout;
    return kFailure;
}

BoardConnectError::BoardConnectError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message,
                                     int32_t kind)
    : Error(std::move(sourceInfo), std::move(message)), kind_(kind)
{
}

std::unique_ptr<Korvat::Interface::Error> BoardConnectError::Clone() const
{
    return std::make_unique<BoardConnectError>(*this);
}

LibUsbError::LibUsbError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message, int32_t kind)
    : BoardConnectError(std::move(sourceInfo), std::move(message), kind)
{
}

std::unique_ptr<Korvat::Interface::Error> LibUsbError::Clone() const
{
    return std::make_unique<LibUsbError>(*this);
}

LibUsbUsageError::LibUsbUsageError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message)
    : LibUsbError(std::move(sourceInfo), std::move(message), kFailure)
{
}

std::unique_ptr<Korvat::Interface::Error> LibUsbUsageError::Clone() const
{
    return std::make_unique<LibUsbUsageError>(*this);
}

LibUsbCallFailureError::LibUsbCallFailureError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message,
                                               int32_t libusbCode)
    : LibUsbError(std::move(sourceInfo), std::move(message), TranslateErrCode(libusbCode)),
      libusbCode_(libusbCode)
{
}

std::unique_ptr<Korvat::Interface::Error> LibUsbCallFailureError::Clone() const
{
    return std::make_unique<LibUsbCallFailureError>(*this);
}

std::string LibUsbCallFailureError::ConstructWhat() const
{
    // Appends the raw code; a timeout, for example, adds "; libusb rc: -7".
    return Error::ConstructWhat() + "; libusb rc: " + std::to_string(libusbCode_);
}

}  // namespace Korvat::Device
