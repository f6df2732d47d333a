/*
 * Tests the class registries that map class names to builders for commands and hardware modules,
 * and the tables that read command and module rows from the instrument database. Builders look up
 * a row's class in CommandsBuilder::Classes() or HWModulesBuilder::Classes(). ScopedCommandClass
 * changes that shared table for one scope and puts the original entries back afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/CommandsTable.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesTable.h"
#include "model/RaisedBy.h"
#include "model/SignedModelDb.h"
#include "modelsupport/ModelTestParts.h"

using ModelTest::RaisedBy;

namespace {

// Collects the keys of a registry so that whole sets can be compared regardless of order.
template <typename Table>
std::set<std::string> Names(const Table& table)
{
    std::set<std::string> names;
    for (const auto& [name, builder] : table) names.insert(name);
    return names;
}

}  // namespace

TEST(ClassRegistries, HoldExactlyTheDatabasesClassesAndRefuseOthers)
{
    const std::set<std::string> commands{"DeviceInitCommand", "LedOnCommand", "SetPortStateCommand",
                                         "MedusanRxLineupCommand", "TxGainCommand", "RxGainCommand",
                                         "TuneFrequencyCommand", "NewTuneFrequencyCommand", "MedusanInitCommand",
                                         "MultiBandTuneFrequencyCommand", "CombinedTuneFrequencyCommand",
                                         "InternalTuneFrequencyCommand", "MultichipSyncCommand",
                                         "PowerManagementCommand"};
    const std::set<std::string> modules{"GpioModule", "MedusanModule", "TRModule", "MedusanAnalogSynthModule",
                                        "MedusanDigitalSynthModule", "MedusanInternalSynthModule", "TxLineupModule",
                                        "MedusanRxLineupModule", "ExternalSynthSTModule", "SPDTSwitchModule",
                                        "TimerModule", "TempSensorModule"};
    EXPECT_EQ(Names(CommandsBuilder::Classes()), commands);
    EXPECT_EQ(Names(HWModulesBuilder::Classes()), modules);

    CommandInfo command{"M000_X", "GpioModule", "", "", "", "M000"};
    // GpioModule names a module class, so the command registry refuses it with the class as reason
    // and severity 0.
    auto unknownCommand = RaisedBy([&] { CommandsBuilder().BuildCommand(command); });
    EXPECT_EQ(unknownCommand.code, 0xE0071u);
    EXPECT_EQ(unknownCommand.reasonText, "GpioModule");
    EXPECT_EQ(unknownCommand.severity, 0);
    HWModuleInfo module{"A_m", "medusanmodule", "", "Medusan:B:0", ""};
    // Module class names match case-sensitively.
    auto unknownModule = RaisedBy([&] { HWModulesBuilder().Build(module); });
    EXPECT_EQ(unknownModule.code, 0x80001u);
    EXPECT_EQ(unknownModule.reasonText, "medusanmodule");
    EXPECT_EQ(unknownModule.severity, 0);
}

TEST(ClassRegistries, ClassesOfLaterWorkSayTheyAreNotBuiltYet)
{
    // Names iterates a copy of the keys, and operator[] below only reads, since each name came
    // from the registry.
    for (const std::string& name : Names(CommandsBuilder::Classes())) {
        // Only entries bound to NotBuiltCommand are checked; their builder raises the registry's
        // unknown-class code with a "not built yet" reason.
        if (CommandsBuilder::Classes()[name] != &NotBuiltCommand)
            continue;
        CommandInfo row{"A_b", name, "", "", "", "A"};
        auto raised = RaisedBy([&] { CommandsBuilder().BuildCommand(row); });
        EXPECT_EQ(raised.code, 0xE0071u);
        EXPECT_EQ(raised.reasonText, name + " is not built yet");
    }
    for (const std::string& name : Names(HWModulesBuilder::Classes())) {
        if (HWModulesBuilder::Classes()[name] != &NotBuiltModule)
            continue;
        HWModuleInfo row{"A_b", name, "", "Medusan:B:0", ""};
        auto raised = RaisedBy([&] { HWModulesBuilder().Build(row); });
        EXPECT_EQ(raised.code, 0x80001u);
        EXPECT_EQ(raised.reasonText, name + " is not built yet");
    }
}

TEST(ClassRegistries, ScopedClassReplacesAndRestoresAnEntry)
{
    CommandInfo row{"M000_DeviceInitCommand", "DeviceInitCommand", "", "ResetPin=3", "", "M000"};
    {
        ModelTest::ScopedCommandClass scoped("DeviceInitCommand", &ModelTest::RecordingInitCommand::Build);
        // Replacing an existing entry keeps the count, and adding Extra raises it from 14 to 15.
        ModelTest::ScopedCommandClass added("Extra", &ModelTest::PlainDeviceCommand::Build);
        auto command = CommandsBuilder().BuildCommand(row);
        EXPECT_NE(dynamic_cast<DeviceInitCommand*>(command.get()), nullptr);
        // The row's prefix "M000" reads back with an underscore added.
        EXPECT_EQ(command->GetChipPrefix(), "M000_");
        EXPECT_EQ(CommandsBuilder::Classes().size(), 15u);
    }
    // Leaving the scope removes Extra and puts the original DeviceInitCommand builder back.
    EXPECT_EQ(CommandsBuilder::Classes().size(), 14u);
    auto restored = CommandsBuilder().BuildCommand(row);
    EXPECT_NE(dynamic_cast<DeviceInitCommand*>(restored.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ModelTest::RecordingInitCommand*>(restored.get()), nullptr);
}

namespace {

DbFixtures::ModelRows TableRows()
{
    DbFixtures::ModelRows rows;
    // B_x is listed before A_y so that the tables' AppID ordering shows in the result.
    rows.sequencerCommands = {{"B_x", "LedOnCommand", "I1", "a=1", "c1"},
                              {"A_y", "TxGainCommand", "I2", "b=2", "c2"},
                              {"Plain", "RxGainCommand", "", "", ""}};
    rows.deviceCommands = {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "p=1", ""}};
    // R_mod's address "X:1" is not a valid kind, yet the table reads it as text without parsing
    // it.
    rows.modules = {{"S_mod", "TimerModule", "t=1", "Medusan:B:1", "c"}, {"R_mod", "GpioModule", "", "X:1", ""}};
    return rows;
}

std::string Describe(const CommandInfo& c)
{
    return c.AppID + "|" + c.Class + "|" + c.Interface + "|" + c.Params + "|" + c.Comment + "|" + c.chipPrefix;
}

}  // namespace

TEST(DefinitionTables, CommandsComeInAppIdOrderWithTheirChipPrefix)
{
    ModelTest::SignedModelDb db("Inst", TableRows());
    CommandsTable sequencer("Inst", SequencerCommands);
    std::string read;
    for (const auto& row : sequencer.GetDatabaseCommands()) read += Describe(*row) + "\n";
    // Rows come back sorted by AppID: A_y, B_x, Plain. The chip prefix is the part before the
    // underscore, without it, so Plain gets an empty one.
    EXPECT_EQ(read, "A_y|TxGainCommand|I2|b=2|c2|A\nB_x|LedOnCommand|I1|a=1|c1|B\nPlain|RxGainCommand||||\n");
    EXPECT_EQ(Describe(*sequencer.Lookup("B_x")), "B_x|LedOnCommand|I1|a=1|c1|B");
    // A missing AppID raises, and later lookups still work.
    EXPECT_EQ(RaisedBy([&] { sequencer.Lookup("Missing"); }).code, 0x3000Bu);
    EXPECT_EQ(Describe(*sequencer.Lookup("A_y")), "A_y|TxGainCommand|I2|b=2|c2|A");

    CommandsTable device("Inst", DeviceCommands);
    auto rows = device.GetDatabaseCommands();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Describe(*rows[0]), "M000_DeviceInitCommand|DeviceInitCommand||p=1||M000");

    HWModulesTable modules("Inst");
    std::string moduleRows;
    for (const auto& row : modules.GetDatabaseHWModules())
        moduleRows += row->AppID + "|" + row->Class + "|" + row->Params + "|" + row->HWAddress + "|" + row->Comment + "\n";
    EXPECT_EQ(moduleRows, "R_mod|GpioModule||X:1|\nS_mod|TimerModule|t=1|Medusan:B:1|c\n");
    EXPECT_EQ(modules.Lookup("S_mod")->HWAddress, "Medusan:B:1");
    // A name shaped like a query clause is treated as just an absent AppID.
    EXPECT_EQ(RaisedBy([&] { modules.Lookup("x' OR 1=1 --"); }).code, 0x3000Bu);
}

TEST(DefinitionTables, EmptyTablesRaiseEmptyResult)
{
    ModelTest::SignedModelDb db("Inst", {});
    // Empty tables raise on the full read for both command kinds and for modules.
    EXPECT_EQ(RaisedBy([] { CommandsTable("Inst", DeviceCommands).GetDatabaseCommands(); }).code, 0x30001u);
    EXPECT_EQ(RaisedBy([] { CommandsTable("Inst", SequencerCommands).GetDatabaseCommands(); }).code, 0x30001u);
    EXPECT_EQ(RaisedBy([] { HWModulesTable("Inst").GetDatabaseHWModules(); }).code, 0x30001u);
    // A namespace containing a space is refused at construction.
    EXPECT_EQ(RaisedBy([] { HWModulesTable("In st"); }).code, 0x3000Cu);
}
