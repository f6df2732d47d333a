#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/Pending/Pending.h"

std::tuple<struct_data, struct_knockknockState&, struct_GeneratedData&>
knockKnockImaging(struct_knockknockState&, const XMat<struct_avgMeasurements>&, const struct_Cfg&,
                  struct_GeneratedData&, const struct_C&, const struct_indices_list_struct&, bool)
{
    pendingEngineFunction("knockKnockImaging", "knock-knock imaging and stud detection");
}
