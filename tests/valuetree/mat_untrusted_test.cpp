/*
 * Hands MAT variables that a damaged or hostile file could produce to MatFileHandler and checks
 * that each one is either refused with a named error or read exactly as intended. Some tests build
 * matio variables in memory and bend their fields before calling AddElement directly. Others write
 * real files, patch or cut their bytes, and go through Load. Where a check runs before anything is
 * placed, every test also confirms that the container's namedItems is still empty afterwards.
 * Later tests confirm that legitimate structure and cell arrays near the limits still read.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "support/MatBytes.h"
#include "support/MatCuts.h"
#include "support/MatFilesByMatio.h"
#include "support/TempDir.h"
#include "valuetree/MatTestFiles.h"
#include "valuetree/TreeDump.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;

// MAT files come from outside: a variable whose data does not back its
// dimensions, or whose class or shape has no reading, is refused before any of
// it is copied.

namespace {
// Error text shared by every case whose data cannot back its declared shape; tests compare against
// it word for word.
const std::string kMalformed = "DynamicObjContainer: Variable data does not match its dimensions";

// A variable as matio would hand it over, then bent into what a damaged or
// hostile file can make matio deliver.
MatVar var(matio_classes cls, matio_types type, std::vector<std::size_t> dims, const void* data, int flags = 0)
{
    // matio copies neither name nor dims into new storage here, and the data pointer is only
    // borrowed because flags carry no copy request; the const_cast is needed only because
    // Mat_VarCreate takes a non-const pointer.
    return MatVar(Mat_VarCreate("v", cls, type, static_cast<int>(dims.size()), dims.data(), const_cast<void*>(data),
                                flags));
}

// Checks that fail before anything is placed leave the target untouched; a
// nested part found missing later leaves its parent half read (Load never keeps it).
void expectRefused(matvar_t* v, const std::string& error, bool checkedUpFront = true)
{
    MatFileHandler h;
    // The add is made directly into the handler's root container, so a refusal can be checked
    // against that same container afterwards.
    expectError([&] { h.AddElement(h.container, v, false); }, error);
    if (checkedUpFront) {
        // Skipped for nested parts found missing partway through, because the parent may already
        // have been placed.
        EXPECT_TRUE(h.container.namedItems.empty());
    }
}
} // namespace

TEST(MatUntrusted, DataSmallerThanTheDimensionsIsRefused)
{
    const double four[] = {1, 2, 3, 4};
    const std::uint8_t bytes[] = {1, 0, 1, 0};
    const char ab[] = {'a', 'b'};

    // Each case pairs a sound variable with a lambda that damages it, so ASSERT_TRUE can first
    // prove that matio built it.
    struct Case {
        const char* what;
        MatVar v;
        std::function<void(matvar_t*)> damage;
    };
    std::vector<Case> cases;
    // dims 10x2 ask for 20 doubles (160 bytes) while the buffer holds 4 (32 bytes).
    cases.push_back({"double matrix", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, four), [](matvar_t* v) { v->dims[0] = 10; }});
    cases.push_back({"double cube", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2, 1}, four), [](matvar_t* v) { v->dims[2] = 3; }});
    // The buffer is freed and cleared here so the MatVar destructor does not free it a second
    // time.
    cases.push_back({"no data", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, four), [](matvar_t* v) {
                         free(v->data);
                         v->data = nullptr;
                     }});
    // The declared element width no longer matches what the double class needs, even though dims
    // and nbytes are unchanged.
    cases.push_back({"element width", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, four), [](matvar_t* v) { v->data_size = 1; }});
    cases.push_back({"logical", var(MAT_C_UINT8, MAT_T_UINT8, {2, 2}, bytes, MAT_F_LOGICAL), [](matvar_t* v) { v->dims[1] = 9; }});
    // No logical flag, so this is a plain uint8 cube; 2x2x4 asks for 16 bytes against 4.
    cases.push_back({"logical cube", var(MAT_C_UINT8, MAT_T_UINT8, {2, 2, 1}, bytes), [](matvar_t* v) { v->dims[2] = 4; }});
    cases.push_back({"text", var(MAT_C_CHAR, MAT_T_UINT8, {1, 2}, ab), [](matvar_t* v) { v->dims[1] = 5; }});
    // Two 16-bit units need 4 bytes, but the buffer matio sized for 8-bit text holds 2.
    cases.push_back({"16-bit text", var(MAT_C_CHAR, MAT_T_UINT8, {1, 2}, ab), [](matvar_t* v) { v->data_type = MAT_T_UINT16; }});
    // (SIZE_MAX/2) * 4 wraps around in size_t, so a naive product would look small; the element
    // count must be checked without overflowing.
    cases.push_back({"overflowing dimensions", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, four), [](matvar_t* v) {
                         v->dims[0] = std::numeric_limits<std::size_t>::max() / 2;
                         v->dims[1] = 4;
                     }});
    // The product is 0 because dims[1] is 0, yet the first dimension alone is past what an index
    // can address.
    cases.push_back({"dimension past the index range", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, four), [](matvar_t* v) {
                         v->dims[0] = std::size_t(1) << 63;
                         v->dims[1] = 0;
                     }});
    // All four dimensions multiply to 0, matching nbytes 0, while the first three alone describe
    // 2x2x2 = 8 elements; the variable must still be refused.
    cases.push_back({"4-D, later dimension 0", var(MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2, 1, 1}, four), [](matvar_t* v) {
                         v->dims[2] = 2;
                         v->dims[3] = 0;
                         v->nbytes = 0;
                     }});
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A null variable here would mean the setup failed, not the handler, so the test stops.
        ASSERT_TRUE(k.v);
        k.damage(k.v.get());
        expectRefused(k.v.get(), kMalformed);
    }
}

TEST(MatUntrusted, ContainersWithMissingParts)
{
    // A structure whose field slots are empty, as matio leaves them when a
    // field could not be read.
    const char* names[] = {"a", "b", nullptr};
    std::size_t one[] = {1, 1};
    // Two fields are named but no field variables are set, so both slots stay null.
    MatVar s(Mat_VarCreateStruct2("s", 2, one, names));
    ASSERT_TRUE(s);
    // Not checked up front: the struct may already be placed when the empty field slot is found.
    expectRefused(s.get(), kMalformed, false);

    // A cell whose second slot is empty.
    double x = 1;
    // Only the first cell has a variable; the second handle is null.
    matvar_t* cells[] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &x, 0), nullptr};
    std::size_t two[] = {1, 2};
    MatVar c(Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0));
    expectRefused(c.get(), kMalformed, false);

    // A cell that claims more cells than it has handles.
    matvar_t* full[] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &x, 0),
                        Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &x, 0)};
    MatVar shortCell(Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, two, full, 0));
    // dims say 1x50 while only two handles exist, so reading past the second would run off the
    // array.
    shortCell->dims[1] = 50;
    expectRefused(shortCell.get(), kMalformed);
    // The original shape is put back before the variable is freed, so freeing it sees the shape it
    // was created with.
    shortCell->dims[1] = 2;
}

TEST(MatUntrusted, ClassesAndShapesWithoutAReading)
{
    TestSupport::TempDir dir;
    const char* names[] = {"a", nullptr};
    // Zero rows by three columns: a structure array with no elements that still declares field
    // "a".
    std::size_t none[] = {0, 3};
    const double three[] = {1, 2, 3};
    writeVars(dir.file("emptyStruct.mat"), {Mat_VarCreateStruct2("s", 2, none, names)});
    writeVars(dir.file("rank1.mat"), {numeric("r", MAT_C_DOUBLE, MAT_T_DOUBLE, {3}, std::vector<double>{1, 2, 3})});
    mat_uint32_t ir[] = {0, 1}, jc[] = {0, 1, 2};
    double nz[] = {5, 6};
    // Fields in matio order: nzmax, ir, nir, jc, njc, ndata, data. jc {0,1,2} gives one nonzero
    // per column, at rows 0 and 1, so this is diagonal 5 and 6 in a 2x2 matrix.
    mat_sparse_t sparse{2, ir, 2, jc, 3, 2, nz};
    std::size_t sq[] = {2, 2};
    writeVars(dir.file("sparse.mat"), {Mat_VarCreate("sp", MAT_C_SPARSE, MAT_T_DOUBLE, 2, sq, &sparse, 0)});
    struct Case {
        const char* file;
        const char* error;
    };
    for (const Case& k : {
             Case{"emptyStruct.mat", "DynamicObjContainer: A structure array without elements cannot hold fields"},
             Case{"rank1.mat", "DynamicObjContainer: Variables of rank below 2 are not supported"},
             Case{"sparse.mat", "DynamicObjContainer: Not supported currently"},
         }) {
        SCOPED_TRACE(k.file);
        MatFileHandler h;
        // These go through Load on a written file, so the refusal also covers matio's own read of
        // each class.
        expectError([&] { h.Load(dir.file(k.file)); }, k.error);
        EXPECT_TRUE(h.container.namedItems.empty());
    }

    MatVar object = var(MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 3}, three);
    // Retagging a readable double as an object leaves its data sound, so the class alone causes
    // the refusal.
    object->class_type = MAT_C_OBJECT;
    expectRefused(object.get(), "DynamicObjContainer: Not supported currently");
    object->class_type = MAT_C_DOUBLE; // matio frees by class
    MatVar opaque = var(MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 3}, three);
    opaque->class_type = MAT_C_OPAQUE;
    expectRefused(opaque.get(), "DynamicObjContainer: Unknown type");
    opaque->class_type = MAT_C_DOUBLE;
    const std::uint8_t bytes[] = {1, 2};
    MatVar complexBytes = var(MAT_C_UINT8, MAT_T_UINT8, {1, 2}, bytes, MAT_F_LOGICAL);
    complexBytes->isComplex = 1; // integer data never comes split into parts
    expectRefused(complexBytes.get(), "DynamicObjContainer: Not supported currently");
    complexBytes->isComplex = 0;
}

TEST(MatUntrusted, TextIsOneCharacterPerElementWhateverTheUnitWidth)
{
    const std::uint16_t wide[] = {'a', 'b', 0x263A};
    MatVar v = var(MAT_C_CHAR, MAT_T_UINT16, {1, 3}, wide);
    MatFileHandler h;
    h.AddElement(h.container, v.get(), false);
    // Three 16-bit units become three characters, one per element, whatever the unit width.
    EXPECT_EQ(dump(h.container), std::string("v: string \"ab:\"\n")); // low byte of U+263A is ':'
}

TEST(MatUntrusted, HigherRankUint8ReadsItsFirstThreeDimensions)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    MatVar v = var(MAT_C_UINT8, MAT_T_UINT8, {2, 1, 2, 2}, bytes);
    MatFileHandler h;
    h.AddElement(h.container, v.get(), false);
    // The fourth dimension (2) is not read: only 2x1x2 = 4 of the 8 bytes appear.
    EXPECT_EQ(dump(h.container), "v: cube3d<uint8> 2x1x2 [1 2 3 4]\n");
}

TEST(MatUntrusted, FileWhoseDataIsShorterThanItsDimensions)
{
    // matio fills the missing elements with zeros; the variable must be refused,
    // not read as a matrix of mostly invented values.
    TestSupport::TempDir dir;
    // Written sound first; only the dimension words are patched afterwards.
    const std::string path = dir.file("short.mat");
    writeVars(path, {numeric("v", MAT_C_DOUBLE, MAT_T_DOUBLE, {2, 2}, std::vector<double>{1, 2, 3, 4})});
    std::string bytes = TestSupport::ReadFile(path);
    // Uncompressed layout: matrix tag at 128, array flags at 136, dimensions tag
    // at 152, then the two 32-bit dimensions.
    const std::uint32_t ten = 10;
    // Both dimensions become 10, so the header claims 100 doubles (800 bytes) while the file holds
    // 4 (32 bytes).
    bytes.replace(160, 4, reinterpret_cast<const char*>(&ten), 4);
    bytes.replace(164, 4, reinterpret_cast<const char*>(&ten), 4);
    TestSupport::WriteFile(path, bytes);
    MatFileHandler h;
    expectError([&] { h.Load(path); }, kMalformed);
    EXPECT_TRUE(h.container.namedItems.empty());
}

namespace {

// Reader passed to the cut check: nullopt means the file was refused with a MatlabError, otherwise
// each variable maps to its own dump.
TestSupport::MatReading readVariables(const std::string& path)
{
    MatFileHandler h;
    try {
        h.Load(path);
    } catch (const MatlabError&) {
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (const auto& [name, entry] : h.container.namedItems) {
        // Each variable is dumped alone in a fresh container, so one cut changing one variable
        // shows up under that name only.
        DynamicObjContainer one;
        one.namedItems[name] = entry;
        values[name] = dump(one);
    }
    return values;
}

} // namespace

TEST(MatUntrusted, EveryCutOfAFileIsRefusedOrReadsTheSameValues)
{
    TestSupport::TempDir dir;
    MatFileHandler h;
    // The saved file mixes a real matrix, a complex matrix, text, a struct, a 1x2 cell and a
    // scalar, so cuts land inside each kind of element.
    h.container.AddObjValue("m", mat<double>(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    h.container.AddObjValue("z", mat<std::complex<double>>(2, 1, {{1, -2}, {3.5, 4}}));
    h.container.AddObjValue("text", std::string("radar"));
    DynamicObjContainer& s = h.container.AddEmptyObj<DynamicObjContainer>("s");
    s.AddObjValue("gain", 2.5);
    s.AddObjValue("name", std::string("x"));
    DynamicObjContainer& cell = h.container.AddEmptyObj<DynamicObjContainer>("cell");
    cell.mode = DynamicObjContainer::kCellMode;
    cell.rows = 1;
    cell.cols = 2;
    cell.AddObjValue(8.0);
    cell.AddObjValue(std::string("y"));
    h.container.AddObjValue("scalar", 7.0);
    const std::string ours = dir.file("ours.mat");
    h.Save(ours);
    // Every cut of the file must either be refused or read back the same values as the whole file.
    TestSupport::ExpectEveryCutRefusedOrEqual(ours, readVariables);
    // Compressed variables: the deflate stream must end where its element does.
    const char* root = std::getenv("SENVARO_TEST_SOURCE_DIR");
    TestSupport::ExpectEveryCutRefusedOrEqual(std::string(root ? root : ".") + "/tests/valuetree/data/octave_v7.mat",
                                              readVariables);
}

TEST(MatUntrusted, ArraysDeclaringMoreElementsThanTheFileHoldsAreRefusedBeforeAnyIsBuilt)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("oversized.mat");
    // Each entry holds the file's bytes and the reason the refusal must name.
    for (const TestSupport::MatBytes::OversizedArray& k : TestSupport::MatBytes::OversizedArrays()) {
        SCOPED_TRACE(k.what);
        TestSupport::WriteFile(path, k.file);
        MatFileHandler h;
        // The expected message carries the full path, so the file is written to the same path
        // every time.
        expectError([&] { h.Load(path); }, "DynamicObjContainer: Mat file " + path + " is refused: " + k.refusal);
        EXPECT_TRUE(h.container.namedItems.empty());
    }
    // Formats whose arrays are not walked before matio reads them (HDF5) meet
    // the limit when the array is built.
    std::size_t many[] = {1, 65537};
    MatVar fieldless(Mat_VarCreateStruct("s", 2, many, nullptr, 0));
    expectRefused(fieldless.get(), "DynamicObjContainer: A structure array without fields may hold at most 65536 elements");
}

// Only a version-5 file's arrays are held to what its bytes can hold before
// matio reads them: other versions are refused before any variable is read.
TEST(MatUntrusted, FilesOfOtherMatVersionsAreRefusedNamingTheirFormat)
{
    TestSupport::TempDir dir;
    // Each entry names a file already written in the temp dir and the refusal text it must give.
    for (const TestSupport::OtherMatVersion& k : TestSupport::OtherMatVersions(dir.str(), "Cfg")) {
        SCOPED_TRACE(k.what);
        MatFileHandler h;
        expectError([&] { h.Load(k.path); }, "DynamicObjContainer: Mat file " + k.path + " is refused: " + k.refusal);
        EXPECT_TRUE(h.container.namedItems.empty());
    }
}

TEST(MatUntrusted, ALoadedVariableCostsOneCopyBeyondMatiosOwn)
{
    TestSupport::ExpectALoadCostsOneCopyBeyondMatio([](const std::string& path) {
        MatFileHandler h;
        h.Load(path);
        // A load that refuses nothing but drops "big" must still count as a failure.
        if (h.container.namedItems.count("big") == 0)
            throw std::runtime_error("not loaded");
    });
}

TEST(MatUntrusted, StructureAndCellArraysThatTheFileHoldsStillRead)
{
    using namespace TestSupport::MatBytes;
    TestSupport::TempDir dir;
    auto read = [&](const std::string& bytes) {
        const std::string path = dir.file("held.mat");
        TestSupport::WriteFile(path, bytes);
        MatFileHandler h;
        h.Load(path);
        return dump(h.container);
    };
    // Every field present, each as small as a field can be ([]).
    std::string tight = read(File({Struct("e", {1, 1000}, {"a"}, std::vector<std::string>(1000, Empty()))}));
    EXPECT_EQ(tight.substr(0, tight.find('\n')), "e: struct array 1x1000");
    // 1 x 65536 sits exactly at the fieldless limit, so it must read where 65537 was refused.
    EXPECT_EQ(read(File({Struct("none", {1, 65536}, {}, {})})).substr(0, 29), "none: struct array 1x65536\n  ");
    EXPECT_EQ(read(File({Compressed(Struct("one", {1, 1}, {}, {}))})), "one: struct\n");

    // What matio writes: a 1 x 300 structure array with fields, compressed and not.
    const char* names[] = {"gain", "tag"};
    std::size_t dims[] = {1, 300};
    // Both the plain and the zlib layout must reach the last element intact.
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        SCOPED_TRACE(compression);
        matvar_t* s = Mat_VarCreateStruct("s", 2, dims, names, 2);
        for (std::size_t k = 0; k < 300; ++k) {
            Mat_VarSetStructFieldByName(s, "gain", k,
                                        numeric(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 1}, std::vector<double>{k + 0.5}));
            Mat_VarSetStructFieldByName(s, "tag", k,
                                        numeric(nullptr, MAT_C_CHAR, MAT_T_UINT8, {1, 1}, std::vector<char>{'a'}));
        }
        const std::string path = dir.file("matio.mat");
        writeVars(path, {s}, compression);
        MatFileHandler h;
        h.Load(path);
        // exactValue fetches the loaded struct array, and the test then checks its size and
        // contents.
        const auto& array = DynamicObjContainer::exactValue<XMat<DynamicObjContainer>>(h.container.namedItems.at("s").get());
        ASSERT_EQ(array.cols(), 300);
        DynamicObjContainer last;
        // Element (0, 299) holds the last gain written: 299 + 0.5 = 299.5.
        last.namedItems = array(0, 299).namedItems;
        EXPECT_EQ(dump(last), "gain: double 299.5\ntag: string \"a\"\n");
    }
}
