/*
 * Checks the two static lookup tables behind error codes. GetDesc gives an internal description by
 * full code. GetUserErrorCode reduces a code to its user code, and GetUserDesc looks up that user
 * code. EveryRowResolves expands ErrorTable.def and UserErrorTable.def through X-macros so that
 * each row is checked against its lookup, and other tests cover unknown codes, stable text
 * pointers and racing first lookups.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Libraries/ProjectUtils/Errors.h"

namespace {

TEST(ErrorTables, InternalDescriptions)
{
    struct Case {
        ErrorsList code;
        const char* want;
    };
    // Texts are compared exactly, spelling included, so any change to a row shows here.
    const Case cases[] = {
        {0x3000F, "The DB doesn't contain such a value."},
        {0x1, "A port is defined both as Tx and Rx at the same time"},
        {0x17, "No image was recorded"},
        {0xE0050, "CreateMutex failed"},
        {0x60009, "Log directory don't exist, and it couldn't be created"},
        {0xE0072, "Bad sweep file format detected"},
        {0xD0009, "NOT SUPPORTED"},
        // Trailing blanks, doubled blanks and unclosed parentheses are kept.
        {0x10004, "I2C preamble size "},
        {0x10005, "I2C buffer size "},
        {0x5000B, "Not label  tag"},
        {0x5000F, "Memory Src not supported (handled"},
        {0x70006, "Queue depth too small (expected paging higher"},
        {0xE0053, "CreateMutex (named failed"},
        {0xA0004, "RecordingSweepDataParser must be constructed only after RecordingSweepBuilder.BuildSweep( has been called"},
        {0xC0001, "Faild to print to Log because the number of %x / %s / %d isn't equal to the number of parameters"},
        // Not in the table: numbering gaps, module codes without a row, others.
        {0x12345, "Error isn't recognized: 74565"},
        {-5, "Error isn't recognized: -5"},
        {0x60008, "Error isn't recognized: 393224"},
        {0xD0007, "Error isn't recognized: 851975"},
        {0xE0004, "Error isn't recognized: 917508"},
        {0x30000, "Error isn't recognized: 196608"},
        {0x0, "Error isn't recognized: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Unknown codes are printed in signed decimal, so 0x12345 reads 74565 and -5 stays -5.
        // Code 0 has no internal row even though the user table has one.
        EXPECT_EQ(Errors::GetDesc(c.code), c.want);
    }
}

TEST(ErrorTables, UserCodesAndTexts)
{
    struct Case {
        ErrorsList code;
        ErrorsList userCode;
        const char* want;
    };
    // Expected user codes keep a code whose upper 16 bits are zero and otherwise clear its lower
    // 16 bits. -5 is 0xFFFFFFFB, so it becomes 0xFFFF0000, which has no row.
    const Case cases[] = {
        {0x0, 0x0, "SENVARO_SUCCESS - Operation successful"},
        {0x17, 0x17, "SENVARO_ERR_NO_IMAGE - No image has been recored by the Senvaro"},
        {0x18, 0x18, "SENVARO_ERR_GENERAL - General Senvaro error"},
        {0x7, 0x7, "SENVARO_ERR_INVALID_TXRX_PAIR - {Tx,Rx} Antenna  pair error"},
        {0x30010, 0x30000, "SENVARO_ERR_DB - Unable to access Database"},
        {0x3000F, 0x30000, "SENVARO_ERR_DB - Unable to access Database"},
        {0x50013, 0x50000, "SENVARO_ERR_SEQ"},
        {0x40000, 0x40000, "SENVARO_ERR_USB"},
        // The full-code row of 0xD0009 exists, but lookups go by module code.
        {0xD0009, 0xD0000, "SENVARO_ERR_IN_INITIALIZATION - Error during initilization process"},
        {0xE0072, 0xE0000,
         "SENVARO_ERR_SETTING_FOLDER - Didn't find setting folder. Use Senvaro_SetSettingsFolder(...) to fix it"},
        {0xF0000, 0xF0000, "Error isn't recognized"},
        {0x19, 0x19, "Error isn't recognized"},
        {-5, static_cast<ErrorsList>(0xFFFF0000u), "Error isn't recognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Both lookups go through the same reduction, so codes in one module share one text.
        EXPECT_EQ(Errors::GetUserErrorCode(c.code), c.userCode);
        EXPECT_STREQ(Errors::GetUserDesc(c.code), c.want);
    }
}

// Every row of the data files is reachable by its code with exactly its text;
// a code listed twice would make one of its rows fail here.
TEST(ErrorTables, EveryRowResolves)
{
    int rows = 0;
// Each row expands to a counter bump and one exact comparison, so a row shadowed by an earlier row
// with the same code fails.
#define ERROR_ROW(code, text)                    \
    ++rows;                                      \
    EXPECT_EQ(Errors::GetDesc(code), text) << code;
#include "Libraries/ProjectUtils/ErrorTable.def"
#undef ERROR_ROW
    // Guards against the include expanding to nothing, which would pass every check without
    // testing anything.
    EXPECT_GT(rows, 0);

#define USER_ERROR_ROW(code, text)                                   \
    if (Errors::GetUserErrorCode(code) == (code)) {                  \
        EXPECT_STREQ(Errors::GetUserDesc(code), text) << code;       \
    }
#include "Libraries/ProjectUtils/UserErrorTable.def"
#undef USER_ERROR_ROW
}

TEST(ErrorTables, ModuleIsEmptyAndExtendedCodeUnchanged)
{
    // -5 is included to show that negative codes pass through unchanged too.
    for (ErrorsList code : {0x0, 0x17, 0x3000F, 0xE0072, -5}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Errors::GetModule(code), "");
        EXPECT_EQ(Errors::GetExtendedErrorCode(code), code);
    }
}

TEST(ErrorTables, UserTextPointerIsStable)
{
    // 0x30010 and 0x30001 both reduce to 0x30000, so they share one stored text. Calling the
    // initialiser again must not rebuild the table and invalidate that pointer.
    const char* first = Errors::GetUserDesc(0x30010);
    Errors::InitUserErrorDescs();  // a filled table is left alone
    EXPECT_EQ(Errors::GetUserDesc(0x30001), first);
}

// The first lookups of both tables race from several threads; each must see
// the whole table.
TEST(ErrorTables, ConcurrentFirstLookups)
{
    constexpr int kThreads = 8;
    std::vector<std::string> descs(kThreads);
    std::vector<std::string> userDescs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own slot, so the vectors need no lock.
        threads.emplace_back([&, i] {
            descs[i] = Errors::GetDesc(0xE0071);
            userDescs[i] = Errors::GetUserDesc(0xA0003);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(descs[i], "An attempt to load a command which is not supported.");
        EXPECT_EQ(userDescs[i], "SENVARO_ERR_REC_PLAN - Error in recoding schema");
    }
}

}  // namespace
