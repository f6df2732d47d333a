#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// One recorded frame, indexed [group][receive column][...]. A receive column
// is the system-wide port, chip * 24 + the chip's own receive port; a column
// that the frame did not record holds an empty list.
struct RecordingBuffer {
    // One phasor per frequency index (per bin and chirp for chirp sweeps).
    std::vector<std::vector<std::vector<std::complex<double>>>> phasors;
    // The samples behind them, frequency f at f * n .. f * n + n - 1, n the
    // samples per phasor; kept only while raw fetching is on.
    std::vector<std::vector<std::vector<uint16_t>>> rawSamples;
};
