// Filling the stud-finder records from value trees, and the profile set-up's
// reading of the stud-finder file through the exports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Libraries/KorvatLib/StudFinderConfig.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;
using Xalgo::DynamicObjContainer;
using Xalgo::XMat;

namespace {

// Fills the matrix by linear index with start, start+1, and so on; Mat(2, 2, 10) holds 10..13, so
// element (0) is 10.
XMat<double> Mat(int rows, int cols, double start)
{
    XMat<double> m(rows, cols);
    for (int k = 0; k < rows * cols; ++k)
        m(k) = start + k;
    return m;
}

// The text a filling throws, or "" when it throws nothing.
std::string ConfigThrown(const std::function<void()>& fill)
{
    // Only a thrown const char* is caught here; any other exception type propagates to the test.
    try {
        fill();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// Builds an array-mode child list with one matrix per item, the shape ConvFromDynamic reads as a
// list of matrices.
void AddCells(DynamicObjContainer& tree, const std::string& name, const std::vector<XMat<double>>& cells)
{
    DynamicObjContainer& list = tree.AddEmptyObj<DynamicObjContainer>(name);
    list.mode = DynamicObjContainer::ArrayMode;
    for (const auto& cell : cells)
        list.AddObjValue(cell);
}

DynamicObjContainer& AddGroupList(DynamicObjContainer& tree, int count)
{
    DynamicObjContainer& list = tree.AddEmptyObj<DynamicObjContainer>("groups");
    list.mode = DynamicObjContainer::ArrayMode;
    // The slots are sized first, then each index receives an empty container. Callers fill items
    // through GetObj(i) on the returned list, which lives inside tree.
    list.items.resize(count);
    for (int i = 0; i < count; ++i)
        list.AddEmptyObj<DynamicObjContainer>(static_cast<std::size_t>(i));
    return list;
}

}  // namespace

TEST(StudFinderConfig, NetworkRecordOverlaysAndGroupListsNeverShrink)
{
    Korvat::struct_NNCfg record;
    DynamicObjContainer first;
    first.AddObjValue("b1", Mat(3, 1, 1));
    first.AddObjValue("b2", 0.5);
    AddCells(first, "antGroups", {Mat(2, 2, 1), Mat(2, 2, 10), Mat(2, 2, 20)});
    // Three cells whose first elements are 1, 10 and 20.
    record.ConvFromDynamic(first);
    ASSERT_EQ(record.antGroups.size(), 3u);

    DynamicObjContainer second;
    second.AddObjValue("a2Threshold", 0.7);
    AddCells(second, "antGroups", {Mat(3, 2, 100), Mat(1, 2, 200)});
    // Only the fields present in the tree are written, so b1 and b2 keep their values from the
    // first fill. The two new cells overwrite antGroups[0] and [1] in place, so the list stays at
    // three.
    record.ConvFromDynamic(second);
    EXPECT_EQ(record.b2, 0.5);  // absent: kept
    EXPECT_EQ(record.b1.rows(), 3);
    EXPECT_EQ(record.a2Threshold, 0.7);
    ASSERT_EQ(record.antGroups.size(), 3u);
    EXPECT_EQ(record.antGroups[0](0), 100);
    EXPECT_EQ(record.antGroups[1](0), 200);
    EXPECT_EQ(record.antGroups[2](0), 20);  // beyond the new items: unchanged

    DynamicObjContainer scalarCell;
    DynamicObjContainer& cells = scalarCell.AddEmptyObj<DynamicObjContainer>("antGroups");
    cells.mode = DynamicObjContainer::ArrayMode;
    cells.AddObjValue(3.0);
    // A plain number inside the cell list is refused with the type error, rather than being taken
    // as a 1 x 1 matrix.
    EXPECT_EQ(ConfigThrown([&] { record.ConvFromDynamic(scalarCell); }), "Error! variable type is different than given");
}

TEST(StudFinderConfig, CorrelationRecordTypesAreStrict)
{
    struct Case {
        const char* name;
        std::function<void(DynamicObjContainer&)> build;
        std::string error;
    };
    const Case cases[] = {
        {"flag as number", [](DynamicObjContainer& t) {
             t.AddObjValue("globalPercentage", 0.8);
             t.AddObjValue("doLeakage", 1.0);
         }, "Error! variable type is different than given"},
        {"number as matrix", [](DynamicObjContainer& t) { t.AddObjValue("globalPercentage", Mat(1, 1, 1)); },
         "Error! variable type is different than given"},
        {"struct array", [](DynamicObjContainer& t) { t.AddObjValue("groups", XMat<DynamicObjContainer>(2, 1)); },
         "Error! variable type is different than given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh record, so a partial fill left by a failing case cannot
        // affect the next one.
        Korvat::struct_correlationCfg record;
        DynamicObjContainer tree;
        c.build(tree);
        EXPECT_EQ(ConfigThrown([&] { record.ConvFromDynamic(tree); }), c.error);
    }
    // Fields read before the failing one keep their new values.
    Korvat::struct_correlationCfg record;
    DynamicObjContainer tree;
    cases[0].build(tree);
    ConfigThrown([&] { record.ConvFromDynamic(tree); });
    EXPECT_EQ(record.globalPercentage, 0.8);
}

TEST(StudFinderConfig, GroupsTakeExactlyTheItemCountAndKeepAbsentFields)
{
    Korvat::struct_correlationCfg record;
    DynamicObjContainer three;
    DynamicObjContainer& list = AddGroupList(three, 3);
    for (int i = 0; i < 3; ++i) {
        DynamicObjContainer& group = list.GetObj<DynamicObjContainer>(static_cast<std::size_t>(i));
        group.AddObjValue("name", std::string("g") + std::to_string(i));
        group.AddObjValue("lambda", 1.5 + i);
        group.AddObjValue("corrThreshold", 0.8);  // a scalar loads as 1 x 1
        group.AddObjValue("correlatingCount", 9.0);  // never read
    }
    // The three groups get lambdas 1.5, 2.5 and 3.5; correlatingCount is supplied but stays at its
    // default 0.
    record.ConvFromDynamic(three);
    ASSERT_EQ(record.groups.size(), 3u);
    EXPECT_EQ(record.groups[2].name, "g2");
    EXPECT_EQ(record.groups[1].corrThreshold.size(), 1);
    EXPECT_EQ(record.groups[1].correlatingCount, 0);

    DynamicObjContainer two;
    DynamicObjContainer& shorter = AddGroupList(two, 2);
    shorter.GetObj<DynamicObjContainer>(std::size_t{0}).AddObjValue("percentageThreshold", 0.25);
    // Unlike antGroups, groups is resized to the item count, so it shrinks from three to two. The
    // kept entries still hold the fields this tree leaves out.
    record.ConvFromDynamic(two);
    ASSERT_EQ(record.groups.size(), 2u);
    EXPECT_EQ(record.groups[0].percentageThreshold, 0.25);
    EXPECT_EQ(record.groups[0].lambda, 1.5);  // absent in the item: kept
    EXPECT_EQ(record.groups[1].name, "g1");

    DynamicObjContainer badLambda;
    AddGroupList(badLambda, 1).GetObj<DynamicObjContainer>(std::size_t{0}).AddObjValue("lambda", Mat(1, 2, 0));
    // A 1 x 2 matrix for the scalar lambda throws the same type error that the record-level fields
    // use.
    EXPECT_EQ(ConfigThrown([&] { record.ConvFromDynamic(badLambda); }), "Error! variable type is different than given");
}

TEST(StudFinderConfig, ProfileSetUpReportsFileErrorsInTheEnginesWords)
{
    ApiFixture api;
    // A stud-finder file with the records but without the positions.
    Xalgo::MatFileHandler file;
    DynamicObjContainer& calib = file.container.AddEmptyObj<DynamicObjContainer>("corrCalib");
    calib.AddObjValue("globalPercentage", 0.5);
    file.Save(api.settings.folder() + "/studfinder.mat");
    // Writes Imaging_additionalCfg into the settings database, naming the file inside the settings
    // folder.
    api.settings.SetProfileParameter("Imaging", "additionalCfg", "studfinder.mat");

    ASSERT_OK(Senvaro_ConnectAny());
    // The refusal leaves the session connected rather than dropping it back.
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING), "object does not exists!");
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_CONNECTED);

    file.container.AddObjValue("StudFinderPositionX", Mat(1, 3, 1));
    file.container.AddObjValue("StudFinderPositionY", 2.0);
    file.container.AddObjValue("StudFinderPositionZ", Mat(1, 2, 0));
    file.Save(api.settings.folder() + "/studfinder.mat");
    // The X matrix and Y scalar are accepted, as the next step shows; only Z as a 1 x 2 matrix is
    // refused.
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING), "Error! variable type is different than given");

    // Z is added again under the same name as a scalar, and with it the profile sets up.
    file.container.AddObjValue("StudFinderPositionZ", 3.0);
    file.Save(api.settings.folder() + "/studfinder.mat");
    EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
}

TEST(StudFinderConfig, SeveralCorrelationGroupsComeBackFromAFile)
{
    TestSupport::TempDir dir;
    Xalgo::MatFileHandler out;
    DynamicObjContainer& calib = out.container.AddEmptyObj<DynamicObjContainer>("corrCalib");
    DynamicObjContainer& list = AddGroupList(calib, 2);
    for (int i = 0; i < 2; ++i) {
        DynamicObjContainer& group = list.GetObj<DynamicObjContainer>(static_cast<std::size_t>(i));
        group.AddObjValue("name", std::string("g") + std::to_string(i));
        group.AddObjValue("lambda", 2.0 + i);
    }
    // Save followed by Load must keep both groups in list order and keep their fields.
    out.Save(dir.file("studfinder.mat"));

    Xalgo::MatFileHandler in;
    in.Load(dir.file("studfinder.mat"));
    Korvat::struct_correlationCfg record;
    record.ConvFromDynamic(in.container.GetObj<DynamicObjContainer>("corrCalib"));
    ASSERT_EQ(record.groups.size(), 2u);
    EXPECT_EQ(record.groups[0].name, "g0");
    EXPECT_EQ(record.groups[1].name, "g1");
    EXPECT_EQ(record.groups[1].lambda, 3.0);
}
