#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/standins/StandIns.h"

// The location map itself, so a test sees what the driver mapped.
struct_data Knockknock_MapDataToImage(const XMat<double>& V, const XMat<double>&, const XMat<double>&,
                                      const struct_data& M, const struct_Cfg& Cfg, const struct_C&)
{
    StandIns::record("Knockknock_MapDataToImage", &Cfg).index = V;
    return M;
}
