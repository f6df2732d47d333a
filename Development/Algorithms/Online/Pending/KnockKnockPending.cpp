/*
 * Defines the three knock-knock entry points so callers link, but each one throws a MatlabError
 * through pendingEngineFunction before reading any argument. The message joins the function's own
 * name with the shared kSubsystem text, so a caller learns which stage failed and why.
 */
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "knock-knock imaging and stud detection";
}

XMat<double> Knockknock_ProcessDataMatrix(const XMat<double>&, const XMat<double>&, const struct_Cfg&,
                                          const struct_GeneratedData&, const struct_C&)
{
    pendingEngineFunction("Knockknock_ProcessDataMatrix", kSubsystem);
}

struct_data Knockknock_MapDataToImage(const XMat<double>&, const XMat<double>&, const XMat<double>&,
                                      const struct_data&, const struct_Cfg&, const struct_C&)
{
    pendingEngineFunction("Knockknock_MapDataToImage", kSubsystem);
}

std::tuple<struct_data&, XMat<double>, double> calcStudsAtKkImg(struct_data&, const struct_Cfg&)
{
    pendingEngineFunction("calcStudsAtKkImg", kSubsystem);
}
