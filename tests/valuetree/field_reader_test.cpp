/*
 * Tests of the StructBase field readers that records call in ConvFromDynamic, reached here through
 * Reader. Absent names and empty double matrices leave the target untouched, and leaves convert as
 * the container allows. Wrong types raise the mismatch text. A cell-mode container fails only when
 * it holds the name, and cell fields are overwritten from the front.
 */
#include <gtest/gtest.h>

#include <complex>

#include "Algorithms/Runtime/StructBase.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;
using C = std::complex<double>;

namespace {
// The readers are protected in spirit (records call them); a test reaches them
// through a record of its own.
struct Reader : StructBase
{
    // A static wrapper, so a test can call GetObjValue without building a record.
    template <typename T> static void read(DynamicObjContainer& c, const std::string& name, T& target)
    {
        GetObjValue(c, name, target);
    }
};
} // namespace

TEST(FieldReader, AbsentNameAndEmptyDoubleMatrixLeaveEveryLeafAlone)
{
    DynamicObjContainer c;
    c.AddObjValue("empty", XMat<double>());
    c.AddObjValue("wide", XMat<double>(0, 4));
    double d = 5;
    bool b = true;
    std::string s = "keep";
    XMat<double> m = mat(1, 2, {1, 2});
    cube3d<double> cube(1, 1, 2, 3.0);
    // Both the 0x0 and the 0x4 double matrix count as empty, so for every leaf type they behave
    // like an absent name.
    for (const char* name : {"absent", "empty", "wide"}) {
        SCOPED_TRACE(name);
        Reader::read(c, name, d);
        Reader::read(c, name, b);
        Reader::read(c, name, s);
        Reader::read(c, name, m);
        Reader::read(c, name, cube);
    }
    EXPECT_EQ(d, 5);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(m, mat(1, 2, {1, 2}));
    EXPECT_EQ(cube.size(), 2u);
}

TEST(FieldReader, LeafConversions)
{
    DynamicObjContainer c;
    c.AddObjValue("t", true);
    c.AddObjValue("three", 3.0);
    c.AddObjValue("bools", mat<bool>(2, 2, {true, false, false, true}));
    c.AddObjValue("m45", XMat<double>(4, 5, 2.0));

    double d = 0;
    Reader::read(c, "t", d);
    // A stored true reads as 1.0.
    EXPECT_EQ(d, 1.0);
    XMat<double> m;
    Reader::read(c, "three", m);
    EXPECT_EQ(m, mat(1, 1, {3}));
    Reader::read(c, "bools", m);
    EXPECT_EQ(m, mat(2, 2, {1, 0, 0, 1}));
    cube3d<double> cube;
    cube.guard1 = 7;
    // Reading into a cube takes its dimensions from the 4x5 matrix, which gives 4x5x1.
    Reader::read(c, "m45", cube);
    EXPECT_EQ(cube.d1, 4u);
    EXPECT_EQ(cube.d2, 5u);
    EXPECT_EQ(cube.d3, 1u);
    EXPECT_EQ(cube.guard1, 7); // only elements and dimensions are copied
    XMat<C> z;
    Reader::read(c, "m45", z);
    EXPECT_EQ(z(3, 4), C(2, 0));
}

TEST(FieldReader, MismatchesRaiseTheRequestedTypesDigit)
{
    DynamicObjContainer c;
    c.AddObjValue("row", mat(1, 2, {1, 2}));
    c.AddObjValue("text", std::string("x"));
    c.AddObjValue("z", C(1, 1));
    std::string s;
    double d = 0;
    XMat<double> m;
    cube3d<double> cube;
    EmptyMatrix e;
    // The digit follows the target type: string and EmptyMatrix both give 1, double gives 8,
    // XMat<double> gives 3 and cube3d<double> gives 6.
    expectError([&] { Reader::read(c, "row", s); }, mismatch(1));
    expectError([&] { Reader::read(c, "row", e); }, mismatch(1));
    expectError([&] { Reader::read(c, "z", d); }, mismatch(8));
    expectError([&] { Reader::read(c, "text", m); }, mismatch(3));
    expectError([&] { Reader::read(c, "text", cube); }, mismatch(6));
}

TEST(FieldReader, CellModeContainerFailsOnlyWhenItHoldsTheName)
{
    DynamicObjContainer cell;
    cell.mode = DynamicObjContainer::kCellMode;
    double d = 5;
    // With the name absent, the read returns quietly even on a cell-mode container.
    Reader::read(cell, "x", d);
    EXPECT_EQ(d, 5);
    // Inserted directly because AddObjValue by name refuses in cell mode.
    cell.namedItems["x"] = std::make_shared<TypedDynamicObject<double>>(1.0);
    expectError([&] { Reader::read(cell, "x", d); }, kNotSupportedOperation);
}

TEST(FieldReader, CellFieldsOverwriteFromTheFrontAndGrow)
{
    DynamicObjContainer c;
    c.AddObjValue("two", CellArray<std::string>{"new1", "new2"});
    CellArray<std::string> three{"a", "b", "c"};
    Reader::read(c, "two", three);
    // The two stored cells overwrite positions 1 and 2, and position 3 keeps "c".
    EXPECT_EQ(three, (CellArray<std::string>{"new1", "new2", "c"}));

    DynamicObjContainer& mixed = c.AddEmptyObj<DynamicObjContainer>("mixed");
    mixed.mode = DynamicObjContainer::kCellMode;
    mixed.AddObjValue(1.0);
    mixed.AddEmptyObj<XMat<double>>() = mat(2, 1, {4, 5});
    CellArray<XMat<double>> mats;
    // Each cell item is read as XMat<double>, so the scalar 1.0 becomes a 1x1 matrix.
    Reader::read(c, "mixed", mats);
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_EQ(mats.rows, 1u);
    EXPECT_EQ(mats.cols, 2u);
    EXPECT_EQ(mats(1), mat(1, 1, {1}));
    EXPECT_EQ(mats(2), mat(2, 1, {4, 5}));
    EXPECT_EQ(c.convertedItems.size(), 1u); // the scalar, converted on the outer container

    CellArray<std::string> texts;
    // Double items cannot be read as strings, and a value that is not a cell cannot fill a
    // CellArray; both give mismatch 1.
    expectError([&] { Reader::read(c, "mixed", texts); }, mismatch(1));
    c.AddObjValue("notCell", 1.0);
    expectError([&] { Reader::read(c, "notCell", texts); }, mismatch(1));
}

TEST(FieldReader, CellOfCellsAndComplexCubes)
{
    DynamicObjContainer c;
    c.AddObjValue("names", CellArray<CellArray<std::string>>{CellArray<std::string>{"a"}, CellArray<std::string>{"b", "c"}});
    DynamicObjContainer& cubes = c.AddEmptyObj<DynamicObjContainer>("cubes");
    cubes.mode = DynamicObjContainer::kCellMode;
    cubes.AddObjValue(2.0); // no scalar-to-complex-cube conversion exists
    CellArray<CellArray<std::string>> names;
    Reader::read(c, "names", names);
    EXPECT_EQ(names(2)(2), "c");
    CellArray<cube3d<C>> out;
    // The scalar fails with 5, the digit for a complex cube target.
    expectError([&] { Reader::read(c, "cubes", out); }, mismatch(5));
    cubes.items.clear();
    cubes.AddObjValue(mat(1, 2, {1, 2}));
    cubes.AddObjValue(cube3d<double>(1, 1, 2, 1.5));
    // After the items are replaced, a 1x2 matrix and a 1x1x2 real cube both convert to complex
    // cubes.
    Reader::read(c, "cubes", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out(1).d2, 2u);
    EXPECT_EQ(out(1)[1], C(2, 0));
    EXPECT_EQ(out(2).d3, 2u);
    EXPECT_EQ(out(2)[1], C(1.5, 0));

    DynamicObjContainer& empties = c.AddEmptyObj<DynamicObjContainer>("empties");
    empties.mode = DynamicObjContainer::kCellMode;
    empties.AddObjValue(EmptyMatrix());
    empties.AddObjValue(XMat<double>());
    CellArray<EmptyMatrix> e;
    expectError([&] { Reader::read(c, "empties", e); }, mismatch(1)); // only EmptyMatrix items
    // The first item was stored before the second one failed, and that element stays.
    EXPECT_EQ(e.size(), 1u);
}
