#include "Algorithms/Online/KnockKnock.h"
#include "online/standins/StandIns.h"

std::tuple<struct_data, struct_knockknockState&, struct_GeneratedData&>
knockKnockImaging(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                  const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C&,
                  const struct_indices_list_struct&, bool final)
{
    StandIns::record("knockKnockImaging", &Cfg, &measurements).flag = final;
    if (GeneratedData.Knockknock.isInit == 0)
        GeneratedData.Knockknock.isInit = 1;
    return {StandIns::controls().knockImage, state, GeneratedData};
}
