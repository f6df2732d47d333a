#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

std::tuple<CellArray<cube3d<std::complex<double>>>, CellArray<cube3d<double>>, XMat<double>, XMat<double>,
           XMat<double>, CellArray<struct_groups>, XMat<std::complex<double>>, struct_GeneratedData&>
Model_AlgDAS(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position, const struct_Cfg& Cfg,
             struct_GeneratedData& GeneratedData, const struct_C&, double, std::string)
{
    StandIns::record("Model_AlgDAS", &Cfg, &Measurements).index = position;
    // The first call only sets DASArena.isInit and returns everything empty, so a test needs a
    // second call to get the images, quality, grids and groups set in the controls.
    if (GeneratedData.DASArena.isInit == 0) {
        GeneratedData.DASArena.isInit = 1;
        return {{}, {}, {}, {}, {}, {}, {}, GeneratedData};
    }
    const StandIns::Controls& c = StandIns::controls();
    return {c.dasImages, c.dasQuality, c.xGrid, c.yGrid, c.zGrid, c.dasGroups, {}, GeneratedData};
}
