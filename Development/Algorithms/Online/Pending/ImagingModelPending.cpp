/*
 * Gives ImagingCombiner_Radar a body so the library links. Any call throws a MatlabError through
 * pendingEngineFunction, naming the function and the imaging-model subsystem, so no output tuple
 * is ever built.
 */
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "the imaging model and calibration";
}

std::tuple<cube3d<std::complex<double>>, cube3d<double>, XMat<double>, XMat<double>, XMat<double>,
           CellArray<EmptyMatrix>, struct_GeneratedData&>
ImagingCombiner_Radar(const XMat<struct_avgMeasurements>&, const XMat<double>&, const struct_Cfg&,
                      struct_GeneratedData&, const struct_C&)
{
    pendingEngineFunction("ImagingCombiner_Radar", kSubsystem);
}
