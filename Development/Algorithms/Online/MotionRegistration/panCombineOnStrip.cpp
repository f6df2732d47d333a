/*
 * Feeds one frame into the strip pan when the configured combining method is "on_strip", compared
 * case-insensitively, and can read back the strip's latest image in body coordinates. Any other
 * method returns Pan unchanged together with an empty image.
 */
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"

std::tuple<struct_Pan&, struct_data> panCombineOnStrip(struct_Pan& Pan, const struct_data& image, bool readOut,
                                                        const struct_body_coordinates& sensorPose,
                                                        const struct_Cfg& Cfg)
{
    if (!strcmpi(Cfg.PanCombiner.pan_combining_method, "on_strip"))
        return {Pan, struct_data()};
    if (sensorPose.Location.size() == 0) {
        // Without a position there is nothing to place the frame by: the strip restarts.
        Pan.strip = CellArray<struct_data>();
        return {Pan, image};
    }
    struct_body_coordinates pose;
    pose.Location = sensorPose.Location;
    // The rotation comes from the configuration, not from the sensor pose; only the sensor's
    // location is taken.
    pose.RotationAngle_XY = Cfg.PanCombiner.rotation_angle;
    stripPanCombiner(Pan, image, pose, Cfg);
    // Without a read-out, the input frame is returned as it came.
    if (!readOut)
        return {Pan, image};
    return {Pan, getImageFromStrip("body", "last", struct_cur_pan_image_corners(EmptyMatrix()),
                                   struct_body_coordinates(EmptyMatrix()), 0, Pan, Cfg)};
}
