#pragma once

#include <memory>
#include <string>

#include "Libraries/KorvatLib/SessionSeams.h"

namespace Korvat {

// The library's own imaging blocks: Xalgo::ImagingBlock behind the session's
// interface.
class XalgoImagingBlockFactory : public IImagingBlockFactory {
public:
    std::shared_ptr<IImagingBlock> CreateImagingBlock(const std::string& dataFolder) const override;
};

}  // namespace Korvat
