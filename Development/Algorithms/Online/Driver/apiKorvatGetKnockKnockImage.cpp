/*
 * Converts the stored knock-knock image for the API; the status is empty when it holds no images.
 */
#include "Algorithms/Online/EngineOutputs.h"

std::tuple<std::string, struct_korvat_api_img> apiKorvatGetKnockKnockImage(const struct_iState& iState)
{
    struct_korvat_api_img image = prepareImageForKorvatApi(iState.knockknockImg);
    return {image.images.empty() ? EngineStatus::kEmpty : EngineStatus::kSuccess, std::move(image)};
}
