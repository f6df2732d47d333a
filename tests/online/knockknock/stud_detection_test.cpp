// Stud detection: the choice among the colour and stud-count hypotheses, and the
// whole detection over hand-built wall images.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Online/KnockKnock/StudDetection.h"
#include "online/support/RowOf.h"

namespace {

using OnlineTest::rowOf;

XMat<double> studColumn(const std::vector<double>& v)
{
    XMat<double> m(static_cast<Eigen::Index>(v.size()), 1);
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

XMat<double> counting(double from, int n, double step = 1)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + step * i);
    return studColumn(v);
}

// Hypotheses over nK classes and L stud counts, filled cell by cell.
struct Hypotheses
{
    Hypotheses(Eigen::Index classes, Eigen::Index counts) : nK(classes), L(counts)
    {
        for (CellArray<XMat<double>>* c : {&S, &B}) {
            c->resize(static_cast<std::size_t>(nK * L));
            c->rows = static_cast<std::uint64_t>(nK);
            c->cols = static_cast<std::uint64_t>(L);
        }
        Cost = XMat<double>::Zero(nK, L);
        W = XMat<double>::Ones(nK, 1);
    }

    // Class k (from 1) owns the next pixels, at the given image rows.
    void addClass(const std::vector<double>& rows)
    {
        const double first = static_cast<double>(y.size()) + 1;
        P(P.size() + 1) = counting(first, static_cast<int>(rows.size()));
        std::vector<double> all(y.data(), y.data() + y.size());
        all.insert(all.end(), rows.begin(), rows.end());
        y = studColumn(all);
    }

    void set(Eigen::Index k, Eigen::Index l, const std::vector<double>& studs, double cost)
    {
        const std::size_t cell = static_cast<std::size_t>(k - 1 + (l - 1) * nK);
        S[cell] = studColumn(studs);
        // Pixels go round the studs in turn.
        const XMat<double>& pixels = P[static_cast<std::size_t>(k - 1)];
        B[cell] = XMat<double>(pixels.rows(), 1);
        for (Eigen::Index m = 0; m < pixels.rows(); ++m)
            B[cell](m, 0) = static_cast<double>(m % static_cast<Eigen::Index>(std::max<std::size_t>(studs.size(), 1)) + 1);
        Cost(k - 1, l - 1) = cost;
    }

    std::tuple<double, double, double, double> select(const struct_Cfg& Cfg) const
    {
        return selectStudCluster(S, B, Cost, W, y, P, counting(0, 10), Cfg);
    }

    Eigen::Index nK, L;
    CellArray<XMat<double>> S, B, P;
    XMat<double> Cost, W, y{XMat<double>(0, 1)};
};

struct_Cfg selectionCfg(std::initializer_list<double> counts)
{
    struct_Cfg Cfg;
    struct_Stud& s = Cfg.Knockknock.Stud;
    s.num_studs_at_img = rowOf(counts);
    s.min_dist_between_studs = 0.25;
    s.max_stud_std = 1;
    return Cfg;
}

std::vector<double> rowsUpTo(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

// Two classes covering all ten rows, one stud count: each with its studs and cost.
Hypotheses twoFullHeightClasses(const std::vector<double>& studs1, double cost1, const std::vector<double>& studs2,
                                double cost2)
{
    Hypotheses h(2, 1);
    h.addClass(rowsUpTo(10));
    h.addClass(rowsUpTo(10));
    h.set(1, 1, studs1, cost1);
    h.set(2, 1, studs2, cost2);
    return h;
}

using Choice = std::tuple<double, double, double, double>;

TEST(SelectStudCluster, EveryStudMustCoverTheConfiguredShareOfRows)
{
    for (const int covered : {4, 5}) {
        SCOPED_TRACE(covered);
        Hypotheses h(2, 1);
        h.addClass(rowsUpTo(covered));
        h.addClass(rowsUpTo(10));
        h.set(1, 1, {0.5}, 0);
        h.set(2, 1, {1.5}, 0.0625);
        struct_Cfg Cfg = selectionCfg({1});
        Cfg.Knockknock.Stud.min_part_of_y_for_stud = rowOf({0.5});
        // 4 of 10 rows fails class 1; class 2 wins, its confidence from its spread.
        EXPECT_EQ(h.select(Cfg), (covered == 4 ? Choice{2, 1, 1, 0.75} : Choice{1, 2, 1, 1}));
    }
}

TEST(SelectStudCluster, StudsMustBeFartherApartThanTheMinimum)
{
    for (const double second : {0.75, 0.76}) {
        SCOPED_TRACE(second);
        Hypotheses h = twoFullHeightClasses({second, 0.5}, 0, {0.5, 1.5}, 0.0625);
        EXPECT_EQ(h.select(selectionCfg({2})), (second == 0.75 ? Choice{2, 1, 1, 0.75} : Choice{1, 2, 1, 1}));
    }
}

TEST(SelectStudCluster, AValidHypothesisBeatsAPenalisedOneOfTheOnlyClass)
{
    // The two-stud hypothesis kept one stud: invalid despite its cost 0. With one
    // class, that class is both the stud class and the other class.
    Hypotheses h(1, 2);
    h.addClass(rowsUpTo(10));
    h.set(1, 1, {0.5}, 0.25);
    h.set(1, 2, {0.5}, 0);
    EXPECT_EQ(h.select(selectionCfg({1, 2})), (Choice{1, 1, 1, 0.5}));

    // Nothing valid: no choice at all.
    Hypotheses none(1, 1);
    none.addClass(rowsUpTo(10));
    none.set(1, 1, {}, 0);
    EXPECT_EQ(none.select(selectionCfg({1})), (Choice{0, 0, 0, 0}));
}

TEST(SelectStudCluster, CloseClassesAreDecidedByTheirColourSpread)
{
    for (const double threshold : {0.0, 0.5}) {
        SCOPED_TRACE(threshold);
        Hypotheses h = twoFullHeightClasses({0.5}, 0.04, {1.5}, 0.01);
        h.W(0, 0) = 0.1; // class 1 has the tighter colours
        struct_Cfg Cfg = selectionCfg({1});
        Cfg.Knockknock.Stud.diff_x_cost_thresh_for_use_rgb_cost = threshold;
        EXPECT_EQ(std::get<0>(h.select(Cfg)), threshold == 0 ? 2 : 1);
    }
}

// A wall of 16 x 8 pixels with x = 0, 0.125, ... and y = 0, 0.25, ...: colour
// (0.25, 0.5, 0.25), with full-height one-column bands of (0.75, 0.75, 0.75) at
// the listed 1-based columns.
struct_data wall(const std::vector<int>& studColumns, double channel3Stud = 0.75)
{
    struct_data image;
    image.xi_grid = XMat<double>(counting(0, 16, 0.125).transpose());
    image.yi_grid = XMat<double>(counting(0, 8, 0.25).transpose());
    const double wallColour[3] = {0.25, 0.5, 0.25};
    const double studColour[3] = {0.75, 0.75, channel3Stud};
    for (int i = 0; i < 3; ++i) {
        cube3d<std::complex<double>> c(16, 8, 1, wallColour[i]);
        for (int col : studColumns)
            for (std::uint64_t y = 1; y <= 8; ++y)
                c(static_cast<std::uint64_t>(col), y, 1) = studColour[i];
        image.images(static_cast<std::uint64_t>(i) + 1) = c;
    }
    return image;
}

struct_Cfg detectionCfg()
{
    struct_Cfg Cfg;
    struct_Stud& s = Cfg.Knockknock.Stud;
    s.Enable = true;
    s.min_dist_for_stud_detect = 0.5;
    s.num_rgb_clusters = 2;
    s.init_type = "uniform";
    s.num_repetitions = 2;
    s.max_num_iter = 20;
    s.relative_converge_thresh_dB = -60;
    s.num_studs_at_img = rowOf({1, 2, 3});
    s.min_dist_between_studs = 0.25;
    s.min_part_of_y_for_stud = rowOf({0.5});
    s.diff_x_cost_thresh_for_use_rgb_cost = 0.01;
    s.max_stud_std = 0.1;
    s.stud_width = 0.375;
    return Cfg;
}

std::vector<double> studValues(const XMat<double>& m)
{
    return std::vector<double>(m.data(), m.data() + m.size());
}

TEST(CalcStudsAtKkImg, FindsAndPaintsTheStudsOfAWall)
{
    struct_data image = wall({5, 12});
    const auto [out, positions, confidence] = calcStudsAtKkImg(image, detectionCfg());
    EXPECT_EQ(&out, &image);
    EXPECT_EQ(positions.cols(), 1);
    EXPECT_EQ(studValues(positions), (std::vector<double>{0.5, 1.375}));
    EXPECT_EQ(confidence, 1.0);
    // Three-column bands round columns 5 and 12, the rest the wall colour.
    EXPECT_EQ(image.images, wall({4, 5, 6, 11, 12, 13}).images);

    // The generator restarts on every call: the same image gives the same bits.
    struct_data again = wall({5, 12});
    const auto [out2, positions2, confidence2] = calcStudsAtKkImg(again, detectionCfg());
    EXPECT_EQ(studValues(positions2), studValues(positions));
    EXPECT_EQ(confidence2, confidence);
    EXPECT_EQ(again.images, image.images);
}

TEST(CalcStudsAtKkImg, ImagesWithoutUsableContentReportNoStuds)
{
    struct Case
    {
        const char* name;
        struct_data image;
        struct_Cfg Cfg;
    };
    struct_data empty = wall({});
    for (cube3d<std::complex<double>>& c : empty.images)
        std::fill(c.begin(), c.end(), 0.0);
    struct_Cfg disabled = detectionCfg();
    disabled.Knockknock.Stud.Enable = false;
    struct_Cfg narrow = detectionCfg();
    narrow.Knockknock.Stud.min_dist_for_stud_detect = 2;
    for (const Case& c : {Case{"all zero", empty, detectionCfg()},
                          Case{"a flat channel under uniform", wall({5, 12}, 0.25), detectionCfg()},
                          Case{"disabled", wall({5, 12}), disabled},
                          Case{"narrower than the detection distance", wall({5, 12}), narrow}}) {
        SCOPED_TRACE(c.name);
        struct_data image = c.image;
        const auto [out, positions, confidence] = calcStudsAtKkImg(image, c.Cfg);
        EXPECT_EQ(positions.size(), 0);
        EXPECT_EQ(confidence, 0.0);
        EXPECT_EQ(image.images, c.image.images);
    }
}

TEST(CalcStudsAtKkImg, AClassInOneColumnLeavesTheOtherHypothesesGoingOn)
{
    // The stud colour lies in one column only, so none of its position clusterings
    // can start; the wall class still gets its hypotheses, and with a loose
    // spread limit one of them wins.
    struct_Cfg Cfg = detectionCfg();
    Cfg.Knockknock.Stud.max_stud_std = 10;
    struct_data image = wall({5});
    const auto [out, positions, confidence] = calcStudsAtKkImg(image, Cfg);
    EXPECT_GT(confidence, 0.0);
    EXPECT_GE(positions.rows(), 1);
    EXPECT_LE(positions.rows(), 3);
    for (Eigen::Index i = 0; i < positions.size(); ++i)
        EXPECT_NE(positions(i, 0), 0.5);
}

} // namespace
