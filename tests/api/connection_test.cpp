// Device access failures while connecting and disconnecting.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/Device/LibUsbError.h"
#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"

using namespace SessionTest;

namespace {

// Forwards to the simulated accessor; Start and Stop fail while told to.
class FlakyAccessor : public Korvat::Interface::IDeviceAccessor {
public:
    // Every call goes on to `inner_`, so device lists, status and info stay those of the simulated
    // accessor. Only Start and Stop can throw before forwarding, and Disconnect counts each call
    // before forwarding.
    explicit FlakyAccessor(std::shared_ptr<Korvat::Interface::IDeviceAccessor> inner) : inner_(std::move(inner)) {}
    std::vector<Korvat::Id> GetDevices(bool refresh) override { return inner_->GetDevices(refresh); }
    void Connect(const Korvat::Id& id) override { inner_->Connect(id); }
    void Disconnect(const Korvat::Id& id) override
    {
        // Counted before forwarding, so a test can tell whether the library closed the device
        // after a failed start or stop.
        ++disconnects;
        inner_->Disconnect(id);
    }
    Korvat::Interface::DeviceStatus GetStatus(const Korvat::Id& id) override { return inner_->GetStatus(id); }
    void Start(const Korvat::Id& id) override
    {
        // Throws before the inner Start runs, so the simulated device is never started. The test
        // below expects this libusb failure to reach the caller as "USB communication error".
        if (failStart)
            throw Korvat::Device::LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), "libusb_claim_interface failed", -6);
        inner_->Start(id);
    }
    void Stop(const Korvat::Id& id) override
    {
        // Throws before the inner Stop, so the simulated device is never stopped. The library must
        // still go on to Disconnect and log this error's text.
        if (failStop)
            throw Korvat::Device::BoardConnectError(KORVAT_ERROR_SRC_INFO(), "chip reset timed out", 2);
        inner_->Stop(id);
    }
    const Korvat::Interface::DeviceInfo& GetDeviceInfo(const Korvat::Id& id) const override
    {
        return inner_->GetDeviceInfo(id);
    }
    void SetConfigReader(Korvat::Device::IDeviceConfigReader* reader) override { inner_->SetConfigReader(reader); }

    // A test sets these switches between API calls. Start and Stop check them on every call, so
    // clearing a switch lets the next call through.
    std::atomic<bool> failStart{false};
    std::atomic<bool> failStop{false};
    std::atomic<int> disconnects{0};

private:
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> inner_;
};

struct FlakyFixture {
    std::shared_ptr<FlakyAccessor> accessor;
    StandIns standIns;
    SettingsFolder settings;

    FlakyFixture()
    {
        // Swaps the freshly made accessor for a FlakyAccessor around it and keeps a pointer to it,
        // so tests can flip its switches.
        standIns.Install(nullptr, [this](std::shared_ptr<Korvat::Interface::IDeviceAccessor>& made) {
            accessor = std::make_shared<FlakyAccessor>(made);
            made = accessor;
        });
        EXPECT_EQ(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()), SENVARO_RESULT_SUCCESS);
    }
    ~FlakyFixture() { Senvaro_Clean(); }
};

}  // namespace

// A failed start must leave the board disconnected, with exactly one Disconnect call. The
// simulated accessor must report the device Available again, so that a later connect succeeds.
TEST(ApiConnection, DeviceThatCannotStartIsClosedAgain)
{
    FlakyFixture f;
    f.accessor->failStart = true;
    EXPECT_REFUSED(Senvaro_ConnectAny(), "USB communication error");
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_DISCONNECTED);
    EXPECT_EQ(f.accessor->disconnects.load(), 1);
    // Asked through the wrapper, so this is the simulated accessor's own view of the device.
    const Korvat::Id id = f.accessor->GetDevices(false).front();
    EXPECT_EQ(f.accessor->GetStatus(id), Korvat::Interface::Available);

    f.accessor->failStart = false;
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_CONNECTED);
}

// Stop throws after a started session. Disconnect must still succeed, call the inner Disconnect
// once and log the board error's text.
TEST(ApiConnection, BoardErrorWhileStoppingIsLoggedAndDisconnectGoesOn)
{
    FlakyFixture f;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    f.accessor->failStop = true;
    EXPECT_OK(Senvaro_Disconnect());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_DISCONNECTED);
    EXPECT_EQ(f.accessor->disconnects.load(), 1);
    ASSERT_OK(Senvaro_Clean());
    bool logged = false;
    for (const auto& record : TestSupport::ReadOperationalLogFolder(f.settings.logFolder()))
        logged |= record.message == "error during disconnect: chip reset timed out. Disconnecting anyway";
    EXPECT_TRUE(logged);
}

// While scanning, a null parameter output is accepted. While calibrating it is refused, yet the
// status output is still written.
TEST(ApiConnection, StatusParameterIsRequiredWhileCalibrating)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    APP_STATUS status = -1;
    EXPECT_OK(Senvaro_GetStatus(&status, nullptr));
    EXPECT_EQ(status, SENVARO_STATUS_SCANNING);
    ASSERT_OK(Senvaro_StartCalibration());
    status = -1;
    EXPECT_REFUSED(Senvaro_GetStatus(&status, nullptr), "Output parameter can't be null");
    EXPECT_EQ(status, SENVARO_STATUS_CALIBRATING);
}
