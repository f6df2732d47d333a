#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/standins/StandIns.h"

std::tuple<struct_data&, XMat<double>, double> calcStudsAtKkImg(struct_data& image, const struct_Cfg& Cfg)
{
    StandIns::record("calcStudsAtKkImg", &Cfg);
    return {image, StandIns::controls().studsX, StandIns::controls().studConfidence};
}
