/*
 * Tests a Version's dotted text, negative parts included, and the build's version constants. It
 * also tests VerifyVersionCompatibility, which by these cases accepts a candidate at or above the
 * minimal, comparing major, then minor, then patch.
 */
#include <gtest/gtest.h>

#include "Libraries/LibraryServices/Version.h"

using Korvat::Interface::Version;
using Korvat::LibraryServices::VerifyVersionCompatibility;

TEST(Version, TextAndConstants)
{
    EXPECT_EQ(Version({1, 2, 2}).to_string(), "1.2.2");
    EXPECT_EQ(Version({-1, 0, 7}).to_string(), "-1.0.7");
    EXPECT_EQ(Korvat::Infra::ToString(Korvat::Infra::SenvaroVersion), "1.2.2");
    EXPECT_EQ(Korvat::Infra::KorvatSdkVersion.to_string(), "1.0.1");
    EXPECT_EQ(Korvat::Infra::SelkVersion.to_string(), "0.3.13");
}

TEST(Version, CompatibilityOrdersMajorMinorPatch)
{
    struct Case { Version minimal, candidate; bool ok; };
    for (const Case& c : {
             // For example, 1.3.0 passes against 1.2.9 because the minor part decides before the
             // patch is looked at, while 1.9.9 fails against 2.0.0 on the major.
             Case{{1, 2, 3}, {1, 2, 2}, false},
             Case{{1, 2, 9}, {1, 3, 0}, true},
             Case{{1, 2, 9}, {1, 2, 9}, true},
             Case{{1, 2, 9}, {1, 2, 8}, false},
             Case{{1, 2, 9}, {2, 0, 0}, true},
             Case{{2, 0, 0}, {1, 9, 9}, false},
         }) {
        SCOPED_TRACE(c.minimal.to_string() + " vs " + c.candidate.to_string());
        EXPECT_EQ(VerifyVersionCompatibility(c.minimal, c.candidate), c.ok);
    }
}
