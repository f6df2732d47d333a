// The keyword tables of the online engine: codes, matching rules and what an
// unknown keyword does.

#include <gtest/gtest.h>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Runtime/Construction.h"
#include "support/ErrorOf.h"

namespace {

using TestSupport::ErrorOf;

// With exact matching, each table's keys map to consecutive codes starting at 26, in the table's
// own order.
TEST(KeywordTables, KeysAreNumberedFrom26InTheirOrder)
{
    for (const KeywordTable* table : KeywordTables::all()) {
        SCOPED_TRACE(table->unit());
        for (std::size_t i = 0; i < table->keys().size(); ++i)
            EXPECT_EQ(table->code(table->keys()[i], KeywordMatch::Exact), 26 + static_cast<int>(i));
    }
}

TEST(KeywordTables, AnyCaseUsersHoldLowerCaseKeys)
{
    // A capital in a key would make it unreachable for a user that lower-cases first.
    for (const KeywordUser& user : KeywordTables::users()) {
        // Only users that match in any case are checked; exact users may hold capitals.
        if (user.match != KeywordMatch::AnyCase)
            continue;
        for (const std::string& key : user.table.keys())
            EXPECT_EQ(key, lower(key)) << user.name;
    }
}

// Code 0 means no match, and other codes depend on where the key sits in its table. For example,
// "last" is 27 for getImageFromStrip but 36 for findMeasurementWithTag preference.
// onlineGroupLeakage matches exactly, so "mrc_per_group" gives 0. apiKorvatOnlineImaging matches
// any case, so both spellings of Leakage_offline give 28.
TEST(KeywordTables, CodesAndMatchingPerUser)
{
    struct Case
    {
        const char* user;
        const char* keyword;
        int code;
    };
    for (const Case& c : {
             Case{"getImageFromStrip", "last", 27},
             Case{"findMeasurementWithTag preference", "last", 36},
             Case{"Knockknock_ProcessDataMatrix", "none", 28},
             Case{"Knockknock_ProcessDataMatrix", "PCAN", 31},
             Case{"Knockknock_ProcessDataMatrix", "RMS_Delay", 33},
             Case{"CreateFreqWindow", "none", 26},
             Case{"CreateFreqWindow", "RC", 27},
             Case{"allocate1stPanImage", "ONE_IMAGE", 26},
             Case{"allocatePanImageMemory", "one_image", 0},
             Case{"onlineGroupLeakage", "MRC_per_group", 26},
             Case{"onlineGroupLeakage", "mrc_per_group", 0},
             Case{"initCentroitsForKMeans", "Rand", 0},
             Case{"inertialRegi_DecideDirect", "down", 31},
             Case{"inertialRegi_DecideDirect", "internal", 0},
             Case{"intertialRegi_detectMotionController", "both int and ext", 27},
             Case{"apiKorvatOnlineImaging", "Leakage_offline", 28},
             Case{"apiKorvatOnlineImaging", "LEAKAGE_OFFLINE", 28},
             Case{"apiKorvatOnlineImaging", "Reset", 26},
             Case{"apiKorvatOnlineImaging", "collect", 0},
             Case{"apiKorvatSetDynamicImageFilter", "", 26},
             Case{"apiKorvatSetDynamicImageFilter", "mti", 0},
             Case{"apiKorvatGetLiveViewMetaData", "korvat_display_type_pipe", 0},
             Case{"updateIndicesListStructSingleMsr", "Reserved For Measurement", 28},
             Case{"findMeasurementWithTag", "first", 0},
         }) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.keyword);
        EXPECT_EQ(KeywordTables::user(c.user).code(c.keyword), c.code);
    }
}

// Code 26 for "" marks it as the first key of apiKorvatSetDynamicImageFilter. Every other table
// returns 0 for the empty text under both matching rules.
TEST(KeywordTables, TheEmptyTextIsAKeyOnlyOfTheDynamicFilterTable)
{
    for (const KeywordTable* table : KeywordTables::all()) {
        SCOPED_TRACE(table->unit());
        const bool filterTable = std::string(table->unit()) == "apiKorvatSetDynamicImageFilter";
        EXPECT_EQ(table->code("", KeywordMatch::Exact) != 0, filterTable);
        EXPECT_EQ(table->code("", KeywordMatch::AnyCase) != 0, filterTable);
    }
}

// require raises the message of the user's own unknown branch. onlineGroupLeakage raises nothing,
// even for a keyword its code lookup returns 0 for.
TEST(KeywordTables, UnknownKeywordsTakeTheUsersUnknownBranch)
{
    struct Case
    {
        const char* user;
        const char* keyword;
        const char* error;
    };
    for (const Case& c : {
             Case{"Knockknock_ProcessDataMatrix", "input depend",
                  "Unknown value Cfg.Knockknock.ProcessMethod = input depend (expected none/pca3/rms_delay)"},
             Case{"Knockknock_PrepareWhitening", "none", "Un-supported output type!!!"},
             Case{"getImageFromStrip", "middle", "Un-supported desired image type!!! "},
             Case{"LearningAccumulatorsGetLearningRate", "km", "unknown unit: km"},
             Case{"initCentroitsForKMeans", "Rand", "Un-supported type for K-Means initialization!!!"},
             Case{"apiKorvatOnlineImaging", "", "Un-supported mode!!!"},
             Case{"onlineGroupLeakage", "mrc_per_group", "no error"},
         }) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.keyword);
        // ErrorOf yields the thrown message, or "no error" when require returns normally.
        EXPECT_EQ(ErrorOf([&] { KeywordTables::user(c.user).require(c.keyword); }), c.error);
    }
}

} // namespace
