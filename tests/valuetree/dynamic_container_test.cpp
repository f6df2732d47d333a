/*
 * Tests of DynamicObjContainer itself. They cover typed reads that convert the stored value, and
 * the error texts for wrong types, wrong modes and absent names. They also cover how replacing,
 * assigning and clearing treat the stored objects, IsEmptyMatrix, and how cell arrays and struct
 * arrays are stored and read. Converted reads land in convertedItems, while reads of the stored
 * type return the entry's own value; several tests count those results or write through them.
 */
#include <gtest/gtest.h>

#include <complex>
#include <limits>

#include "Algorithms/Runtime/DynamicObjContainer.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;
using C = std::complex<double>;

TEST(DynamicContainer, StoredDoubleReadsAsMatrixCubeComplexAndBool)
{
    DynamicObjContainer c;
    c.AddObjValue("x", 2.5);
    DynamicObject* x = c.find("x");

    // A stored double reads as a 1x1 matrix, a one-element cube, a complex with zero imaginary
    // part, and a bool where nonzero is true.
    const XMat<double>& m = c.getTypedObject<XMat<double>>(x);
    ASSERT_EQ(m.rows(), 1);
    ASSERT_EQ(m.cols(), 1);
    EXPECT_EQ(m(0, 0), 2.5);
    const cube3d<double>& cube = c.getTypedObject<cube3d<double>>(x);
    EXPECT_EQ(cube.d1 * cube.d2 * cube.d3, 1u);
    EXPECT_EQ(cube[0], 2.5);
    EXPECT_EQ(c.getTypedObject<C>(x), C(2.5, 0));
    EXPECT_TRUE(c.getTypedObject<bool>(x));
    // Each of the four converted reads above left one entry in convertedItems.
    EXPECT_EQ(c.convertedItems.size(), 4u);

    c.AddObjValue("f", false);
    EXPECT_EQ(c.getTypedObject<double>(c.find("f")), 0.0);
}

TEST(DynamicContainer, OnlyListedConversionsExist)
{
    DynamicObjContainer c;
    c.AddObjValue("z", C(1, 2));
    c.AddObjValue("b", true);
    c.AddObjValue("s", std::string("text"));
    c.AddObjValue("x", 1.0);
    struct Case {
        std::function<void()> read;
        int digit;
    };
    // Each read asks for a type with no conversion from the stored one; digit is the number the
    // mismatch text must end with, and it is set by the requested type.
    for (const Case& k : {
             Case{[&] { c.getTypedObject<XMat<C>>(c.find("z")); }, 4},
             Case{[&] { c.getTypedObject<XMat<bool>>(c.find("b")); }, 7},
             Case{[&] { c.getTypedObject<double>(c.find("z")); }, 8},
             Case{[&] { c.getTypedObject<XMat<double>>(c.find("s")); }, 3},
             Case{[&] { c.getTypedObject<DynamicObjContainer>(c.find("s")); }, 1},
             Case{[&] { c.getTypedObject<XMat<double>>(c.find("b")); }, 3},
             Case{[&] { c.getTypedObject<cube3d<C>>(c.find("x")); }, 5},
             Case{[&] { c.getTypedObject<std::string>(c.find("x")); }, 1},
         }) {
        SCOPED_TRACE(k.digit);
        expectError(k.read, mismatch(k.digit));
    }
    // Failed reads leave no converted entries behind.
    EXPECT_TRUE(c.convertedItems.empty());
    expectError([&] { c.getTypedObject<double>(nullptr); }, kMissing);
}

TEST(DynamicContainer, MatrixConversionsKeepShapeAndOrder)
{
    DynamicObjContainer c;
    c.AddObjValue("m", mat(2, 3, {1, 2, 3, 4, 5, 6}));
    c.AddObjValue("e", XMat<double>());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    c.AddObjValue("n", mat(1, 3, {0.0, nan, -2.0}));
    c.AddObjValue("b", mat<bool>(2, 2, {true, false, false, true}));

    // Conversion keeps the column-major order: the 2x3 matrix 1..6 becomes a 2x3x1 cube holding
    // 1..6 in the same sequence, so complexCube[5] is 6.
    const cube3d<double>& cube = c.getTypedObject<cube3d<double>>(c.find("m"));
    EXPECT_EQ(cube.d1, 2u);
    EXPECT_EQ(cube.d2, 3u);
    EXPECT_EQ(cube.d3, 1u);
    EXPECT_EQ(std::vector<double>(cube.begin(), cube.end()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const cube3d<double>& empty = c.getTypedObject<cube3d<double>>(c.find("e"));
    // A 0x0 matrix gives a cube whose dimensions are all zero.
    EXPECT_EQ(empty.d1 + empty.d2 + empty.d3, 0u);
    const cube3d<C>& complexCube = c.getTypedObject<cube3d<C>>(c.find("m"));
    EXPECT_EQ(complexCube.d2, 3u);
    EXPECT_EQ(complexCube[5], C(6, 0));

    const XMat<bool>& truth = c.getTypedObject<XMat<bool>>(c.find("n"));
    EXPECT_FALSE(truth(0, 0));
    EXPECT_TRUE(truth(0, 1)); // NaN is not zero
    EXPECT_TRUE(truth(0, 2));
    const XMat<double>& fromBool = c.getTypedObject<XMat<double>>(c.find("b"));
    // Bool to double maps true to 1 and false to 0 and keeps the 2x2 shape.
    EXPECT_EQ(fromBool, mat(2, 2, {1.0, 0.0, 0.0, 1.0}));
    const XMat<C>& complexMat = c.getTypedObject<XMat<C>>(c.find("m"));
    EXPECT_EQ(complexMat(1, 2), C(6, 0));
}

TEST(DynamicContainer, ConvertedReadsAreFreshCopiesAndExactReadsShareTheEntry)
{
    DynamicObjContainer c;
    c.AddObjValue("x", 3.0);
    XMat<double>& first = c.getTypedObject<XMat<double>>(c.find("x"));
    XMat<double>& second = c.getTypedObject<XMat<double>>(c.find("x"));
    // Each converted read builds a new object, so the two references differ, and a write to one is
    // seen neither by the other nor by the stored double.
    EXPECT_NE(&first, &second);
    first(0, 0) = 9;
    EXPECT_EQ(second(0, 0), 3.0);
    EXPECT_EQ(c.getTypedObject<double>(c.find("x")), 3.0);
    // Two converted XMat reads are counted; the double read is of the stored type and adds
    // nothing.
    EXPECT_EQ(c.convertedItems.size(), 2u);

    // A read of the stored type is a reference into the entry, so this write persists.
    c.getTypedObject<double>(c.find("x")) = 4.0;
    EXPECT_EQ(c.getTypedObject<double>(c.find("x")), 4.0);
    c.Clear();
    EXPECT_TRUE(c.convertedItems.empty());
    EXPECT_TRUE(c.namedItems.empty());
}

TEST(DynamicContainer, StoringAgainReplacesAndReleasesTheOldValue)
{
    DynamicObjContainer c;
    c.AddObjValue("v", mat(1, 2, {1, 2}));
    // The weak pointer expires once the replacing store drops the old object, which shows the
    // container held its only reference.
    std::weak_ptr<DynamicObject> old = c.namedItems["v"];
    c.AddObjValue("v", std::string("second"));
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(c.namedItems.size(), 1u);
}

TEST(DynamicContainer, WrongModeChangesNothing)
{
    DynamicObjContainer cell;
    cell.mode = DynamicObjContainer::kCellMode;
    DynamicObjContainer st;
    // Cell mode refuses every named operation and struct mode refuses every positional one, and
    // neither adds anything when it refuses.
    expectError([&] { cell.AddObjValue("x", 1.0); }, kNotSupportedOperation);
    expectError([&] { cell.AddEmptyObj<DynamicObjContainer>("x"); }, kNotSupportedOperation);
    expectError([&] { cell.GetObj<DynamicObjContainer>("x"); }, kNotSupportedOperation);
    expectError([&] { cell.IsEmptyMatrix("x"); }, kNotSupportedOperation);
    expectError([&] { st.AddObjValue(1.0); }, kNotSupportedOperation);
    expectError([&] { st.AddEmptyObj<XMat<bool>>(); }, kNotSupportedOperation);
    EXPECT_TRUE(cell.namedItems.empty());
    EXPECT_TRUE(st.items.empty());
}

TEST(DynamicContainer, MissingNameIsReportedAndNeverAdded)
{
    DynamicObjContainer c;
    expectError([&] { c.GetObj<DynamicObjContainer>("cfg"); }, kMissing);
    XMat<double> out;
    expectError([&] { c.GetObjValue("cfg", out); }, kMissing);
    EXPECT_FALSE(c.contains("cfg"));
    EXPECT_TRUE(c.namedItems.empty());
}

// Assignment copies the name map, but the entries point at the same objects: a new name in b does
// not appear in a, a write through b's exact read shows in a, and clearing b leaves a intact.
TEST(DynamicContainer, AssignmentSharesValuesButNotNames)
{
    DynamicObjContainer a;
    a.AddObjValue("m", mat(1, 2, {1, 2}));
    DynamicObjContainer b;
    b = a;
    b.AddObjValue("only", 1.0);
    EXPECT_FALSE(a.contains("only"));
    b.getTypedObject<XMat<double>>(b.find("m"))(0, 1) = 7;
    EXPECT_EQ(a.getTypedObject<XMat<double>>(a.find("m"))(0, 1), 7.0);
    b.Clear();
    EXPECT_TRUE(a.contains("m"));
}

TEST(DynamicContainer, IsEmptyMatrixOnlyForEmptyDoubleMatrices)
{
    DynamicObjContainer c;
    c.AddObjValue("zero", XMat<double>());
    c.AddObjValue("wide", XMat<double>(0, 5));
    c.AddObjValue("empty", EmptyMatrix());
    c.AddObjValue("bools", XMat<bool>());
    c.AddEmptyObj<cube3d<unsigned char>>("cube");
    c.AddObjValue("one", mat(1, 1, {0}));
    EXPECT_TRUE(c.IsEmptyMatrix("zero"));
    EXPECT_TRUE(c.IsEmptyMatrix("wide"));
    // IsEmptyMatrix is true only for a stored XMat<double> with no elements, including 0x5.
    // EmptyMatrix, an empty bool matrix, a cube and a 1x1 zero all give false, and an absent name
    // gives false without throwing.
    for (const char* n : {"empty", "bools", "cube", "one", "absent"}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(c.IsEmptyMatrix(n));
    }
}

TEST(DynamicContainer, CellArraysBecomeCellModeChildren)
{
    CellArray<XMat<double>> cells;
    cells.resize(6);
    cells.rows = 2;
    cells.cols = 3;
    for (int k = 0; k < 6; ++k)
        cells[static_cast<std::size_t>(k)] = mat(1, 1, {double(k + 1)});
    DynamicObjContainer c;
    c.AddObjValue("cells", cells);
    DynamicObjContainer& child = c.GetObj<DynamicObjContainer>("cells");
    // The CellArray is stored as a child container with mode 1 and with its rows and cols. Items
    // follow the linear order, so items[4] holds 5.
    EXPECT_EQ(child.mode, 1);
    EXPECT_EQ(child.rows, 2u);
    EXPECT_EQ(child.cols, 3u);
    ASSERT_EQ(child.items.size(), 6u);
    EXPECT_EQ(child.getTypedObject<XMat<double>>(child.items[4].get())(0, 0), 5.0);
    // Appending to a cell does not update rows or cols.
    child.AddObjValue(7.0);
    EXPECT_EQ(child.rows, 2u);
    EXPECT_EQ(child.cols, 3u);

    CellArray<CellArray<std::string>> nested{CellArray<std::string>{"a", "b"}, CellArray<std::string>{"c"}};
    c.AddObjValue("nested", nested);
    CellArray<CellArray<std::string>> out;
    // out(3) exists before the read; the checks below show that CellArray's () indexing is
    // 1-based.
    out(3)(1) = "keep";
    c.GetObjValue("nested", out);
    ASSERT_EQ(out.size(), 3u); // not cleared first: the surplus cell stays
    EXPECT_EQ(out(1)(2), "b");
    EXPECT_EQ(out(2)(1), "c");
    EXPECT_EQ(out(3)(1), "keep");
    DynamicObjContainer& grand = c.GetObj<DynamicObjContainer>("nested");
    // Each inner CellArray is stored as its own cell-mode container; the first one, {"a","b"}, has
    // 2 columns.
    EXPECT_EQ(grand.getTypedObject<DynamicObjContainer>(grand.items[0].get()).cols, 2u);
}

TEST(DynamicContainer, SingleContainerReadsAsOneByOneStructArraySharingEntries)
{
    DynamicObjContainer c;
    DynamicObjContainer& child = c.AddEmptyObj<DynamicObjContainer>("s");
    child.AddObjValue("a", 1.0);
    // The single container reads as a 1x1 struct array whose element shares entries with child, so
    // a write through it reaches child; the wrapper is the one converted item.
    XMat<DynamicObjContainer>& asArray = c.GetObj<XMat<DynamicObjContainer>>("s");
    ASSERT_EQ(asArray.size(), 1);
    asArray(0, 0).getTypedObject<double>(asArray(0, 0).find("a")) = 5.0;
    EXPECT_EQ(child.getTypedObject<double>(child.find("a")), 5.0);
    EXPECT_EQ(c.convertedItems.size(), 1u);

    XMat<DynamicObjContainer>& grid = c.AddEmptyObj<XMat<DynamicObjContainer>>("grid");
    grid.resize(2, 2);
    // Elements added by resize are empty struct-mode containers (mode 0).
    EXPECT_EQ(grid(1, 1).mode, 0);
    EXPECT_TRUE(grid(1, 1).namedItems.empty());
}

TEST(DynamicContainer, GetObjValueCopiesMatrices)
{
    DynamicObjContainer c;
    c.AddObjValue("m", mat(2, 1, {1, 2}));
    XMat<C> out = mat<C>(3, 3, {});
    // GetObjValue replaces the 3x3 target with the 2x1 source shape and converts each element to
    // complex.
    c.GetObjValue("m", out);
    EXPECT_EQ(out.rows(), 2);
    EXPECT_EQ(out(1, 0), C(2, 0));
    c.AddObjValue("s", std::string("x"));
    XMat<double> plain;
    expectError([&] { c.GetObjValue("s", plain); }, mismatch(3));
}
