#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

std::tuple<struct_data&, struct_ppState&> ImagePostProcess(struct_data& data, struct_ppState& ppState,
                                                           const struct_Cfg& Cfg, const struct_GeneratedData&,
                                                           const struct_C&)
{
    StandIns::record("ImagePostProcess", &Cfg);
    return {data, ppState};
}
