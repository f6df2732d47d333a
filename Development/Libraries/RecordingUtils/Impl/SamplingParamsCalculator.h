#pragma once

#include <memory>
#include <string>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"

namespace Korvat::Recording {

// Decides how a recording profile is sampled from the device limits in the
// device database's "GeneralParametersTable" (a snapshot taken at
// construction; every Calculate reads its keys from it again).
class SamplingParamsCalculator {
public:
    SamplingParamsCalculator(Korvat::Interface::Services& services, const std::string& deviceDbName);
    // Takes a fresh snapshot of the same database.
    SamplingParamsCalculator(const SamplingParamsCalculator& other);
    SamplingParamsCalculator& operator=(SamplingParamsCalculator other);
    ~SamplingParamsCalculator();

    SamplingParams Calculate(const Korvat::RecordingProfile& profile) const;
    // cicDecimationRatio >= 0 fixes the CIC ratio of slow step CW; ifIndex >= 1
    // fixes the IF index.
    SamplingParams Calculate(const Korvat::StepCwProfile& profile, Korvat::SamplingPolicy policy,
                             int cicDecimationRatio, int ifIndex) const;
    SamplingParams Calculate(const Korvat::ChirpProfile& profile) const;

private:
    void Open(const std::string& deviceDbName);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Korvat::Interface::Services services_;
};

}  // namespace Korvat::Recording
