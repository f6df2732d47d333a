/*
 * Checks the container that holds either named fields or a list of items, and the StructBase
 * reader that takes fields out of it. The tests show which operations each mode allows, that field
 * order follows first insertion, that widening reads keep the widened copy in the container's
 * converted list, and which type mismatches fail.
 */
#include "Core/Algo/Source/DynamicObjContainer.h"
#include "Core/Algo/Source/StructBase.h"

#include "test_util.h"

using namespace Xalgo;

namespace {

// Fills the matrix with 1, 2, 3, ... in column-major order, so Seq(2, 3)(1, 2) is 6.
XMatD Seq(std::uint64_t rows, std::uint64_t cols)
{
    XMatD m(rows, cols);
    for (Eigen::Index k = 0; k < m.size(); ++k)
        m(k) = static_cast<double>(k + 1);
    return m;
}

// Collects field names in the container's iteration order, which the tests compare with insertion
// order.
std::vector<std::string> Names(const DynamicObjContainer& c)
{
    std::vector<std::string> names;
    for (const auto& entry : c.fields)
        names.push_back(entry.first);
    return names;
}

}  // namespace

TEST(DynamicObjContainer, ModesGuardTheirOperations)
{
    DynamicObjContainer c;
    c.AddObjValue("x", 1.0);
    // A fresh container is in named-field mode, where appending an unnamed item fails; after
    // switching to ArrayMode the named operations fail instead.
    EXPECT_XALGO_FAILS(c.AddObjValue(1.0), "This container type does not support this operation");
    c.mode = DynamicObjContainer::ArrayMode;
    EXPECT_XALGO_FAILS(c.AddObjValue("y", 1.0), "This container type does not support this operation");
    c.AddObjValue(2.0);
    EXPECT_EQ(c.items.size(), 1u);
    EXPECT_XALGO_FAILS(c.GetObj("x"), "This container type does not support this operation");
    EXPECT_XALGO_FAILS(c.AddEmptyObj("z"), "This container type does not support this operation");
}

TEST(DynamicObjContainer, KeepsInsertionOrderAndTheLastValueOfAName)
{
    DynamicObjContainer c;
    for (const char* name : {"zeta", "alpha", "mid", "beta"})
        c.AddObjValue(name, 1.0);
    c.AddObjValue("alpha", 2.0);  // replaced in place
    EXPECT_EQ(Names(c), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
    double v = 0;
    c.GetObjValue("alpha", v);
    EXPECT_EQ(v, 2.0);
}

TEST(DynamicObjContainer, WideningReadsAreKept)
{
    DynamicObjContainer c;
    c.AddObjValue("d", 4.0);
    c.AddObjValue("m", Seq(2, 3));
    XMatD m;
    // Reading a double as a matrix gives a 1x1 matrix, and each such read adds another widened
    // copy to converted rather than reusing the first.
    c.GetObjValue("d", m);
    EXPECT_EQ(m.rows(), 1);
    EXPECT_EQ(m(0), 4.0);
    EXPECT_EQ(c.converted.size(), 1u);
    c.GetObjValue("d", m);
    EXPECT_EQ(c.converted.size(), 2u);

    XMatC z;
    c.GetObjValue("m", z);
    EXPECT_EQ(z.rows(), 2);
    EXPECT_EQ(z.cols(), 3);
    // Element (1, 2) of Seq(2, 3) is the sixth in column order, read back widened to complex.
    EXPECT_EQ(z(1, 2), cd(6, 0));

    double d = 0;
    // Narrowing a 2x3 matrix to a double is refused.
    EXPECT_XALGO_FAILS(c.GetObjValue("m", d), "Error! variable type is different than given");
    XMatD back;
    EXPECT_XALGO_FAILS(c.GetObjValue("z-missing", back), "object does not exists!");
}

TEST(DynamicObjContainer, MissingChildIsReportedWithoutEnteringIt)
{
    DynamicObjContainer c;
    EXPECT_XALGO_FAILS(c.GetObj("absent"), "object does not exists!");
    EXPECT_FALSE(c.HasField("absent"));
    c.AddObjValue("num", 1.0);
    EXPECT_XALGO_FAILS(c.GetObj("num"), "Error! variable type is different than given");
    DynamicObjContainer& child = c.AddEmptyObj("child");
    child.AddObjValue("inner", 3.0);
    EXPECT_TRUE(c.GetObj("child").HasField("inner"));
}

TEST(DynamicObjContainer, CellListsGrowButNeverShrink)
{
    DynamicObjContainer c;
    CellArray<cube3d<cd>> three;
    for (int k = 0; k < 3; ++k)
        three.push_back(cube3d<cd>(1, 1, 1, cd(k, 0)));
    c.AddObjValue("cubes", three);
    CellArray<cube3d<cd>> five(5, cube3d<cd>(1, 1, 1, cd(9, 9)));
    // The stored list of three overwrites only the first three entries of the five-entry target,
    // so entries 3 and 4 keep (9, 9).
    c.GetObjValue("cubes", five);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[2][0], cd(2, 0));
    EXPECT_EQ(five[3][0], cd(9, 9));
    EXPECT_XALGO_FAILS(c.GetObjValue("nothing", five), "object does not exists!");

    // An empty list is still stored as a child container in ArrayMode.
    c.AddObjValue("empty", CellArray<double>{});
    const DynamicObjContainer& empty = c.GetObj("empty");
    EXPECT_EQ(empty.mode, DynamicObjContainer::ArrayMode);
    EXPECT_TRUE(empty.items.empty());
}

TEST(DynamicObjContainer, TypeTable)
{
    mapDynamicObjectType table;
    EXPECT_EQ(table.getType(typeid(XMatC).hash_code()), mapDynamicObjectType::eXMatComplex);
    EXPECT_EQ(table.getType(typeid(DynamicObjContainer).hash_code()), mapDynamicObjectType::eContainer);
    // Boolean matrices have no entry in the type table.
    EXPECT_XALGO_FAILS(table.getType(typeid(XMatB).hash_code()), "Type is not supported!");
}

TEST(RecordFieldReader, AbsentNamesAreSkippedAndTypesAreStrict)
{
    DynamicObjContainer c;
    c.AddObjValue("d", 2.0);
    c.AddObjValue("one", XMatD(5.0));
    c.AddObjValue("empty", XMatD(1, 0));
    c.AddObjValue("z", cd(1, 2));
    c.AddObjValue("b", true);

    double d = 7;
    // An absent name leaves the target unchanged instead of failing.
    StructBase::GetObjValue(c, "absent", d);
    EXPECT_EQ(d, 7);
    StructBase::GetObjValue(c, "d", d);
    EXPECT_EQ(d, 2);
    // This reader does no widening or narrowing here: a 1x1 matrix is not taken as a double, and a
    // double is not taken as a bool.
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "one", d), "Error! variable type is different than given");
    bool b = false;
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "d", b), "Error! variable type is different than given");

    XMatD m = Seq(3, 3);
    // The stored 1x0 matrix replaces the 3x3 target entirely.
    StructBase::GetObjValue(c, "empty", m);
    EXPECT_EQ(m.rows(), 1);
    EXPECT_EQ(m.cols(), 0);
    XMatC zc;
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "z", m), "Error! variable type is different than given");
    // Unlike the container's own GetObjValue, this reader does not widen a double to a complex
    // matrix.
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "d", zc), "Error! variable type is different than given");

    // A name bound to a null holder counts as missing.
    c.fields.set("hole", nullptr);
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "hole", d), "object does not exists!");

    // In array mode a name that is present still fails, except for cell lists.
    c.AddObjValue("cells", CellArray<double>{1.0, 2.0});
    c.mode = DynamicObjContainer::ArrayMode;
    StructBase::GetObjValue(c, "absent", d);
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "d", d), "This container type does not support this operation");
    CellArray<double> cells(5, 9.0);
    StructBase::GetObjValue(c, "cells", cells);
    // The two stored values overwrite the first two of five entries, and the rest keep 9.
    EXPECT_EQ(cells, (CellArray<double>{1.0, 2.0, 9.0, 9.0, 9.0}));
}

TEST(RecordFieldReader, CellListOfMatricesAcceptsNumbers)
{
    DynamicObjContainer c;
    DynamicObjContainer& child = c.AddEmptyObj("grid");
    child.mode = DynamicObjContainer::ArrayMode;
    child.AddObjValue(3.0);
    CellArray<XMatD> grid(4, Seq(2, 2));
    StructBase::GetObjValue(c, "grid", grid);
    ASSERT_EQ(grid.size(), 4u);
    // Item 0, the number 3.0, is widened to a 1x1 matrix, while the other three entries keep their
    // 2x2 values.
    EXPECT_EQ(grid[0].size(), 1);
    EXPECT_EQ(grid[1].size(), 4);
    EXPECT_EQ(c.converted.size(), 1u);  // the widened copy belongs to the outer container

    CellArray<double> numbers(1, 0.0);
    DynamicObjContainer& bad = c.AddEmptyObj("bad");
    bad.mode = DynamicObjContainer::ArrayMode;
    bad.AddObjValue(5.0);
    bad.items.push_back(std::make_shared<TypedDynamicObject<XMatD>>(Seq(1, 2)));
    EXPECT_XALGO_FAILS(StructBase::GetObjValue(c, "bad", numbers), "Error! variable type is different than given");
    EXPECT_EQ(numbers[0], 5.0);  // items before the failure are kept
}
