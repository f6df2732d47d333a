#pragma once

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/IGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/TableBase.h"
class TxLineupModule;

class TxGain_TABLE : public TableBase {
public:
    using TableBase::TableBase;
};

class TxGainPerPort_TABLE : public TableBase {
public:
    using TableBase::TableBase;
};

// One entry of the transmit gain plan.
struct TxAnalogSetGainValues {
    int txPort = 0;
    double gainStep = 0;
    int powerUnit = 0;
};

// The transmit gain of one port, and under "GainPolicy" 1 or 2 the per-port
// transmit plan: each port's level from "TxGainPerPort_TABLE" (TxPort,
// Freq_start_MHz, Freq_stop_MHz, TxGain in dB, one more column; default row
// under TX port -1) split into a digital gain common to a port group, kept
// by the chip's TX lineup (command parameter "TxLineupModule"), and an
// analog step per port. Gain steps come from "<prefix>TxGain_TABLE".
class TxGainCommand : public IGainCommand {
public:
    // TX port, start GHz, stop GHz, gain step.
    using PlanKey = std::tuple<double, double, double, double>;

    explicit TxGainCommand(CommandInfo& info);
    ~TxGainCommand() override;

    static std::unique_ptr<ICommand> BuildTxGainCommand(CommandInfo& info);

    // Under policy 1 or 2 also binds the TX lineup module (0xE004E when the
    // id names a module of another class).
    void AcquireModelResources(IInstrumentModel& model) override;
    // Under policy 1 or 2 resets the last gains of ports 0 to 23, reads the
    // step settings, the per-port query and the default row (0x30001 without
    // one). Emits nothing.
    PILFunc Initialize() override;
    // As RxGainCommand::Set, with the power-amplifier and driver codes.
    PILFunc Set(int port, double gain, Korvat::Utils::PowerRatioUnit unit) override;

    // The per-port operations raise 0xD0002 unless the last Initialize ran
    // under policy 1 or 2.
    // The port's row whose range strictly holds the frequency, else the
    // default row as stored.
    GainRange TxGain_Get(double txPort, double frequencyGHz);
    // The group's digital gain (dB, at most 0) at the frequency: what the
    // weakest port's level needs beyond the analog range. An empty port list
    // raises 0xE003A and changes nothing.
    void SetMinimumDigitalGainTable(std::vector<int> txPorts, double frequencyGHz, double power, int group);
    // The port's analog step once the group's digital gain is taken off.
    void SetTxGainTable(int port, double frequencyGHz, Korvat::Utils::PowerRatioUnit unit, double power);
    // The port's entry whose range holds the frequency, else its first
    // entry; 0x18 when the port has none.
    TxAnalogSetGainValues GetTxGainValue(int port, double frequencyGHz);

    TxGainPerPort_TABLE* Get_TxGainPerPort() { return perPortTable_.get(); }
    // Start and stop (MHz, as stored) of every per-port row; 0x30001 when empty.
    std::vector<double> GetStartAndStopFreqsSteps() { return GetStartAndStopColumns(1); }
    void ResetLastAnalogGainsTable() { lastAnalogGains_.clear(); }
    // Port to the gain step last written to it, -1 for none; the sweep
    // builder keeps it.
    std::map<int, double>& LastAnalogGains() { return lastAnalogGains_; }
    const std::map<PlanKey, TxAnalogSetGainValues>& Plan() const { return plan_; }
    double GetMinimumDigitalGain() const { return minimumDigitalGain_; }

private:
    std::map<int, double> lastAnalogGains_;
    std::unique_ptr<TxGain_TABLE> gainTable_;
    std::unique_ptr<TxGainPerPort_TABLE> perPortTable_;
    std::map<PlanKey, TxAnalogSetGainValues> plan_;
    double minimumDigitalGain_ = std::numeric_limits<double>::max();
    TxLineupModule* txLineup_ = nullptr;
    double maxStep_ = -1;
    double minStep_ = -1;
    double stepSize_ = -1;
    double analogRange_ = 0;
};
