/*
 * Tests SetPortStateCommand on a rig with two chips of 24 ports each. Set splits the port, state
 * and RF source lists into 24-entry blocks and hands each block to the TR module of the chip its
 * ports name. The resulting IL is compared with what those modules emit for the same slices.
 * TokenOf reads the per-Context token that keeps the last ports, states and sources, so tests can
 * check when it is filled and that a new Context starts empty. Other tests cover refused list
 * lengths, ports and chips, and Initialize delegating to chip 0's module or emitting nothing
 * without modules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/SetPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "golden_il/IlPrinter.h"
#include "model/RaisedBy.h"
#include "modules/ChipRig.h"

namespace {

using ModelTest::RaisedBy;

// Two chips of board "Chip" with a TR module each; chip 1's module drives
// port 5 from source 1 when transmitting. Ports 0 to 47 run chip by chip.
struct PortStateRig : ChipTest::ChipRig {
    // trModules 0 builds no TR module and 1 builds only chip 0's, which lets tests see Initialize
    // and GetMaxPortNumber with fewer modules.
    explicit PortStateRig(int trModules = 2)
    {
        if (trModules > 0)
            rows.modules.push_back(ChipTest::ModuleRow("M0_tr", "TRModule", "RfSourceRxInitValue=0xFFFFFF"));
        if (trModules > 1)
            rows.modules.push_back(
                ChipTest::ModuleRow("M1_tr", "TRModule", "RfSourceTxInitValue=0x20", "Medusan:Chip:1"));
        // The base rig's ports are dropped so that port p sits on chip p / 24 at index p % 24;
        // port 29, for example, becomes "Port:Chip:1:5".
        rows.ports.clear();
        for (int p = 0; p < 48; ++p)
            rows.ports.emplace_back(std::to_string(p),
                                    "Port:Chip:" + std::to_string(p / 24) + ":" + std::to_string(p % 24));
        // Port 60 is on chip 2, which never has a TR module, and drives the "chip without module"
        // refusal.
        rows.ports.emplace_back("60", "Port:Chip:2:0");
        rows.sequencerCommands.push_back({"SetPortState", "SetPortStateCommand", "", "", ""});
    }
    SetPortStateCommand& Command()
    {
        // Build() builds the model from the rows; dynamic_cast to a reference throws std::bad_cast
        // if the app name maps to another command type.
        return dynamic_cast<SetPortStateCommand&>(*Build().GetSequencerCommandByAppName("SetPortState"));
    }
    TRModule& Tr(int chip) { return Module<TRModule>("M" + std::to_string(chip) + "_tr"); }
};

// GetCurrentRFSources returns the command's token for this Context, and the cast exposes its last
// ports, states and sources.
PortStateToken& TokenOf(SetPortStateCommand& command, Context& context)
{
    return dynamic_cast<PortStateToken&>(*command.GetCurrentRFSources(context));
}

std::vector<int> Range(int first, int count)
{
    std::vector<int> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = first + i;
    return out;
}

// The body of an IL print, without its tag line.
std::string Body(const std::string& printed)
{
    // With no newline, find gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return printed.substr(printed.find('\n') + 1);
}

TEST(SetPortStateCommand, EachChipsBlockGoesToItsOwnModuleInListOrder)
{
    PortStateRig rig;
    SetPortStateCommand& command = rig.Command();
    Context context;
    // The list starts with chip 1's ports 24 to 47 and then chip 0's 0 to 23, so list order
    // differs from port order.
    std::vector<int> ports = Range(24, 24);
    for (int p : Range(0, 24))
        ports.push_back(p);
    std::vector<PortState> states(48, PORT_STATE_OFF);
    // States index list positions, not ports: position 5 is port 29 (chip 1, index 5) and position
    // 29 is port 5 (chip 0, index 5).
    states[5] = PORT_STATE_TX;
    states[6] = PORT_STATE_RX;
    states[29] = PORT_STATE_TX;
    // Copy kept to check that the token stores the states exactly as passed.
    std::vector<PortState> given = states;

    const std::string il = PrintIl(*command.Set(context, ports, states));
    const PortStateToken& token = TokenOf(command, context);
    ASSERT_EQ(token.lastRfSources.size(), 48u);
    // Block 0 names chip 1, block 1 chip 0; the index on the chip picks the
    // default.
    EXPECT_EQ(token.lastRfSources[5], rig.Tr(1).GetDefaultTxRFSource(5));
    EXPECT_EQ(token.lastRfSources[5], Korvat::RF_SOURCE_1);
    EXPECT_EQ(token.lastRfSources[6], rig.Tr(1).GetDefaultRxRFSource(6));
    // Position 29 is port 5 on chip 0, whose module has no transmit setting for it, so TX gets
    // source 0 there.
    EXPECT_EQ(token.lastRfSources[29], Korvat::RF_SOURCE_0);
    EXPECT_EQ(token.lastRfSources[30], Korvat::RF_SOURCE_1);
    EXPECT_EQ(token.lastPorts, ports);
    EXPECT_EQ(token.lastStates, given);

    std::vector<Korvat::RFSource> sources = token.lastRfSources;
    // Expected IL is chip 1's module on list positions 0 to 23 followed by chip 0's on 24 to 47,
    // tag lines stripped, in list order.
    const std::string expected = Body(PrintIl(*rig.Tr(1).SetPortState(states.begin(), sources.begin()))) +
                                 Body(PrintIl(*rig.Tr(0).SetPortState(states.begin() + 24, sources.begin() + 24)));
    EXPECT_EQ(il,
              "tag virtual PILFunc SetPortStateCommand::Set(Context&, std::vector<int>&, std::vector<PortState>&, "
              "std::vector<Korvat::RFSource>&)\n" +
                  expected);
    // 48 with two TR modules and 0 with none, consistent with 24 ports per module.
    EXPECT_EQ(command.GetMaxPortNumber(), 48);
}

TEST(SetPortStateCommand, RefusedListsKeepTheFourListFormsTokenOnly)
{
    PortStateRig rig;
    SetPortStateCommand& command = rig.Command();
    Context context;
    std::vector<int> ports = Range(0, 25);
    std::vector<PortState> states(25, PORT_STATE_OFF);
    std::vector<Korvat::RFSource> sources(25, Korvat::RF_SOURCE_0);

    // 25 is not a multiple of 24, so the three-list form is refused, and it refuses before the
    // token takes the lists.
    EXPECT_EQ(RaisedBy([&] { command.Set(context, ports, states); }).code, 0xE0044u);
    EXPECT_TRUE(TokenOf(command, context).lastStates.empty());
    try {
        // The four-list form refuses with the same code but has already stored ports and states in
        // the token.
        command.Set(context, ports, states, sources);
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE0044u);
        EXPECT_EQ(e.Description(),
                  "The number of states is invalid, it should be number of medusanes * number of ports");
    }
    EXPECT_EQ(TokenOf(command, context).lastStates.size(), 25u);
    EXPECT_EQ(TokenOf(command, context).lastPorts.size(), 25u);

    // A new build starts without the lists.
    Context next;
    // The token belongs to the Context, so a fresh Context shows empty lists.
    EXPECT_TRUE(TokenOf(command, next).lastPorts.empty());
}

TEST(SetPortStateCommand, ShortListsUnknownPortsAndChipsWithoutModuleAreRefused)
{
    PortStateRig rig;
    SetPortStateCommand& command = rig.Command();
    struct Case {
        const char* name;
        std::vector<int> ports;
        std::size_t sources;
        ErrorsList code;
    };
    for (const Case& c :
         {Case{"short ports", Range(0, 23), 24, 0xE003A}, Case{"short sources", Range(0, 24), 23, 0xE003A},
          Case{"unknown first port", Range(100, 24), 24, 0xE0039},
          Case{"chip without module", std::vector<int>(24, 60), 24, 0xE004E}}) {
        SCOPED_TRACE(c.name);
        Context context;
        std::vector<int> ports = c.ports;
        std::vector<PortState> states(24, PORT_STATE_RX);
        std::vector<Korvat::RFSource> sources(c.sources, Korvat::RF_SOURCE_1);
        EXPECT_EQ(RaisedBy([&] { command.Set(context, ports, states, sources); }).code, c.code);
        // The three-list form has no source list to shorten, so it is only checked where the
        // sources length is valid.
        if (c.sources == 24) {
            EXPECT_EQ(RaisedBy([&] { command.Set(context, ports, states); }).code, c.code);
        }
    }
}

TEST(SetPortStateCommand, NoStatesGiveNoCodeAndInitializeIsTheFirstChipsFrontEnd)
{
    PortStateRig rig;
    SetPortStateCommand& command = rig.Command();
    Context context;
    std::vector<int> ports;
    std::vector<PortState> states;
    // Empty lists give an IL function holding only its tag line, and no sources are recorded.
    EXPECT_EQ(Body(PrintIl(*command.Set(context, ports, states))), "");
    EXPECT_TRUE(TokenOf(command, context).lastRfSources.empty());

    // Initialize emits chip 0's TR module initialization.
    EXPECT_EQ(Body(PrintIl(*command.Initialize())), Body(PrintIl(*rig.Tr(0).Initialize())));
}

TEST(SetPortStateCommand, WithoutTrModulesThereIsNothingToInitialize)
{
    PortStateRig rig(0);
    SetPortStateCommand& command = rig.Command();
    EXPECT_EQ(PrintIl(*command.Initialize()), "tag virtual PILFunc SetPortStateCommand::Initialize()\n");
    EXPECT_EQ(command.GetMaxPortNumber(), 0);
}

}  // namespace
