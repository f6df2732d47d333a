#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/CommandToken.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

// The sequencer command that sets a chip's RF frequency inside a sweep, one
// per chip under the chip's prefix followed by "TuneFrequency". Frequencies
// are in MHz. Every operation returns a new function the caller appends; the
// per-build LO state lives in the command's token, so a new Context starts
// from a zero LO and the first tuning of a build always tunes the LO.
class ITuneFrequencyCommand : public ISequencerCommand {
public:
    using ISequencerCommand::ISequencerCommand;
    ~ITuneFrequencyCommand() override = default;

    // `ports` is passed on, never read; `flag` goes unchanged to the
    // synthesizer or NCO operations (the sweep builder passes false).
    virtual PILFunc TuneFrequency(Context& ctx, double frequencyMHz, std::vector<int>& ports,
                                  Korvat::RFSource rfSource, bool flag) = 0;
    // A second frequency `deltaMHz` away from what this build's last
    // TuneFrequency set.
    virtual PILFunc TuneDeltaFrequency(Context& ctx, double deltaMHz, std::vector<int>& ports,
                                       Korvat::RFSource rfSource, bool flag) = 0;
    virtual PILFunc ClosePLLs(Context& ctx) = 0;
};

// The LO state of one sweep build, all zero when made.
class TuneFrequencyParameters : public CommandToken {
public:
    // What the LO synthesizer last reported through its flag pointer.
    bool loFlag = false;
    double lastLoFrequency = 0;
    double lastNcoFrequency = 0;
};
