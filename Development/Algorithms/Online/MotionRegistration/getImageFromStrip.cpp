/*
 * Chooses how an image is cut from the pan strip, based on the desiredType keyword. The options
 * are the whole assembled strip, the box of Pan.in_image placed with its own stored pose, or the
 * caller's corners and pose. The first string argument is ignored, and an empty strip returns a
 * default struct_data.
 */
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"

namespace {

enum StripImageType { kFullStrip = 26, kLast = 27, kUserDefined = 28 };

} // namespace

struct_data getImageFromStrip(std::string, std::string desiredType, const struct_cur_pan_image_corners& corners,
                              const struct_body_coordinates& pose, double filler, const struct_Pan& Pan,
                              const struct_Cfg& Cfg)
{
    if (Pan.strip.empty())
        return struct_data();
    switch (KeywordTables::user("getImageFromStrip").require(desiredType)) {
    case kFullStrip:
        return getFullStrip(filler, Pan, Cfg);
    case kLast:
        return getImageFromCornersBodyGrid(calcPanImageCorners(CellArray<struct_data>{Pan.in_image}, Cfg),
                                           Pan.in_image_coordinates, filler, Pan, Cfg);
    default:
        return getImageFromCornersBodyGrid(corners, pose, filler, Pan, Cfg);
    }
}
