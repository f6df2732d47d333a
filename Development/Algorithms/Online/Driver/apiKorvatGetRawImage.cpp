#include "Algorithms/Online/EngineOutputs.h"

std::tuple<struct_korvat_api_img, struct_xMetaData, std::string> apiKorvatGetRawImage(const struct_iState& iState)
{
    struct_korvat_api_img image = prepareImageForKorvatApi(iState.imgOut);
    struct_xMetaData metaData = std::get<0>(apiKorvatGetLiveViewMetaData(iState, "KORVAT_DISPLAY_TYPE_RAW_IMAGE"));
    // The engine's cell access grows an empty list to one empty cube.
    const bool empty = image.images(1).empty();
    return {std::move(image), std::move(metaData), empty ? EngineStatus::kEmpty : EngineStatus::kSuccess};
}
