/*
 * Exercises MatFileHandler's saving and loading of MAT files. Values are placed in a
 * DynamicObjContainer, written with Save, read back with Load into a fresh handler and compared by
 * type and content. The helpers at the top build matrices of distinct numbers, locate the fixture
 * directory, fetch a value of one exact type from a container, and turn a thrown Save error into a
 * string. Further tests patch saved bytes or build files directly with matio and byte helpers.
 * They check that cut, oversized, empty-shaped or other-version files are refused with messages
 * naming the file, and that a failed or full-disk save leaves no partial file behind.
 */
#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/Records.h"

#include "MatDump.h"
#include "support/MatBytes.h"
#include "support/MatCuts.h"
#include "support/MatFilesByMatio.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "test_util.h"

#include <matio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

using namespace Xalgo;

namespace {

// Fills a rows x cols matrix with 1, 2, 3, ... through the linear index m(k). Every element then
// differs from every other, so a misplaced or transposed element fails the comparison instead of
// matching by chance.
XMatD MatSeq(std::uint64_t rows, std::uint64_t cols)
{
    XMatD m(rows, cols);
    for (Eigen::Index k = 0; k < m.size(); ++k)
        m(k) = static_cast<double>(k + 1);
    return m;
}

// Resolves a file under tests/algo/data relative to SENVARO_TEST_SOURCE_DIR. When that variable is
// unset the current directory is used, so the fixtures are then found only if the tests run from
// the source root.
std::string Fixture(const std::string& name)
{
    const char* root = std::getenv("SENVARO_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/algo/data/" + name;
}

// Returns a reference to the value stored under name after an exact typeid check. A double asked
// for as XMatD throws with the held type's name rather than being cast wrongly, and a null holder
// counts as missing. The static_cast is reached only once the types match.
template <typename T>
const T& Stored(DynamicObjContainer& c, const std::string& name)
{
    const DynamicObjectPtr* holder = c.fields.find(name);
    if (holder == nullptr || !*holder)
        throw std::runtime_error("no entry " + name);
    if ((*holder)->Type() != typeid(T))
        throw std::runtime_error(name + " holds " + (*holder)->Type().name());
    return static_cast<TypedDynamicObject<T>&>(**holder).value;
}

// Save reports errors by throwing a std::string or a C string rather than an exception object.
// This turns either into its text and returns "<saved>" when nothing was thrown, so outcomes
// compare with EXPECT_EQ. Any other thrown type passes through and fails the test.
std::string SaveFailure(MatFileHandler& h, const std::string& path)
{
    try {
        h.Save(path);
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    }
    return "<saved>";
}

}  // namespace

// Stores one value of every kind the writer accepts, including the edge cases of an empty matrix,
// an empty string and an empty cell array, plus two levels of nested structs. It then loads the
// file into a new handler and checks each entry's type and value.
TEST(MatFileHandler, RoundTripsEveryWritableType)
{
    TestSupport::TempDir dir;
    MatFileHandler out;
    DynamicObjContainer& c = out.container;
    c.AddObjValue("d", 2.5);
    c.AddObjValue("one", XMatD(3.0));
    c.AddObjValue("empty", XMatD());
    c.AddObjValue("m", MatSeq(2, 3));
    XMatC z(2, 2);
    z << cd(1, 2), cd(3, 4), cd(5, 6), cd(7, 8);
    c.AddObjValue("z", z);
    c.AddObjValue("zs", cd(1, -1));
    cube3d<double> cube(2, 3, 4);
    for (std::size_t k = 0; k < cube.size(); ++k)
        cube[k] = static_cast<double>(k);
    c.AddObjValue("cube", cube);
    // A 2x1x2 complex cube with all four elements 1+1i; index 3, its last element, is checked
    // after loading.
    c.AddObjValue("ccube", cube3d<cd>(2, 1, 2, cd(1, 1)));
    c.AddObjValue("flag", true);
    c.AddObjValue("text", std::string("hello world"));
    c.AddObjValue("notext", std::string());
    // AddEmptyObj returns a reference to the new child container, so nested values are added
    // through it and through the chained call on the next lines.
    DynamicObjContainer& nested = c.AddEmptyObj("nested");
    nested.AddObjValue("inner", 7.0);
    nested.AddEmptyObj("deeper").AddObjValue("x", MatSeq(1, 2));
    c.AddObjValue("list", CellArray<double>{1.0, 2.0, 3.0});
    c.AddObjValue("nolist", CellArray<double>{});
    const std::string path = dir.file("values.mat");
    out.Save(path);

    MatFileHandler in;
    in.Load(path);
    DynamicObjContainer& r = in.container;
    EXPECT_EQ(Stored<double>(r, "d"), 2.5);
    EXPECT_EQ(Stored<double>(r, "one"), 3.0);  // a 1x1 matrix comes back as a number
    EXPECT_EQ(Stored<XMatD>(r, "empty").size(), 0);
    EXPECT_TRUE(MatEq(Stored<XMatD>(r, "m"), MatSeq(2, 3)));
    EXPECT_TRUE(MatEq(Stored<XMatC>(r, "z"), z));
    EXPECT_EQ(Stored<cd>(r, "zs"), cd(1, -1));
    const auto& cubeBack = Stored<cube3d<double>>(r, "cube");
    EXPECT_EQ(cubeBack.d1, 2u);
    EXPECT_EQ(cubeBack.d2, 3u);
    EXPECT_EQ(cubeBack.d3, 4u);
    // The cube is compared as its flat element vector, so the element order, not just the three
    // dimensions, must survive the file.
    EXPECT_EQ(static_cast<const std::vector<double>&>(cubeBack), static_cast<const std::vector<double>&>(cube));
    EXPECT_EQ(Stored<cube3d<cd>>(r, "ccube")[3], cd(1, 1));
    EXPECT_EQ(Stored<bool>(r, "flag"), true);
    EXPECT_EQ(Stored<std::string>(r, "text"), "hello world");
    EXPECT_EQ(Stored<std::string>(r, "notext"), "");
    DynamicObjContainer& nestedBack = r.GetObj("nested");
    // A nested container comes back in StructMode with named fields, while a CellArray comes back
    // in ArrayMode with positional items.
    EXPECT_EQ(nestedBack.mode, DynamicObjContainer::StructMode);
    EXPECT_EQ(Stored<double>(nestedBack, "inner"), 7.0);
    EXPECT_TRUE(MatEq(Stored<XMatD>(nestedBack.GetObj("deeper"), "x"), MatSeq(1, 2)));
    const DynamicObjContainer& list = r.GetObj("list");
    EXPECT_EQ(list.mode, DynamicObjContainer::ArrayMode);
    ASSERT_EQ(list.items.size(), 3u);
    // items is zero-based, so item 2 is the third stored value, 3.0.
    EXPECT_EQ(static_cast<TypedDynamicObject<double>&>(*list.items[2]).value, 3.0);
    EXPECT_TRUE(r.GetObj("nolist").items.empty());

    // Variables come back in the order they were stored.
    std::vector<std::string> names;
    for (const auto& e : r.fields)
        names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"d", "one", "empty", "m", "z", "zs", "cube", "ccube", "flag", "text",
                                               "notext", "nested", "list", "nolist"}));
}

// Each save here must fail. A boolean matrix is a type the writer refuses, a raw pointer is not a
// recognised type at all, and a path inside folders that do not exist fails when the file is
// opened, with the system error text appended in parentheses.
TEST(MatFileHandler, RefusesTypesItCannotWrite)
{
    TestSupport::TempDir dir;
    MatFileHandler h;
    h.container.AddObjValue("mask", XMatB(2, 2));
    EXPECT_EQ(SaveFailure(h, dir.file("a.mat")), "Type is not supported!");

    MatFileHandler p;
    // The pointer entry goes in directly through fields.set with a null value; only its stored
    // type matters for the refusal.
    p.container.fields.set("ptr", std::make_shared<TypedDynamicObject<double*>>(nullptr));
    EXPECT_EQ(SaveFailure(p, dir.file("b.mat")), "Unknown type!");

    MatFileHandler q;
    q.container.AddObjValue("x", 1.0);
    const std::string missingDir = dir.file("no/such/folder/c.mat");
    EXPECT_EQ(SaveFailure(q, missingDir),
              "MatContainer - Could not write to file " + missingDir + "! (No such file or directory)");
}

// A save that fails must not replace an existing file. The second handler holds a writable double
// followed by a refused boolean matrix, yet the file still loads with the first save's 1.0, and
// the directory holds exactly one entry afterwards.
TEST(MatFileHandler, FailedSaveKeepsTheEarlierFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("keep.mat");
    MatFileHandler first;
    first.container.AddObjValue("a", 1.0);
    first.Save(path);

    MatFileHandler second;
    second.container.AddObjValue("a", 2.0);
    second.container.AddObjValue("mask", XMatB(1, 2));
    EXPECT_EQ(SaveFailure(second, path), "Type is not supported!");

    MatFileHandler back;
    back.Load(path);
    EXPECT_EQ(Stored<double>(back.container, "a"), 1.0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftovers
}

// matio reports success for writes that a full disk refused and leaves an
// empty or cut file: the writer must say so and leave nothing behind. Sizes
// run from well below the disk's room to well above it.
TEST(MatFileHandler, AFullDiskIsReportedAndLeavesNoFile)
{
    using TestSupport::SmallDisk;
    // Each disk offered holds 16384 bytes. The matrix takes side * side doubles of 8 bytes, and
    // 1024 bytes are set aside for headers and the text variable. So 10 (800 bytes) and 40 (12800)
    // fit under 15360, while 45 (16200) and 100 (80000) do not.
    TestSupport::ForEachSmallDisk(16384, [&](SmallDisk& disk) {
        for (const std::uint64_t side : {10, 40, 45, 100}) {
            SCOPED_TRACE(side);
            MatFileHandler h;
            h.container.AddObjValue("text", std::string("abc"));
            h.container.AddObjValue("m", MatSeq(side, side));
            const std::string path = disk.file("out.mat");
            std::string failure;
            {
                // The Hold is scoped to the save alone, so it is released before the outcome is
                // checked or the file is loaded.
                SmallDisk::Hold hold(disk);
                failure = SaveFailure(h, path);
            }
            const bool fits = side * side * 8 < 16384 - 1024;
            if (!fits) {
                // The system error text depends on the disk kind: a tmpfs runs out of space, while
                // the other kind hits a file-size limit.
                const char* reason = disk.kind() == SmallDisk::Kind::Tmpfs ? "No space left on device" : "File too large";
                EXPECT_EQ(failure,
                          "MatContainer - Could not write to file " + path + "! (the file was cut short: " + reason + ")");
                // The cut file must be gone, not only reported, so the disk lists no entries.
                EXPECT_EQ(disk.Entries(), std::vector<std::string>{});
                continue;
            }
            ASSERT_EQ(failure, "<saved>");
            MatFileHandler back;
            back.Load(path);
            EXPECT_TRUE(MatEq(Stored<XMatD>(back.container, "m"), MatSeq(side, side)));
            // Removing the file lets the next size start on an empty disk.
            std::filesystem::remove(path);
        }
    });
}

// Saves 1.0 to "cfg" and 2.0 to "cfg.mat". Asking for either name then opens "cfg", the path
// without the extension; the third load shows that only one trailing ".mat" is stripped.
TEST(MatFileHandler, PathWithoutExtensionWins)
{
    TestSupport::TempDir dir;
    for (const auto& [name, value] : {std::pair<std::string, double>{"cfg", 1.0}, {"cfg.mat", 2.0}}) {
        MatFileHandler h;
        h.container.AddObjValue("v", value);
        h.Save(dir.file(name));
    }
    for (const std::string& asked : {dir.file("cfg"), dir.file("cfg.mat")}) {
        SCOPED_TRACE(asked);
        MatFileHandler h;
        h.Load(asked);
        EXPECT_EQ(Stored<double>(h.container, "v"), 1.0);
    }
    MatFileHandler h;
    h.Load(dir.file("cfg.mat.mat"));  // only one ".mat" is stripped: opens "cfg.mat"
    EXPECT_EQ(Stored<double>(h.container, "v"), 2.0);
}

// Load names exactly the path it was given in its error. The free load function for a struct
// record appends ".mat" to its path before opening, so its message names path + ".mat".
TEST(MatFileHandler, MissingFilesNameThePath)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("absent");
    MatFileHandler h;
    try {
        h.Load(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load mat file: " + path);
    }
    struct_Targets record;
    try {
        load(record.AsStructBase(), path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load mat file: " + path + ".mat");
    }
}

TEST(MatFileHandler, NamedLoadStopsAtTheFirstMissingName)
{
    TestSupport::TempDir dir;
    MatFileHandler out;
    out.container.AddObjValue("Cfg", 1.0);
    out.container.AddObjValue("C", 3.0);
    out.Save(dir.file("named.mat"));

    MatFileHandler in;
    in.container.AddObjValue("C", 9.0);  // entries of other names stay
    in.Load(dir.file("named.mat"), "Cfg", "Measurements", "C");
    EXPECT_EQ(Stored<double>(in.container, "Cfg"), 1.0);
    EXPECT_FALSE(in.container.HasField("Measurements"));
    EXPECT_EQ(Stored<double>(in.container, "C"), 9.0);
}

// tests/algo/data/octave_fixture.mat, written once by octave-cli:
//   s(1).a = 1; s(1).name = 'first'; s(2).a = [1 2 3]; s(2).name = 'second'; s = s(:);
//   cfg.x = 2.5; cfg.txt = 'hello'; cfg.flag = true; cfg.c = {1, 'two', [3 4]};
//   cfg.m = [1 2; 3 4]; cfg.z = [1+2i 3-4i]; cfg.cube = reshape(1:24, 2, 3, 4);
//   cfg.nested.inner = 7; i32 = int32(5); big = reshape(1:48, 2, 3, 4, 2);
//   mask = logical([1 0; 0 1]); empty = [];
//   save('-v6', 'octave_fixture.mat', 's', 'cfg', 'i32', 'big', 'mask', 'empty');
TEST(MatFileHandler, ReadsAFileWrittenByOctave)
{
    // i32 is left out of the names because integer variables make Load throw, as the next test
    // shows. A structure array arrives as an XMat of containers in the file's 2x1 shape, a cell as
    // an ArrayMode container, and arrays of three or more dimensions as cubes.
    MatFileHandler h;
    h.Load(Fixture("octave_fixture.mat"), "s", "cfg", "big", "mask", "empty");
    DynamicObjContainer& c = h.container;

    const XMat<DynamicObjContainer>& s = Stored<XMat<DynamicObjContainer>>(c, "s");
    ASSERT_EQ(s.rows(), 2);
    ASSERT_EQ(s.cols(), 1);
    // s1 and s2 are copies of the array's two elements, taken in row order.
    DynamicObjContainer s1 = s(0, 0), s2 = s(1, 0);
    EXPECT_EQ(Stored<double>(s1, "a"), 1.0);
    EXPECT_EQ(Stored<std::string>(s1, "name"), "first");
    EXPECT_TRUE(MatEq(Stored<XMatD>(s2, "a"), XMatD(Eigen::RowVector3d(1, 2, 3))));
    EXPECT_EQ(Stored<std::string>(s2, "name"), "second");

    DynamicObjContainer& cfg = c.GetObj("cfg");
    EXPECT_EQ(Stored<double>(cfg, "x"), 2.5);
    EXPECT_EQ(Stored<std::string>(cfg, "txt"), "hello");  // 16-bit characters, one per element
    EXPECT_EQ(Stored<bool>(cfg, "flag"), true);
    const DynamicObjContainer& cell = cfg.GetObj("c");
    ASSERT_EQ(cell.items.size(), 3u);
    EXPECT_EQ(cell.items[1]->Type(), typeid(std::string));
    EXPECT_EQ(static_cast<TypedDynamicObject<std::string>&>(*cell.items[1]).value, "two");
    // z is 1x2, so linear index 1 is its second element, 3-4i.
    EXPECT_EQ(Stored<XMatC>(cfg, "z")(1), cd(3, -4));
    const auto& cube = Stored<cube3d<double>>(cfg, "cube");
    EXPECT_EQ(cube.d3, 4u);
    // The cube was filled with 1 to 24, so its last element, index 23, holds 24.
    EXPECT_EQ(cube[23], 24.0);
    EXPECT_EQ(Stored<double>(cfg.GetObj("nested"), "inner"), 7.0);

    // A 4-D array keeps the first three dimensions' elements.
    const auto& big = Stored<cube3d<double>>(c, "big");
    // big has 48 elements in the file. Only the 24 of its first three dimensions are kept, running
    // from 1 to 24.
    EXPECT_EQ(big.size(), 24u);
    EXPECT_EQ(big.front(), 1.0);
    EXPECT_EQ(big.back(), 24.0);
    const XMatB& mask = Stored<XMatB>(c, "mask");
    EXPECT_TRUE(mask(0, 0) && !mask(0, 1) && !mask(1, 0) && mask(1, 1));
    EXPECT_EQ(Stored<XMatD>(c, "empty").size(), 0);
}

// Loading every variable reaches the integer variable and throws. Variables read before it, such
// as cfg, stay in the container, so a failed Load can leave it partly filled.
TEST(MatFileHandler, IntegerVariablesAreNotRead)
{
    MatFileHandler h;
    EXPECT_XALGO_FAILS(h.Load(Fixture("octave_fixture.mat")), "Not implemented yet!");
    EXPECT_TRUE(h.container.HasField("cfg"));  // read before the failure
}

// The static AddEmptyObj places the child according to the parent's mode. With the default mode it
// becomes a named field. In ArrayMode it becomes a new item and the name is unused, here nullptr.
// Any other mode value, such as 5, throws.
TEST(MatFileHandler, AddEmptyObjPlacesByMode)
{
    DynamicObjContainer s;
    MatFileHandler::AddEmptyObj(s, "child").AddObjValue("x", 1.0);
    EXPECT_TRUE(s.GetObj("child").HasField("x"));
    DynamicObjContainer a;
    a.mode = DynamicObjContainer::ArrayMode;
    MatFileHandler::AddEmptyObj(a, nullptr);
    EXPECT_EQ(a.items.size(), 1u);
    a.mode = 5;
    EXPECT_XALGO_FAILS(MatFileHandler::AddEmptyObj(a, "x"), "This container type does not support this operation");

    // The returned array holds a copy of the vector's values. The test owns it through
    // unique_ptr<double[]>, which releases it with delete[].
    std::unique_ptr<double[]> copy(MatFileHandler::AllocateDataAndCreatePointerFromVec(std::vector<double>{1, 2}));
    EXPECT_EQ(copy[1], 2.0);
}

TEST(MatFileHandler, EveryCutOfAFileIsRefusedOrReadsTheSameValues)
{
    // The array, calibration and configuration files are read this way: a
    // file cut short must not load with variables missing or made up.
    // Octave's compressed fixture holds classes this engine does not read:
    // it is read by name.
    bool byName = false;
    // read turns one load into a map from variable name to dumped text, or nullopt when Load
    // throws a C string or a runtime_error. Comparing dumped text checks each value and its type
    // together.
    auto read = [&byName](const std::string& path) -> TestSupport::MatReading {
        MatFileHandler h;
        try {
            // byName is captured by reference, so setting it before the second run changes how
            // this same lambda loads.
            if (byName)
                h.Load(path, "s", "cfg", "big", "mask", "empty");
            else
                h.Load(path);
        } catch (const char*) {
            return std::nullopt;
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
        std::map<std::string, std::string> values;
        for (const auto& [name, holder] : h.container.fields) {
            std::ostringstream text;
            AlgoTest::DumpValue(text, *holder, "");
            values[name] = text.str();
        }
        return values;
    };
    TestSupport::TempDir dir;
    MatFileHandler out;
    DynamicObjContainer& c = out.container;
    c.AddObjValue("m", MatSeq(3, 4));
    XMatC z(2, 1);
    z << cd(1, -2), cd(3.5, 4);
    c.AddObjValue("z", z);
    c.AddObjValue("text", std::string("radar"));
    DynamicObjContainer& s = c.AddEmptyObj("s");
    s.AddObjValue("gain", 2.5);
    s.AddObjValue("name", std::string("x"));
    c.AddObjValue("list", CellArray<double>{8.0, 9.0});
    c.AddObjValue("scalar", 7.0);
    const std::string path = dir.file("values.mat");
    out.Save(path);
    // Each cut version of the file that this helper passes to read must come back as nullopt or as
    // the same map as the whole file.
    TestSupport::ExpectEveryCutRefusedOrEqual(path, read);
    byName = true;
    TestSupport::ExpectEveryCutRefusedOrEqual(Fixture("octave_fixture.mat"), read);
}

TEST(MatFileHandler, TextsLongerThanTheirDataAreRefused)
{
    // A char variable whose dimensions declare more characters than its data
    // element holds, stored as bytes, as an unknown type and as a type no
    // text is stored in.
    TestSupport::TempDir dir;
    const std::string path = dir.file("text.mat");
    {
        MatFileHandler h;
        h.container.AddObjValue("Note", std::string("abcdefg"));
        h.Save(path);
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // word packs two 32-bit values into 8 bytes in the machine's own byte order, the order in
    // which the file was just written here.
    const auto word = [](std::uint32_t a, std::uint32_t b) {
        std::string w(8, '\0');
        std::memcpy(w.data(), &a, 4);
        std::memcpy(w.data() + 4, &b, 4);
        return w;
    };
    // The 1x7 dimension pair of "abcdefg" and the text itself locate the char variable's
    // dimensions and its data in the saved bytes.
    const std::size_t dims = bytes.find(word(1, 7));
    const std::size_t data = bytes.find("abcdefg");
    ASSERT_NE(dims, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    for (std::uint32_t type : {std::uint32_t{MAT_T_UINT8}, std::uint32_t{0}, std::uint32_t{MAT_T_DOUBLE}}) {
        SCOPED_TRACE(type);
        std::string patched = bytes;
        // The dimensions now claim 1x4000 while the data element still holds 7 bytes. The 4 bytes
        // 8 before the text, the type field of the data element's tag, get the case's type.
        patched.replace(dims, 8, word(1, 4000));
        std::memcpy(patched.data() + data - 8, &type, 4);
        const std::string file = dir.file("patched.mat");
        // The temporary stream is closed at the end of this statement, so the patched file is
        // complete before Load reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << patched;
        MatFileHandler h;
        EXPECT_XALGO_FAILS(h.Load(file), Msg::kNoVariableData);
    }
}

TEST(MatFileHandler, CubesOfAVariableWithoutElementsAreRefused)
{
    // Four dimensions, the last 0: the variable has no elements, yet its
    // first three dimensions would make a 2 x 3 x 1 cube.
    TestSupport::TempDir dir;
    const std::string path = dir.file("cube.mat");
    for (int flags : {0, int{MAT_F_COMPLEX}}) {
        SCOPED_TRACE(flags);
        // The file is rebuilt on each pass, once real and once complex, and Mat_Close runs before
        // Load so the file is closed when it is read.
        mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        ASSERT_NE(file, nullptr);
        size_t dims[4] = {2, 3, 1, 0};
        // With a last dimension of 0 the element count is 2*3*1*0 = 0, so no data pointer is
        // passed.
        matvar_t* v = Mat_VarCreate("cube", MAT_C_DOUBLE, MAT_T_DOUBLE, 4, dims, nullptr, flags);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Mat_VarWrite(file, v, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(v);
        Mat_Close(file);
        MatFileHandler h;
        EXPECT_XALGO_FAILS(h.Load(path), Msg::kNoVariableData);
    }
}

// Every hand-built file declares more elements than its bytes could hold. Load and named Load both
// fail with the path and the case's refusal text, and the container stays empty, so the check runs
// before any variable is added.
TEST(MatFileHandler, ArraysDeclaringMoreElementsThanTheFileHoldsAreRefusedBeforeAnyIsBuilt)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("oversized.mat");
    for (const TestSupport::MatBytes::OversizedArray& k : TestSupport::MatBytes::OversizedArrays()) {
        SCOPED_TRACE(k.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << k.file;
        MatFileHandler h;
        EXPECT_XALGO_FAILS(h.Load(path), "Mat file " + path + " is refused: " + k.refusal);
        EXPECT_TRUE(h.container.fields.empty());
        EXPECT_XALGO_FAILS(h.Load(path, "s", "c"), "Mat file " + path + " is refused: " + k.refusal);
    }
    // Formats whose arrays are not walked before matio reads them (HDF5) meet
    // the limit when the array is built.
    size_t many[] = {65537, 1};
    matvar_t* fieldless = Mat_VarCreateStruct("s", 2, many, nullptr, 0);
    ASSERT_NE(fieldless, nullptr);
    DynamicObjContainer target;
    EXPECT_XALGO_FAILS(MatFileHandler::AddElement(target, fieldless), Msg::kFieldlessStructArray);
    EXPECT_FALSE(target.HasField("s"));
    Mat_VarFree(fieldless);
}

// Only a version-5 file's arrays are held to what its bytes can hold before
// matio reads them: other versions are refused before any variable is read.
TEST(MatFileHandler, FilesOfOtherMatVersionsAreRefusedNamingTheirFormat)
{
    TestSupport::TempDir dir;
    // Each case file holds a variable Cfg in another MAT format. The free load takes the path
    // without its four-character ".mat" suffix, since it appends ".mat" itself.
    for (const TestSupport::OtherMatVersion& k : TestSupport::OtherMatVersions(dir.str(), "Cfg")) {
        SCOPED_TRACE(k.what);
        const std::string refusal = "Mat file " + k.path + " is refused: " + k.refusal;
        MatFileHandler h;
        EXPECT_XALGO_FAILS(h.Load(k.path), refusal);
        EXPECT_XALGO_FAILS(h.Load(k.path, "Cfg"), refusal);
        EXPECT_TRUE(h.container.fields.empty());
        struct_Cfg cfg;
        EXPECT_XALGO_FAILS(load(cfg.AsStructBase(), k.path.substr(0, k.path.size() - 4)), refusal);
    }
}

TEST(MatFileHandler, ALoadedVariableCostsOneCopyBeyondMatiosOwn)
{
    // The lambda throws when big is absent, so a load that failed quietly cannot pass the cost
    // check.
    TestSupport::ExpectALoadCostsOneCopyBeyondMatio([](const std::string& path) {
        MatFileHandler h;
        h.Load(path);
        if (!h.container.HasField("big"))
            throw std::runtime_error("not loaded");
    });
}

TEST(MatFileHandler, StructureArraysThatTheFileHoldsStillRead)
{
    using namespace TestSupport::MatBytes;
    TestSupport::TempDir dir;
    // read writes the bytes to one reused file and returns the container's dump, whose first line
    // names the variable and its kind.
    auto read = [&](const std::string& bytes) {
        const std::string path = dir.file("held.mat");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        MatFileHandler h;
        h.Load(path);
        std::ostringstream text;
        AlgoTest::Dump(text, h.container, "");
        return text.str();
    };
    // Every field present, each as small as a field can be ([]).
    const std::string tight = read(File({Struct("e", {1, 1000}, {"a"}, std::vector<std::string>(1000, Empty()))}));
    EXPECT_EQ(tight.substr(0, tight.find('\n')), "e: struct array 1x1000");
    const std::string none = read(File({Struct("none", {65536, 1}, {}, {})}));
    EXPECT_EQ(none.substr(0, none.find('\n')), "none: struct array 65536x1");
    // A compressed 1x1 struct dumps as a plain "struct", not as a struct array.
    EXPECT_EQ(read(File({Compressed(Struct("one", {1, 1}, {}, {}))})), "one: struct\n");

    // What matio writes: a 1 x 300 structure array with fields, compressed and not.
    const char* names[] = {"gain", "tag"};
    size_t dims[] = {1, 300};
    size_t one[] = {1, 1};
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        SCOPED_TRACE(compression);
        const std::string path = dir.file("matio.mat");
        mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        ASSERT_NE(file, nullptr);
        matvar_t* s = Mat_VarCreateStruct("s", 2, dims, names, 2);
        for (size_t k = 0; k < 300; ++k) {
            double gain = static_cast<double>(k) + 0.5;
            char tag = 'a';
            // Mat_VarSetStructFieldByName hands each new field variable to s, so Mat_VarFree(s)
            // later frees them all. tag is a single uint8 char and reads back as the string "a".
            Mat_VarSetStructFieldByName(s, "gain", k, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &gain, 0));
            Mat_VarSetStructFieldByName(s, "tag", k, Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, one, &tag, 0));
        }
        EXPECT_EQ(Mat_VarWrite(file, s, compression), 0);
        Mat_VarFree(s);
        Mat_Close(file);
        MatFileHandler h;
        h.Load(path);
        const XMat<DynamicObjContainer>& array = Stored<XMat<DynamicObjContainer>>(h.container, "s");
        ASSERT_EQ(array.cols(), 300);
        std::ostringstream last;
        // Element 299 is the last of 300, and its gain is 299 + 0.5.
        AlgoTest::Dump(last, array(0, 299), "");
        EXPECT_EQ(last.str(), "gain: double 299.5\ntag: string \"a\"\n");
    }
}
