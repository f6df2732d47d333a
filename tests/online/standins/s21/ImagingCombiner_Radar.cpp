#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

std::tuple<cube3d<std::complex<double>>, cube3d<double>, XMat<double>, XMat<double>, XMat<double>,
           CellArray<EmptyMatrix>, struct_GeneratedData&>
ImagingCombiner_Radar(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position,
                      const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C&)
{
    StandIns::record("ImagingCombiner_Radar", &Cfg, &Measurements).index = position;
    // The first call only sets Radar.isInit and returns empty outputs; later calls return the
    // image, quality and x, y, z grids set in the controls.
    if (GeneratedData.Radar.isInit == 0) {
        GeneratedData.Radar.isInit = 1;
        return {{}, {}, {}, {}, {}, {}, GeneratedData};
    }
    const StandIns::Controls& c = StandIns::controls();
    return {c.radarImage, c.radarQuality, c.xGrid, c.yGrid, c.zGrid, {}, GeneratedData};
}
