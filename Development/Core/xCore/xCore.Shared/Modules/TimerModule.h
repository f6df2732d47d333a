#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

// Three parameters the module carries; nothing reads or writes them, yet each
// takes its generated name from the process-wide counter.
struct RegsTimerValus {
    ILParamShort hi;
    ILParamShort mid;
    ILParamShort lo;
};

// The chip's timer block: paces a group of recordings by restarting the main
// clock, loading compare value 1 and waiting for the TimerGong1 line. Keeps no
// device state; every operation returns a new IL function the caller owns.
class TimerModule : public IHWModule {
public:
    explicit TimerModule(HWModuleInfo& info);
    ~TimerModule() override;

    static std::unique_ptr<IHWModule> BuildTimerModule(HWModuleInfo& info);

    PILFunc Initialize() override;
    void AcquireModelResources(IInstrumentModel&) override {}

    PILFunc RestartMainClk();
    // The chip takes the low 48 bits of the count.
    PILFunc SetTimer(long long ticks);
    // Whole ticks of `clockMhz` in `time` units; a fraction of a tick is dropped.
    PILFunc SetTimer(int time, Korvat::Utils::TimeUnit unit, double clockMhz);
    PILFunc Wait();

private:
    RegsTimerValus timerValues;
};
