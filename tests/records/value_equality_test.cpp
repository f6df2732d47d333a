// Comparisons of single values, matrices, cubes and cell arrays: the result, and
// the exact entries a difference appends, under any global locale.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "Algorithms/Records/ValueEquality.h"

namespace {

using Report = std::vector<std::string>;
using Run = std::function<bool(Report&)>;

// Every comparison keeps what the report held and appends nothing when equal.
struct Case
{
    // Case: a name, a comparison to run, and the entries it must append (empty when the values are
    // equal).
    const char* name;
    Run run;
    std::vector<std::string> entries; // empty: equal
};

void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report starts with an entry of its own. A comparison that cleared or rewrote the
        // report would then fail the check at the end.
        Report report{"earlier"};
        const bool equal = c.run(report);
        // The result must be true exactly when no entries are expected.
        EXPECT_EQ(equal, c.entries.empty());
        Report want{"earlier"};
        want.insert(want.end(), c.entries.begin(), c.entries.end());
        EXPECT_EQ(report, want);
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Both values and the tolerance are captured by value, so the comparison can run later.
template <typename A> Run scalar(A left, A right, double tol)
{
    return [=](Report& r) { return IsEqual(left, right, r, tol); };
}

std::vector<Case> scalarCases()
{
    using C = std::complex<double>;
    using S = std::string;
    // The tolerance is relative: 100.05 is 0.0005 off 100, under 0.001, while 100.2 is 0.002 off
    // and fails. Zero or a negative tolerance means exact, and 1.0000001 prints as 1. Numbers
    // print with six significant digits, so 0.1234567 shows as 0.123457 and 123456789 as
    // 1.23457e+08. 8-bit types print as numbers, and 16-bit ones fail even under a tolerance of
    // 1e9. NaN equals NaN but no number. A complex mismatch gives one entry prefixed [Complex].
    return {
        {"below the tolerance on both sides", scalar(0.0001, -0.0005, 0.001), {}},
        {"within the relative tolerance", scalar(100.0, 100.05, 0.001), {}},
        {"outside the relative tolerance", scalar(100.0, 100.2, 0.001), {"left = 100, right = 100.2"}},
        {"exact with tolerance 0", scalar(1.0, 1.0000001, 0.0), {"left = 1, right = 1"}},
        {"0 and -0", scalar(0.0, -0.0, 0.0), {}},
        {"NaN and NaN", scalar(nan, nan, 0.0), {}},
        {"infinity against a number, positive tolerance", scalar(inf, 5.0, 0.001), {}},
        {"opposite infinities, positive tolerance", scalar(inf, -inf, 0.001), {}},
        {"infinity against a number, tolerance 0", scalar(inf, 5.0, 0.0), {"left = inf, right = 5"}},
        {"negative infinity, tolerance 0", scalar(-inf, 5.0, 0.0), {"left = -inf, right = 5"}},
        {"NaN on the left", scalar(nan, 5.0, 0.001), {"left = nan, right = 5"}},
        {"NaN on the right", scalar(5.0, nan, 0.001), {"left = 5, right = nan"}},
        {"NaN on the left, number below the tolerance", scalar(nan, 0.0001, 0.001), {"left = nan, right = 0.0001"}},
        {"NaN on the right, number below the tolerance", scalar(0.0001, nan, 0.001), {"left = 0.0001, right = nan"}},
        {"NaN with its sign bit", scalar(-nan, 1.0, 0.0), {"left = -nan, right = 1"}},
        {"NaN against infinity", scalar(nan, inf, 0.5), {"left = nan, right = inf"}},
        {"negative tolerance is exact", scalar(1.0, 1.0 + 1e-15, -1.0), {"left = 1, right = 1"}},
        {"six significant digits", scalar(0.1234567, 0.2, 0.0), {"left = 0.123457, right = 0.2"}},
        {"exponent notation", scalar(1e-07, 2e-07, 0.0), {"left = 1e-07, right = 2e-07"}},
        {"large numbers", scalar(123456789.0, 1234.5, 0.0), {"left = 1.23457e+08, right = 1234.5"}},
        {"bools", scalar(true, false, 1.0), {"left = 1, right = 0"}},
        {"equal bools", scalar(false, false, 0.0), {}},
        {"unsigned 8-bit as numbers", scalar<unsigned char>(200, 7, 1e9), {"left = 200, right = 7"}},
        {"signed 8-bit as numbers", scalar<signed char>(-1, 1, 1e9), {"left = -1, right = 1"}},
        {"unsigned 16-bit ignore the tolerance", scalar<unsigned short>(65535, 65534, 1e9),
         {"left = 65535, right = 65534"}},
        {"texts, case counts", scalar(S("abc"), S("ABC"), 1.0), {"left = abc, right = ABC"}},
        {"two empty texts", scalar(S(), S(), 0.0), {}},
        {"complex imaginary part", scalar(C(1, 2), C(1, 3), 0.0), {"[Complex] left = (1,2), right = (1,3)"}},
        {"complex both parts, one entry", scalar(C(1, 2), C(7, 3), 0.0), {"[Complex] left = (1,2), right = (7,3)"}},
        {"complex within the tolerance", scalar(C(100, 2), C(100.05, 2), 0.001), {}},
    };
}

// The values are taken row by row; the list must hold at least rows * cols of them.
template <typename T> XMat<T> mat(Eigen::Index rows, Eigen::Index cols, std::initializer_list<T> rowWise)
{
    XMat<T> m(rows, cols);
    auto v = rowWise.begin();
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            m(r, c) = *v++;
    return m;
}

template <typename T> Run matrices(XMat<T> left, XMat<T> right, double tol)
{
    // Matrices go through XMatIsEqual rather than IsEqual.
    return [=](Report& r) { return XMatIsEqual(left, right, r, tol); };
}

template <typename T> Run cubes(cube3d<T> left, cube3d<T> right, double tol)
{
    return [=](Report& r) { return IsEqual(left, right, r, tol); };
}

template <typename T> cube3d<T> cube(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, T fill)
{
    return cube3d<T>(d1, d2, d3, fill);
}

std::vector<Case> matrixCubeCases()
{
    using C = std::complex<double>;
    // Against changed, it differs at (1, 2), 5 to 6, and at (2, 1), 0.5 to 0.25.
    const XMat<double> example = mat<double>(2, 3, {1, 5, 3, 0.5, 2, 4});
    const XMat<double> changed = mat<double>(2, 3, {1, 6, 3, 0.25, 2, 4});
    cube3d<double> firstOff = cube(2, 2, 2, 1.0);
    // A cube indexes its flat storage from 0 like a vector.
    firstOff[0] = 2;
    cube3d<unsigned char> mask = cube<unsigned char>(2, 1, 2, 0);
    // Storage positions 1 and 3 are set, and these are the positions the report must name.
    mask[1] = 1;
    mask[3] = 1;
    cube3d<double> cleared = cube(2, 2, 2, 1.0);
    // Clears the storage but keeps the dimensions 2, 2 and 2. The comparison must still report a
    // size mismatch, although both sides print (2, 2, 2).
    static_cast<std::vector<double>&>(cleared).clear();
    // A matrix mismatch gives three entries: the count, then the first and last differences.
    // Positions are (row, column) counted from 1 and scanned row by row, so (1, 2) comes before
    // (2, 1). Cubes report a storage position from 0. Two element-free matrices are equal whatever
    // their shapes.
    return {
        {"the 2 x 3 example",
         matrices(example, changed, 0.0),
         {"Numbers of errors = 2 out of 6", "First error at idx = (1, 2)\n+-- left = 5, right = 6",
          "Last error at idx = (2, 1)\n+-- left = 0.5, right = 0.25"}},
        {"row by row, not storage order",
         matrices(mat<double>(2, 2, {1, 2, 3, 4}), mat<double>(2, 2, {1, 9, 9, 4}), 0.0),
         {"Numbers of errors = 2 out of 4", "First error at idx = (1, 2)\n+-- left = 2, right = 9",
          "Last error at idx = (2, 1)\n+-- left = 3, right = 9"}},
        {"one difference is first and last",
         matrices(mat<double>(1, 2, {1, 2}), mat<double>(1, 2, {1, 3}), 0.0),
         {"Numbers of errors = 1 out of 2", "First error at idx = (1, 2)\n+-- left = 2, right = 3",
          "Last error at idx = (1, 2)\n+-- left = 2, right = 3"}},
        {"all differ", matrices(example, XMat<double>(2, 3, 9.0), 0.0),
         {"Numbers of errors = 6 out of 6", "First error at idx = (1, 1)\n+-- left = 1, right = 9",
          "Last error at idx = (2, 3)\n+-- left = 4, right = 9"}},
        {"within the tolerance", matrices(example, XMat<double>(example * 1.0000001), 1e-6), {}},
        {"2 x 3 against 3 x 2", matrices(XMat<double>(2, 3, 0.0), XMat<double>(3, 2, 0.0), 0.0),
         {"Not same size. left = (2, 3) right = (3, 2) "}},
        {"0 x 3 against 2 x 0", matrices(XMat<double>(0, 3), XMat<double>(2, 0), 0.0), {}},
        {"0 x 0 against 1 x 1", matrices(XMat<double>(0, 0), XMat<double>(1, 1, 0.0), 0.0),
         {"Not same size. left = (0, 0) right = (1, 1) "}},
        {"floats widened", matrices(mat<float>(1, 1, {0.1f}), mat<float>(1, 1, {0.2f}), 0.0),
         {"Numbers of errors = 1 out of 1", "First error at idx = (1, 1)\n+-- left = 0.1, right = 0.2",
          "Last error at idx = (1, 1)\n+-- left = 0.1, right = 0.2"}},
        {"bools exact", matrices(mat<bool>(1, 2, {true, true}), mat<bool>(1, 2, {true, false}), 1.0),
         {"Numbers of errors = 1 out of 2", "First error at idx = (1, 2)\n+-- left = 1, right = 0",
          "Last error at idx = (1, 2)\n+-- left = 1, right = 0"}},
        {"signed 8-bit", matrices(mat<signed char>(1, 1, {-3}), mat<signed char>(1, 1, {3}), 1.0),
         {"Numbers of errors = 1 out of 1", "First error at idx = (1, 1)\n+-- left = -3, right = 3",
          "Last error at idx = (1, 1)\n+-- left = -3, right = 3"}},
        {"unsigned 16-bit", matrices(mat<unsigned short>(1, 1, {7}), mat<unsigned short>(1, 1, {8}), 1.0),
         {"Numbers of errors = 1 out of 1", "First error at idx = (1, 1)\n+-- left = 7, right = 8",
          "Last error at idx = (1, 1)\n+-- left = 7, right = 8"}},
        {"complex elements", matrices(mat<C>(1, 1, {C(1, 2)}), mat<C>(1, 1, {C(1, 2.5)}), 0.0),
         {"Numbers of errors = 1 out of 1", "First error at idx = (1, 1)\n+-- [Complex] left = (1,2), right = (1,2.5)",
          "Last error at idx = (1, 1)\n+-- [Complex] left = (1,2), right = (1,2.5)"}},
        {"cubes 2, 2, 2 against 2, 2, 3", cubes(cube(2, 2, 2, 0.0), cube(2, 2, 3, 0.0), 0.0),
         {"Not same size. left = (2, 2, 2) right = (2, 2, 3) "}},
        {"empty cubes of other sizes", cubes(cube(0, 2, 2, 0.0), cube(2, 0, 2, 0.0), 0.0),
         {"Not same size. left = (0, 2, 2) right = (2, 0, 2) "}},
        {"empty cubes of one size", cubes(cube(0, 2, 2, 0.0), cube(0, 2, 2, 0.0), 0.0), {}},
        {"cubes differing in the first element", cubes(firstOff, cube(2, 2, 2, 1.0), 0.0),
         {"Numbers of errors = 1 out of 8", "First error at idx = 0\n+-- left = 2, right = 1",
          "Last error at idx = 0\n+-- left = 2, right = 1"}},
        {"cube positions from 0 in storage order", cubes(mask, cube<unsigned char>(2, 1, 2, 0), 5.0),
         {"Numbers of errors = 2 out of 4", "First error at idx = 1\n+-- left = 1, right = 0",
          "Last error at idx = 3\n+-- left = 1, right = 0"}},
        {"complex cubes", cubes(cube(1, 1, 1, C(1, 2)), cube(1, 1, 1, C(1, 3)), 0.0),
         {"Numbers of errors = 1 out of 1", "First error at idx = 0\n+-- [Complex] left = (1,2), right = (1,3)",
          "Last error at idx = 0\n+-- [Complex] left = (1,2), right = (1,3)"}},
        {"a cleared cube against a full one", cubes(cleared, cube(2, 2, 2, 1.0), 0.0),
         {"Not same size. left = (2, 2, 2) right = (2, 2, 2) "}},
        {"a full cube against a cleared one", cubes(cube(2, 2, 2, 1.0), cleared, 0.0),
         {"Not same size. left = (2, 2, 2) right = (2, 2, 2) "}},
    };
}

template <typename T> Run cells(CellArray<T> left, CellArray<T> right, double tol)
{
    // Cells go through the generic IsEqual.
    return [=](Report& r) { return IsEqual(left, right, r, tol); };
}

std::vector<Case> cellCases()
{
    using S = std::string;
    using CS = CellArray<S>;
    using CM = CellArray<XMat<double>>;
    using CZ = cube3d<std::complex<double>>;
    // The same three texts as a 1 x 3 cell but marked 3 x 1. The case below expects them to
    // compare equal, so only the element count matters.
    CellArray<S> column{"a", "b", "c"};
    column.rows = 3;
    column.cols = 1;
    // Each differing cell adds its own entry, "At idx = " counted from 0. Cells of EmptyMatrix
    // compare only their count. A nested mismatch is folded into the outer entry under "+-- ".
    return {
        {"2 cells against 3", cells(CS{"a", "b"}, CS{"a", "b", "c"}, 0.0), {"Not same size. left = 2 right = 3"}},
        {"1 x 3 against 3 x 1", cells(CS{"a", "b", "c"}, column, 0.0), {}},
        {"two empty", cells(CS{}, CS{}, 0.0), {}},
        {"texts differing in cells 0 and 2", cells(CS{"a", "b", "c"}, CS{"x", "b", "y"}, 0.0),
         {"At idx = 0\n+-- left = a, right = x", "At idx = 2\n+-- left = c, right = y"}},
        {"empties: only the count", cells(CellArray<EmptyMatrix>{{}, {}}, CellArray<EmptyMatrix>{{}, {}}, 0.0), {}},
        {"empties: 1 against 2", cells(CellArray<EmptyMatrix>{{}}, CellArray<EmptyMatrix>{{}, {}}, 0.0),
         {"Not same size. left = 1 right = 2"}},
        {"cells of cells: inner count", cells(CellArray<CS>{CS{"a"}}, CellArray<CS>{CS{"a", "b"}}, 0.0),
         {"At idx = 0\n+-- Not same size. left = 1 right = 2"}},
        {"cells of complex cubes", cells(CellArray<CZ>{CZ(1, 1, 1)}, CellArray<CZ>{CZ(1, 1, 2)}, 0.0),
         {"At idx = 0\n+-- Not same size. left = (1, 1, 1) right = (1, 1, 2) "}},
        {"cells of matrices",
         [](Report& r) {
             // A matrix report inside a cell becomes one entry. Its lines are indented, and the
             // first difference's detail is continued with "|   ".
             return CellArrayMatIsEqual(CM{XMat<double>(1, 1, 1.0)}, CM{XMat<double>(1, 1, 2.0)}, r, 0.0);
         },
         {"At idx = 0\n+-- Numbers of errors = 1 out of 1\n+-- First error at idx = (1, 1)\n|   +-- left = 1, "
          "right = 2\n+-- Last error at idx = (1, 1)\n    +-- left = 1, right = 2"}},
        {"cells of cells of matrices",
         [](Report& r) {
             // The empty inner cells at position 0 are equal, so the only entry is for outer 1,
             // inner 0, where 1 x 1 meets 1 x 2.
             return CellArrayCellArrayMatIsEqual(CellArray<CM>{CM{}, CM{XMat<double>(1, 1, 0.0)}},
                                                 CellArray<CM>{CM{}, CM{XMat<double>(1, 2, 0.0)}}, r, 0.0);
         },
         {"At idx = 1\n+-- At idx = 0\n    +-- Not same size. left = (1, 1) right = (1, 2) "}},
        {"cells of doubles within the tolerance", cells(CellArray<double>{1.0, 2.0}, CellArray<double>{1.0, 2.0001}, 1e-3),
         {}},
    };
}

// A numeric facet the way some applications install it: decimal comma and
// three-digit groups.
struct CommaGrouping : std::numpunct<char>
{
    // A comma as the decimal point, a dot between groups, and "\3" for groups of three digits.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class GlobalLocale
{
public:
    // Makes the classic locale with this facet the global one and keeps the previous global locale
    // to restore in the destructor. The locale takes ownership of the new facet.
    GlobalLocale() : saved_(std::locale::global(std::locale(std::locale::classic(), new CommaGrouping))) {}
    ~GlobalLocale() { std::locale::global(saved_); }

private:
    std::locale saved_;
};

TEST(ValueEquality, SingleValues) { check(scalarCases()); }

TEST(ValueEquality, MatricesAndCubes) { check(matrixCubeCases()); }

TEST(ValueEquality, CellArrays) { check(cellCases()); }

TEST(ValueEquality, TextsIgnoreTheGlobalLocale)
{
    // While this object lives, every stream created without a locale of its own uses the comma
    // facet.
    GlobalLocale comma;
    {
        // The facet is in force for streams that do not choose their own.
        std::ostringstream probe;
        probe << 1234.5;
        // 1234.5 is written with a dot between the groups and a comma before the decimal.
        ASSERT_EQ(probe.str(), "1.234,5");
    }
    // The same tables must give the same texts under this locale, so the report text does not
    // follow the global locale.
    check(scalarCases());
    check(matrixCubeCases());
    check(cellCases());

    // A 40 x 50 matrix has 2000 elements. The first 1234 of its storage are set to 2000.5, numbers
    // that the facet would write as 1.234 and 2.000,5. Storage position 0 is row 1, column 1,
    // hence the first error at (1, 1).
    XMat<double> left(40, 50, 1.0), right = left;
    for (Eigen::Index k = 0; k < 1234; ++k)
        right.data()[k] = 2000.5;
    // This report starts empty, so the comparison adds exactly its three entries.
    Report report;
    EXPECT_FALSE(XMatIsEqual(left, right, report, 0.0));
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "Numbers of errors = 1234 out of 2000");
    EXPECT_EQ(report[1], "First error at idx = (1, 1)\n+-- left = 1, right = 2000.5");
}

} // namespace
