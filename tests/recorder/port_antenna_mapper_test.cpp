#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "recorder/RecorderTestSupport.h"

using TestSupport::ErrorOf;
using namespace Korvat;
using namespace Korvat::Recording;
using Korvat::Interface::AntennaPair;
using Korvat::Interface::PortPair;
using RecordingTest::TestServices;

namespace {

const char* const DEVICE = "devM";

// Antenna a on port a + 1, a = 0..23: no port 0, so a missing antenna shows.
void OpenMapping(const TestSupport::TempDir& dir)
{
    std::string rows;
    for (int antenna = 0; antenna < 24; ++antenna)
        rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(antenna) + "," +
                std::to_string(antenna + 1) + ")";
    RecordingTest::OpenDeviceDb(dir, DEVICE,
                               "CREATE TABLE AntennaToPortMappingTable (Antenna NUMERIC, Port NUMERIC, "
                               "PRIMARY KEY(Antenna));"
                               "INSERT INTO AntennaToPortMappingTable VALUES " +
                                   rows + ";");
}

std::vector<std::pair<int, int>> Pairs(const std::vector<PortPair>& pairs)
{
    std::vector<std::pair<int, int>> out;
    for (const PortPair& p : pairs) out.emplace_back(p.tx, p.rx);
    return out;
}

std::vector<std::pair<int, int>> Pairs(const std::vector<AntennaPair>& pairs)
{
    std::vector<std::pair<int, int>> out;
    for (const AntennaPair& p : pairs) out.emplace_back(p.tx, p.rx);
    return out;
}

using PairList = std::vector<std::pair<int, int>>;

}  // namespace

TEST(PortAntennaMapper, LastTxAndLastRxOfAGroupAreLeftOutOfThePairs)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    PortAntennaMapper mapper(s.services, DEVICE);
    mapper.AddPorts({1, 2}, {3, 4, 5}, {9});
    mapper.AddPorts(1, {7}, {3}, {});
    mapper.Commit();
    EXPECT_EQ(Pairs(mapper.GetPortPairs()), (PairList{{1, 3}, {1, 4}}));
    EXPECT_EQ(Pairs(mapper.GetPortPairsWithRef()), (PairList{{1, 3}, {1, 4}, {1, 5}, {7, 3}}));
    EXPECT_EQ(Pairs(mapper.GetAntennaPairs()), (PairList{{0, 2}, {0, 3}}));
    EXPECT_EQ(Pairs(mapper.GetAntennaPairsWithRef()), (PairList{{0, 2}, {0, 3}, {0, 4}, {6, 2}}));
    EXPECT_EQ(mapper.GetGroupIndex(2, 5), 0);
    EXPECT_EQ(mapper.GetGroupIndex(7, 3), 1);
    EXPECT_EQ(mapper.GetGroupsCount(), 2u);
    EXPECT_EQ(mapper.GetGroupMasterChip(0), 0);
    EXPECT_EQ(mapper.GetGroupMasterChip(1), 1);
    EXPECT_EQ(mapper.GetGroupBypassPorts(0), std::vector<int>{9});
    EXPECT_EQ(mapper.GetGroupRxPorts(0), (std::vector<int>{3, 4, 5}));
}

TEST(PortAntennaMapper, GroupIndexRefusals)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    PortAntennaMapper mapper(s.services, DEVICE);
    mapper.AddPorts({1}, {3}, {});
    EXPECT_EQ(ErrorOf([&] { mapper.GetGroupIndex(1, 3); }), "Mapping has not been updated, call RecalculateMapping");
    EXPECT_EQ(ErrorOf([&] { mapper.GetPortPairs(); }), "Mapping has not been updated, call RecalculateMapping");
    EXPECT_EQ(ErrorOf([&] { mapper.GetAntennaPairsWithRef(); }),
              "Mapping has not been updated, call RecalculateMapping");
    mapper.AddPorts({1, 2}, {3, 4}, {});
    mapper.Commit();
    mapper.Commit();
    EXPECT_EQ(ErrorOf([&] { mapper.GetGroupIndex(1, 3); }), "Ambiguous TxRx pair");
    EXPECT_EQ(ErrorOf([&] { mapper.GetGroupIndex(9, 9); }), "Invalid TxRx pair");
    EXPECT_EQ(mapper.GetGroupIndex(2, 4), 1);
    EXPECT_EQ(s.ReportedCount(), 5);
}

TEST(PortAntennaMapper, SamePortForSendingAndReceivingAddsNothing)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    PortAntennaMapper mapper(s.services, DEVICE);
    mapper.Commit();
    EXPECT_EQ(ErrorOf([&] { mapper.AddPorts({5}, {5}, {}); }), "Receiving and sending on same port (5)");
    EXPECT_EQ(mapper.GetGroupsCount(), 0u);
    EXPECT_TRUE(mapper.GetPortPairs().empty()) << "a refused group leaves the mapping committed";
}

TEST(PortAntennaMapper, ReferenceAntennas)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    PortAntennaMapper mapper(s.services, DEVICE);
    EXPECT_EQ(ErrorOf([&] { mapper.AddAntennas({-1}, {4}); }), "Abiguous TxRx pair");
    EXPECT_EQ(ErrorOf([&] { mapper.AddAntennas({2, 3}, {-1}); }), "Abiguous TxRx pair");
    EXPECT_EQ(ErrorOf([&] { mapper.AddAntennas({}, {-1}); }), "Abiguous TxRx pair");
    EXPECT_EQ(mapper.GetGroupsCount(), 0u);

    // Antenna 5 is on port 6 (low side): the transmit reference is antenna 0,
    // the receive one antenna 23.
    mapper.AddAntennas({5, -1}, {7, -1});
    // Antenna 20 is on port 21 (high side): the other way round.
    mapper.AddAntennas(2, {20, -1}, {8, -1});
    mapper.Commit();
    EXPECT_EQ(mapper.GetGroupTxPorts(0), (std::vector<int>{6, 1}));
    EXPECT_EQ(mapper.GetGroupRxPorts(0), (std::vector<int>{8, 24}));
    EXPECT_EQ(mapper.GetGroupTxPorts(1), (std::vector<int>{21, 24}));
    EXPECT_EQ(mapper.GetGroupRxPorts(1), (std::vector<int>{9, 1}));
    EXPECT_EQ(mapper.GetGroupMasterChip(1), 2);
    EXPECT_EQ(Pairs(mapper.GetAntennaPairs()), (PairList{{5, 7}, {20, 8}}));
    EXPECT_EQ(Pairs(mapper.GetAntennaPairsWithRef()), (PairList{{5, 7}, {5, 23}, {20, 8}, {20, 0}}));
}

TEST(PortAntennaMapper, UnknownAntennaAndPortMapToZero)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    const PortAntennaMapper mapper(s.services, DEVICE);
    EXPECT_EQ(mapper.AntennaToPort(3), 4);
    EXPECT_EQ(mapper.PortToAntenna(4), 3);
    EXPECT_EQ(mapper.AntennaToPort(99), 0);
    EXPECT_EQ(mapper.PortToAntenna(0), 0);
    EXPECT_EQ(mapper.PortToAntenna(99), 0);
}

TEST(PortAntennaMapper, CopiesAreIndependent)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    PortAntennaMapper mapper(s.services, DEVICE);
    mapper.AddPorts({1}, {2, 3}, {});
    mapper.Commit();
    PortAntennaMapper copy(mapper);
    copy.AddPorts({4}, {5, 6}, {});
    EXPECT_EQ(Pairs(mapper.GetPortPairs()), (PairList{{1, 2}}));
    EXPECT_THROW(copy.GetPortPairs(), std::exception);
    copy.Commit();
    EXPECT_EQ(Pairs(copy.GetPortPairs()), (PairList{{1, 2}, {4, 5}}));
    mapper = copy;
    EXPECT_EQ(mapper.GetGroupsCount(), 2u);
}

TEST(PortAntennaMapper, TableIsCreatedWhenMissingAndMustHoldRows)
{
    TestSupport::TempDir dir;
    RecordingTest::OpenDeviceDb(dir, DEVICE, "CREATE TABLE Other (a TEXT);");
    TestServices s;
    try {
        PortAntennaMapper mapper(s.services, DEVICE);
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x30001);
    }
    EXPECT_TRUE(Database::GetInstance()->IsEmptyTable(std::string(DEVICE) + ".AntennaToPortMappingTable"));
}

TEST(PortAntennaMapper, DatabaseNameThatIsNoPlainNameIsRefused)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    EXPECT_THROW(PortAntennaMapper(s.services, "devM.x; DROP TABLE y"), XException);
}

TEST(ProfilePortAntennaMapper, GroupsOfAProfileByAntennaOrByPort)
{
    TestSupport::TempDir dir;
    OpenMapping(dir);
    TestServices s;
    RecordingProfile profile;
    profile.Common().txRxGroups = {{{1, -1}, {2, 3, -1}, 3}};
    const ProfilePortAntennaMapper byAntenna(s.services, DEVICE, profile);
    EXPECT_EQ(Pairs(byAntenna.GetAntennaPairs()), (PairList{{1, 2}, {1, 3}}));
    EXPECT_EQ(byAntenna.GetGroupMasterChip(0), 0) << "the profile's master chip is not passed";

    profile.Common().txRxGroupType = Ports;
    profile.Common().txRxGroups = {{{2}, {3, 4}, boost::none}};
    const ProfilePortAntennaMapper byPort(s.services, DEVICE, profile);
    EXPECT_EQ(Pairs(byPort.GetPortPairs()), (PairList{{2, 3}}));
    EXPECT_EQ(Pairs(byPort.GetAntennaPairs()), (PairList{{1, 2}}));
    EXPECT_EQ(byPort.GetGroupIndex(2, 4), 0);
}
