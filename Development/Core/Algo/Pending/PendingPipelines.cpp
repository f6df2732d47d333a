/*
 * Defines each of these Xalgo pipeline functions with a body that only calls Missing, so callers
 * link and build, and any call at run time throws a Korvat error that names the function. No body
 * reads its arguments, so they go unnamed. Missing is [[noreturn]], so no body needs a return
 * statement.
 */
#include "Core/Algo/Source/Pipelines.h"

#include <string>

#include "Libraries/LibraryServices/Error.h"

namespace Xalgo {

namespace {

// A library error rather than an engine text, so that the application reads
// which part is missing instead of an unknown failure.
[[noreturn]] void Missing(const char* function)
{
    // The text ends with the name the caller passes: Missing("Xalgo::LeanDAS") ends it with
    // "Xalgo::LeanDAS is missing".
    throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(),
                                   std::string("The imaging pipelines are not part of this build of the library: ") +
                                       function + " is missing");
}

}  // namespace

// Each body passes its own name, qualified by namespace, so the error points at the function that
// was actually called.
struct_data LeanDAS(XMat<struct_Measurements>&, const struct_Cfg&, struct_GeneratedData&, const struct_C&)
{
    Missing("Xalgo::LeanDAS");
}

struct_data LeanRadar(XMat<struct_Measurements>&, const struct_Cfg&, struct_GeneratedData&, const struct_C&,
                      struct_ppState&)
{
    Missing("Xalgo::LeanRadar");
}

struct_TmpSingleTargetEst LeanDASPipes(XMat<struct_Measurements>&, const struct_Cfg&, struct_GeneratedData&,
                                       const struct_C&)
{
    Missing("Xalgo::LeanDASPipes");
}

struct_Targets ImageGetLocations(const struct_data&, const struct_Cfg&)
{
    Missing("Xalgo::ImageGetLocations");
}

struct_pair_to_voxel_path PathEstimator(double, double, const XMat<double>&, const XMat<double>&,
                                        const XMat<double>&, const struct_Cfg&, const struct_GeneratedData&,
                                        const struct_C&, const struct_TargetModel*)
{
    Missing("Xalgo::PathEstimator");
}

struct_TmpSingleTargetEst SingleTargetEstimator(const XMat<std::complex<double>>&, const XMat<double>&,
                                                const struct_Cfg&, struct_GeneratedData&, const struct_C&, bool)
{
    Missing("Xalgo::SingleTargetEstimator");
}

RadarImage ImagingCombiner_Radar(const XMat<struct_Measurements>&, int, const struct_Cfg&, struct_GeneratedData&,
                                 const struct_C&, bool)
{
    Missing("Xalgo::ImagingCombiner_Radar");
}

void ImagePostProcess(struct_data&, struct_ppState&, const struct_Cfg&, const struct_GeneratedData&,
                      const struct_C&, bool)
{
    Missing("Xalgo::ImagePostProcess");
}

}  // namespace Xalgo
