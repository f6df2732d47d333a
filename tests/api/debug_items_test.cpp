// Debug data saving and the debug items through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"

using namespace SessionTest;

namespace {

// Reads the items through the export and checks that each key and value has its NUL at index 31.
// The map's size must equal the count, so duplicate keys would fail.
std::map<std::string, std::string> DebugItems()
{
    DebugItem_struct* items = nullptr;
    int32_t count = -1;
    EXPECT_EQ(SenvaroAPI_GetDebugItems(&items, &count), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    std::map<std::string, std::string> result;
    // If the export fails, count stays -1 and the loop is skipped.
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(items[i].key[31], '\0');
        EXPECT_EQ(items[i].value[31], '\0');
        result[items[i].key] = items[i].value;
    }
    // If count stayed -1, the cast turns it into SIZE_MAX, so this check also fails.
    EXPECT_EQ(result.size(), static_cast<std::size_t>(count));  // distinct keys
    return result;
}

}  // namespace

// The dictionary must not change between disconnected and imaging-profile states until a pipe
// estimate is set on the block.
TEST(ApiDebugItems, InitialDictionaryInAnyState)
{
    ApiFixture api;
    const std::map<std::string, std::string> expected{
        {"SumMaxRegion", "Invalid"},
        {"StudFinderPosition", "666"},
        {"StudFinderTargetType", "666"},
        {"StudFindersuspectedPos", "666"},
        {"StudFinderintensCentroid", "666"},
        {"StudFinderintensCentroid90", "666"},
        {"isCalibSurface", "0"},
        {"isImagingSurface", "0"},
        {"lkgCorrelatingFrameCount", "0"},
        {"CalibSurface_details", ""},
        {"ImagingSurface_details", ""},
        {"stud_NN", ""},
        {"stud_metal_NN", ""},
        {"stub_90_NN", ""},
        {"PipeConfidenceFactor", "0"},
        {"lastUserError", "No Error"},
    };
    EXPECT_EQ(DebugItems(), expected);  // disconnected, no imaging block
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_EQ(DebugItems(), expected);  // the block has no pipe estimate yet

    api.standIns.LastBlock().pipeConfidence = 0.1;
    EXPECT_EQ(DebugItems().at("PipeConfidenceFactor"), "0.10000000000000001");
    api.standIns.LastBlock().pipeConfidence = 12.5;
    EXPECT_EQ(DebugItems().at("PipeConfidenceFactor"), "12.5");
}

// A refused call leaves its text as lastUserError, keeps all 16 keys and leaves the items output
// untouched. A longer error text is cut to its first 31 characters.
TEST(ApiDebugItems, LastErrorIsCutAndNullOutputsRefused)
{
    ApiFixture api;
    DebugItem_struct* items = nullptr;
    EXPECT_REFUSED(SenvaroAPI_GetDebugItems(&items, nullptr), "Output parameter can't be null");
    EXPECT_EQ(items, nullptr);
    const std::map<std::string, std::string> afterRefusal = DebugItems();
    EXPECT_EQ(afterRefusal.at("lastUserError"), "Output parameter can't be null");
    EXPECT_EQ(afterRefusal.size(), 16u);
    EXPECT_REFUSED(Senvaro_Start(), "Device must be connected before calling Start");
    // 31 characters fit the field along with its closing NUL.
    EXPECT_EQ(DebugItems().at("lastUserError"), std::string("Device must be connected before calling Start").substr(0, 31));
}

// After one trigger and with feature 15 disabled, there are no imaging targets. Position and
// target type turn to 999, while the suspected position keeps its initial 666.
TEST(ApiDebugItems, ImagingTargetsWithoutStudFinderLeaveTheirMark)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    ASSERT_OK(SenvaroAPI_DisableFeature(15));
    ImagingTarget_struct* targets = nullptr;
    int32_t count = -1;
    ASSERT_OK(Senvaro_GetImagingTargets(&targets, &count));
    EXPECT_EQ(count, 0);
    const auto items = DebugItems();
    EXPECT_EQ(items.at("StudFinderPosition"), "999");
    EXPECT_EQ(items.at("StudFinderTargetType"), "999");
    EXPECT_EQ(items.at("StudFindersuspectedPos"), "666");
}

// Enable and Disable are refused until a configure succeeds. Null configs and null paths are
// refused. A config asking for imaging measurements is refused without an imaging block, and that
// refusal leaves saving unconfigured.
TEST(ApiDebugSaving, ConfigureEnableDisable)
{
    ApiFixture api;
    EXPECT_REFUSED(Senvaro_EnableDebugDataSaving(), "Debug data saving had not been configured");
    EXPECT_REFUSED(Senvaro_DisableDebugDataSaving(), "Debug data saving had not been configured");
    const std::string folder = api.settings.folder();
    DebugDataSavingConfig config{folder.c_str(), true, false};
    EXPECT_REFUSED(Senvaro_ConfigureDebugDataSaving(nullptr), "Output parameter can't be null");
    DebugDataSavingConfig noPath{nullptr, false, false};
    EXPECT_REFUSED(Senvaro_ConfigureDebugDataSaving(&noPath), "Output parameter can't be null");
    // Imaging measurements need an imaging block; nothing is kept then.
    EXPECT_REFUSED(Senvaro_ConfigureDebugDataSaving(&config),
                   "ConfigureDebugDataSaving needs an imaging profile; the current profile has no imaging block (set "
                   "an imaging or sensor profile first)");
    EXPECT_REFUSED(Senvaro_EnableDebugDataSaving(), "Debug data saving had not been configured");

    // With neither kind of data requested, configuring needs no imaging block.
    DebugDataSavingConfig nothing{"x", false, false};
    ASSERT_OK(Senvaro_ConfigureDebugDataSaving(&nothing));
    EXPECT_OK(Senvaro_EnableDebugDataSaving());
    EXPECT_OK(Senvaro_DisableDebugDataSaving());

    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    DebugDataSavingConfig imaging{"dbg/", true, false};
    ASSERT_OK(Senvaro_ConfigureDebugDataSaving(&imaging));
    EXPECT_OK(Senvaro_EnableDebugDataSaving());
    ASSERT_OK(Senvaro_Clean());

    std::vector<std::string> lines;
    // Keeps the lines that mention DebugDataSaving or start with "<Parameters>". The rfind at
    // position 0 is a prefix test.
    for (const auto& record : TestSupport::ReadOperationalLogFolder(api.settings.logFolder()))
        if (record.message.find("DebugDataSaving") != std::string::npos ||
            record.message.rfind("<Parameters>", 0) == 0)
            lines.push_back(record.message);
    const std::string name = "SENVARO_RESULT Senvaro_ConfigureDebugDataSaving(const DebugDataSavingConfig*)";
    const std::vector<std::string> lastConfigure{"<Begin>: " + name,
                                                 "<Parameters>: path=dbg/, imagingMeasurements=1, recorderPhasors=0",
                                                 "<Finish>: " + name};
    // The begin, parameters and finish lines of the last configure must appear next to each other
    // in the log. The log is read only after Clean has run.
    const auto at = std::search(lines.begin(), lines.end(), lastConfigure.begin(), lastConfigure.end());
    EXPECT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    api.Initialize("");
}
