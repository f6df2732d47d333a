/*
 * Puts software boards behind mock USB devices and runs the real libusb accessor over them. Add
 * registers a software board on the bus and hands its id to the testbed, which returns the mock
 * device for it. Start builds the accessor, so every Add must come before it. List queries the
 * accessor with the fixture's filter. LinkOne does all three for one board at address 5 and wraps
 * the listed id in a UsbDeviceCom link with a protocol on top.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Device/LibUsbBoardAccessor.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "umockdev/MockUsb.h"

namespace LibUsbTest {

using Korvat::Device::LibUsbBoardAccessor;

// Software boards behind mock USB boards, and the real accessor over libusb.
// Boards are added before the accessor starts: libusb lists what is there
// when its context is made.
class LibUsbAccessorTest : public testing::Test {
protected:
    // Stops the test at once unless the process runs under the umockdev wrapper, because the
    // testbed cannot work outside it.
    void SetUp() override { ASSERT_TRUE(MockUsb::Testbed::InMockEnvironment()) << "run under umockdev-wrapper"; }
    void TearDown() override { accessor.reset(); }

    // The defaults give the board the filter's vendor 0x12ab and product 0x34cd, so it is listed.
    // Pass another vendorId to get a board the filter skips. uid and string4 fill the spec's first
    // two strings.
    MockUsb::MockBoard& Add(uint8_t address, std::string uid = "", std::string string4 = "soft",
                            uint16_t vendorId = 0x12ab, uint32_t activeConfiguration = 1)
    {
        SoftBoard::BoardSpec spec;
        spec.vendorId = vendorId;
        spec.productId = 0x34cd;
        spec.deviceAddress = address;
        spec.strings[0] = std::move(uid);
        spec.strings[1] = std::move(string4);
        return testbed.AddBoard(bus, bus.AddBoard(spec), activeConfiguration);
    }
    LibUsbBoardAccessor& Start()
    {
        accessor = std::make_unique<LibUsbBoardAccessor>(services.services);
        return *accessor;
    }
    // refresh is passed straight to GetBoards. Call this only after Start, because accessor is
    // null before that.
    std::vector<Korvat::Id> List(bool refresh = true) { return accessor->GetBoards(filter, refresh); }

    // One board behind libusb, listed and linked: the mock, the software
    // board answering, the link and its protocol.
    struct OneLinked {
        OneLinked(MockUsb::MockBoard& m, SoftBoard::Board& b, const Korvat::Interface::Services& services,
                  const std::string& name, LibUsbBoardAccessor& usb, Korvat::Id id)
            : mock(m), board(b), link(services, name, usb, id), protocol(&link)
        {
        }
        MockUsb::MockBoard& mock;
        SoftBoard::Board& board;
        Korvat::Device::UsbDeviceCom link;
        DeviceProtocol protocol;
    };
    // Throws unless exactly one board is listed, so a stray mock or a filter mismatch fails here
    // rather than inside the link.
    std::unique_ptr<OneLinked> LinkOne(const std::string& name = "board")
    {
        MockUsb::MockBoard& mock = Add(5);
        LibUsbBoardAccessor& usb = Start();
        const auto boards = List();
        if (boards.size() != 1)
            throw std::runtime_error("libusb lists " + std::to_string(boards.size()) + " boards, not one");
        // The software board answering the mock is looked up on the bus again by the mock's
        // SoftId.
        return std::make_unique<OneLinked>(mock, bus.GetBoard(mock.SoftId()), services.services, name, usb, boards[0]);
    }

    // Vendor and product match Add's defaults. The other two members are left empty.
    Korvat::Device::BoardsFilter filter{0x12ab, 0x34cd, {}, {}};
    SoftBoard::Bus bus;
    MockUsb::Testbed testbed;
    RecordingTest::TestServices services;
    std::unique_ptr<LibUsbBoardAccessor> accessor;
};

}  // namespace LibUsbTest
