// Record comparisons: every record's IsEqual titles each differing field by its
// name in table order, nests the trees of sub-records, cells and matrices of
// records, and passes over EmptyMatrix fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Algorithms/Records/ValueEquality.h"
#include "records/RecordTestValues.h"

namespace {

using Report = std::vector<std::string>;

// Makes a member differ from what it holds; false for what cannot differ (an
// EmptyMatrix, a record without compared fields).
struct Perturb
{
    // The comma operator makes each overload change the value and then return true.
    bool operator()(double& v) { return v += 1, true; }
    bool operator()(bool& v) { return v = !v, true; }
    bool operator()(std::complex<double>& v) { return v += 1.0, true; }
    bool operator()(std::string& v) { return v += "x", true; }
    bool operator()(EmptyMatrix&) { return false; }
    // The new matrix has one more row and fresh contents, so the shape alone makes it differ; the
    // cube overload does the same with d1.
    template <typename T> bool operator()(XMat<T>& m) { return m = XMat<T>(m.rows() + 1, m.cols()), true; }
    template <typename T> bool operator()(cube3d<T>& c) { return c = cube3d<T>(c.d1 + 1, c.d2, c.d3), true; }
    template <typename T> bool operator()(CellArray<T>& c)
    {
        // Indexing one past the end adds an element, the same growth
        // CellsOfRecordsNestUnderTheirPosition uses to append groups.
        c(c.size() + 1);
        return true;
    }
    template <typename T>
        requires RecordFields::isRecord<T>
    bool operator()(T& record)
    {
        bool done = false;
        // The || short-circuits, so only the first member that can change is changed; the result
        // is false when no member can.
        forEachField(record, [&](const char*, auto& member) { done = done || (*this)(member); });
        return done;
    }
};

// The entry's title line, or the whole entry when it has no newline.
std::string firstLine(const std::string& entry) { return entry.substr(0, entry.find('\n')); }

template <typename R> std::vector<std::string> fieldNames()
{
    // Names come in forEachField order from a default-constructed record and serve as the expected
    // titles.
    std::vector<std::string> names;
    R r;
    forEachField(r, [&](const char* name, auto&) { names.push_back(name); });
    return names;
}

template <typename R> class EveryRecord : public ::testing::Test
{
};
// Each test below is instantiated once per record type listed by WithAllRecords.
TYPED_TEST_SUITE(EveryRecord, WithAllRecords<::testing::Types>);

TYPED_TEST(EveryRecord, ClearedRecordsAndCopiesAreEqual)
{
    // The report starts with an entry, to show that IsEqual appends to it and never clears it.
    Report report{"earlier"};
    EXPECT_TRUE(TypeParam::IsEqual(TypeParam(EmptyMatrix{}), TypeParam(EmptyMatrix{}), report, 0.0));
    TypeParam filled;
    RecordTest::fillRecord(filled);
    const TypeParam copy = filled;
    EXPECT_TRUE(TypeParam::IsEqual(filled, copy, report, 0.0));
    EXPECT_EQ(report, Report{"earlier"});
}

TYPED_TEST(EveryRecord, EachFieldAloneGivesOneEntryUnderItsName)
{
    TypeParam left;
    RecordTest::fillRecord(left);
    const std::vector<std::string> names = fieldNames<TypeParam>();
    for (std::size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        // A fresh copy per field, so only field k differs from left.
        TypeParam right = left;
        std::size_t i = 0;
        bool changed = false;
        forEachField(right, [&](const char*, auto& member) {
            // i counts members, so only the k-th one is perturbed.
            if (i++ == k)
                changed = Perturb()(member);
        });
        Report report{"earlier"};
        const bool equal = TypeParam::IsEqual(left, right, report, 0.0);
        // A field that cannot change must compare equal and append nothing.
        EXPECT_EQ(equal, !changed);
        ASSERT_EQ(report.size(), changed ? 2u : 1u);
        if (changed) {
            EXPECT_EQ(firstLine(report[1]), names[k]);
            EXPECT_NE(report[1].find("\n+-- "), std::string::npos) << report[1];
        }
    }
}

TYPED_TEST(EveryRecord, AllFieldsDifferingComeInTableOrder)
{
    TypeParam left;
    RecordTest::fillRecord(left);
    TypeParam right = left;
    std::vector<std::string> want;
    // Every member that can change is changed, and the names of those changed form the expected
    // titles in order.
    forEachField(right, [&](const char* name, auto& member) {
        if (Perturb()(member))
            want.push_back(name);
    });
    Report report;
    EXPECT_EQ(TypeParam::IsEqual(left, right, report, 0.0), want.empty());
    std::vector<std::string> titles;
    for (const std::string& entry : report)
        titles.push_back(firstLine(entry));
    EXPECT_EQ(titles, want); // no EmptyMatrix field among them
}

TEST(RecordEquality, DifferencesNestAlongThePathOfFields)
{
    struct_calibData a{EmptyMatrix{}}, b{EmptyMatrix{}};
    a.Freqs = XMat<double>(1, 8);
    // Freqs holds 61.5 + 0.5k, so index 2 is 62.5 and index 6 is 64.5; b puts 63 and 65 there,
    // giving 2 errors out of 8 at one-based (1, 3) and (1, 7).
    for (Eigen::Index k = 0; k < 8; ++k)
        a.Freqs(0, k) = 61.5 + 0.5 * static_cast<double>(k);
    b.Freqs = a.Freqs;
    b.Freqs(0, 2) = 63;
    b.Freqs(0, 6) = 65;
    // A second differing field adds a second entry, nested under the record's name.
    a.OnlineLeakage.num_measurements = 12;
    b.OnlineLeakage.num_measurements = 13;
    Report report;
    EXPECT_FALSE(struct_calibData::IsEqual(a, b, report, 0.000001));
    EXPECT_EQ(report, (Report{"Freqs\n"
                              "+-- Numbers of errors = 2 out of 8\n"
                              "+-- First error at idx = (1, 3)\n"
                              "|   +-- left = 62.5, right = 63\n"
                              "+-- Last error at idx = (1, 7)\n"
                              "    +-- left = 64.5, right = 65",
                              "OnlineLeakage\n"
                              "+-- num_measurements\n"
                              "    +-- left = 12, right = 13"}));

    struct_Calib c{EmptyMatrix{}}, d{EmptyMatrix{}};
    c.ReduceLeakage.ref_ant_number = 3;
    d.ReduceLeakage.ref_ant_number = 4;
    // Both differences inside ReduceLeakage go into one entry, appended after "earlier"; d keeps
    // enable false from its cleared form.
    c.ReduceLeakage.time_window.enable = true;
    report = {"earlier"};
    EXPECT_FALSE(struct_Calib::IsEqual(c, d, report, 1e-6));
    EXPECT_EQ(report, (Report{"earlier", "ReduceLeakage\n"
                                         "+-- ref_ant_number\n"
                                         "|   +-- left = 3, right = 4\n"
                                         "+-- time_window\n"
                                         "    +-- enable\n"
                                         "        +-- left = 1, right = 0"}));
}

TEST(RecordEquality, OuterRecordsComeInTableOrder)
{
    struct_Cfg a{EmptyMatrix{}}, b{EmptyMatrix{}};
    a.MediaEst.Enable = true;
    Report report;
    EXPECT_FALSE(struct_Cfg::IsEqual(a, b, report, 0.0));
    EXPECT_EQ(report, Report{"MediaEst\n+-- Enable\n    +-- left = 1, right = 0"});
    // A difference of about 1e-6 inside a nested record passes under tolerance 1e-6, once MediaEst
    // is made equal.
    b.Common.AssumedFrameRate = 25.000001;
    a.Common.AssumedFrameRate = 25;
    b.MediaEst.Enable = true;
    report.clear();
    EXPECT_TRUE(struct_Cfg::IsEqual(a, b, report, 1e-6)); // the tolerance reaches nested records
    EXPECT_TRUE(report.empty());

    struct_iState s{EmptyMatrix{}}, t{EmptyMatrix{}};
    // Three levels deep, each name is indented one step further.
    s.ppState.tfState.isInit = 1;
    report.clear();
    EXPECT_FALSE(struct_iState::IsEqual(s, t, report, 0.0));
    EXPECT_EQ(report, Report{"ppState\n+-- tfState\n    +-- isInit\n        +-- left = 1, right = 0"});
    t.ppState.tfState.isInit = 1;
    s.Cfg.ConfigVersion = 2;
    // With both AfDb and Cfg differing, the entries follow table order.
    s.AfDb.Aux.f_center = 5;
    report.clear();
    EXPECT_FALSE(struct_iState::IsEqual(s, t, report, 0.0));
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(firstLine(report[0]), "AfDb"); // table order, not declaration order
    EXPECT_EQ(firstLine(report[1]), "Cfg");

    struct_default_struct u{EmptyMatrix{}}, v{EmptyMatrix{}};
    // Four fields differ; the expected titles give default_struct's table order.
    v.a_symmetric_var_dB = 1;
    v.Xpol_mode = true;
    v.Window = CellArray<std::string>{"w"};
    v.Verbose = 1;
    report.clear();
    EXPECT_FALSE(struct_default_struct::IsEqual(u, v, report, 0.0));
    std::vector<std::string> titles;
    for (const auto& e : report)
        titles.push_back(firstLine(e));
    EXPECT_EQ(titles, (std::vector<std::string>{"Verbose", "Window", "Xpol_mode", "a_symmetric_var_dB"}));

    struct_user_struct w{EmptyMatrix{}}, x{EmptyMatrix{}};
    // Likewise in user_struct, AbsoluteThresholddB comes before zi_res.
    x.zi_res = 1;
    x.AbsoluteThresholddB = 1;
    report.clear();
    EXPECT_FALSE(struct_user_struct::IsEqual(w, x, report, 0.0));
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(firstLine(report[0]), "AbsoluteThresholddB");
    EXPECT_EQ(firstLine(report[1]), "zi_res");
}

TEST(RecordEquality, CellsOfRecordsNestUnderTheirPosition)
{
    struct_ants_array a{EmptyMatrix{}};
    for (int k = 0; k < 4; ++k) {
        struct_emp_sym_groups g{EmptyMatrix{}};
        g.pairs = XMat<double>(2, 2, 0.0);
        // Each group is appended at the next one-based index, giving four groups of 2 x 2 zeros.
        a.sym_groups(a.sym_groups.size() + 1) = g;
    }
    struct_ants_array b = a;
    // Only the second group differs; its cell position is printed as 1, the index operator[] uses
    // here, while pairs(1, 0) is printed one-based as (2, 1).
    a.sym_groups[1].pairs(1, 0) = 3;
    b.sym_groups[1].pairs(1, 0) = 4;
    Report report;
    EXPECT_FALSE(struct_ants_array::IsEqual(a, b, report, 0.0));
    EXPECT_EQ(report, Report{"sym_groups\n"
                             "+-- At idx = 1\n"
                             "    +-- pairs\n"
                             "        +-- Numbers of errors = 1 out of 4\n"
                             "        +-- First error at idx = (2, 1)\n"
                             "        |   +-- left = 3, right = 4\n"
                             "        +-- Last error at idx = (2, 1)\n"
                             "            +-- left = 3, right = 4"});
}

TEST(RecordEquality, MatricesOfRecordsCompareShapesStrictly)
{
    struct Case
    {
        const char* name;
        Eigen::Index lr, lc, rr, rc;
        const char* entry; // null: equal
    };
    // Shapes are compared before elements even when both are empty, so 0 x 0 against 1 x 0
    // differs; the expected entries end with a space.
    for (const Case& c : {Case{"0 x 0 against 1 x 0", 0, 0, 1, 0, "Window\n+-- Not same size. left = (0, 0) right = (1, 0) "},
                          Case{"2 x 1 against 1 x 2", 2, 1, 1, 2, "Window\n+-- Not same size. left = (2, 1) right = (1, 2) "},
                          Case{"0 x 3 against 0 x 3", 0, 3, 0, 3, nullptr}}) {
        SCOPED_TRACE(c.name);
        struct_FreqToTime a{EmptyMatrix{}}, b{EmptyMatrix{}};
        a.Window = XMat<struct_BPMWinStrcut>(c.lr, c.lc);
        b.Window = XMat<struct_BPMWinStrcut>(c.rr, c.rc);
        Report report;
        EXPECT_EQ(struct_FreqToTime::IsEqual(a, b, report, 0.0), c.entry == nullptr);
        EXPECT_EQ(report, c.entry ? Report{c.entry} : Report{});
    }

    struct_FreqToTime a{EmptyMatrix{}};
    a.Window = XMat<struct_BPMWinStrcut>(2, 1);
    struct_FreqToTime b = a;
    // Only the name of element (1, 0) differs; it is reported at one-based (2, 1), with the left
    // side empty.
    b.Window(1, 0).name = "hann";
    Report report;
    EXPECT_FALSE(struct_FreqToTime::IsEqual(a, b, report, 0.0));
    EXPECT_EQ(report, Report{"Window\n+-- At idx = (2, 1)\n    +-- name\n        +-- left = , right = hann"});

    struct_user_struct u{EmptyMatrix{}}, v{EmptyMatrix{}};
    // The same strict shape rule holds for the SynthArena matrix of records in user_struct.
    u.SynthArena = XMat<struct_SynthArena>(2, 1);
    v.SynthArena = XMat<struct_SynthArena>(1, 2);
    report.clear();
    EXPECT_FALSE(struct_user_struct::IsEqual(u, v, report, 0.0));
    EXPECT_EQ(report, Report{"SynthArena\n+-- Not same size. left = (2, 1) right = (1, 2) "});
}

} // namespace
