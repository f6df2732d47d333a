#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/IGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/TableBase.h"

class RxGain_TABLE : public TableBase {
public:
    using TableBase::TableBase;
};

class RxGainPerPort_TABLE : public TableBase {
public:
    using TableBase::TableBase;
};

// One entry of the receive gain plan.
struct RxAnalogSetGainValues {
    int rxPort = 0;
    double gainStep = 0;
    // The lookup found the entry by its two ports alone.
    bool portsOnly = false;
    // Cleared when a lookup matched the entry by frequency range: no further
    // TX port need be tried for the RX port.
    bool keepSearching = true;
    int powerUnit = 0;
};

// The receive gain of one port, and under "GainPolicy" 1 or 2 the per-port
// receive gain plan the sweep builder fills per frequency and reads back.
// Per-port gains come from the instrument's "RxGainPerPort_TABLE" (TxPort,
// RxPort, Freq_start_MHz, Freq_stop_MHz, RxGain in dB) with a default row
// under TX and RX port -1; gain steps from "<prefix>RxGain_TABLE".
class RxGainCommand : public IGainCommand {
public:
    // TX port, RX port, start GHz, stop GHz, gain step.
    using PlanKey = std::tuple<double, double, double, double, double>;

    explicit RxGainCommand(CommandInfo& info);
    ~RxGainCommand() override;

    static std::unique_ptr<ICommand> BuildRxGainCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    // Resets the last gains of ports 0 to 23 and reads the gain settings;
    // under policy 1 or 2 also the per-port query and the default row
    // (0x30001 without one). Emits nothing.
    PILFunc Initialize() override;
    // The port's gain code from the step floor(gain in dB): 0x3000E for a
    // step without a row, 0x3000F for an unknown port, 0xE004E for a chip
    // without a TR module.
    PILFunc Set(int port, double gain, Korvat::Utils::PowerRatioUnit unit) override;

    // The per-port row of the pair whose range strictly holds the frequency,
    // else the default row (stop and start -1). The three per-port operations
    // raise 0xD0002 unless the last Initialize ran under policy 1 or 2.
    GainRange RxGain_Get(double txPort, double rxPort, double frequencyGHz);
    // Plans every (TX, RX) pair at the frequency, skipping the LO
    // transmission port of every chip; two specific gains that disagree for
    // one RX port raise 0x50000, entries planned before staying.
    void SetRxGainTable(std::vector<int> rxPorts, std::vector<int> txPorts, double frequencyGHz,
                        Korvat::Utils::PowerRatioUnit unit);
    // Under policy 1 the pair's entry whose range holds the frequency, else
    // the pair's first entry; 0x18 when the pair has none.
    RxAnalogSetGainValues GetRxGainValue(int rxPort, int txPort, double frequencyGHz);

    RxGainPerPort_TABLE* Get_RxGainPerPort() { return perPortTable_.get(); }
    // Start and stop (MHz, as stored) of every per-port row; 0x30001 when empty.
    std::vector<double> GetStartAndStopFreqsSteps() { return GetStartAndStopColumns(2); }
    void ResetLastAnalogGainsTable() { lastAnalogGains_.clear(); }
    // Port to the gain step last written to it, -1 for none; the sweep
    // builder keeps it.
    std::map<unsigned int, double>& LastAnalogGains() { return lastAnalogGains_; }
    const std::map<PlanKey, RxAnalogSetGainValues>& Plan() const { return plan_; }

private:
    std::map<unsigned int, double> lastAnalogGains_;
    std::unique_ptr<RxGain_TABLE> gainTable_;
    std::unique_ptr<RxGainPerPort_TABLE> perPortTable_;
    std::map<PlanKey, RxAnalogSetGainValues> plan_;
    double maxStep_ = -1;
    double minStep_ = -1;
    double stepSize_ = -1;
    int loTransmissionPort_ = -1;
};
