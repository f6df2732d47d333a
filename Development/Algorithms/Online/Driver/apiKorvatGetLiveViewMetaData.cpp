/*
 * Builds live-view metadata from the state. The arena's minimum corner, taken from axis positions
 * 1, 3 and 5, is given both relative to the sensor and in global coordinates, next to the sensor's
 * location and rotation. Depending on the display type, it then fills either the single-target
 * amplitude and coherent factor or the image resolution.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MotionRegistration.h"

std::tuple<struct_xMetaData, std::string> apiKorvatGetLiveViewMetaData(const struct_iState& iState,
                                                                      std::string displayType)
{
    static const KeywordUser& displayTypes = KeywordTables::user("apiKorvatGetLiveViewMetaData");
    ArenaAxis::require(iState.Cfg);
    struct_xMetaData metaData{EmptyMatrix()};
    const double* axis = iState.Cfg.Arena.axis.data();
    XMat<double> corner(1, 3);
    corner << axis[0], axis[2], axis[4];
    metaData.location.arena_min_corner_offset_from_sensor_center = corner;
    metaData.location.arena_min_corner_global_location =
        convertBodyGridToGlobalGrid(corner, iState.Coordinates, iState.Cfg);
    metaData.location.sensor_center_global_location = iState.Coordinates.Location;
    metaData.location.xyRotation = iState.Coordinates.RotationAngle_XY;
    // An unknown type throws only when its keyword user holds a message; otherwise code 0 takes
    // the default branch.
    switch (displayTypes.require(displayType)) {
    case 26:
        metaData.amplitude = iState.SingleTargetEstResult.Amplitude;
        metaData.coherentFactor = iState.SingleTargetEstResult.CoherentFactor;
        break;
    default:
        metaData.resolution = getImageResolution(iState);
        break;
    }
    return {std::move(metaData), EngineStatus::kSuccess};
}
