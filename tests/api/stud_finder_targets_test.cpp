// The stud finder end to end: a stud-finder file named by the profile, the
// networks over the block's signals, the imaging target and the debug items.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Core/Algo/Source/MatFileHandler.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;
using Xalgo::DynamicObjContainer;
using Xalgo::XMat;

namespace {

// Returns a rows by cols matrix with every entry set to value.
XMat<double> Filled(int rows, int cols, double value)
{
    XMat<double> m(rows, cols);
    m.setConstant(value);
    return m;
}

void AddGroups(DynamicObjContainer& record, int count, int tx, int rx)
{
    // The groups go into an "antGroups" list of the record, one 1 x 2 row [tx, rx] per group, and
    // a count of 0 leaves the list empty.
    DynamicObjContainer& list = record.AddEmptyObj<DynamicObjContainer>("antGroups");
    // The entries below are added without names, so the list is put in array mode first.
    list.mode = DynamicObjContainer::ArrayMode;
    XMat<double> pair(1, 2);
    pair << tx, rx;
    for (int i = 0; i < count; ++i)
        list.AddObjValue(pair);
}

// A network whose weights are all zero: 0.5 for every group, detected at
// the threshold 0.4.
void AddZeroNetwork(DynamicObjContainer& file, const char* name, int groups, int tx, int rx)
{
    // The sizes must agree: two inputs (offset and gain are 2 x 1), three hidden units (b1 is 3 x
    // 1, IW1_1 is 3 x 2) and one output (L2W_1 is 1 x 3, b2 is a scalar).
    DynamicObjContainer& nn = file.AddEmptyObj<DynamicObjContainer>(name);
    nn.AddObjValue("x1_step1_xoffset", Filled(2, 1, 0));
    nn.AddObjValue("x1_step1_gain", Filled(2, 1, 1));
    nn.AddObjValue("x1_step1_ymin", -1.0);
    nn.AddObjValue("b1", Filled(3, 1, 0));
    nn.AddObjValue("IW1_1", Filled(3, 2, 0));
    nn.AddObjValue("b2", 0.0);
    nn.AddObjValue("L2W_1", Filled(1, 3, 0));
    nn.AddObjValue("matTimeIdx", 1.0);
    nn.AddObjValue("a2Threshold", 0.4);
    AddGroups(nn, groups, tx, rx);
}

std::map<std::string, std::string> DebugItems()
{
    // This uses EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function
    // that returns a value. On failure count stays 0 and the map comes back empty, so a later at()
    // throws.
    DebugItem_struct* items = nullptr;
    int32_t count = 0;
    EXPECT_EQ(SenvaroAPI_GetDebugItems(&items, &count), SENVARO_RESULT_SUCCESS);
    std::map<std::string, std::string> result;
    for (int32_t i = 0; i < count; ++i)
        result[items[i].key] = items[i].value;
    return result;
}

}  // namespace

TEST(ApiStudFinder, StudNetworkPlacesTheStud)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    // Taken by value, so the tx and rx used later do not refer into the block after the profile is
    // set again.
    const auto pair = api.standIns.LastBlock().pairs.at(0);

    Xalgo::MatFileHandler file;
    // Only the stud network has groups, six of them. The other two networks have none, which
    // leaves their debug item empty.
    AddZeroNetwork(file.container, "studNN", 6, pair.tx, pair.rx);
    AddZeroNetwork(file.container, "stud90NN", 0, pair.tx, pair.rx);
    AddZeroNetwork(file.container, "metalStudNN", 0, pair.tx, pair.rx);
    DynamicObjContainer& sums = file.container.AddEmptyObj<DynamicObjContainer>("maxIntensitySumCfg");
    sums.AddObjValue("maxTimeIdx", 1.0);
    AddGroups(sums, 6, pair.tx, pair.rx);
    // Five positions along x in cm. Stud position 2 picks -4, the second entry.
    XMat<double> positionsX(1, 5);
    positionsX << -8, -4, 0, 4, 8;
    file.container.AddObjValue("StudFinderPositionX", positionsX);
    file.container.AddObjValue("StudFinderPositionY", Filled(1, 5, 1));
    file.container.AddObjValue("StudFinderPositionZ", 3.0);
    file.Save(api.settings.folder() + "/studfinder.mat");
    // The profile names the file relative to the settings folder, and the profile is set again so
    // that the file is read.
    api.settings.SetProfileParameter("Imaging", "additionalCfg", "studfinder.mat");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());

    // Every stud group detected, every sum 0 so region "L": the stud table
    // gives position 2.
    ImagingTarget_struct* targets = nullptr;
    int32_t count = 0;
    ASSERT_OK(Senvaro_GetImagingTargets(&targets, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(targets[0].kind, 5);
    EXPECT_EQ(targets[0].angleDeg, 0.0);
    EXPECT_EQ(targets[0].xCm, -4.0);
    EXPECT_EQ(targets[0].yCm, 0.0);
    EXPECT_EQ(targets[0].zCm, 3.0);
    EXPECT_EQ(targets[0].auxValue, 0.0);
    EXPECT_EQ(targets[0].amplitude, 1.0);
    const auto items = DebugItems();
    EXPECT_EQ(items.at("SumMaxRegion"), "L");
    EXPECT_EQ(items.at("StudFinderPosition"), "2");
    EXPECT_EQ(items.at("StudFinderTargetType"), "2");
    EXPECT_EQ(items.at("stud_NN"), "MM, MR, ML, UM, UR, UL, ");
    EXPECT_EQ(items.at("stub_90_NN"), "");

    // A position table too short for the position: no position rather than
    // a read past its end.
    ASSERT_OK(Senvaro_Stop());
    // The x table is replaced by a single entry, so position 2 lies past its end.
    file.container.AddObjValue("StudFinderPositionX", Filled(1, 1, 7));
    file.Save(api.settings.folder() + "/studfinder.mat");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    ASSERT_OK(Senvaro_GetImagingTargets(&targets, &count));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(targets[i].xCm, 0.0);
    // Position -1 and target type 4 show that no table entry was used.
    EXPECT_EQ(DebugItems().at("StudFinderPosition"), "-1");
    EXPECT_EQ(DebugItems().at("StudFinderTargetType"), "4");
}
