// Every record's converted fields survive ConvToDynamic, a MAT file and
// ConvFromDynamic. The records' own field tables drive the filling and the
// comparison, so a field added to a table is covered here too.

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/Records.h"

#include "support/TempDir.h"
#include "test_util.h"

#include <type_traits>

namespace Xalgo {
namespace {

// Forward-declares Fill and Compare for every record in the lists, so a record whose fields are
// records can call those overloads before their definitions below.
#define XALGO_TEST_DECLARE(N)               \
    void Fill(N& r, int& seed);             \
    void Compare(const N& a, const N& b);
XALGO_RECORDS_MODEL(XALGO_TEST_DECLARE, XALGO_TEST_DECLARE)
XALGO_RECORDS_DERIVED(XALGO_TEST_DECLARE, XALGO_TEST_DECLARE)
XALGO_RECORDS_CONFIG(XALGO_TEST_DECLARE, XALGO_TEST_DECLARE)
XALGO_RECORDS_FRAME(XALGO_TEST_DECLARE, XALGO_TEST_DECLARE)

// Distinct values per field; matrices hold at least two elements so that
// none comes back from the file as a plain number.
void Fill(double& v, int& seed) { v = 0.5 + seed++; }
// Seed parity alternates the value: seed 1 gives false and seed 2 gives true.
void Fill(bool& v, int& seed) { v = (seed++ % 2) == 0; }
void Fill(std::string& v, int& seed) { v = "text" + std::to_string(seed++); }
// Seed 3 gives 3-3.5i; the imaginary part never mirrors the real, so a swap of the two would show.
void Fill(Cplx& v, int& seed) { v = Cplx(seed, -seed - 0.5); ++seed; }
void Fill(XMatD& v, int& seed)
{
    // With seed 4 the six elements in storage order are 4, 4.25, 4.5, 4.75, 5, 5.25.
    v = XMatD(2, 3);
    for (Eigen::Index k = 0; k < v.size(); ++k)
        v(k) = seed + 0.25 * static_cast<double>(k);
    ++seed;
}
void Fill(XMatC& v, int& seed)
{
    v = XMatC(2, 2);
    for (Eigen::Index k = 0; k < v.size(); ++k)
        v(k) = Cplx(seed + static_cast<double>(k), -static_cast<double>(k) - 1);
    ++seed;
}
void Fill(XMatB& v, int& seed)
{
    v = XMatB(1, 2);
    // The first element is fixed at true, so the matrix keeps two elements whatever the seed.
    v << true, (seed++ % 2) == 0;
}
void Fill(CubeD& v, int& seed)
{
    // Twelve elements, element k being seed + k.
    v = CubeD(2, 3, 2);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = seed + static_cast<double>(k);
    ++seed;
}
void Fill(CubeC& v, int& seed)
{
    // Four elements, with the imaginary part equal to the index.
    v = CubeC(2, 1, 2);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = Cplx(seed, static_cast<double>(k));
    ++seed;
}
template <typename E>
void Fill(CellArray<E>& v, int& seed)
{
    // Clearing first means all three elements are built fresh before Fill; each one advances the
    // seed.
    v.clear();
    v.resize(3);
    for (E& e : v)
        Fill(e, seed);
}


// Exact comparison: any change in a value through the file fails.
void Compare(double a, double b) { EXPECT_EQ(a, b); }
void Compare(bool a, bool b) { EXPECT_EQ(a, b); }
void Compare(const std::string& a, const std::string& b) { EXPECT_EQ(a, b); }
void Compare(const Cplx& a, const Cplx& b) { EXPECT_EQ(a, b); }
template <typename T>
void Compare(const XMat<T>& a, const XMat<T>& b)
{
    EXPECT_TRUE(MatEq(a, b));
}
template <typename T>
void Compare(const cube3d<T>& a, const cube3d<T>& b)
{
    // The dimensions are checked on their own, since two cubes with the same flat data but a
    // different shape would pass the vector check.
    EXPECT_EQ(a.d1, b.d1);
    EXPECT_EQ(a.d2, b.d2);
    EXPECT_EQ(a.d3, b.d3);
    EXPECT_EQ(static_cast<const std::vector<T>&>(a), static_cast<const std::vector<T>&>(b));
}
template <typename E>
void Compare(const CellArray<E>& a, const CellArray<E>& b)
{
    // ASSERT returns before indexing when the lengths differ.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        Compare(a[k], b[k]);
}

// Every field in a record's table is filled whatever its conversion kind, so fields that are not
// converted also carry values.
#define XALGO_TEST_FILL_FIELD(T, name, conversion) Fill(r.name, seed);
// Only Both fields are compared; the other kinds expand to nothing, as such fields are not both
// written and read back.
#define XALGO_TEST_COMPARE_Both(name)     \
    {                                     \
        SCOPED_TRACE(#name);              \
        Compare(a.name, b.name);          \
    }
#define XALGO_TEST_COMPARE_Read(name)
#define XALGO_TEST_COMPARE_Write(name)
#define XALGO_TEST_COMPARE_Last(name)
#define XALGO_TEST_COMPARE_None(name)
// Token pasting picks the comparison from the field's conversion tag: Both gives
// XALGO_TEST_COMPARE_Both(name).
#define XALGO_TEST_COMPARE_FIELD(T, name, conversion) XALGO_TEST_COMPARE_##conversion(name)
// A record's field table drives both functions. Fill visits each field in table order on one
// shared seed, and Compare traces the record name and then each compared field.
#define XALGO_TEST_DEFINE(N)                                                 \
    void Fill(N& r, int& seed) { XALGO_FIELDS_##N(XALGO_TEST_FILL_FIELD) }   \
    void Compare(const N& a, const N& b)                                     \
    {                                                                        \
        SCOPED_TRACE(#N);                                                    \
        XALGO_FIELDS_##N(XALGO_TEST_COMPARE_FIELD)                           \
    }
XALGO_RECORDS_MODEL(XALGO_TEST_DEFINE, XALGO_TEST_DEFINE)
XALGO_RECORDS_DERIVED(XALGO_TEST_DEFINE, XALGO_TEST_DEFINE)
XALGO_RECORDS_CONFIG(XALGO_TEST_DEFINE, XALGO_TEST_DEFINE)
XALGO_RECORDS_FRAME(XALGO_TEST_DEFINE, XALGO_TEST_DEFINE)

template <typename R>
void RoundTrip(const std::string& name, const TestSupport::TempDir& dir, int& count)
{
    SCOPED_TRACE(name);
    R original;
    // The seed restarts at 1 for each record, so its values depend only on its own field order.
    int seed = 1;
    Fill(original, seed);
    MatFileHandler out;
    // The record becomes a child named "rec" of the file's top-level container and is read back
    // from the same name.
    original.ConvToDynamic(out.container.AddEmptyObj("rec"));
    // One file per record, named after it, so records do not overwrite each other's files.
    const std::string path = dir.file(name + ".mat");
    out.Save(path);

    MatFileHandler in;
    in.Load(path);
    // back starts from defaults, so a Both field that is not read back differs from its filled
    // original and fails.
    R back;
    back.ConvFromDynamic(in.container.GetObj("rec"));
    Compare(original, back);
    ++count;
}

TEST(RecordRoundTrip, EveryRecordThroughAMatFile)
{
    TestSupport::TempDir dir;
    int count = 0;
// Defined in the test body so it can use the local dir and count. The final count must match the
// number of records the four lists name, and changes when a record is added or removed.
#define XALGO_TEST_ROUND_TRIP(N) RoundTrip<N>(#N, dir, count);
    XALGO_RECORDS_MODEL(XALGO_TEST_ROUND_TRIP, XALGO_TEST_ROUND_TRIP)
    XALGO_RECORDS_DERIVED(XALGO_TEST_ROUND_TRIP, XALGO_TEST_ROUND_TRIP)
    XALGO_RECORDS_CONFIG(XALGO_TEST_ROUND_TRIP, XALGO_TEST_ROUND_TRIP)
    XALGO_RECORDS_FRAME(XALGO_TEST_ROUND_TRIP, XALGO_TEST_ROUND_TRIP)
    EXPECT_EQ(count, 65);
}

TEST(RecordRoundTrip, MeasurementConvertsOnlyItsFileFields)
{
    struct_Measurements m;
    int seed = 1;
    Fill(m, seed);
    DynamicObjContainer c;
    m.ConvToDynamic(c);
    std::vector<std::string> names;
    for (const auto& e : c.fields)
        names.push_back(e.first);
    // The expected list fixes which fields are written and the order in which the container
    // iterates them.
    EXPECT_EQ(names, (std::vector<std::string>{"Tag", "Purge", "S_mat", "Freqs", "Pairs", "SourceDir", "Time", "Map"}));

    struct_Measurements other;
    // other continues from m's seed, so each of its fields starts out different from m's; before
    // keeps that state.
    Fill(other, seed);
    const struct_Measurements before = other;
    other.ConvFromDynamic(c);
    Compare(other, m);  // the fields written and read
    // AlignWithFirst and S_mat_td are not written. Time and Map are written, yet reading leaves
    // them too, so they are output-only.
    EXPECT_TRUE(MatEq(other.AlignWithFirst, before.AlignWithFirst));
    EXPECT_TRUE(MatEq(other.Time, before.Time));
    EXPECT_TRUE(MatEq(other.Map, before.Map));
    EXPECT_TRUE(MatEq(other.S_mat_td, before.S_mat_td));
}

}  // namespace
}  // namespace Xalgo
