/*
 * Copies an image record's grids, images, axis names and axis type into an API image that
 * otherwise starts empty.
 */
#include "Algorithms/Online/EngineOutputs.h"

struct_korvat_api_img prepareImageForKorvatApi(const struct_data& img)
{
    struct_korvat_api_img out{EmptyMatrix()};
    out.xi_grid = img.xi_grid;
    out.yi_grid = img.yi_grid;
    out.zi_grid = img.zi_grid;
    out.images = img.images;
    out.axis_names = img.axis_names;
    out.axis_type = img.axis_type;
    return out;
}
