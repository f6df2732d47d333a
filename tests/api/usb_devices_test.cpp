// Devices on USB through the C interface: the library's own accessor over
// libusb and mock boards (umockdev), and an accessor made through the
// session's factory seam over the software board, which starts and stops a
// device end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/KorvatLib/SessionSeams.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"
#include "demo_settings/DemoSettings.h"
#include "modelsupport/ModelTestParts.h"
#include "session/support/ApiFixture.h"
#include "softboard/SoftBus.h"
#include "umockdev/MockUsb.h"

using namespace SessionTest;
using testing::ElementsAre;

namespace {

void SelectBoards(const SettingsFolder& settings, const std::string& vidPidList)
{
    DbFixtures::ExecSql(settings.folder() + "/DB/globals.db",
                        "UPDATE GeneralParametersTable SET ParamValue = '" + vidPidList +
                            "' WHERE ParamKey = 'VIDPIDList';");
}

std::string UsbConfig(const SettingsFolder& settings)
{
    return settings.folder() + "/" + DemoSettings::USB_CONFIG_FILE_NAME;
}

}  // namespace

// One board 12ab:34cd of a type no record names, selected by "12ab:34CD".
TEST(ApiUsbDevices, TheInstrumentListShowsTheBoardFoundOnUsb)
{
    // Boards are on the bus before the library's libusb context exists.
    SoftBoard::Bus bus;
    MockUsb::Testbed testbed;
    ASSERT_TRUE(MockUsb::Testbed::InMockEnvironment()) << "run under umockdev-wrapper";
    SoftBoard::BoardSpec spec;
    spec.vendorId = 0x12ab;
    spec.productId = 0x34cd;
    spec.strings[2] = "Wand";
    MockUsb::MockBoard& board = testbed.AddBoard(bus, bus.AddBoard(spec));
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    SelectBoards(settings, "12ab:34CD");
    ASSERT_OK(Senvaro_Initialize(UsbConfig(settings).c_str()));

    char list[64];
    ASSERT_OK(Senvaro_GetInstrumentsList(sizeof list, list));
    EXPECT_TRUE(std::regex_match(std::string(list), std::regex("[0-9]+\tWand\n"))) << list;
    // Connecting starts the device, which needs its database and device
    // commands: the failed start leaves the board closed.
    EXPECT_REFUSED(Senvaro_ConnectAny(), "Internal error: Type 3, code 196624");
    EXPECT_THAT(board.Claims(), ElementsAre(0u));
    EXPECT_FALSE(board.Claimed());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_DISCONNECTED);
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiUsbDevices, WithoutABoardTheInstrumentListIsEmpty)
{
    MockUsb::Testbed testbed;
    ASSERT_TRUE(MockUsb::Testbed::InMockEnvironment()) << "run under umockdev-wrapper";
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    SelectBoards(settings, "12ab:34CD");
    ASSERT_OK(Senvaro_Initialize(UsbConfig(settings).c_str()));
    char list[16];
    std::fill(std::begin(list), std::end(list), 'x');
    ASSERT_OK(Senvaro_GetInstrumentsList(sizeof list, list));
    EXPECT_EQ(list[0], '\0');
    EXPECT_EQ(list[1], 'x');
    EXPECT_OK(Senvaro_Clean());
}

namespace {

// Makes the library's accessor over a software bus holding one board of
// type "Soft", trusting the fixtures' root key.
class SoftBoardAccessors : public Korvat::Interface::IDeviceAccessorFactory {
public:
    std::unique_ptr<Korvat::Interface::IDeviceAccessor> CreateDeviceAccessor(
        Korvat::Interface::Services& services) const override
    {
        auto owned = std::make_unique<SoftBoard::Bus>();
        SoftBoard::BoardSpec spec;
        spec.strings[0] = "uid-1";
        spec.strings[2] = "Soft";
        board = owned->AddBoard(spec);
        bus = owned.get();
        return std::make_unique<Korvat::Device::DeviceAccessor>(services, nullptr, nullptr, std::move(owned),
                                                                DbFixtures::RootKeys().publicKeyText);
    }
    mutable SoftBoard::Bus* bus = nullptr;
    mutable Korvat::Id board;
};

}  // namespace

TEST(ApiUsbDevices, ConnectStartsTheDeviceAndDisconnectStopsAndClosesIt)
{
    ModelTest::Reset();
    ModelTest::ScopedCommandClass initClass{"DeviceInitCommand", &ModelTest::RecordingInitCommand::Build};
    ModelTest::ScopedCommandClass ledClass{"LedOnCommand", &ModelTest::RecordingSequencerCommand::BuildWithTokens};
    ModelTest::ScopedModuleClass chipClass{"MedusanModule", &ModelTest::RegisterModule::Build};
    StandIns standIns;
    standIns.Install();
    auto factory = std::make_shared<SoftBoardAccessors>();
    Korvat::SessionSeams seams = Korvat::GetSessionSeams();
    seams.deviceAccessorFactory = factory;
    Korvat::SetSessionSeams(seams);

    SettingsFolder settings;
    SelectBoards(settings, "1111:2222");
    const DbFixtures::ModelRows rows = DbFixtures::OneChipBoardRows();
    const std::string dbFolder = settings.folder() + "/DB";
    DbFixtures::MakeModelDb(dbFolder, "Soft", rows);
    DbFixtures::MakeSignedSet(dbFolder, "Soft");
    ASSERT_OK(Senvaro_Initialize(UsbConfig(settings).c_str()));
    ASSERT_NE(factory->bus, nullptr);
    SoftBoard::Board& board = factory->bus->GetBoard(factory->board);

    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_CONNECTED);
    EXPECT_TRUE(board.IsClaimed());
    EXPECT_THAT(ModelTest::Events(), testing::IsSupersetOf({"M000_DeviceInitCommand Initialize",
                                                            "M000_DeviceInitCommand InitializeAllConnectedDevices",
                                                            "M000_DeviceInitCommand InitializeAllConnectedMedusans"}));

    ModelTest::Events().clear();
    factory->bus->ClearLog();
    ASSERT_OK(Senvaro_Disconnect());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_DISCONNECTED);
    EXPECT_THAT(ModelTest::Events(), testing::Contains("A_chip destroyed"));
    // The chips' reset pulse went out on the board before it was closed.
    EXPECT_FALSE(factory->bus->Log(0x01).empty());
    EXPECT_FALSE(board.IsClaimed());
    EXPECT_FALSE(board.IsOpen());
    EXPECT_OK(Senvaro_Clean());
}
