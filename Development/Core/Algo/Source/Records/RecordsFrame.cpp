/*
 * Defines the two conversions for every frame record, plus the move assignment of struct_data.
 */
#include "Core/Algo/Source/Records/RecordConversion.h"

namespace Xalgo {

XALGO_RECORDS_FRAME(XALGO_DEFINE_CONVERSIONS, XALGO_DEFINE_CONVERSIONS)

}  // namespace Xalgo

namespace Xalgo {

// The lists are cleared after the move so the source ends empty whatever the moved-from state;
// grids, groups, axis type and peak fields remain as copies in both objects.
struct_data& struct_data::operator=(struct_data&& other)
{
    xi_grid = other.xi_grid;
    yi_grid = other.yi_grid;
    zi_grid = other.zi_grid;
    images = std::move(other.images);
    images_quality = std::move(other.images_quality);
    image_tags = std::move(other.image_tags);
    groups = other.groups;
    axis_type = other.axis_type;
    axis_names = std::move(other.axis_names);
    peak_value = other.peak_value;
    peak_location = other.peak_location;
    peak_index = other.peak_index;
    other.images.clear();
    other.images_quality.clear();
    other.image_tags.clear();
    other.axis_names.clear();
    return *this;
}

}  // namespace Xalgo
