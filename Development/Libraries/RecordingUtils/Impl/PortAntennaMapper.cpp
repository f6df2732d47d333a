/*
 * Keeps the port/antenna mapping of a recording. The constructor loads the device database's
 * antenna-to-port table into two lookup maps. Groups of transmit, receive and bypass ports are
 * then added, either as ports or as antennas translated through those maps. Commit derives the
 * pair lists, with and without reference pairs, and the pair-to-group index. Adding a group clears
 * the committed flag, so the pair getters and GetGroupIndex raise until Commit runs again.
 */
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"

#include <cassert>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbColumn.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Recording {

using Korvat::Interface::AntennaPair;
using Korvat::Interface::PortPair;

namespace {

const char* const NOT_COMMITTED = "Mapping has not been updated, call RecalculateMapping";
const char* const AMBIGUOUS_ANTENNA = "Abiguous TxRx pair";

// Receive ports stay below 10000, so the key is unique per pair.
int PairKey(int tx, int rx)
{
    return tx * 10000 + rx;
}

}  // namespace

class PortAntennaMapperImpl {
public:
    // Pairs in group order, then transmit order, then receive order; the ...WithRef lists also
    // hold each group's pairs with its reference receive port.
    struct Mapping {
        std::vector<PortPair> portPairs;
        std::vector<PortPair> portPairsWithRef;
        std::vector<AntennaPair> antennaPairs;
        std::vector<AntennaPair> antennaPairsWithRef;
    };

    std::vector<int> masterChips;
    std::vector<PortsStates> groups;
    // Maps a PairKey to its group index, or to -1 when the pair occurs more than once among the
    // added groups.
    std::unordered_map<int, int> pairToGroup;
    std::unordered_map<int, int> antennaToPort;
    std::unordered_map<int, int> portToAntenna;
    Mapping mapping;
    // Cleared by every AddPorts, set by Commit.
    bool committed = false;
};

PortAntennaMapper::PortAntennaMapper(Korvat::Interface::Services& services, const std::string& deviceDbName)
    : services_(services), impl_(std::make_unique<PortAntennaMapperImpl>())
{
    Database* db = Database::GetInstance();
    // The name reaches SQL: QualifiedTable accepts plain namespace names only.
    const std::string table = Database::QualifiedTable(deviceDbName, "AntennaToPortMappingTable");
    // Attached before the table is created or read, since both statements name the database's
    // namespace.
    if (!db->IsNamespaceAttached(deviceDbName)) db->Attach(deviceDbName);
    db->ExecuteNonQuery("CREATE TABLE IF NOT EXISTS " + table +
                        " (Antenna NUMERIC, Port NUMERIC, PRIMARY KEY(Antenna));");
    auto rows = db->ExecuteQuery("SELECT * FROM " + table);
    // Antenna is the primary key, so each antenna has one port; when two antennas share a port,
    // the later row wins in portToAntenna.
    for (; !rows->EndOfTable(); rows->NextRow()) {
        const int antenna = rows->Column(0)->AsInt();
        const int port = rows->Column(1)->AsInt();
        impl_->antennaToPort[antenna] = port;
        impl_->portToAntenna[port] = antenna;
    }
}

// Deep-copies the state, so later adds and commits on either copy do not affect the other.
PortAntennaMapper::PortAntennaMapper(const PortAntennaMapper& other)
    : IPortAntennaMapper(other),
      IPortAntennaSetter(other),
      services_(other.services_),
      impl_(std::make_unique<PortAntennaMapperImpl>(*other.impl_))
{
}

PortAntennaMapper& PortAntennaMapper::operator=(const PortAntennaMapper& other)
{
    if (this != &other) {
        services_ = other.services_;
        impl_ = std::make_unique<PortAntennaMapperImpl>(*other.impl_);
    }
    return *this;
}

PortAntennaMapper::~PortAntennaMapper() = default;

// Declared noreturn, so code after each MAPPER_RAISE, such as the lookups in GetGroupIndex, runs
// only when no error was raised.
void PortAntennaMapper::Raise(const char* file, const char* function, int line, const std::string& message) const
{
    Korvat::Interface::RaiseError(
        services_, Korvat::Interface::Error(Korvat::Interface::ErrorSrcInfo::Here(file, function, line), message));
}

#define MAPPER_RAISE(message) Raise(__FILE__, __func__, __LINE__, (message))

void PortAntennaMapper::CheckCommitted() const
{
    if (!impl_->committed) MAPPER_RAISE(NOT_COMMITTED);
}

const std::vector<PortPair>& PortAntennaMapper::GetPortPairs() const
{
    CheckCommitted();
    return impl_->mapping.portPairs;
}

const std::vector<PortPair>& PortAntennaMapper::GetPortPairsWithRef() const
{
    CheckCommitted();
    return impl_->mapping.portPairsWithRef;
}

const std::vector<AntennaPair>& PortAntennaMapper::GetAntennaPairs() const
{
    CheckCommitted();
    return impl_->mapping.antennaPairs;
}

const std::vector<AntennaPair>& PortAntennaMapper::GetAntennaPairsWithRef() const
{
    CheckCommitted();
    return impl_->mapping.antennaPairsWithRef;
}

std::size_t PortAntennaMapper::GetGroupsCount() const
{
    // Counts the groups added, committed or not, so it needs no Commit.
    return impl_->groups.size();
}

int PortAntennaMapper::GetGroupIndex(int txPort, int rxPort) const
{
    CheckCommitted();
    // Ports outside the added groups give "Invalid TxRx pair"; a pair in two groups gives
    // "Ambiguous TxRx pair".
    auto it = impl_->pairToGroup.find(PairKey(txPort, rxPort));
    if (it == impl_->pairToGroup.end()) MAPPER_RAISE("Invalid TxRx pair");
    if (it->second == -1) MAPPER_RAISE("Ambiguous TxRx pair");
    return it->second;
}

int PortAntennaMapper::GetGroupMasterChip(int group) const
{
    // The index is checked only by assert, so builds with NDEBUG do not catch an out-of-range
    // group; the same holds for the three getters below.
    assert(group >= 0 && static_cast<std::size_t>(group) < impl_->masterChips.size());
    return impl_->masterChips[static_cast<std::size_t>(group)];
}

const std::vector<int>& PortAntennaMapper::GetGroupTxPorts(int group) const
{
    assert(group >= 0 && static_cast<std::size_t>(group) < impl_->groups.size());
    return impl_->groups[static_cast<std::size_t>(group)].tx;
}

const std::vector<int>& PortAntennaMapper::GetGroupRxPorts(int group) const
{
    assert(group >= 0 && static_cast<std::size_t>(group) < impl_->groups.size());
    return impl_->groups[static_cast<std::size_t>(group)].rx;
}

const std::vector<int>& PortAntennaMapper::GetGroupBypassPorts(int group) const
{
    assert(group >= 0 && static_cast<std::size_t>(group) < impl_->groups.size());
    return impl_->groups[static_cast<std::size_t>(group)].bypass;
}

int PortAntennaMapper::AntennaToPort(int antenna) const
{
    auto it = impl_->antennaToPort.find(antenna);
    return it == impl_->antennaToPort.end() ? 0 : it->second;
}

int PortAntennaMapper::PortToAntenna(int port) const
{
    auto it = impl_->portToAntenna.find(port);
    return it == impl_->portToAntenna.end() ? 0 : it->second;
}

void PortAntennaMapper::AddPorts(const std::vector<int>& tx, const std::vector<int>& rx,
                                 const std::vector<int>& bypass)
{
    AddPorts(0, tx, rx, bypass);
}

void PortAntennaMapper::AddPorts(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx,
                                 const std::vector<int>& bypass)
{
    // Checked before anything is stored: a group with a port that both sends and receives raises
    // and is not added. For example, tx {1,2} with rx {2,3} fails on port 2.
    for (int t : tx)
        for (int r : rx)
            if (t == r) MAPPER_RAISE("Receiving and sending on same port (" + std::to_string(t) + ")");
    impl_->groups.push_back(PortsStates{tx, rx, bypass});
    impl_->masterChips.push_back(masterChip);
    // Any new group invalidates the derived lists until the next Commit.
    impl_->committed = false;
}

void PortAntennaMapper::AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx)
{
    AddAntennas(0, tx, rx);
}

void PortAntennaMapper::AddAntennas(int masterChip, const std::vector<int>& txAntennas,
                                    const std::vector<int>& rxAntennas)
{
    // Antennas 0 and 23 sit at the two ends of the array: a reference is taken
    // from the end opposite the group's other antenna.
    constexpr int LOW_END = 0;
    constexpr int HIGH_END = 23;
    constexpr int LAST_LOW_PORT = 11;

    // These copies start as antenna numbers and are overwritten in place with port numbers.
    std::vector<int> txPorts(txAntennas);
    std::vector<int> rxPorts(rxAntennas);
    int choice = -1;
    if (txPorts.size() == 1) {
        // A lone transmit antenna cannot be the reference. When no reference was chosen on the
        // transmit side, a -1 among the receive antennas raises as well.
        if (txPorts[0] == -1) MAPPER_RAISE(AMBIGUOUS_ANTENNA);
        txPorts[0] = AntennaToPort(txPorts[0]);
    } else {
        for (std::size_t i = 0; i < txPorts.size(); ++i) {
            if (txPorts[i] != -1) {
                txPorts[i] = AntennaToPort(txPorts[i]);
                continue;
            }
            // Trace with tx {5,-1}: if antenna 5 is on port 3, choice is 0 (3 <= 11), so -1
            // becomes antenna 0's port and an rx -1 becomes antenna 23's. If antenna 5 is on port
            // 14, those swap.
            const int other = txAntennas[i == 0 ? 1 : 0];
            choice = AntennaToPort(other) <= LAST_LOW_PORT ? LOW_END : HIGH_END;
            txPorts[i] = AntennaToPort(choice);
        }
    }
    for (int& antenna : rxPorts) {
        if (antenna == -1) {
            if (choice == -1) MAPPER_RAISE(AMBIGUOUS_ANTENNA);
            antenna = choice == LOW_END ? HIGH_END : LOW_END;
        }
        // Every receive entry, given or chosen, is translated here; an antenna missing from the
        // table gives port 0.
        antenna = AntennaToPort(antenna);
    }
    // The translated group has no bypass ports and still goes through the same-port check in
    // AddPorts.
    AddPorts(masterChip, txPorts, rxPorts, {});
}

void PortAntennaMapper::Commit()
{
    PortAntennaMapperImpl& s = *impl_;
    // Nothing to rebuild: no group has been added since the last Commit.
    if (s.committed) return;

    // Built in locals and moved in only at the end, so a throw part way leaves the previous
    // mapping and flag in place.
    PortAntennaMapperImpl::Mapping mapping;
    // Trace for tx {1,2}, rx {5,6,7}: port 2 is skipped, portPairsWithRef gets (1,5),(1,6),(1,7)
    // and portPairs gets (1,5),(1,6). A group with tx {1}, rx {5} adds only (1,5), to the WithRef
    // list alone.
    for (const PortsStates& group : s.groups) {
        for (int tx : group.tx) {
            // The last transmit port of a group with several is in no pair.
            if (group.tx.size() >= 2 && tx == group.tx.back()) continue;
            for (int rx : group.rx) {
                mapping.portPairsWithRef.push_back({tx, rx});
                // The last receive port is the group's reference.
                if (rx != group.rx.back()) mapping.portPairs.push_back({tx, rx});
            }
        }
    }
    // Antenna lists follow the port lists one to one, so the i-th entries describe the same pair;
    // an unmapped port becomes antenna 0.
    for (const PortPair& pair : mapping.portPairs)
        mapping.antennaPairs.push_back({PortToAntenna(pair.tx), PortToAntenna(pair.rx)});
    for (const PortPair& pair : mapping.portPairsWithRef)
        mapping.antennaPairsWithRef.push_back({PortToAntenna(pair.tx), PortToAntenna(pair.rx)});

    std::unordered_map<int, int> pairToGroup;
    for (std::size_t i = 0; i < s.groups.size(); ++i) {
        // Unlike the pair lists, every transmit and receive port, the last ones included, is
        // indexed here.
        for (int tx : s.groups[i].tx) {
            for (int rx : s.groups[i].rx) {
                auto [it, inserted] = pairToGroup.emplace(PairKey(tx, rx), static_cast<int>(i));
                // A key met a second time, in another group or the same one, is marked -1 as
                // ambiguous.
                if (!inserted) it->second = -1;
            }
        }
    }
    s.mapping = std::move(mapping);
    s.pairToGroup = std::move(pairToGroup);
    s.committed = true;
}

ProfilePortAntennaMapper::ProfilePortAntennaMapper(Korvat::Interface::Services& services,
                                                   const std::string& deviceDbName,
                                                   const Korvat::RecordingProfile& profile)
    : mapper_(services, deviceDbName)
{
    const Korvat::RecordingCommonProfile& common = profile.Common();
    // The profile's master chips are not read here, so every group gets chip 0.
    for (const Korvat::TxRxGroup& group : common.txRxGroups) {
        if (common.txRxGroupType != Korvat::Antennas)
            mapper_.AddPorts(group.txList, group.rxList, {});
        else
            mapper_.AddAntennas(group.txList, group.rxList);
    }
    // Committed here so the read-only getters can be used right away.
    mapper_.Commit();
}

}  // namespace Korvat::Recording
