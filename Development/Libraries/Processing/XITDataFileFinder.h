#pragma once

#include <string>

namespace Korvat::Processing {

// Names of the per-array data files the engine reads at a reset. The names
// carry no ".mat": the MAT reader adds it when the bare name does not open.
class XITDataFileFinder {
public:
    XITDataFileFinder(std::string folder, std::string arrayName);

    std::string BuildArrayDefsFilename() const;
    std::string BuildPortsCalibrationFilename() const;
    std::string BuildAntennaSimFilename_Default() const;
    std::string BuildAntennaSimFilename_Concrete() const;

private:
    std::string folder_;
    std::string arrayName_;
};

}  // namespace Korvat::Processing
