#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"
#include "modules/ChipRig.h"

namespace SweepBuilderTest {

// A model of `chips` chip modules from the test database with the sweep
// builder's content (dbfixtures/SweepDb.h) and `extra` general parameters
// on top; the builder over it and sweep settings with a calculator.
struct SweepRig {
    // kChips: only chip modules on one board's tables; kDevice: the full
    // device database of `chips` boards (DeviceDb.h).
    enum Kind { kChips, kDevice };
    // `sql` runs on the database after the sweep tables (rows of a test's own);
    // `logen` adds LO rows to every board of a device (kDevice).
    explicit SweepRig(int chips, std::vector<std::pair<std::string, std::string>> extra = {}, Kind kind = kChips,
                      bool internalTuner = false, const std::string& sql = "",
                      const std::vector<std::array<double, 6>>& logen = {});
    ~SweepRig();

    ChipTest::ChipRig chip;
    IInstrumentModel* model = nullptr;
    Korvat::Interface::Services services;
    std::unique_ptr<SweepParameters> settings;
    std::unique_ptr<RecordingSweepBuilder> builder;
};

// A committed mapping of fixed groups, as the builder reads it.
struct FixedMapper : Korvat::Recording::IPortAntennaMapper {
    struct Group {
        std::vector<int> tx, rx, bypass;
        int master = 0;
    };
    std::vector<Group> groups;

    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return pairs; }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairsWithRef() const override { return pairs; }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override { return antennaPairs; }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairsWithRef() const override { return antennaPairs; }
    std::size_t GetGroupsCount() const override { return groups.size(); }
    int GetGroupIndex(int, int) const override { return 0; }
    int GetGroupMasterChip(int g) const override { return groups.at(static_cast<std::size_t>(g)).master; }
    const std::vector<int>& GetGroupTxPorts(int g) const override { return groups.at(static_cast<std::size_t>(g)).tx; }
    const std::vector<int>& GetGroupRxPorts(int g) const override { return groups.at(static_cast<std::size_t>(g)).rx; }
    const std::vector<int>& GetGroupBypassPorts(int g) const override
    {
        return groups.at(static_cast<std::size_t>(g)).bypass;
    }
    int AntennaToPort(int a) const override { return a; }
    int PortToAntenna(int p) const override { return p; }

    std::vector<Korvat::Interface::PortPair> pairs;
    std::vector<Korvat::Interface::AntennaPair> antennaPairs;
};

}  // namespace SweepBuilderTest
