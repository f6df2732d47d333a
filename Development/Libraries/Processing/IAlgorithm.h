#pragma once

#include <complex>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace Korvat::Interface {

// One antenna pair of a recorded frame and its phasors, one per configured
// frequency, in the order given to ConfigFrequencies.
struct PairMeasurements {
    AntennaPair pair;
    std::vector<std::complex<double>> phasors;
};

// Where the sensor was when a frame was recorded; read only when isSet.
struct Location {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool isSet = false;
};

}  // namespace Korvat::Interface

namespace Korvat::Processing {

// A processing algorithm as the session drives it: set up once, then one
// Process per recorded frame.
class IAlgorithm {
public:
    enum Mode : int { Calibration = 1, Imaging = 2, Leakage = 3 };

    virtual ~IAlgorithm() {}
    virtual void Initialize(const std::string& arrayName, const std::string& algorithmName) = 0;
    virtual void ConfigStart() = 0;
    virtual void ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) = 0;
    virtual void ConfigFrequencies(const std::vector<double>& frequencies) = 0;
    virtual void ConfigCommit() = 0;
    virtual void Prepare(Mode mode) = 0;
    virtual void Process(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                         const Korvat::Interface::Location& location) = 0;
    virtual void Finalize() = 0;
};

}  // namespace Korvat::Processing
