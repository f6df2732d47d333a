#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Recorder/Impl/IPhasorLoader.h"
#include "Libraries/Recorder/Impl/IRecorder.h"

namespace Korvat::Recording {

// Hands the simulated recorder one frame per Load: all zeros, or the next
// frame file of a saved set whose frequencies and antenna pairs match the
// recorder's. Frames are read in number order from 0 without wrapping.
// Every operation holds the loader's own mutex.
class PhasorLoader : public IPhasorLoader {
public:
    // Reads "Recorder.LoadPhasors_Mode", "_Folder" and "_Format"; an unknown
    // name raises "Unknown enum string". The recorder is not asked anything
    // before Start.
    PhasorLoader(Korvat::Interface::Services& services, const IRecorder& recorder);
    ~PhasorLoader() override;

    void Configure(const PhasorLoaderConfig& config) override;
    void Start() const;
    // One vector per antenna pair of the recorder, one phasor per frequency.
    std::vector<std::vector<std::complex<double>>> Load() const;
    void Stop() const;

private:
    struct Impl;

    Korvat::Interface::Services& services_;
    const IRecorder& recorder_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Korvat::Recording
