#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Commands/ITuneFrequencyCommand.h"

class GeneralParametersTable;
class ISynthModule;
class MedusanAnalogSynthModule;
class TxLineupModule;

class InternalTuneFrequencyParameters : public TuneFrequencyParameters {};

// The chip's own synthesizers: the analog PLL gives an LO on a grid of twice
// the reference clock, one of the two digital synthesizers (the transmit
// lineup's NCOs) the offset to the requested frequency. The split follows
// "nco_policy" (0 to 3) unless a constant NCO offset was set. An NCO beyond
// half the digital PLL clock is refused; with "CheckPllLockingStatus" the
// PLL lock indicators are read back after every tuning into a "PLL_locked"
// device trace record.
class InternalTuneFrequencyCommand : public ITuneFrequencyCommand {
public:
    // Reads the NCO band from the row's Params.
    explicit InternalTuneFrequencyCommand(CommandInfo& info);
    ~InternalTuneFrequencyCommand() override;

    static std::unique_ptr<ICommand> BuildInternalTuneFrequencyCommand(CommandInfo& info);

    std::string ClassName() override { return "InternalTuneFrequencyCommand"; }
    // A reference clock that gives no positive LO grid step raises 0x12;
    // synthesizers of the wrong class 0xE004E.
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    // Also decides, from now on, whether tunings read the PLL locks back.
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;
    PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                          bool flag) override;
    // The NCO of the last TuneFrequency moved by the delta; no range check.
    PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                               bool flag) override;
    // Shuts both PLLs; the next TuneFrequency of the build tunes the LO again.
    PILFunc ClosePLLs(Context& ctx) override;

    // frequency = lo + nco, all MHz. A policy other than 0 to 3 raises 0x30000.
    void CalculateFreqNcoLo(double frequencyMHz, double& ncoMHz, double& loMHz) const;
    void SetConstantNcoOffset(double offsetMHz);
    PILFunc ReadLockIndicatorToParamMem(double frequencyMHz);

    MedusanAnalogSynthModule* GetAnalogSynth() const { return analogSynth; }
    ISynthModule* GetDigitalSynth1() const { return digitalSynth1; }
    ISynthModule* GetDigitalSynth2() const { return digitalSynth2; }

private:
    void CheckBound(const char* function) const;
    ISynthModule& DigitalSynthOf(Korvat::RFSource rfSource) const;

    std::unique_ptr<GeneralParametersTable> generalParameters;
    MedusanAnalogSynthModule* analogSynth = nullptr;  // not owned
    ISynthModule* digitalSynth1 = nullptr;            // not owned
    ISynthModule* digitalSynth2 = nullptr;            // not owned
    TxLineupModule* txLineup = nullptr;               // not owned; only with digital-gain separation
    ISequencerCommand* portStateCommand = nullptr;    // not owned; resolved, not used
    bool digitalGainSeparation = false;
    bool checkPllLocking = false;
    bool regulationMode = false;
    double ncoStartBandMHz;
    double ncoBandWidthMHz;
    int32_t ncoPolicy = 0;
    double digitalPllClockMHz = 0;
    double referenceClockMHz = 0;
    double regulationCenterFrequencyMHz = 0;
    bool calculatedSplit = true;
    double constantNcoOffsetMHz = 0;
};
