/*
 * Emits sequencer IL for the timer block and never touches hardware itself. Initialize hands over
 * to RestartMainClk. The two SetTimer overloads reduce a tick count or a timed interval to three
 * 16-bit compare registers, and Wait suspends the sequence on the timer-gong-1 signal.
 */
#include "Core/xCore/xCore.Shared/Modules/TimerModule.h"

#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/SequencerProfiler.h"

namespace {

PILFunc NewIl(const char* signature)
{
    // Each function is labelled with the class prefix and the given signature, records this file
    // and line as its origin, and carries the "ANY" tag.
    return PILFunc(new ILFunction(__FILE__, std::string("PILFunc TimerModule::") + signature, __LINE__, "ANY"));
}

}  // namespace

TimerModule::TimerModule(HWModuleInfo& info) : IHWModule(info) {}

TimerModule::~TimerModule() = default;

std::unique_ptr<IHWModule> TimerModule::BuildTimerModule(HWModuleInfo& info)
{
    return std::make_unique<TimerModule>(info);
}

PILFunc TimerModule::Initialize()
{
    return RestartMainClk();
}

PILFunc TimerModule::RestartMainClk()
{
    PILFunc il = NewIl("RestartMainClk()");
    // The profiler's clock-reset command goes in ahead of the control writes, and ctrl3 is written
    // before ctrl1.
    il->Add(SequencerProfiler::ClockReset());
    Regs::Config::Timer_ctrl3 ctrl3;
    ctrl3.fields[0].SetValue(1);
    il->Write(ctrl3);
    Regs::Config::Timer_ctrl1 ctrl1;
    ctrl1.fields[0].SetValue(1);
    il->Write(ctrl1);
    return il;
}

PILFunc TimerModule::SetTimer(long long ticks)
{
    PILFunc il = NewIl("SetTimer(long long int)");
    Regs::Config::Timer_comp1_hi hi;
    // The high part is written first. For example, ticks 0x000123456789 give hi 0x0001, mid 0x2345
    // and lo 0x6789, and bits from 48 up are masked away.
    hi.fields[0].SetValue(static_cast<int>((ticks >> 32) & 0xFFFF));
    il->Write(hi);
    Regs::Config::Timer_comp1_mid mid;
    mid.fields[0].SetValue(static_cast<int>((ticks >> 16) & 0xFFFF));
    il->Write(mid);
    Regs::Config::Timer_comp1_lo lo;
    lo.fields[0].SetValue(static_cast<int>(ticks & 0xFFFF));
    il->Write(lo);
    return il;
}

PILFunc TimerModule::SetTimer(int time, Korvat::Utils::TimeUnit unit, double clockMhz)
{
    using Korvat::Utils::UnitsConverter;
    // Both values are brought to base units, so 10 ms at 100 MHz is 0.01 s × 1e8 Hz = 1,000,000
    // ticks.
    const double seconds = UnitsConverter::ConvertTime(time, unit, Korvat::Utils::Sec);
    const double hertz = UnitsConverter::ConvertFrequency(clockMhz, Korvat::Utils::MHz, Korvat::Utils::Hz);
    return SetTimer(static_cast<long long>(hertz * seconds));
}

PILFunc TimerModule::Wait()
{
    PILFunc il = NewIl("Wait()");
    // The sequence stalls here until the timer-gong-1 signal arrives, with 0 as the wait's second
    // argument.
    il->Append(new ILWait(WAIT_SIGNAL_TIMER_GONG1, 0));
    return il;
}
