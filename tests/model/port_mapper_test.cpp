/*
 * Tests PortMapper, which maps port numbers to port addresses from the instrument database, and
 * GpioMappingTable, which reads GPIO rows by functional name. Each test attaches a signed database
 * built from PortRows or a variant of it, and the objects read the rows written there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressAliasTable.h"
#include "Core/xCore/xCore.Shared/Model/PortMapper.h"
#include "model/RaisedBy.h"
#include "model/SignedModelDb.h"

using ModelTest::RaisedBy;

namespace {

DbFixtures::ModelRows PortRows()
{
    DbFixtures::ModelRows rows;
    rows.aliases = {{"Board1", "uid-1"}, {"Other", "uid-2"}};
    rows.ports = {{"12", "Port:Board1:0:5"}, {" 7", "Port:B2:1:3"}, {"07", "Port:B3:0:1"}};
    rows.gpios = {{"MED0_RESETN", "CypressGpio:*:2", "1", "1"},
                  {"ENABLE_DVDD", "CypressGpio:*:0", "abc", " 3"},
                  {"CHIP_PIN", "MedusanGpio:Chip0Gpio:4", "0", "0"}};
    return rows;
}

std::string Describe(const PortHWAddress& port)
{
    return port.GetDeviceUID() + " " + port.GetMedusanUID() + " " + std::to_string(port.GetMedusanIndex()) + " " +
           std::to_string(port.GetPortNumber());
}

}  // namespace

TEST(PortMapper, ResolvesBoardsThroughTheAliasTableOnlyForTheWholeMap)
{
    ModelTest::SignedModelDb db("Inst", PortRows());
    HWAddressAliasTable aliases("Inst");
    for (bool ownAliases : {false, true}) {
        SCOPED_TRACE(ownAliases);
        // Both forms resolve alike: one builds its own alias table, and the other borrows aliases,
        // which outlives the mapper.
        auto owned = ownAliases ? std::make_unique<PortMapper>("Inst") : std::make_unique<PortMapper>("Inst", aliases);
        PortMapper& mapper = *owned;
        PortMapper::PortMap ports;
        mapper.GetAllPortsToHWAddress(ports);
        // The whole map resolves the board through the alias table, Board1 to uid-1, yet the chip
        // UID keeps the written Board1_0. The map holds two entries because two keys read as 7.
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(Describe(*ports.at(12)), "uid-1 Board1_0 0 5");
        // " 7" and "07" both read as 7: the last key in byte order wins.
        EXPECT_EQ(Describe(*ports.at(7)), "B3 B3_0 0 1");
        // A single lookup leaves the board alias unresolved.
        EXPECT_EQ(Describe(*mapper.GetPortHWAddress(12)), "Board1 Board1_0 0 5");
        // No row's key is written exactly as "7", so a single lookup does not find port 7 even
        // though the whole map holds it.
        EXPECT_EQ(RaisedBy([&] { mapper.GetPortHWAddress(7); }).code, 0x3000Fu);
        EXPECT_EQ(RaisedBy([&] { mapper.GetPortHWAddress(99); }).code, 0x3000Fu);
    }
}

TEST(PortMapper, AnAddressOfAnotherKindIsNotHandedOutAsAPort)
{
    DbFixtures::ModelRows rows = PortRows();
    rows.ports = {{"1", "Medusan:B1:0"}, {"2", "Port:B1"}};
    ModelTest::SignedModelDb db("Inst", rows);
    PortMapper mapper("Inst");
    // A row of another address kind raises the port error with the whole address text as reason,
    // and a port text with too few items raises the same code.
    auto wrongKind = RaisedBy([&] { mapper.GetPortHWAddress(1); });
    EXPECT_EQ(wrongKind.code, 0x80007u);
    EXPECT_EQ(wrongKind.reasonText, "Medusan:B1:0");
    EXPECT_EQ(RaisedBy([&] { mapper.GetPortHWAddress(2); }).code, 0x80007u);
    PortMapper::PortMap ports;
    // The whole map raises as soon as one row fails.
    EXPECT_EQ(RaisedBy([&] { mapper.GetAllPortsToHWAddress(ports); }).code, 0x80007u);
}

TEST(GpioMappingTable, LookupAndSelectAll)
{
    ModelTest::SignedModelDb db("Inst", PortRows());
    GpioMappingTable table("Inst");
    passable_ptr<GpioInfo> reset = table.Lookup("MED0_RESETN");
    EXPECT_EQ(reset->GetFunctionalName(), "MED0_RESETN");
    EXPECT_EQ(reset->GetGpioHWAddress(), "CypressGpio:*:2");
    EXPECT_EQ(reset->GetInitialValue(), 1u);
    EXPECT_EQ(reset->GetInitialDirection(), 1u);
    passable_ptr<GpioInfo> dvdd = table.Lookup("ENABLE_DVDD");
    EXPECT_EQ(dvdd->GetInitialValue(), 0u);
    EXPECT_EQ(dvdd->GetInitialDirection(), 3u);
    // Absent names, the bound key included, give an empty entry, and the
    // table keeps answering.
    for (const char* name : {"NOPE", "x' OR '1'='1"}) {
        passable_ptr<GpioInfo> absent = table.Lookup(name);
        EXPECT_EQ(absent->GetFunctionalName(), "");
        EXPECT_EQ(absent->GetGpioHWAddress(), "");
        EXPECT_EQ(absent->GetInitialValue(), 0u);
        EXPECT_EQ(absent->GetInitialDirection(), 0u);
    }
    EXPECT_EQ(table.Lookup("CHIP_PIN")->GetGpioHWAddress(), "MedusanGpio:Chip0Gpio:4");
    std::string names;
    for (const GpioInfo& info : table.SelectAllGpio()) names += info.GetFunctionalName() + ";";
    // SelectAllGpio returns rows in the order they were written, not sorted by name.
    EXPECT_EQ(names, "MED0_RESETN;ENABLE_DVDD;CHIP_PIN;");
}

TEST(GpioMappingTable, EmptyTableAndBadNamespace)
{
    ModelTest::SignedModelDb db("Inst", {});
    GpioMappingTable table("Inst");
    // An empty GPIO table raises rather than returning nothing.
    EXPECT_EQ(RaisedBy([&] { table.SelectAllGpio(); }).code, 0x30001u);
    // Namespaces containing characters such as a quote, a dot or a semicolon are refused at
    // construction.
    EXPECT_EQ(RaisedBy([] { GpioMappingTable bad("Inst\".x"); }).code, 0x3000Cu);
    EXPECT_EQ(RaisedBy([] { PortMapper bad("Inst;"); }).code, 0x3000Cu);
}
