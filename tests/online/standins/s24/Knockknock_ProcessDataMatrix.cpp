#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/standins/StandIns.h"

// The rows as they come.
XMat<double> Knockknock_ProcessDataMatrix(const XMat<double>& X, const XMat<double>& t, const struct_Cfg& Cfg,
                                          const struct_GeneratedData&, const struct_C&)
{
    StandIns::record("Knockknock_ProcessDataMatrix", &Cfg).index = t;
    return X;
}
