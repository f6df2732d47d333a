#pragma once

#include <memory>

#include "Libraries/KorvatLib/SessionSeams.h"

namespace Korvat {

// The library's own processing algorithms (Korvat::Processing::TrackerAlgorithm
// and SelkKnockKnockAlgorithm) behind the session's interfaces.
class ProcessingAlgorithmFactory : public IProcessingAlgorithmFactory {
public:
    std::unique_ptr<ITrackerAlgorithm> CreateTrackerAlgorithm(Korvat::Interface::Services& services) const override;
    std::unique_ptr<IKnockKnockAlgorithm> CreateKnockKnockAlgorithm(
        Korvat::Interface::Services& services) const override;
};

}  // namespace Korvat
