/*
 * Tests InstrumentModel, which owns an instrument's hardware modules and its device and sequencer
 * commands. It also covers ConnectedInstrument, the per-context tokens of the command bases, and
 * the module base. The fixture writes and attaches a signed database with one alias row and one
 * port row, and MakeModel builds the model from test modules and recording commands that log into
 * the shared Events list. Lookups, sweep hooks and teardown are checked through that log and
 * through the traced lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Core/xCore/xCore.Shared/Model/BuildSweepHooks.h"
#include "Core/xCore/xCore.Shared/Model/ConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/InstrumentModel.h"
#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "model/RaisedBy.h"
#include "model/SignedModelDb.h"
#include "modelsupport/ModelTestParts.h"
#include "support/ScopedTraceCallback.h"

using ModelTest::Events;
using ModelTest::RaisedBy;
using testing::ElementsAre;

namespace {

// A board that only answers its identity texts.
class IdentityBoard : public IDeviceCom {
public:
    IdentityBoard(std::string uid, std::string version, std::string licence)
        : IDeviceCom(std::move(uid)), version_(std::move(version)), licence_(std::move(licence))
    {
    }
    // Any wire traffic throws, so the code under test can use only the identity getters.
    RequestDescriptor* SendRcvProtocol(RequestDescriptor*, int) override { throw std::runtime_error("no wire"); }
    std::string GetBoardType() override { return "Identity"; }
    std::string GetFccLicense() override { return licence_; }
    std::string GetHwVersion() override { return version_; }
    std::vector<std::string> GetDescriptorStrings() override { return {}; }

private:
    std::string version_;
    std::string licence_;
};

// Holds the lines given to CollectTrace as "<severity> <text>", so "3 ..." is a line of severity
// 3; tests clear it just before the step they check.
std::vector<std::string> traced;
void CollectTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char*, const char* text)
{
    traced.push_back(std::to_string(severity) + " " + text);
}

// Builds a command row with an empty class, interface and comment, taking its chip prefix from the
// AppID through ChipPrefixOf.
CommandInfo Row(const std::string& appId, const std::string& params = "")
{
    return CommandInfo{appId, "", "", params, "", ChipPrefixOf(appId)};
}

class InstrumentModelTest : public testing::Test {
protected:
    InstrumentModelTest()
    {
        // Reset comes first so that the shared recorders start from this test.
        ModelTest::Reset();
        DbFixtures::ModelRows rows;
        rows.aliases = {{"Chip", "uid-1"}};
        rows.ports = {{"1", "Port:Chip:0:1"}};
        // The database stays attached while db lives, so each model built in a test can read the
        // alias and port rows; destroying the fixture closes it.
        db = std::make_unique<ModelTest::SignedModelDb>("Inst", rows);
    }

    std::unique_ptr<InstrumentModel> MakeModel()
    {
        InstrumentModel::Modules modules;
        // Modules and commands are keyed by AppID, and inserting B, A, C shows that the model
        // hands them back in AppID order rather than insertion order.
        for (const char* appId : {"B_chip", "A_chip", "C_timer"}) {
            // Only C_timer gets TimerModule, and every module shares the chip address
            // Medusan:Chip:0.
            HWModuleInfo info{appId, appId[0] == 'C' ? "TimerModule" : "MedusanModule", "Register=3", "Medusan:Chip:0", ""};
            modules[appId] = ModelTest::RegisterModule::Build(info);
        }
        InstrumentModel::DeviceCommands device;
        CommandInfo init = Row("M000_DeviceInitCommand");
        device[init.AppID].reset(new ModelTest::RecordingInitCommand(init));
        InstrumentModel::SequencerCommands sequencer;
        for (const char* appId : {"S_two", "S_one", "S_three"}) {
            CommandInfo row = Row(appId);
            // The true flag lets these commands create tokens.
            sequencer[appId].reset(new ModelTest::RecordingSequencerCommand(row, true));
        }
        return std::make_unique<InstrumentModel>("Inst", std::move(modules), std::move(device), std::move(sequencer),
                                                 std::make_unique<HWAddressAliasTable>("Inst"));
    }

    std::unique_ptr<ModelTest::SignedModelDb> db;
};

std::vector<std::string> AppIds(const std::vector<IHWModule*>& modules)
{
    std::vector<std::string> ids;
    for (IHWModule* m : modules) ids.push_back(m->GetAppID());
    return ids;
}

}  // namespace

TEST_F(InstrumentModelTest, LookupsByAppIdAndClass)
{
    auto model = MakeModel();
    EXPECT_EQ(model->GetInstrumentID(), "Inst");
    EXPECT_THAT(AppIds(model->GetAllHWModules()), ElementsAre("A_chip", "B_chip", "C_timer"));
    EXPECT_THAT(AppIds(model->GetHWModulesByClass("MedusanModule")), ElementsAre("A_chip", "B_chip"));
    EXPECT_TRUE(model->GetHWModulesByClass("medusanmodule").empty());
    EXPECT_EQ(model->GetHWModuleByAppName("B_chip")->GetAppID(), "B_chip");

    // An unknown AppID raises with the AppID as reason and severity 0, and the model's lists stay
    // intact for the lookups that follow.
    auto missing = RaisedBy([&] { model->GetHWModuleByAppName("Z_none"); });
    EXPECT_EQ(missing.code, 0xE004Eu);
    EXPECT_EQ(missing.reasonText, "Z_none");
    EXPECT_EQ(missing.severity, 0);
    EXPECT_THAT(AppIds(model->GetAllHWModules()), ElementsAre("A_chip", "B_chip", "C_timer"));
    EXPECT_EQ(model->GetHWModuleByAppName("A_chip")->GetAppID(), "A_chip");

    // Device and sequencer commands are looked up separately, and each lookup refuses a name from
    // the other list with its own code.
    EXPECT_EQ(RaisedBy([&] { model->GetDeviceCommandByAppName("S_one"); }).code, 0xE004Fu);
    EXPECT_EQ(RaisedBy([&] { model->GetSequencerCommandByAppName("M000_DeviceInitCommand"); }).code, 0x50015u);
    ICommand* init = model->GetDeviceCommandByAppName("M000_DeviceInitCommand");
    std::vector<ICommand*> expected{init, model->GetSequencerCommandByAppName("S_one"),
                                    model->GetSequencerCommandByAppName("S_three"),
                                    model->GetSequencerCommandByAppName("S_two")};
    // GetAllCommands lists the device commands first, then the sequencer commands in AppID order:
    // S_one, S_three, S_two.
    EXPECT_EQ(model->GetAllCommands(), expected);
    // A single port lookup keeps the board alias "Chip" as written, while the alias table maps it
    // to "uid-1".
    EXPECT_EQ(model->GetPortMapper()->GetPortHWAddress(1)->GetDeviceUID(), "Chip");
    EXPECT_EQ(model->GetHwAddressAliasTable()->GetValueAsString("Chip"), "uid-1");
}

TEST_F(InstrumentModelTest, SweepHooksReachModulesThenDeviceThenSequencerCommands)
{
    auto model = MakeModel();
    Events().clear();
    // Begin reaches every module, then the device command, then the sequencer commands, and all of
    // this happens before End starts the same walk.
    OnBuildSweepBegin(model.get());
    OnBuildSweepEnd(model.get());
    EXPECT_THAT(Events(), ElementsAre("A_chip OnBuildSweepBegin", "B_chip OnBuildSweepBegin", "C_timer OnBuildSweepBegin",
                                      "M000_DeviceInitCommand OnBuildSweepBegin", "S_one OnBuildSweepBegin",
                                      "S_three OnBuildSweepBegin", "S_two OnBuildSweepBegin",
                                      "A_chip OnBuildSweepEnd", "B_chip OnBuildSweepEnd", "C_timer OnBuildSweepEnd",
                                      "M000_DeviceInitCommand OnBuildSweepEnd", "S_one OnBuildSweepEnd",
                                      "S_three OnBuildSweepEnd", "S_two OnBuildSweepEnd"));
}

TEST_F(InstrumentModelTest, DestructionResetsTheChipsEvenWhenThatFailsAndDestroysEverything)
{
    TraceClass::SetTraceSeverity(4);
    const TestSupport::ScopedTraceCallback tracing(&CollectTrace);
    // Both passes expect the same teardown, so a failing chip reset neither stops destruction nor
    // changes the success line.
    for (bool resetFails : {false, true}) {
        SCOPED_TRACE(resetFails);
        auto model = MakeModel();
        // Reset is called after the build so that only the teardown's events are compared.
        ModelTest::Reset();
        traced.clear();
        if (resetFails)
            ModelTest::Failing().insert("ExtResetAllMedusan");
        model.reset();
        EXPECT_THAT(Events(), ElementsAre("S_one destroyed", "S_three destroyed", "S_two destroyed",
                                          "M000_DeviceInitCommand ExtResetAllMedusan",
                                          "M000_DeviceInitCommand destroyed", "A_chip destroyed", "B_chip destroyed",
                                          "C_timer destroyed"));
        EXPECT_THAT(traced, testing::Contains("3 Instrument Inst uninitialized successfully"));
    }
}

TEST_F(InstrumentModelTest, ConnectedInstrumentFindsBoardsByAliasOrUid)
{
    TraceClass::SetTraceSeverity(4);
    const TestSupport::ScopedTraceCallback tracing(&CollectTrace);
    auto model = MakeModel();
    ConnectedInstrument::OwnedLinks links;
    // Links are inserted as uid-2 then uid-1, and the instrument reports them in UID order.
    links["uid-2"] = std::make_unique<IdentityBoard>("uid-2", "2.0", "LIC-B");
    links["uid-1"] = std::make_unique<IdentityBoard>("uid-1", "1.0", "LIC-A");
    traced.clear();
    ConnectedInstrument instrument(model.get(), links);
    // Construction traces exactly one line, its success message.
    EXPECT_THAT(traced, ElementsAre("3 Instrument Inst initialized successfully"));
    EXPECT_EQ(instrument.GetModel(), model.get());
    // GetDeviceByID accepts either an alias from the table ("Chip" gives uid-1) or a UID. Matching
    // is case-sensitive, and an empty ID finds nothing.
    EXPECT_EQ(instrument.GetDeviceByID("Chip"), links["uid-1"].get());
    EXPECT_EQ(instrument.GetDeviceByID("uid-1"), links["uid-1"].get());
    EXPECT_EQ(instrument.GetDeviceByID("uid-2"), links["uid-2"].get());
    EXPECT_EQ(instrument.GetDeviceByID("chip"), nullptr);
    EXPECT_EQ(instrument.GetDeviceByID(""), nullptr);
    std::vector<IDeviceCom*> all{links["uid-1"].get(), links["uid-2"].get()};
    EXPECT_EQ(instrument.GetAllDevices(), all);
    using Pair = std::pair<std::string, std::string>;
    // GetHwVersion pairs each board's hardware version with its licence, in the same UID order.
    EXPECT_THAT(instrument.GetHwVersion(), ElementsAre(Pair{"1.0", "LIC-A"}, Pair{"2.0", "LIC-B"}));
}

TEST(CommandBases, ChipPrefixClassNameAndKeys)
{
    CommandInfo init = Row("M000_DeviceInitCommand");
    CommandInfo bare = Row("NoUnderscore");
    ModelTest::RecordingSequencerCommand a(init, true), b(bare, true);
    // The chip prefix ends with an underscore even for an AppID that has none.
    EXPECT_EQ(a.GetChipPrefix(), "M000_");
    EXPECT_EQ(b.GetChipPrefix(), "_");
    EXPECT_EQ(a.ClassName(), "unset");
    // Contexts store tokens under the command key, so distinct commands need distinct keys.
    EXPECT_NE(a.GetCommandKey(), b.GetCommandKey());
    CommandInfo params = Row("A_b", "Gain=3;x");
    ModelTest::PlainDeviceCommand withParams(params);
    // The params text is parsed by the Parameters rules, so the bare item x does not stop Gain
    // from reading as 3.
    EXPECT_EQ(withParams.GetParameters().GetValueAsInt("Gain"), 3);
}

TEST(CommandBases, OneTokenPerCommandAndContext)
{
    ModelTest::Reset();
    CommandInfo row = Row("A_tok");
    CommandInfo other = Row("B_tok");
    ModelTest::RecordingSequencerCommand command(row, true), second(other, true);
    {
        Context context;
        CommandToken* token = command.GetCommandToken(context);
        // A second request in the same context reuses the token, so CreateToken runs once per
        // command and context, three times in all here.
        EXPECT_EQ(command.GetCommandToken(context), token);
        EXPECT_NE(second.GetCommandToken(context), token);
        Context next;
        EXPECT_NE(command.GetCommandToken(next), nullptr);
        EXPECT_EQ(ModelTest::CountingToken::live, 3);
        bool found = true;
        // A fresh Context holds no token for the key, and TryGetToken reports this through found
        // as well as through the null result.
        EXPECT_EQ(Context().TryGetToken(command.GetCommandKey(), found), nullptr);
        EXPECT_FALSE(found);
    }
    // The contexts own their tokens: once both go out of scope, no CountingToken is left.
    EXPECT_EQ(ModelTest::CountingToken::live, 0);
    EXPECT_THAT(Events(), ElementsAre("A_tok CreateToken", "B_tok CreateToken", "A_tok CreateToken"));
}

TEST(CommandBases, CommandWithoutTokensRaisesOnItsFirstToken)
{
    CommandInfo row = Row("A_none");
    ModelTest::RecordingSequencerCommand command(row, false);
    Context context;
    // A command built with false raises on its first token with an empty reason, and the context
    // stores nothing under its key.
    auto raised = RaisedBy([&] { command.GetCommandToken(context); });
    EXPECT_EQ(raised.code, 0xE003Du);
    EXPECT_EQ(raised.reasonText, "");
    bool found = true;
    context.TryGetToken(command.GetCommandKey(), found);
    EXPECT_FALSE(found);
}

TEST(ModuleBase, KeepsItsRowAndParsesAddressAndParameters)
{
    HWModuleInfo info{"B1_chip", "MedusanModule", "Register=1F", "Medusan:B1:2", "note"};
    ModelTest::RegisterModule module(info);
    EXPECT_EQ(module.GetHWModuleClassName(), "MedusanModule");
    // The module parses its address when built: Medusan:B1:2 gives chip UID B1_2 and device B1.
    EXPECT_EQ(module.GetMedusanUID(), "B1_2");
    EXPECT_EQ(module.GetDeviceUID(), "B1");
    HWModuleInfo bad{"X", "MedusanModule", "", "Medusan:B1", ""};
    // A malformed address raises from the constructor with the factory's Medusan error.
    EXPECT_EQ(RaisedBy([&] { ModelTest::RegisterModule m(bad); }).code, 0x80006u);
    HWModuleInfo gpio{"G", "GpioModule", "", "CypressGpio:*:1", ""};
    ModelTest::RegisterModule pin(gpio);
    // A module with a GPIO address builds, but asking it for a chip UID raises that same Medusan
    // error.
    EXPECT_EQ(RaisedBy([&] { pin.GetMedusanUID(); }).code, 0x80006u);
}
