#pragma once

#include <memory>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/IRxLineupCommand.h"

class MedusanRxLineupModule;

namespace Korvat::Recording {
struct SamplingParams;
}

// One chip's receive-lineup recording: lineup set-up per sweep, the port
// selection, records laid one after the other in the page's receive memory
// through a compile-time position label, the hand-over of the four memory
// blocks at page start and stop, and the lineup's capacity, shift and gain
// for the sweep planner. Per-build state lives in MedusanRxLineupParameters.
class MedusanRxLineupCommand : public IRxLineupCommand {
public:
    // Params "RecordingMode" ("RAW", "ADCW", else decimated), "ADC" ("ADC0",
    // else wideband) and the required "MultiChipCyclesAmbiguity".
    explicit MedusanRxLineupCommand(CommandInfo& info);
    ~MedusanRxLineupCommand() override;

    static std::unique_ptr<ICommand> BuildMedusanRxLineupCommand(CommandInfo& info);

    // Reads the general parameters (absent: 0x3000F) and binds the module
    // named by Params "RX_Lineup", which must be a MedusanRxLineupModule.
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;
    CommandToken* CreateToken() override;

    using IRxLineupCommand::Initialize;
    PILFunc Initialize(Context& context, int decimationFactor, int miuShift) override;
    PILFunc ExtInitialize(Context& context, RECORDING_MODE mode, ADC_SELECT adc, int decimationFactor,
                          int miuShift);
    void UpdateRxMemorySampleRate(MedusanRxLineupParameters& token);

    // Emits a port selection only when the ports differ from the build's last.
    PILFunc SetRecordingPorts(Context& context, RecordObject& record, std::vector<int>& ports) override;
    PILFunc ExtSetRecordingPorts(Context& context, RECORDING_MODE mode, std::vector<int>& ports);

    PILFunc DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record, int samples) override;
    PILFunc DoRecordAndEnableTxLineup(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                                      int samples) override;
    PILFunc DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                     double duration_us) override;
    PILFunc DoRecordCommon(Context& context, Korvat::SamplingPolicy policy, RecordObject& record, int samples,
                           bool enableTxLineup);
    // A record at a fixed receive-memory address: the position label stays and
    // the record is not attached to the page.
    PILFunc ExtDoRecordSpecificAddr(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                                    int samples, int address);

    void CalculateADSRNumberOfCycles(Korvat::SamplingPolicy policy, MedusanRxLineupParameters& token, int samples,
                                     int& samplesPerPort, int& cycles);
    void CalculateReorderingIndex(MedusanRxLineupParameters& token, RecordObject& record);
    // In every group of four ports the second and third swap.
    static int GetPortRxIndex(int port);
    // The rank of each port's receive index among the ports: the lineup's
    // storage order.
    static std::vector<int> GetRxPortIndexes(std::vector<int>& ports);

    PILFunc OnPageStart(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour) override;
    PILFunc OnPageStop(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour) override;
    // A behaviour other than 0, 1, 2 raises 0xE0041.
    PILFunc OnPageStartOrStop(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour, ON_PAGE_START_STOP which);

    int CalcRxLineupMiuShift(Korvat::Recording::SamplingParams& params);
    double CalcDigitalLineUpGain(Korvat::Recording::SamplingParams& params);
    // More channels than the lineup takes raise 0xE0042 when raiseError is set.
    void CheckRxLineupCapacity(Korvat::Recording::SamplingParams& params, int channels, bool raiseError);

    RECORDING_MODE GetRecordingMode() const { return recordingMode; }
    ADC_SELECT GetAdcSelect() const { return adcSelect; }

private:
    MedusanRxLineupParameters& Token(Context& context);

    RECORDING_MODE recordingMode = RECORDING_MODE_DECIMATED;
    ADC_SELECT adcSelect = ADC_SELECT_ADC0;
    int multiChipCyclesAmbiguity = 0;
    int pllClockMhz = 0;
    bool backwardCompatibleSeqCode = true;
    MedusanRxLineupModule* lineup = nullptr;  // owned by the model
};
