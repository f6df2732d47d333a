#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Protocol/MedusanRxLineupParameters.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

class RecordObject;

// Which receive-memory blocks a page records into; the host keeps the others.
enum OWNERSHIP_BEHAVIOR_TYPE : int {
    OWNERSHIP_BEHAVIOR_ALL_BLOCKS = 0,
    OWNERSHIP_BEHAVIOR_LOWER_HALF = 1,
    OWNERSHIP_BEHAVIOR_UPPER_HALF = 2,
};

enum ON_PAGE_START_STOP : int {
    ON_PAGE_START = 0,
    ON_PAGE_STOP = 1,
};

// A chip's receive lineup as the sweep builder records through it. Every
// operation returns a new function for the caller to append.
class IRxLineupCommand : public ISequencerCommand {
public:
    using ISequencerCommand::ISequencerCommand;
    ~IRxLineupCommand() override;

    // The lineup needs its per-sweep parameters: this one only warns.
    PILFunc Initialize() override;

    virtual PILFunc Initialize(Context& context, int decimationFactor, int miuShift) = 0;
    virtual PILFunc SetRecordingPorts(Context& context, RecordObject& record, std::vector<int>& ports) = 0;
    virtual PILFunc DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record, int samples) = 0;
    virtual PILFunc DoRecord(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                             double duration_us) = 0;
    virtual PILFunc DoRecordAndEnableTxLineup(Context& context, Korvat::SamplingPolicy policy, RecordObject& record,
                                              int samples) = 0;
    virtual PILFunc OnPageStart(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour) = 0;
    virtual PILFunc OnPageStop(Context& context, OWNERSHIP_BEHAVIOR_TYPE behaviour) = 0;
};
