/*
 * Tests how GetStructValue fills a record, a CellArray of records or an XMat of records from a
 * named entry of a DynamicObjContainer, reached through the local TreeReader. A container entry is
 * read field by field, an empty matrix clears the target, and any other kind raises a mismatch
 * error. The last test round-trips a nested struct_scene through ConvToDynamic and
 * ConvFromDynamic.
 */
#include <gtest/gtest.h>

#include "Algorithms/Runtime/StructBase.h"
#include "valuetree/TestRecords.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;

namespace {
struct TreeReader : StructBase
{
    // The target is updated in place, so the tests can check which fields a read keeps and which
    // it clears.
    template <typename T> static void read(DynamicObjContainer& c, const std::string& name, T& member)
    {
        GetStructValue(c, name, member);
    }
};

// Sets all three fields, so a later read shows kept values apart from cleared ones.
struct_point point(double x, double y, const std::string& tag)
{
    struct_point p;
    p.x = x;
    p.y = y;
    p.tag = tag;
    return p;
}
} // namespace

TEST(RecordReader, RecordFormKeepsMissingFieldsAndClearsOnEmptyMatrix)
{
    DynamicObjContainer c;
    struct_point p = point(5, 6, "t");
    // c holds no "p" yet, so this read leaves p unchanged.
    TreeReader::read(c, "p", p);
    std::vector<std::string> diff;
    EXPECT_TRUE(struct_point::IsEqual(p, point(5, 6, "t"), diff, 0));

    DynamicObjContainer& child = c.AddEmptyObj<DynamicObjContainer>("p");
    child.AddObjValue("y", 7.0);
    // The child supplies only y; x stays 5, so the record form writes over existing values instead
    // of resetting them.
    TreeReader::read(c, "p", p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 7);

    // Both a default matrix and a 0x4 one count as empty; AddObjValue replaces the earlier "p"
    // entry each pass.
    for (const XMat<double>& empty : {XMat<double>(), XMat<double>(0, 4)}) {
        p = point(1, 2, "full");
        c.AddObjValue("p", empty);
        TreeReader::read(c, "p", p);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.tag, "");
    }
}

TEST(RecordReader, RecordFormRefusesEverythingButAContainer)
{
    DynamicObjContainer c;
    c.AddObjValue("empty", EmptyMatrix());
    c.AddObjValue("one", mat(1, 1, {1}));
    c.AddObjValue("text", std::string("x"));
    XMat<DynamicObjContainer>& arr = c.AddEmptyObj<XMat<DynamicObjContainer>>("array");
    arr.resize(1, 2);
    struct_point p = point(1, 2, "keep");
    // A 1x1 number, text and a matrix of containers are refused like the empty matrix, and p keeps
    // its tag.
    for (const char* name : {"empty", "one", "text", "array"}) {
        SCOPED_TRACE(name);
        expectError([&] { TreeReader::read(c, name, p); }, mismatch(1));
    }
    EXPECT_EQ(p.tag, "keep");

    DynamicObjContainer cell;
    cell.mode = DynamicObjContainer::kCellMode;
    TreeReader::read(cell, "p", p); // a cell holds no names: nothing to read
    // A named item forced into a cell container makes the read throw rather than be ignored.
    cell.namedItems["p"] = std::make_shared<TypedDynamicObject<double>>(1.0);
    expectError([&] { TreeReader::read(cell, "p", p); }, kNotSupportedOperation);
}

TEST(RecordReader, CellFormSizesByCellDimensions)
{
    DynamicObjContainer c;
    DynamicObjContainer& cells = c.AddEmptyObj<DynamicObjContainer>("path");
    cells.mode = DynamicObjContainer::kCellMode;
    cells.rows = 1;
    cells.cols = 3;
    // Three cells: a record with x, an empty matrix and a record with y; rows times cols, 1 x 3,
    // sets the array's size, cutting the five items to three.
    cells.AddEmptyObj<DynamicObjContainer>().AddObjValue("x", 10.0);
    cells.AddObjValue(XMat<double>());
    cells.AddEmptyObj<DynamicObjContainer>().AddObjValue("y", 30.0);

    CellArray<struct_point> path{point(1, 1, "a"), point(2, 2, "b"), point(3, 3, "c"), point(4, 4, "d"),
                                 point(5, 5, "e")};
    TreeReader::read(c, "path", path);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path.cols, 3u);
    EXPECT_EQ(path[0].x, 10);
    EXPECT_EQ(path[0].tag, "a"); // not cleared first
    EXPECT_EQ(path[1].tag, "");  // [] clears
    EXPECT_EQ(path[2].x, 3);
    EXPECT_EQ(path[2].y, 30);

    // Zero rows and columns leave the array empty.
    cells.rows = 0;
    cells.cols = 0;
    TreeReader::read(c, "path", path);
    EXPECT_TRUE(path.empty());

    cells.rows = 2;
    cells.cols = 2; // more cells than items: refused, never read past the items
    expectError([&] { TreeReader::read(c, "path", path); }, kMissing);

    // Unlike the record form, the cell form refuses a plain empty matrix.
    c.AddObjValue("path", XMat<double>());
    expectError([&] { TreeReader::read(c, "path", path); }, mismatch(1));
}

TEST(RecordReader, MatrixFormClearsEachElementBeforeReading)
{
    DynamicObjContainer c;
    XMat<DynamicObjContainer>& src = c.AddEmptyObj<XMat<DynamicObjContainer>>("grid");
    src.resize(2, 3);
    for (Eigen::Index i = 0; i < 2; ++i)
        for (Eigen::Index j = 0; j < 3; ++j)
            src(i, j).AddObjValue("x", double(10 * (i + 1) + j + 1));
    // Element (i, j) of the source gets x = 10(i+1) + j + 1, so (1, 2) reads 23 and (0, 1) reads
    // 12.
    XMat<struct_point> grid(2, 3);
    TreeReader::read(c, "grid", grid);
    EXPECT_EQ(grid(1, 2).x, 23);
    EXPECT_EQ(grid(1, 2).y, 0); // the field it lacks ends cleared
    EXPECT_EQ(grid(0, 1).x, 12);

    DynamicObjContainer& single = c.AddEmptyObj<DynamicObjContainer>("single");
    single.AddObjValue("tag", std::string("one"));
    // A single container read into a matrix makes it 1x1 and adds exactly one entry to
    // c.convertedItems.
    const std::size_t before = c.convertedItems.size();
    TreeReader::read(c, "single", grid);
    EXPECT_EQ(grid.rows(), 1);
    EXPECT_EQ(grid.cols(), 1);
    EXPECT_EQ(grid(0, 0).tag, "one");
    EXPECT_EQ(c.convertedItems.size(), before + 1);

    c.AddObjValue("single", XMat<double>());
    TreeReader::read(c, "single", grid);
    EXPECT_EQ(grid.size(), 0);
    // A scalar is refused with mismatch(7), a different code than the record form's mismatch(1).
    c.AddObjValue("single", 1.0);
    expectError([&] { TreeReader::read(c, "single", grid); }, mismatch(7));
}

TEST(RecordReader, NestedRecordsRoundTripThroughTheTree)
{
    struct_scene scene;
    scene.gain = 2.5;
    scene.weights = mat(1, 3, {1, 2, 3});
    scene.origin = point(7, 8, "o");
    scene.path = CellArray<struct_point>{point(1, 2, "p1"), point(3, 4, "p2")};
    scene.grid.resize(1, 2);
    scene.grid(0, 1) = point(9, 9, "g");
    DynamicObjContainer tree;
    scene.ConvToDynamic(tree);

    struct_scene back;
    back.ConvFromDynamic(tree);
    EXPECT_EQ(back.gain, 2.5);
    EXPECT_EQ(back.weights, scene.weights);
    EXPECT_EQ(back.origin.tag, "o");
    ASSERT_EQ(back.path.size(), 2u);
    EXPECT_EQ(back.path[1].y, 4);
    ASSERT_EQ(back.grid.size(), 2);
    EXPECT_EQ(back.grid(0, 1).tag, "g");

    DynamicObjContainer cfg;
    // An empty matrix for a nested record clears every member, the inner record and the cell array
    // included.
    cfg.AddObjValue("scene", XMat<double>());
    TreeReader::read(cfg, "scene", back);
    EXPECT_EQ(back.gain, 0);
    EXPECT_TRUE(back.path.empty());
    EXPECT_EQ(back.origin.tag, "");
}
