#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/TRModuleTable.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Libraries/Infra/UnitsConverter.h"

#include "Libraries/Infra/passable_ptr.h"

class DbQueryResult;
class KeyValueTable;
class PortMapper;
class TableBase;

// One row of a per-port gain table as the gain commands read it: the stop and
// start frequency (GHz for a matched row, as stored for the default row) and
// the gain in dB.
struct GainRange {
    double stop = 0;
    double start = 0;
    double gain = 0;
};

// The receive and transmit gain commands: one port's analog gain through the
// TR module of the port's chip, the register codes looked up by gain step in
// a per-chip table.
class IGainCommand : public ISequencerCommand {
public:
    using ISequencerCommand::ISequencerCommand;
    ~IGainCommand() override;

    virtual PILFunc Set(int port, double gain, Korvat::Utils::PowerRatioUnit unit) = 0;
    // Both commands report no gain range, and the ports of their chips.
    virtual double GetMaxGain() { return 0; }
    virtual double GetMinGain() { return 0; }
    virtual double GetGainResolution() { return 0; }
    virtual int GetMaxPortNumber() { return 24 * trModules.ChipCount(); }
    virtual int GetMinPortNumber() { return 0; }
    void AcquireDeviceResources(IConnectedInstrument&) override {}

protected:
    static bool IsPerPortPolicy(unsigned int policy) { return policy == 1 || policy == 2; }
    // Binds the TR modules, the port mapper and the general parameters and
    // names the per-port table in the instrument's namespace; the policy.
    unsigned int AcquireCommon(IInstrumentModel& model, const std::string& perPortTable);
    // Reads the policy; under 1 or 2 prepares the per-port lookup and reads
    // the default row (0x30001 without one). True under 1 or 2.
    bool ReadPolicy(const std::string& lookupWhere, const std::string& defaultWhere, int portColumns);

    // The front-end write of one port from the two code columns of its step row.
    using PortWrite = std::function<PILFunc(TRModule&, int chipPort, double code1, double code2)>;
    struct SetSteps {
        const char* namePrefix;    // "_SetRxGainPerPort_Port_"
        const char* label;         // the settling label after the write
        const char* settlingParam; // the command parameter of the settling time
    };
    // Set's common road: name, port address, step key, table row, write, label.
    PILFunc SetPortGain(const SetSteps& steps, int port, double gain, Korvat::Utils::PowerRatioUnit unit,
                        TableBase& stepTable, const PortWrite& write);

    // The first row the per-port query returns for `ports` whose frequency
    // range holds the frequency (GHz), ports first in the table's columns;
    // nothing when none matches or reading fails.
    static std::optional<GainRange> FindPerPortRow(DbQueryResult& query, const std::vector<double>& ports,
                                                   double frequencyGHz);
    // Per-port operations need an Initialize under gain policy 1 or 2.
    void RequirePerPortPolicy(const char* operation) const;
    std::vector<double> GetStartAndStopColumns(int portColumns) const;

    TRModuleTable trModules;
    PortMapper* portMapper = nullptr;
    // The namespace of the instrument's tables.
    std::string instrumentId;
    std::unique_ptr<KeyValueTable> generalParameters;
    // Qualified: with several instruments attached an unqualified name could
    // resolve to another instrument's table.
    std::string perPortTableName;
    passable_ptr<DbQueryResult> perPortQuery;
    GainRange defaultRow;
    unsigned int gainPolicy = 3;
    bool perPortReady = false;
};
