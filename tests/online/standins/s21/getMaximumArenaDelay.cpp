#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

std::tuple<double, double> getMaximumArenaDelay(const struct_Cfg& Cfg, const struct_GeneratedData&, const struct_C&,
                                                double)
{
    StandIns::record("getMaximumArenaDelay", &Cfg);
    return {StandIns::controls().longestDelay, StandIns::controls().shortestDelay};
}
