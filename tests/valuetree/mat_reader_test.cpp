/*
 * Tests of MatFileHandler::Load, with TreeDump text as the expected result. Some tests write MAT
 * files directly with the matio helpers, to pin how each class, shape and flag maps onto a
 * value-tree type. Others build a tree, Save it and Load it again, checking what survives the
 * round trip or which error text refuses it. Also covered: path resolution with and without the
 * .mat extension, refused classes, a partly read file, compressed variables, and names that
 * already exist in the container.
 */
#include <gtest/gtest.h>

#include <complex>
#include <filesystem>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "support/TempDir.h"
#include "valuetree/MatTestFiles.h"
#include "valuetree/TreeDump.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;
using C = std::complex<double>;

namespace {
std::string loadDump(const std::string& path)
{
    // A fresh handler is used for each file, so nothing from an earlier load shows in the dump.
    MatFileHandler h;
    h.Load(path);
    return dump(h.container);
}

matvar_t* text(const char* name, std::vector<std::size_t> dims, const std::string& columnMajor)
{
    // Characters are written as bytes in the given column-major order; for a 2x2 "acbd" the rows
    // are "ab" and "cd".
    std::vector<char> chars(columnMajor.begin(), columnMajor.end());
    return numeric(name, MAT_C_CHAR, MAT_T_UINT8, std::move(dims), chars);
}

matvar_t* scalar(const char* name, double v)
{
    // A 1x1 double variable holding v.
    return numeric(name, MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 1}, std::vector<double>{v});
}

// A structure array of the given dims whose element k holds field "v" = k + 1.
matvar_t* structArray(const char* name, std::vector<std::size_t> dims)
{
    // n is the element count, the product of dims: {1,3} gives 3 and {2,2,2} gives 8.
    std::size_t n = 1;
    for (std::size_t d : dims)
        n *= d;
    std::vector<matvar_t*> fields;
    for (std::size_t k = 0; k < n; ++k)
        fields.push_back(scalar("v", double(k + 1)));
    // One field per element, then the null end mark that matio expects at the end of a struct's
    // field list.
    fields.push_back(nullptr);
    return Mat_VarCreate(name, MAT_C_STRUCT, MAT_T_STRUCT, static_cast<int>(dims.size()), dims.data(), fields.data(),
                         0);
}
} // namespace

TEST(MatReader, PathWithoutExtensionIsTriedFirst)
{
    TestSupport::TempDir dir;
    writeVars(dir.file("cfg"), {scalar("which", 1)});
    writeVars(dir.file("cfg.mat"), {scalar("which", 2)});
    writeVars(dir.file("only.mat"), {scalar("which", 3)});
    writeVars(dir.file("upper.MAT"), {scalar("which", 4)});
    struct Case {
        std::string path;
        const char* want;
    };
    // Asking for cfg.mat reads the plain cfg file (which 1), so a path without the extension is
    // tried first. only resolves to only.mat, and upper.MAT is read as given.
    for (const Case& k : {Case{dir.file("cfg.mat"), "which: double 1\n"}, Case{dir.file("cfg"), "which: double 1\n"},
                          Case{dir.file("only"), "which: double 3\n"}, Case{dir.file("only.mat"), "which: double 3\n"},
                          Case{dir.file("upper.MAT"), "which: double 4\n"}}) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(loadDump(k.path), k.want);
    }
    const std::string missing = dir.file("nothing.mat");
    MatFileHandler h;
    // The error names the path as it was given.
    expectError([&] { h.Load(missing); }, "Can't open mat file " + missing);
}

TEST(MatReader, NumericLogicalAndTextShapes)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("shapes.mat");
    std::vector<double> ramp(24);
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = double(k + 1);
    // Complex data is written split, with the real and imaginary parts in separate arrays.
    double re[] = {1}, im[] = {-2};
    mat_complex_split_t z{re, im};
    std::size_t one[] = {1, 1};
    writeVars(path, {
                        scalar("a_scalar", 2.5),
                        numeric("b_row", MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 3}, std::vector<double>{1, 2, 3}),
                        numeric("c_empty", MAT_C_DOUBLE, MAT_T_DOUBLE, {0, 0}, std::vector<double>{}),
                        numeric("d_cube", MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 3, 4}, ramp),
                        Mat_VarCreate("e_complex", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &z, MAT_F_COMPLEX),
                        numeric("f_true", MAT_C_UINT8, MAT_T_UINT8, {1, 1}, std::vector<std::uint8_t>{1}, MAT_F_LOGICAL),
                        numeric("g_logical", MAT_C_UINT8, MAT_T_UINT8, {2, 2}, std::vector<std::uint8_t>{1, 0, 0, 1},
                                MAT_F_LOGICAL),
                        numeric("h_logicalCube", MAT_C_UINT8, MAT_T_UINT8, {2, 2, 2},
                                std::vector<std::uint8_t>{0, 1, 0, 1, 1, 0, 1, 0}, MAT_F_LOGICAL),
                        text("i_abc", {1, 3}, "abc"),
                        text("j_rows", {2, 2}, "acbd"),
                        numeric("k_single", MAT_C_SINGLE, MAT_T_SINGLE, {1, 2}, std::vector<float>{0.5f, 1.5f}),
                        numeric("l_int8", MAT_C_INT8, MAT_T_INT8, {1, 1}, std::vector<std::int8_t>{-5}),
                        numeric("m_uint16", MAT_C_UINT16, MAT_T_UINT16, {1, 2}, std::vector<std::uint16_t>{7, 65535}),
                        numeric("n_rank4", MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 2, 1, 3}, std::vector<double>{1, 2, 3, 4, 5, 6}),
                    });
    // The expected mapping runs as follows. A 1x1 double becomes a double, a 0x0 stays an empty
    // XMat, and three dimensions give a cube. A 1x1 complex becomes a complex. A 1x1 logical
    // becomes a bool, a 2-D logical an XMat<bool>, and a 3-D one a cube3d<uint8>. Char data
    // becomes one string in stored order. single, int8 and uint16 load as other types, with the
    // 1x1 int8 as a scalar. The rank-4 1x2x1x3 becomes a 1x2x1 cube holding only its first two
    // values.
    EXPECT_EQ(loadDump(path), "a_scalar: double 2.5\n"
                              "b_row: XMat<double> 1x3 [1 2 3]\n"
                              "c_empty: XMat<double> 0x0 []\n"
                              "d_cube: cube3d<double> 2x3x4 [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24]\n"
                              "e_complex: complex 1-2i\n"
                              "f_true: bool true\n"
                              "g_logical: XMat<bool> 2x2 [1 0 0 1]\n"
                              "h_logicalCube: cube3d<uint8> 2x2x2 [0 1 0 1 1 0 1 0]\n"
                              "i_abc: string \"abc\"\n"
                              "j_rows: string \"acbd\"\n"
                              "k_single: other type " + std::string(typeid(XMat<float>).name()) + "\n"
                              "l_int8: other type " + std::string(typeid(signed char).name()) + "\n"
                              "m_uint16: other type " + std::string(typeid(XMat<unsigned short>).name()) + "\n"
                              "n_rank4: cube3d<double> 1x2x1 [1 2]\n");
}

TEST(MatReader, CellsTurnComplexFromTheFirstComplexCellOn)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("cell.mat");
    double re[] = {2}, im[] = {1};
    mat_complex_split_t z{re, im};
    std::size_t one[] = {1, 1}, three[] = {1, 3};
    // Cell elements carry no name, and the list ends with a null pointer.
    matvar_t* cells[] = {scalar(nullptr, 1), Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &z, MAT_F_COMPLEX),
                         scalar(nullptr, 3), nullptr};
    writeVars(path, {Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, three, cells, 0)});
    // The second cell is complex, and the third, a real 3, is loaded as complex too; the first
    // stays double.
    EXPECT_EQ(loadDump(path), "c: cell 1x3\n"
                              "  {1}: double 1\n"
                              "  {2}: complex 2+1i\n"
                              "  {3}: complex 3+0i\n");
}

TEST(MatReader, StructuresAndStructureArrays)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("structs.mat");
    matvar_t* fields[] = {scalar("a", 1), text("b", {1, 2}, "hi"), nullptr};
    std::size_t one[] = {1, 1};
    writeVars(path, {Mat_VarCreate("s", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0), structArray("row", {1, 3}),
                     structArray("deep", {1, 1, 3})});
    // Names come out sorted. A 1x3 structure array keeps its shape, while the 1x1x3 one loads as a
    // single struct holding only its first element.
    EXPECT_EQ(loadDump(path), "deep: struct\n"
                              "  v: double 1\n"
                              "row: struct array 1x3\n"
                              "  (1,1):\n"
                              "    v: double 1\n"
                              "  (1,2):\n"
                              "    v: double 2\n"
                              "  (1,3):\n"
                              "    v: double 3\n"
                              "s: struct\n"
                              "  a: double 1\n"
                              "  b: string \"hi\"\n");

    const std::string cubic = dir.file("cubic.mat");
    // A 2x2x2 structure array placed between two scalars.
    writeVars(cubic, {scalar("before", 1), structArray("arr", {2, 2, 2}), scalar("after", 2)});
    MatFileHandler h;
    // The refusal comes from the cube of structs; after it, "before" is kept and neither "arr" nor
    // "after" is present.
    expectError([&] { h.Load(cubic); }, "DynamicObjContainer: This mode is not supported");
    EXPECT_EQ(dump(h.container), "before: double 1\n"); // what was read before stays, nothing half-read
}

TEST(MatReader, UnreadableClasses)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* file;
        matvar_t* var;
        const char* error;
    };
    for (const Case& k : {
             // A plain (non-logical) uint8 matrix gets "Not supported currently", and the integer
             // classes here get "Not implemented yet!".
             Case{"u8.mat", numeric("u8", MAT_C_UINT8, MAT_T_UINT8, {2, 2}, std::vector<std::uint8_t>{1, 2, 3, 4}),
                  "DynamicObjContainer: Not supported currently"},
             Case{"i32.mat", numeric("i32", MAT_C_INT32, MAT_T_INT32, {1, 2}, std::vector<std::int32_t>{1, 2}),
                  "DynamicObjContainer: Not implemented yet!"},
             Case{"i16.mat", numeric("i16", MAT_C_INT16, MAT_T_INT16, {1, 1}, std::vector<std::int16_t>{1}),
                  "DynamicObjContainer: Not implemented yet!"},
             Case{"u64.mat", numeric("u64", MAT_C_UINT64, MAT_T_UINT64, {1, 1}, std::vector<std::uint64_t>{1}),
                  "DynamicObjContainer: Not implemented yet!"},
         }) {
        SCOPED_TRACE(k.file);
        writeVars(dir.file(k.file), {k.var});
        MatFileHandler h;
        expectError([&] { h.Load(dir.file(k.file)); }, k.error);
    }
}

TEST(MatReader, CompressedVariablesAndReplacedNames)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("z.mat");
    // The variable is written with zlib compression and must read the same as an uncompressed one.
    writeVars(path, {numeric("m", MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 1}, std::vector<double>{4, 5})}, MAT_COMPRESSION_ZLIB);
    MatFileHandler h;
    // Load replaces the existing "m", whatever its type, and leaves "other" in place.
    h.container.AddObjValue("m", std::string("old"));
    h.container.AddObjValue("other", 1.0);
    h.Load(path);
    EXPECT_EQ(dump(h.container), "m: XMat<double> 2x1 [4 5]\nother: double 1\n");
}

// Every row of the writer/reader agreement: what Save writes, Load reads back as
// the table says, or refuses with its text.
TEST(MatReader, AgreementWithTheWriter)
{
    struct Case {
        const char* name;
        std::function<void(DynamicObjContainer&)> store;
        std::string want; // dump after Load, or the refusal text
    };
    // Built before the cases because their lambdas capture these arrays by reference.
    XMat<DynamicObjContainer> three(1, 3), single(1, 1);
    for (Eigen::Index k = 0; k < 3; ++k)
        three(0, k).AddObjValue("v", double(k));
    single(0, 0).AddObjValue("v", 9.0);
    // Rows worth noting: an int and an XMat<int> are saved but refused on Load. A 1x1 XMat<double>
    // and a 1x1 struct array come back as a double and a single struct. A 1x1 XMat<unsigned short>
    // comes back as an unsigned short scalar. A 1x2x1 cube stays a cube. An empty struct array
    // comes back as an empty struct. EmptyMatrix comes back as a 0x0 XMat<double>. XMat<unsigned
    // char> is refused.
    const std::vector<Case> cases = {
        {"bool", [](auto& c) { c.AddObjValue("v", true); }, "v: bool true\n"},
        {"int", [](auto& c) { c.AddObjValue("v", 3); }, "DynamicObjContainer: Not implemented yet!"},
        {"double", [](auto& c) { c.AddObjValue("v", 2.5); }, "v: double 2.5\n"},
        {"complex", [](auto& c) { c.AddObjValue("v", C(1, -1)); }, "v: complex 1-1i\n"},
        {"string", [](auto& c) { c.AddObjValue("v", "text"); }, "v: string \"text\"\n"},
        {"XMat<int>", [](auto& c) { c.AddObjValue("v", mat<int>(1, 2, {1, 2})); },
         "DynamicObjContainer: Not implemented yet!"},
        {"XMat<double>", [](auto& c) { c.AddObjValue("v", mat(2, 1, {1, 2})); }, "v: XMat<double> 2x1 [1 2]\n"},
        {"XMat<double> 1x1", [](auto& c) { c.AddObjValue("v", mat(1, 1, {4})); }, "v: double 4\n"},
        {"XMat<float>", [](auto& c) { c.AddObjValue("v", mat<float>(1, 2, {1, 2})); },
         "v: other type " + std::string(typeid(XMat<float>).name()) + "\n"},
        {"XMat<unsigned short>", [](auto& c) { c.AddObjValue("v", mat<unsigned short>(1, 1, {3})); },
         "v: other type " + std::string(typeid(unsigned short).name()) + "\n"},
        {"XMat<bool>", [](auto& c) { c.AddObjValue("v", mat<bool>(1, 2, {true, false})); }, "v: XMat<bool> 1x2 [1 0]\n"},
        {"XMat<complex>", [](auto& c) { c.AddObjValue("v", mat<C>(1, 2, {C(1, 1), C(2, 0)})); },
         "v: XMat<complex> 1x2 [1+1i 2+0i]\n"},
        {"cube3d<double>", [](auto& c) { c.AddObjValue("v", cube3d<double>(1, 2, 1, 0.5)); },
         "v: cube3d<double> 1x2x1 [0.5 0.5]\n"},
        {"cube3d<unsigned char>", [](auto& c) { c.AddObjValue("v", cube3d<unsigned char>(2, 1, 2, 7)); },
         "v: cube3d<uint8> 2x1x2 [7 7 7 7]\n"},
        {"cube3d<complex>", [](auto& c) { c.AddObjValue("v", cube3d<C>(1, 1, 2, C(0, 1))); },
         "v: cube3d<complex> 1x1x2 [0+1i 0+1i]\n"},
        {"struct", [](auto& c) { c.template AddEmptyObj<DynamicObjContainer>("v").AddObjValue("a", 1.0); },
         "v: struct\n  a: double 1\n"},
        {"cell", [](auto& c) { c.AddObjValue("v", CellArray<XMat<double>>{mat(1, 1, {1}), XMat<double>()}); },
         "v: cell 1x2\n  {1}: double 1\n  {2}: XMat<double> 0x0 []\n"},
        {"struct array", [&](auto& c) { c.AddObjValue("v", three); },
         "v: struct array 1x3\n  (1,1):\n    v: double 0\n  (1,2):\n    v: double 1\n  (1,3):\n    v: double 2\n"},
        {"struct array 1x1", [&](auto& c) { c.AddObjValue("v", single); }, "v: struct\n  v: double 9\n"},
        {"struct array 0x0", [&](auto& c) { c.AddObjValue("v", XMat<DynamicObjContainer>()); }, "v: struct\n"},
        {"XMat<unsigned char>", [](auto& c) { c.AddObjValue("v", mat<unsigned char>(1, 2, {1, 2})); },
         "DynamicObjContainer: Not supported currently"},
        {"XMat<signed char>", [](auto& c) { c.AddObjValue("v", mat<signed char>(1, 2, {-1, 2})); },
         "v: other type " + std::string(typeid(XMat<signed char>).name()) + "\n"},
        {"EmptyMatrix", [](auto& c) { c.AddObjValue("v", EmptyMatrix()); }, "v: XMat<double> 0x0 []\n"},
    };
    TestSupport::TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MatFileHandler out;
        k.store(out.container);
        // Every case overwrites the same file.
        out.Save(dir.file("round.mat"));
        MatFileHandler in;
        // Both outcomes are compared with want, so a case that expects a dump but throws fails
        // showing the error text, and the reverse.
        try {
            in.Load(dir.file("round.mat"));
            EXPECT_EQ(dump(in.container), k.want);
        } catch (const MatlabError& e) {
            EXPECT_EQ(std::string(e.what()), k.want);
        }
    }
}

TEST(MatReader, ArenaMaskCubeLoadsBackUnchanged)
{
    TestSupport::TempDir dir;
    cube3d<unsigned char> mask(3, 2, 2);
    // k*37 % 256 spreads the values and wraps past 255: k = 7 gives 259, which is stored as 3.
    for (std::size_t k = 0; k < mask.size(); ++k)
        mask[k] = static_cast<unsigned char>(k * 37 % 256);
    MatFileHandler out;
    DynamicObjContainer& radar = out.container.AddEmptyObj<DynamicObjContainer>("Radar");
    radar.AddObjValue("ArenaMask", mask);
    out.Save(dir.file("state.mat"));
    MatFileHandler in;
    in.Load(dir.file("state.mat"));
    DynamicObjContainer& back = in.container.GetObj<DynamicObjContainer>("Radar");
    const cube3d<unsigned char>& got = DynamicObjContainer::exactValue<cube3d<unsigned char>>(back.find("ArenaMask"));
    EXPECT_EQ(got.d1, 3u);
    EXPECT_EQ(got.d2, 2u);
    EXPECT_EQ(got.d3, 2u);
    // The casts compare the stored elements as plain byte vectors.
    EXPECT_EQ(static_cast<const std::vector<unsigned char>&>(got), static_cast<const std::vector<unsigned char>&>(mask));
}
