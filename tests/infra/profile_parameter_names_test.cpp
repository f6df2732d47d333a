/*
 * Checks that each ProfileParamType value from 0 to 11 maps to its exact, case-sensitive text
 * name, that there are exactly twelve names and all are distinct, and that EnumClassHash hashes an
 * enum value to its underlying integer.
 */
#include "Libraries/KorvatUtils/Impl/ProfileParameterNames.h"

#include <gtest/gtest.h>

#include <set>

using Korvat::ProfileParamType;

TEST(ProfileParameterNames, EveryParameterHasItsOwnExactName)
{
    const char* want[] = {"SamplingMode", "algoMatFile",  "antennaGroups", "freqStartGHz",
                          "freqStopGHz",  "powerDBm",     "rbwKHz",        "numSamples",
                          "sweepTimeUs",  "maxDelayUs",   "thresholdFactor", "timeDomainMethod"};
    const auto& names = Korvat::ProfileParameterNames();
    ASSERT_EQ(names.size(), 12u);
    std::set<std::string> distinct;
    for (int value = 0; value < 12; ++value) {
        SCOPED_TRACE(value);
        const auto it = names.find(static_cast<ProfileParamType>(value));
        ASSERT_NE(it, names.end());
        EXPECT_EQ(it->second, want[value]);
        distinct.insert(it->second);
    }
    EXPECT_EQ(distinct.size(), 12u);
    // A profile row named with a small first letter is not the sampling mode.
    EXPECT_NE(names.at(ProfileParamType::SamplingMode), "samplingMode");
    // TimeDomainMethod is the twelfth value, so it hashes to 11.
    EXPECT_EQ(Korvat::EnumClassHash()(ProfileParamType::TimeDomainMethod), 11u);
}
