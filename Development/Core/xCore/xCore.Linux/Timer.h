#pragma once

// Processor time of the whole process (all threads), not wall-clock time.
class Timer {
public:
    Timer();
    // Ticks per second of the process clock.
    static double GetFrequency();
    void StartTimer();
    // Seconds of processor time since StartTimer.
    double GetTime() const;

private:
    double startTime_ = 0.0;
    double frequency_;
};
