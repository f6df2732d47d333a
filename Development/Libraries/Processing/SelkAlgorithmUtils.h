#pragma once

#include <variant>

#include "Libraries/Processing/AlgorithmData.h"
#include "Libraries/Processing/IAlgorithm.h"

class struct_korvat_api_img;
class struct_xMetaData;
class struct_xPipe;

namespace Korvat::Processing {

struct SelkLiveViewImage3DData {
    Korvat::Matrix3D<float> image;
    double resolution[3] = {0.0, 0.0, 0.0};
};

struct SelkLiveViewPipeData {
    double firstEnd[3] = {0.0, 0.0, 0.0};
    double secondEnd[3] = {0.0, 0.0, 0.0};
    double amplitude = 0.0;
    double coherentFactor = 0.0;
};

// A live-view result: a 3-D image or a pipe.
struct SelkLiveViewAlgorithmData {
    using Image3DData = SelkLiveViewImage3DData;
    using PipeData = SelkLiveViewPipeData;
    std::variant<Image3DData, PipeData> value;
};

// Engine records into the library's image containers.
class SelkAlgorithmUtils {
public:
    // Three images into red, green and blue (real parts, unscaled), with the
    // x and y grids.
    static void ConvertToImageRgb(const struct_korvat_api_img& img, const struct_xMetaData& metaData,
                                  SelkKnockKnockAlgorithmData& data);
    static void ConvertToImage3D(const struct_korvat_api_img& img, const struct_xMetaData& metaData,
                                 SelkLiveViewAlgorithmData& data);
    static void ConvertToPipe(const struct_xPipe& pipe, const struct_xMetaData& metaData,
                              SelkLiveViewAlgorithmData& data);
    static void ConvertToLocation(const struct_xMetaData& metaData, Korvat::Interface::Location& location);
};

}  // namespace Korvat::Processing
