#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"

namespace Korvat::Recording {

// Lets a chip idle between pages and between port groups of a sweep: a stop
// switches its LO generator, LO network and bias blocks (and, with
// "AdcDacPowerOff", its ADC0 and DACs) off, the following start on again.
// With every flag off each operation returns an empty function.
class PowerManagementCommand : public ISequencerCommand {
public:
    explicit PowerManagementCommand(CommandInfo& info);
    ~PowerManagementCommand() override;

    static std::unique_ptr<ICommand> BuildPowerManagementCommand(CommandInfo& info);

    // Reads the four Params and the sequencer clock ("DigitalPllCloclInMhz").
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    PILFunc Initialize() override;

    PILFunc OnGroupStart();
    PILFunc OnGroupStop();
    PILFunc OnPageStart();
    PILFunc OnPageStop();
    // RF power-up and power-down, the building blocks of the four above.
    PILFunc _OnGroupStart();
    PILFunc _OnGroupStop();

private:
    bool interPageIdle_ = false;
    bool interGroupIdle_ = false;
    bool adcDacPowerOff_ = false;
    int stabilizationTime_us_ = 0;
    int cyclesPerMicrosecond_ = 0;
};

}  // namespace Korvat::Recording
