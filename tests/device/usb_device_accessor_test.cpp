// The accessor the factory makes, over libusb and mock USB boards: the
// devices it lists and the boards it opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/DeviceAccessorFactory.h"
#include "Libraries/Device/DeviceAccessorSim.h"
#include "dbfixtures/DbFixtures.h"
#include "device/LibUsbFixture.h"
#include "support/TempDir.h"

using testing::ElementsAre;

namespace {

// A settings folder whose globals.db selects 12ab:34cd.
class UsbDeviceAccessorTest : public LibUsbTest::LibUsbAccessorTest {
protected:
    UsbDeviceAccessorTest()
    {
        DbFixtures::MakeGlobals(dir.file("DB"));
        DbFixtures::ExecSql(dir.file("DB/globals.db"),
                            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                            "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '12ab:34CD');");
        Database::GetInstance()->Init_(dir.file("DB"));
    }
    ~UsbDeviceAccessorTest() override
    {
        made.reset();
        Database::GetInstance()->Fini();
    }

    std::unique_ptr<Korvat::Interface::IDeviceAccessor> Make(RecordingTest::TestServices& with)
    {
        return Korvat::Device::DeviceAccessorFactory().CreateDeviceAccessor(with.services);
    }

    TestSupport::TempDir dir;
    RecordingTest::TestServices usbServices{{"Setting.path", dir.str()}};
    std::unique_ptr<Korvat::Interface::IDeviceAccessor> made;
};

}  // namespace

TEST_F(UsbDeviceAccessorTest, TheFactoryChoosesBySimulate)
{
    RecordingTest::TestServices simulated{{"Setting.path", dir.str()}, {"DeviceAccessor.Simulate", "1"}};
    RecordingTest::TestServices off{{"Setting.path", dir.str()}, {"DeviceAccessor.Simulate", "0"}};
    EXPECT_NE(dynamic_cast<Korvat::Device::DeviceAccessorSim*>(Make(simulated).get()), nullptr);
    EXPECT_NE(dynamic_cast<Korvat::Device::DeviceAccessor*>(Make(off).get()), nullptr);
    EXPECT_NE(dynamic_cast<Korvat::Device::DeviceAccessor*>(Make(usbServices).get()), nullptr);
}

TEST_F(UsbDeviceAccessorTest, ListsABoardOfAnUnregisteredTypeAndOpensItOnConnect)
{
    SoftBoard::BoardSpec spec;
    spec.vendorId = 0x12ab;
    spec.productId = 0x34cd;
    spec.strings[0] = "UID77";
    spec.strings[2] = "Wand";
    MockUsb::MockBoard& board = testbed.AddBoard(bus, bus.AddBoard(spec));
    made = Make(usbServices);

    const std::vector<Korvat::Id> ids = made->GetDevices(false);
    ASSERT_EQ(ids.size(), 1u);
    const Korvat::Interface::DeviceInfo& info = made->GetDeviceInfo(ids[0]);
    EXPECT_EQ(info.uniqueId.model, "Wand");
    EXPECT_EQ(info.uniqueId.index, 1u);
    EXPECT_EQ(info.name, "Wand");
    EXPECT_EQ(info.status, Korvat::Interface::Available);
    EXPECT_EQ(made->GetStatus(ids[0]), Korvat::Interface::Available);
    EXPECT_FALSE(board.Claimed());

    made->Connect(ids[0]);
    EXPECT_THAT(board.Claims(), ElementsAre(0u));
    EXPECT_TRUE(board.Claimed());
    // The purge read both in-endpoints.
    bool replies = false, data = false;
    for (const MockUsb::Urb& urb : board.Urbs()) {
        replies = replies || urb.endpoint == 0x81;
        data = data || urb.endpoint == 0x82;
    }
    EXPECT_TRUE(replies);
    EXPECT_TRUE(data);
    auto* usb = dynamic_cast<Korvat::Device::DeviceAccessor*>(made.get());
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->GetDeviceConnectors(ids[0]).count("UID77"), 1u);

    made->Disconnect(ids[0]);
    EXPECT_FALSE(board.Claimed());
}
