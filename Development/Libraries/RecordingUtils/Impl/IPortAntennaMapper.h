#pragma once

#include <cstddef>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace Korvat::Recording {

// The read side of the port/antenna mapping of a recording: pair lists with
// and without the reference pairs, the groups as added, and the two
// translations. Pair lists and group indexes need a committed mapping.
class IPortAntennaMapper {
public:
    virtual ~IPortAntennaMapper() = default;

    virtual const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const = 0;
    virtual const std::vector<Korvat::Interface::PortPair>& GetPortPairsWithRef() const = 0;
    virtual const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const = 0;
    virtual const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairsWithRef() const = 0;
    virtual std::size_t GetGroupsCount() const = 0;
    virtual int GetGroupIndex(int txPort, int rxPort) const = 0;
    virtual int GetGroupMasterChip(int group) const = 0;
    virtual const std::vector<int>& GetGroupTxPorts(int group) const = 0;
    virtual const std::vector<int>& GetGroupRxPorts(int group) const = 0;
    virtual const std::vector<int>& GetGroupBypassPorts(int group) const = 0;
    virtual int AntennaToPort(int antenna) const = 0;
    virtual int PortToAntenna(int port) const = 0;
};

// The write side: groups are added, then Commit derives the pair lists.
class IPortAntennaSetter {
public:
    virtual ~IPortAntennaSetter() = default;

    virtual void AddPorts(const std::vector<int>& tx, const std::vector<int>& rx,
                          const std::vector<int>& bypass) = 0;
    virtual void AddPorts(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx,
                          const std::vector<int>& bypass) = 0;
    virtual void AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx) = 0;
    virtual void AddAntennas(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx) = 0;
    virtual void Commit() = 0;
};

}  // namespace Korvat::Recording
