#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"

namespace Korvat::Device {

// What went wrong on the wire: the transfer code paths swallow time-outs and
// pass real failures on, so the kind travels with the error.
enum BoardConnectErrorKind : int32_t {
    kNoFailure = 0,
    kFailure = 1,
    kTimeout = 2,
};

// libusb's time-out code is -7; 0 is success; any other code is a failure.
int32_t TranslateErrCode(int32_t libusbCode);

// A failed board connection or transfer.
class BoardConnectError : public Korvat::Interface::Error {
public:
    BoardConnectError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message,
                      int32_t kind = kFailure);
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
    int32_t Kind() const { return kind_; }

private:
    int32_t kind_;
};

// Any failure of USB access.
class LibUsbError : public BoardConnectError {
public:
    LibUsbError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message, int32_t kind = kFailure);
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

// The board accessor was used against its rules, or an input file is wrong.
class LibUsbUsageError : public LibUsbError {
public:
    LibUsbUsageError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message);
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

// A libusb call returned a failure code; its text ends with the code.
class LibUsbCallFailureError : public LibUsbError {
public:
    LibUsbCallFailureError(Korvat::Interface::ErrorSrcInfo sourceInfo, std::string message,
                           int32_t libusbCode);
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
    int32_t LibUsbCode() const { return libusbCode_; }

protected:
    std::string ConstructWhat() const override;

private:
    int32_t libusbCode_;
};

}  // namespace Korvat::Device

// The wrapper over a caught exception is the generic
// Korvat::Interface::ErrorSubclassWithExceptionInfo<LibUsbError>: its base part
// gets an empty message and the default kind, a failure.
