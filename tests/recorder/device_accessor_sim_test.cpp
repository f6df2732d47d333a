/*
 * Tests the simulated device accessor. It lists a single device whose model comes from
 * DeviceAccessor.SimModel, tracks status through Connect and Disconnect only, and refuses other
 * ids without reporting. It also releases config readers and rejects model names that are not
 * plain. While an accessor lives, its model's database can be attached without authentication.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/Device/InvalidParameterError.h"
#include "recorder/RecorderTestSupport.h"
#include "support/CodeOf.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

using TestSupport::CodeOf;
using TestSupport::ErrorOf;
using Korvat::Device::DeviceAccessorSim;
using RecordingTest::TestServices;

namespace {

// A reader that returns nothing and counts its own destruction in the caller's int, so a test can
// see when the accessor deletes it.
class CountingReader : public Korvat::Device::IDeviceConfigReader {
public:
    explicit CountingReader(int& destroyed) : destroyed_(destroyed) {}
    ~CountingReader() override { ++destroyed_; }
    std::vector<Korvat::Device::DeviceRecord> GetDeviceRecords() const override { return {}; }
    std::vector<Korvat::Device::BoardsFilter> GetDevicesFilter() const override { return {}; }
    std::vector<Korvat::Device::BoardAliasRecord> GetBoardAliasRecords(const std::string&) const override
    {
        return {};
    }

private:
    int& destroyed_;
};

}  // namespace

TEST(DeviceAccessorSim, OneDeviceOfTheDefaultModel)
{
    TestServices s;
    DeviceAccessorSim accessor(s.services);
    // Both arguments of GetDevices yield the same one-id list here.
    const std::vector<Korvat::Id> ids = accessor.GetDevices(true);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(accessor.GetDevices(false), ids);
    const Korvat::Interface::DeviceInfo& info = accessor.GetDeviceInfo(ids[0]);
    EXPECT_EQ(info.uniqueId.model, "kHome");
    EXPECT_TRUE(info.name.empty());
    EXPECT_TRUE(info.boards.empty());
    EXPECT_EQ(info.status, Korvat::Interface::Available);
}

TEST(DeviceAccessorSim, StatusFollowsConnectAndDisconnectOnly)
{
    TestServices s({{"DeviceAccessor.SimModel", "bench2"}});
    DeviceAccessorSim accessor(s.services);
    const Korvat::Id id = accessor.GetDevices(false)[0];
    EXPECT_EQ(accessor.GetDeviceInfo(id).uniqueId.model, "bench2");
    // Start before Connect leaves the device Available. A second Connect keeps it InUse, and Stop
    // does not release it; only Disconnect does.
    accessor.Start(id);
    EXPECT_EQ(accessor.GetStatus(id), Korvat::Interface::Available);
    accessor.Connect(id);
    accessor.Connect(id);
    EXPECT_EQ(accessor.GetStatus(id), Korvat::Interface::InUse);
    accessor.Stop(id);
    EXPECT_EQ(accessor.GetStatus(id), Korvat::Interface::InUse);
    accessor.Disconnect(id);
    EXPECT_EQ(accessor.GetStatus(id), Korvat::Interface::Available);
}

TEST(DeviceAccessorSim, OtherIdsAreRefusedWithoutReporting)
{
    TestServices s;
    DeviceAccessorSim accessor(s.services);
    // The only device's id plus one, an id the accessor never listed.
    const Korvat::Id other(accessor.GetDevices(false)[0].Value() + 1);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { accessor.Connect(other); }, [&] { accessor.Disconnect(other); },
             [&] { accessor.GetStatus(other); }, [&] { accessor.Start(other); }, [&] { accessor.Stop(other); },
             [&] { accessor.GetDeviceInfo(other); }}) {
        EXPECT_EQ(ErrorOf(call), "Wrong device ID");
    }
    // Each of the six calls throws the same message, yet none of them reaches the services' error
    // report.
    EXPECT_EQ(s.ReportedCount(), 0);
}

TEST(DeviceAccessorSim, ConfigReaderIsReleased)
{
    TestServices s;
    DeviceAccessorSim accessor(s.services);
    int destroyed = 0;
    accessor.SetConfigReader(new CountingReader(destroyed));
    // The count is already 1 when the call returns: the accessor destroys the reader inside
    // SetConfigReader, not when the accessor goes away.
    EXPECT_EQ(destroyed, 1);
    // A null reader is accepted as well.
    accessor.SetConfigReader(nullptr);
}

TEST(DeviceRecords, UniqueIdsCompareModelAndIndex)
{
    using Korvat::Interface::DeviceUniqueId;
    EXPECT_EQ((DeviceUniqueId{"kHome", 1}), (DeviceUniqueId{"kHome", 1}));
    EXPECT_NE((DeviceUniqueId{"kHome", 1}), (DeviceUniqueId{"kHome", 2}));
    // The model comparison is case-sensitive.
    EXPECT_NE((DeviceUniqueId{"kHome", 1}), (DeviceUniqueId{"khome", 1}));
}

TEST(DeviceAccessorSim, ItsModelsDatabaseIsTakenUnsignedOnlyWhileASimulatedAccessorLives)
{
    TestSupport::TempDir dir;
    // Creates an empty globals.db in the temporary folder before Init_ points the database there.
    std::ofstream(dir.file("globals.db")).flush();
    Database& db = *Database::GetInstance();
    db.Init_(dir.str());
    // The code Attach raises for the namespace, attached or not; 0 when it
    // was (and it is detached again).
    auto attach = [&] {
        const ErrorsList code = CodeOf([&] { db.Attach("bench2", dir.str()); });
        if (code == 0)
            db.Detach("bench2");
        return code;
    };
    TestServices s({{"DeviceAccessor.SimModel", "bench2"}});
    {
        DeviceAccessorSim first(s.services);
        db.Create("bench2", dir.str());
        db.Detach("bench2");
        std::optional<DeviceAccessorSim> second(std::in_place, s.services);
        // Destroying second while first is still alive must not take the access away.
        second.reset();
        // One of the two still lives.
        EXPECT_EQ(attach(), 0u);
    }
    // Once no accessor lives, attaching the same model's database fails with NOT_AUTHENTICATED.
    EXPECT_EQ(attach(), DbErrors::NOT_AUTHENTICATED);
    db.Fini();
}

TEST(DeviceAccessorSim, AModelThatIsNoPlainNameIsAConfigurationError)
{
    // Each name, whether it has a path step, a space or a semicolon, must fail in the constructor
    // with the configuration message and exactly one reported error.
    for (const char* model : {"../kHome", "", "k Home", "kHome;"}) {
        SCOPED_TRACE(model);
        TestServices s({{"DeviceAccessor.SimModel", model}});
        std::string message = "no error";
        try {
            DeviceAccessorSim accessor(s.services);
        } catch (const Korvat::Interface::InvalidParameterError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, std::string("Configuration value DeviceAccessor.SimModel \"") + model +
                               "\" is not a model name: letters, digits and _ only");
        EXPECT_EQ(s.ReportedCount(), 1);
    }
}
