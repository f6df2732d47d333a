/*
 * Builds value trees in a MatFileHandler's container, saves them, and reads the file back through
 * matio to check each variable's class, shape, flags and data. One test maps scalars, text,
 * integers, booleans, complex values, empty values and cubes to their matio classes. Another
 * covers structs, cells and structure arrays, including field order and cell padding. The rest
 * check that a refused save leaves an existing file as it was, and that an unwritable path or a
 * full disk is reported with an exact message and leaves no file behind.
 */
#include <gtest/gtest.h>

#include <complex>
#include <filesystem>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "valuetree/MatTestFiles.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;
using C = std::complex<double>;

namespace {
// The element count is nbytes / sizeof(T): two int64 values, 16 bytes, give 2. The caller must
// pick the T that matches the variable's class.
template <typename T> std::vector<T> dataOf(const matvar_t* v)
{
    const T* p = static_cast<const T*>(v->data);
    return std::vector<T>(p, p + v->nbytes / sizeof(T));
}
} // namespace

TEST(MatWriter, ScalarsTextAndMatricesByTypeCode)
{
    TestSupport::TempDir dir;
    MatFileHandler h;
    h.container.AddObjValue("x", 3.5);
    // A string literal is stored as text: the check below expects class char, shape 1x2.
    h.container.AddObjValue("s", "ab");
    h.container.AddObjValue("i", 7);
    h.container.AddObjValue("ints", mat<int>(1, 2, {-1, 2}));
    h.container.AddObjValue("t", true);
    h.container.AddObjValue("z", C(1, 2));
    h.container.AddObjValue("zm", mat<C>(2, 2, {C(1, 5), C(2, 6), C(3, 7), C(4, 8)}));
    h.container.AddObjValue("empty", std::string());
    h.container.AddObjValue("m00", XMat<double>());
    h.container.AddObjValue("em", EmptyMatrix());
    h.container.AddObjValue("cube", cube3d<double>(2, 3, 1, 1.0));
    h.container.AddObjValue("mask", cube3d<unsigned char>(2, 2, 2, 1));
    h.container.AddObjValue("i8", mat<signed char>(1, 2, {-3, 4}));
    h.container.AddObjValue("u16", mat<unsigned short>(2, 1, {60000, 1}));
    const std::string path = dir.file("out.mat");
    h.Save(path);

    auto vars = readAll(path);
    // One variable per AddObjValue above; none may be dropped or merged.
    ASSERT_EQ(vars.size(), 14u);
    struct Case {
        const char* name;
        matio_classes cls;
        std::vector<std::size_t> dims;
        bool logical, complex;
    };
    for (const Case& k : {
             Case{"x", MAT_C_DOUBLE, {1, 1}, false, false},
             Case{"s", MAT_C_CHAR, {1, 2}, false, false},
             Case{"i", MAT_C_INT64, {1, 1}, false, false},
             Case{"ints", MAT_C_INT64, {1, 2}, false, false},
             Case{"t", MAT_C_UINT8, {1, 1}, true, false},
             Case{"z", MAT_C_DOUBLE, {1, 1}, false, true},
             Case{"zm", MAT_C_DOUBLE, {2, 2}, false, true},
             Case{"empty", MAT_C_CHAR, {1, 0}, false, false},
             Case{"m00", MAT_C_DOUBLE, {0, 0}, false, false},
             Case{"em", MAT_C_DOUBLE, {0, 0}, false, false},
             Case{"cube", MAT_C_DOUBLE, {2, 3, 1}, false, false},
             Case{"mask", MAT_C_UINT8, {2, 2, 2}, false, false},
             Case{"i8", MAT_C_INT8, {1, 2}, false, false},
             Case{"u16", MAT_C_UINT16, {2, 1}, false, false},
         }) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(vars.count(k.name));
        const matvar_t* v = vars[k.name].get();
        EXPECT_EQ(v->class_type, k.cls);
        EXPECT_EQ(dimsOf(v), k.dims);
        EXPECT_EQ(v->isLogical != 0, k.logical);
        EXPECT_EQ(v->isComplex != 0, k.complex);
        // The writer saves without compression by default.
        EXPECT_EQ(v->compression, MAT_COMPRESSION_NONE);
    }
    EXPECT_EQ(dataOf<double>(vars["x"].get()), std::vector<double>{3.5});
    EXPECT_EQ(std::string(static_cast<const char*>(vars["s"]->data), 2), "ab");
    EXPECT_EQ(dataOf<std::int64_t>(vars["ints"].get()), (std::vector<std::int64_t>{-1, 2}));
    EXPECT_EQ(dataOf<std::int64_t>(vars["i"].get()), std::vector<std::int64_t>{7});
    EXPECT_EQ(dataOf<std::uint8_t>(vars["t"].get()), std::vector<std::uint8_t>{1});
    // Complex data comes back split: real parts, then imaginary parts, each in column order, so
    // 1..4 and 5..8.
    const auto* split = static_cast<const mat_complex_split_t*>(vars["zm"]->data);
    const double* re = static_cast<const double*>(split->Re);
    const double* im = static_cast<const double*>(split->Im);
    EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<double>(im, im + 4), (std::vector<double>{5, 6, 7, 8}));
}

TEST(MatWriter, StructsCellsAndStructArrays)
{
    TestSupport::TempDir dir;
    MatFileHandler h;
    DynamicObjContainer& s = h.container.AddEmptyObj<DynamicObjContainer>("s");
    s.AddObjValue("a", 1.0);
    // A struct with no fields must still be written, as zero fields.
    h.container.AddEmptyObj<DynamicObjContainer>("none");
    h.container.AddObjValue("cells", CellArray<std::string>{"p", "q", "r"});
    DynamicObjContainer& appended = h.container.AddEmptyObj<DynamicObjContainer>("appended");
    appended.mode = DynamicObjContainer::kCellMode;
    appended.AddObjValue(1.0); // appending leaves the cell 0 x 0: nothing is written
    XMat<DynamicObjContainer>& arr = h.container.AddEmptyObj<XMat<DynamicObjContainer>>("arr");
    // 2x3, six elements, filled through data(), which walks in column order.
    arr.resize(2, 3);
    for (Eigen::Index k = 0; k < 6; ++k) {
        arr.data()[k].AddObjValue("a", double(k + 1));
        arr.data()[k].AddObjValue("b", std::string(1, char('a' + k)));
    }
    h.container.AddEmptyObj<XMat<DynamicObjContainer>>("noElements");
    DynamicObjContainer& shortCell = h.container.AddEmptyObj<DynamicObjContainer>("shortCell");
    shortCell.mode = DynamicObjContainer::kCellMode;
    shortCell.rows = 1;
    shortCell.cols = 3;
    shortCell.AddObjValue(1.0); // cells past the entries are written as []
    const std::string path = dir.file("tree.mat");
    h.Save(path);

    auto vars = readAll(path);
    EXPECT_EQ(vars["s"]->class_type, MAT_C_STRUCT);
    EXPECT_EQ(dimsOf(vars["s"].get()), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(Mat_VarGetNumberOfFields(vars["s"].get()), 1u);
    // The empty struct is written with no fields at all.
    EXPECT_EQ(Mat_VarGetNumberOfFields(vars["none"].get()), 0u);
    EXPECT_EQ(vars["cells"]->class_type, MAT_C_CELL);
    EXPECT_EQ(dimsOf(vars["cells"].get()), (std::vector<std::size_t>{1, 3}));
    // Cells are indexed linearly from 0, so index 2 is "r".
    matvar_t* third = Mat_VarGetCell(vars["cells"].get(), 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(third->data), 1), "r");
    EXPECT_EQ(dimsOf(vars["appended"].get()), (std::vector<std::size_t>{0, 0}));

    matvar_t* a = vars["arr"].get();
    EXPECT_EQ(dimsOf(a), (std::vector<std::size_t>{2, 3}));
    // Both fields are gathered once for the whole array, not per element.
    ASSERT_EQ(Mat_VarGetNumberOfFields(a), 2u);
    // Element 2 is matrix element (2, 1); fields line up even where the hash maps
    // of the elements would iterate in another order.
    for (std::size_t k = 0; k < 6; ++k) {
        matvar_t* fa = Mat_VarGetStructFieldByName(a, "a", k);
        matvar_t* fb = Mat_VarGetStructFieldByName(a, "b", k);
        ASSERT_NE(fa, nullptr);
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(*static_cast<const double*>(fa->data), double(k + 1));
        EXPECT_EQ(*static_cast<const char*>(fb->data), char('a' + k));
    }
    // An empty structure array keeps shape 0x0.
    EXPECT_EQ(dimsOf(vars["noElements"].get()), (std::vector<std::size_t>{0, 0}));
    matvar_t* padded = Mat_VarGetCell(vars["shortCell"].get(), 2);
    ASSERT_NE(padded, nullptr);
    // The padding cell is an empty double, shape 0x0.
    EXPECT_EQ(padded->class_type, MAT_C_DOUBLE);
    EXPECT_EQ(dimsOf(padded), (std::vector<std::size_t>{0, 0}));
}

TEST(MatWriter, RefusalsLeaveAnExistingFileUntouched)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("keep.mat");
    {
        // The sound file is written in its own scope, so later failing saves meet an existing
        // file.
        MatFileHandler good;
        good.container.AddObjValue("x", 1.0);
        good.Save(path);
    }
    struct Case {
        std::function<void(DynamicObjContainer&)> fill;
        const char* error;
    };
    for (const Case& k : {
             // Float values have no writer mapping, so they raise "Type is not supported!".
             Case{[](DynamicObjContainer& c) { c.AddObjValue("f", 1.5f); }, "DynamicObjContainer: Type is not supported!"},
             Case{[](DynamicObjContainer& c) { c.AddObjValue("p", static_cast<int*>(nullptr)); },
                  "DynamicObjContainer: Unknown type!"},
             Case{[](DynamicObjContainer& c) {
                      // Two elements with different field sets cannot share one struct field list.
                      XMat<DynamicObjContainer>& m = c.AddEmptyObj<XMat<DynamicObjContainer>>("m");
                      m.resize(1, 2);
                      m(0, 0).AddObjValue("a", 1.0);
                      m(0, 1).AddObjValue("b", 1.0);
                  },
                  "DynamicObjContainer: Elements of a structure array must have the same fields"},
         }) {
        SCOPED_TRACE(k.error);
        MatFileHandler h;
        // A valid "y" is added first, so a save that wrote partway would also leave "y" in the
        // file.
        h.container.AddObjValue("y", 2.0);
        k.fill(h.container);
        expectError([&] { h.Save(path); }, k.error);
        // The file must still hold only the first save's "x".
        auto vars = readAll(path);
        EXPECT_EQ(vars.size(), 1u);
        EXPECT_TRUE(vars.count("x"));
    }
}

TEST(MatWriter, UnwritablePathIsReported)
{
    TestSupport::TempDir dir;
    MatFileHandler h;
    h.container.AddObjValue("x", 1.0);
    // The parent folders do not exist, so opening the file fails.
    const std::string path = dir.file("missing/folder/out.mat");
    expectError([&] { h.Save(path); },
                "DynamicObjContainer: MatContainer - Could not write to file " + path + "! (No such file or directory)");
    // The failure must not create the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// matio reports success for writes that a full disk refused and leaves an
// empty or cut file: the writer must say so and leave nothing behind. Sizes
// run from well below the disk's room to well above it.
TEST(MatWriter, AFullDiskIsReportedAndLeavesNoFile)
{
    using TestSupport::SmallDisk;
    TestSupport::ForEachSmallDisk(16384, [&](SmallDisk& disk) {
        // With 8-byte doubles, side 10 gives 800 bytes and side 40 gives 12800, both below 16384 -
        // 1024 = 15360; side 45 gives 16200 and side 100 gives 80000, both above.
        for (const int side : {10, 40, 45, 100}) {
            SCOPED_TRACE(side);
            MatFileHandler h;
            h.container.AddObjValue("text", std::string("abc"));
            XMat<double> m(side, side);
            for (Eigen::Index k = 0; k < m.size(); ++k)
                m.data()[k] = 0.5 * static_cast<double>(k);
            h.container.AddObjValue("m", m);
            const std::string path = disk.file("out.mat");
            bool saved = true;
            {
                SmallDisk::Hold hold(disk);
                try {
                    h.Save(path);
                } catch (const MatlabError& e) {
                    saved = false;
                    // The reason depends on how the disk enforces its limit: tmpfs runs out of
                    // space, while the other kind refuses the file size.
                    const char* reason =
                        disk.kind() == SmallDisk::Kind::Tmpfs ? "No space left on device" : "File too large";
                    EXPECT_EQ(std::string(e.what()), "DynamicObjContainer: MatContainer - Could not write to file " +
                                                         path + "! (the file was cut short: " + reason + ")");
                }
            }
            // Ties success to size, so a save that should fail but did not, or the reverse, is
            // reported.
            EXPECT_EQ(saved, side * side * 8 < 16384 - 1024) << "the disk holds this size or it does not";
            if (!saved) {
                // A failed save must leave the disk directory with no entries.
                EXPECT_EQ(disk.Entries(), std::vector<std::string>{});
                continue;
            }
            auto vars = readAll(path);
            ASSERT_EQ(vars.size(), 2u);
            EXPECT_EQ(dataOf<double>(vars["m"].get()), std::vector<double>(m.data(), m.data() + m.size()));
            // The file is removed so the next size starts from an empty disk.
            std::filesystem::remove(path);
        }
    });
}
