#pragma once

// Processor time of the whole process (all threads), not wall-clock time.
class Timer {
public:
    // Seconds of processor time; tests hand in a clock of their own.
    using Clock = double (*)();
    static double ProcessSeconds();

    explicit Timer(Clock clock = &ProcessSeconds);
    // Ticks per second of the process clock.
    static double GetFrequency();
    void StartTimer();
    // Seconds of processor time since StartTimer.
    double GetTime() const;

private:
    Clock clock_;
    double startTime_ = 0.0;
    double frequency_;
};
