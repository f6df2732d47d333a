/*
 * Configuration given to a phasor loader: whether it supplies zero phasors or reads them from a
 * phasor file set, plus that set's folder and frame format.
 */
#pragma once

#include <string>

#include "Libraries/Recorder/Impl/IPhasorSaver.h"

namespace Korvat::Recording {

struct PhasorLoaderConfig {
    enum Mode : int {
        ZeroPhasors = 0,
        PhasorFiles = 1,
    };

    Mode mode = ZeroPhasors;
    // Without a trailing separator.
    std::string folder;
    PhasorFileFormat format = PhasorFileFormat::Mat;
};

class IPhasorLoader {
public:
    virtual ~IPhasorLoader() = default;
    virtual void Configure(const PhasorLoaderConfig& config) = 0;
};

}  // namespace Korvat::Recording
