#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Commands/ITuneFrequencyCommand.h"

class ISynthModule;
class TxLineupModule;

// The three tune-frequency commands that need no frequency plan of their
// own. Their module references stay empty until AcquireModelResources; an
// operation asked before it raises 0xD0002.

// One LO synthesizer on a grid of the NCO band width ("NCOBandWidthFrequencyInMHz",
// from "NCOStartBandFrequencyInMHz"), the transmit lineup's NCO of RF source 0
// adding the rest; TuneDeltaFrequency moves the NCO of RF source 1.
class TuneFrequencyCommand : public ITuneFrequencyCommand {
public:
    explicit TuneFrequencyCommand(CommandInfo& info);
    ~TuneFrequencyCommand() override;

    static std::unique_ptr<ICommand> BuildTuneFrequencyCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;
    // Reads the two NCO keys on every call: a width not above 0 raises 0x12,
    // a frequency whose grid index is no int 0xA0002.
    PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                          bool flag) override;
    PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                               bool flag) override;
    PILFunc ClosePLLs(Context& ctx) override;

private:
    ISynthModule* loSynth = nullptr;      // not owned
    TxLineupModule* txLineup = nullptr;  // not owned
};

// Synthesizer 1 ("Synth1") tuned directly, synthesizer 2 ("Synth2") as an
// offset from it.
class NewTuneFrequencyParameters : public TuneFrequencyParameters {};

class NewTuneFrequencyCommand : public ITuneFrequencyCommand {
public:
    explicit NewTuneFrequencyCommand(CommandInfo& info);
    ~NewTuneFrequencyCommand() override;

    static std::unique_ptr<ICommand> BuildTuneFrequencyCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;
    // Empty when the frequency is the build's last one.
    PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                          bool flag) override;
    PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                               bool flag) override;
    PILFunc ClosePLLs(Context& ctx) override;

private:
    ISynthModule* synth1 = nullptr;  // not owned
    ISynthModule* synth2 = nullptr;  // not owned
};

// One synthesizer per RF source ("RFSource1Synth" on source 0,
// "RFSource2Synth" on source 1), every tuning followed by a settling wait
// of "TuneWaitTime" (20) or "TuneDeltaWaitTime" (200) times half the
// digital PLL clock in MHz, in sequencer cycles. It never skips a tuning.
class CombinedTuneFrequencyParameters : public TuneFrequencyParameters {};

class CombinedTuneFrequencyCommand : public ITuneFrequencyCommand {
public:
    explicit CombinedTuneFrequencyCommand(CommandInfo& info);
    ~CombinedTuneFrequencyCommand() override;

    static std::unique_ptr<ICommand> BuildCombinedTuneFrequencyCommand(CommandInfo& info);

    // Synthesizers on other sources raise 0xE0045; a wait that is negative or
    // beyond 32 bits of cycles 0x12.
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;
    PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                          bool flag) override;
    PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports, Korvat::RFSource rfSource,
                               bool flag) override;
    PILFunc ClosePLLs(Context& ctx) override;

    unsigned TuneWaitCycles() const { return tuneWaitCycles; }
    unsigned DeltaWaitCycles() const { return deltaWaitCycles; }

private:
    ISynthModule& SynthOf(Korvat::RFSource rfSource, const char* function) const;

    ISynthModule* source0Synth = nullptr;         // not owned
    ISynthModule* source1Synth = nullptr;         // not owned
    ISequencerCommand* portStateCommand = nullptr;  // not owned; resolved, not used
    int tuneWait = 20;
    int deltaWait = 200;
    int clockFactor = 0;
    unsigned tuneWaitCycles = 0;
    unsigned deltaWaitCycles = 0;
};

// Shared by the tune-frequency commands.
namespace TuneFrequencyShared {

// The command's token in the build of `ctx`.
TuneFrequencyParameters& TokenOf(ISequencerCommand& command, Context& ctx);

// `index`, a ceil or floor of a grid division, as the int the LO grid takes;
// a value no int holds (NaN and infinities included) raises 0xA0002 naming
// the frequency, so no out-of-range conversion happens.
int GridIndex(double index, double frequencyMHz, const char* function);

// Appends the LO synthesizer's tuning to `il` unless `loMHz` is the build's
// last LO (NaN on either side counts as a change), and returns the LO flag:
// the synthesizer's new report, or the one the token kept.
bool AppendLoUnlessSet(ILFunction& il, TuneFrequencyParameters& token, ISynthModule& synth, double loMHz,
                       bool trailing);

}  // namespace TuneFrequencyShared
