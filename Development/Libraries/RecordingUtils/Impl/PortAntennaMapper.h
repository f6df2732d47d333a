#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"

namespace Korvat::Recording {

// The port lists of one group, in the order given.
struct PortsStates {
    std::vector<int> tx;
    std::vector<int> rx;
    std::vector<int> bypass;
};

class PortAntennaMapperImpl;

// Translates antennas to ports with the device database's
// "<db>.AntennaToPortMappingTable" (created when missing) and derives the
// pair lists and group indexes of the groups added. A copy is independent.
class PortAntennaMapper : public IPortAntennaMapper, public IPortAntennaSetter {
public:
    PortAntennaMapper(Korvat::Interface::Services& services, const std::string& deviceDbName);
    PortAntennaMapper(const PortAntennaMapper& other);
    PortAntennaMapper& operator=(const PortAntennaMapper& other);
    ~PortAntennaMapper() override;

    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override;
    const std::vector<Korvat::Interface::PortPair>& GetPortPairsWithRef() const override;
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override;
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairsWithRef() const override;
    std::size_t GetGroupsCount() const override;
    int GetGroupIndex(int txPort, int rxPort) const override;
    int GetGroupMasterChip(int group) const override;
    const std::vector<int>& GetGroupTxPorts(int group) const override;
    const std::vector<int>& GetGroupRxPorts(int group) const override;
    const std::vector<int>& GetGroupBypassPorts(int group) const override;
    // An antenna missing from the table maps to port 0 (the recording block
    // relies on it), a port missing from it to antenna 0.
    int AntennaToPort(int antenna) const override;
    int PortToAntenna(int port) const override;

    void AddPorts(const std::vector<int>& tx, const std::vector<int>& rx, const std::vector<int>& bypass) override;
    void AddPorts(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx,
                  const std::vector<int>& bypass) override;
    // Antenna -1 is the group's reference, chosen from its other antennas.
    void AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx) override;
    void AddAntennas(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx) override;
    void Commit() override;

private:
    void CheckCommitted() const;
    [[noreturn]] void Raise(const char* file, const char* function, int line, const std::string& message) const;

    Korvat::Interface::Services services_;
    std::unique_ptr<PortAntennaMapperImpl> impl_;
};

// A read-only mapper built and committed in one step from a recording
// profile; every group gets master chip 0.
class ProfilePortAntennaMapper : public IPortAntennaMapper {
public:
    ProfilePortAntennaMapper(Korvat::Interface::Services& services, const std::string& deviceDbName,
                             const Korvat::RecordingProfile& profile);

    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return mapper_.GetPortPairs(); }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairsWithRef() const override
    {
        return mapper_.GetPortPairsWithRef();
    }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override
    {
        return mapper_.GetAntennaPairs();
    }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairsWithRef() const override
    {
        return mapper_.GetAntennaPairsWithRef();
    }
    std::size_t GetGroupsCount() const override { return mapper_.GetGroupsCount(); }
    int GetGroupIndex(int txPort, int rxPort) const override { return mapper_.GetGroupIndex(txPort, rxPort); }
    int GetGroupMasterChip(int group) const override { return mapper_.GetGroupMasterChip(group); }
    const std::vector<int>& GetGroupTxPorts(int group) const override { return mapper_.GetGroupTxPorts(group); }
    const std::vector<int>& GetGroupRxPorts(int group) const override { return mapper_.GetGroupRxPorts(group); }
    const std::vector<int>& GetGroupBypassPorts(int group) const override
    {
        return mapper_.GetGroupBypassPorts(group);
    }
    int AntennaToPort(int antenna) const override { return mapper_.AntennaToPort(antenna); }
    int PortToAntenna(int port) const override { return mapper_.PortToAntenna(port); }

private:
    PortAntennaMapper mapper_;
};

}  // namespace Korvat::Recording
