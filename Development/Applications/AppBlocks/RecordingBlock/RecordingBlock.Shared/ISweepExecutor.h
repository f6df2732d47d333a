#pragma once

class IConnectedInstrument;

// Runs a compiled sweep on the chips of the attached instrument. The recording
// block drives it: constructor, SetInstrument when an entry is loaded with an
// instrument, PerformInit, then per run Start, one Record per frame, Stop.
// Every operation runs on the caller's thread.
class ISweepExecutor {
public:
    virtual ~ISweepExecutor() = default;
    virtual void PerformInit() = 0;
    virtual void Record() = 0;
    virtual void DummyRecord() {}
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Trigger() = 0;
    virtual void SetInstrument(IConnectedInstrument* instrument) = 0;
};
