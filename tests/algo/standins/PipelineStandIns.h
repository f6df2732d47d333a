#pragma once

// Stand-ins for the imaging pipelines, written from what the block and its
// database preparation expect of them. Each function is a source file of
// its own; what they return and what they saw lives in one log.

#include <map>
#include <string>

#include "Core/Algo/Source/Pipelines.h"

namespace PipelineStandIns {

struct Log {
    std::map<std::string, int> calls;
    // Returned by the image pipelines, the pipe pipeline and the locator.
    Xalgo::struct_data nextImage;
    Xalgo::struct_TmpSingleTargetEst nextPipe;
    Xalgo::struct_Targets nextTargets;
    // The range echo the locator was last handed, and where it lay.
    Xalgo::RangeEcho echoSeen;
    const Xalgo::RangeEcho* echoAt = nullptr;
    // The leakage record's S_mat as the last pipeline saw it.
    Xalgo::XMat<std::complex<double>> leakageSeen;
    // The pipelines overwrite every S_mat with this value, as a real
    // pipeline's preprocessing changes them.
    std::complex<double> scribble{-7.0, 7.0};
};

// Cleared by each test's fixture.
Log& TheLog();
void Reset();

}  // namespace PipelineStandIns
