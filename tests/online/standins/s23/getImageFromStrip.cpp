#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

struct_data getImageFromStrip(std::string, std::string desiredType, const struct_cur_pan_image_corners&,
                              const struct_body_coordinates&, double, const struct_Pan&, const struct_Cfg& Cfg)
{
    StandIns::record("getImageFromStrip", &Cfg).mode = desiredType;
    return StandIns::controls().stripImage;
}
