#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

std::tuple<struct_Pan&, struct_data> panCombineOnStrip(struct_Pan& Pan, const struct_data& image, bool,
                                                        const struct_body_coordinates&, const struct_Cfg& Cfg)
{
    StandIns::record("panCombineOnStrip", &Cfg);
    return {Pan, image};
}
