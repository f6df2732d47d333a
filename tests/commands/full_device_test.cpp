// The generated two-board device database: its model is built with every
// module and command class of the registry, and the device starts and stops
// over software boards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "dbfixtures/DeviceDb.h"
#include "modules/ChipRig.h"

namespace {

// The registry .def is expanded with only COMMAND_CLASS active, collecting each command class
// name; the module function does the same with MODULE_CLASS. Both macros are undefined afterwards
// so the next expansion can redefine them.
std::set<std::string> RegistryCommandClasses()
{
    std::set<std::string> names;
#define COMMAND_CLASS(text, builder) names.insert(text);
#define MODULE_CLASS(text, builder)
#include "Core/xCore/xCore.Shared/Model/ClassRegistries.def"
#undef COMMAND_CLASS
#undef MODULE_CLASS
    return names;
}

std::set<std::string> RegistryModuleClasses()
{
    std::set<std::string> names;
#define COMMAND_CLASS(text, builder)
#define MODULE_CLASS(text, builder) names.insert(text);
#include "Core/xCore/xCore.Shared/Model/ClassRegistries.def"
#undef COMMAND_CLASS
#undef MODULE_CLASS
    return names;
}

class FullDeviceTest : public testing::Test {
protected:
    FullDeviceTest()
    {
        rig.rows = DbFixtures::DeviceModelRows(2);
        rig.boards = DbFixtures::DeviceChipTables(2);
        rig.sql = {DbFixtures::DeviceInitTableSql(), DbFixtures::DeviceCommandTablesSql(2)};
        rig.boardUids = {"uid-1", "uid-2"};
    }
    ~FullDeviceTest() override { PollClock::Reset(); }

    ChipTest::ChipRig rig;
};

TEST_F(FullDeviceTest, DatabaseNamesEveryRegisteredClass)
{
    std::set<std::string> modules, commands;
    // Column 1 of every row holds the class name, and column 0 the app id.
    for (const auto& row : rig.rows.modules)
        modules.insert(row[1]);
    for (const auto& row : rig.rows.sequencerCommands)
        commands.insert(row[1]);
    for (const auto& row : rig.rows.deviceCommands)
        commands.insert(row[1]);
    // The sets must be equal both ways: a registered class with no row, or a row naming an
    // unregistered class, fails the test.
    EXPECT_EQ(modules, RegistryModuleClasses());
    EXPECT_EQ(commands, RegistryCommandClasses());
    // Sequencer and device commands together name 14 distinct classes.
    EXPECT_EQ(commands.size(), 14u);
}

TEST_F(FullDeviceTest, TwoBoardModelBuildsStartsAndStops)
{
    IInstrumentModel& model = rig.Build();
    for (const auto& row : rig.rows.modules)
        EXPECT_EQ(model.GetHWModuleByAppName(row[0])->GetAppID(), row[0]);
    for (const auto& row : rig.rows.sequencerCommands)
        EXPECT_NE(model.GetSequencerCommandByAppName(row[0]), nullptr) << row[0];
    // GetAllCommands holds exactly one command beyond the sequencer rows.
    EXPECT_EQ(model.GetAllCommands().size(), rig.rows.sequencerCommands.size() + 1);

    IConnectedInstrument& connected = rig.Connect();
    // Device resources are acquired before the status reads are scripted and PollClock is set, the
    // same order DeviceInitTest::Build uses.
    CommandsBuilder().AcquireDeviceResources(connected);
    for (const std::string& uid : rig.boardUids)
        for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u})
            rig.Board(uid).GetChip().ScriptReads(status, {3});
    PollClock::Set({{}, [this](unsigned ms) { rig.bus.Note("sleep " + std::to_string(ms)); }});
    auto* init = dynamic_cast<DeviceInitCommand*>(model.GetDeviceCommandByAppName(DeviceInitCommand::APP_ID));
    ASSERT_NE(init, nullptr);

    // Initialize comes first, then the boards, then the chips; without Initialize, the device-init
    // test shows power and reset raising.
    init->Initialize();
    init->InitializeAllConnectedDevices();
    init->InitializeAllConnectedMedusans();
    const std::vector<std::string> started = rig.bus.Requests();
    // Both boards receive the 0x0041 write, which shows the chip start reached each board.
    EXPECT_THAT(started, testing::Contains("b1 write 0x0041 0x00C0"));
    EXPECT_THAT(started, testing::Contains("b2 write 0x0041 0x00C0"));

    rig.bus.ClearLog();
    init->ExtResetAllMedusan();
    // Reset drives pin 3 low on both boards, waits 1 ms, drives it high on both, then waits 10 ms.
    EXPECT_THAT(rig.bus.Requests(), testing::ElementsAre("b1 gpio 3 0", "b2 gpio 3 0", "sleep 1", "b1 gpio 3 1",
                                                         "b2 gpio 3 1", "sleep 10"));
}

}  // namespace
