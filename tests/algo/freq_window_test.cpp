/*
 * Tests CreateFreqWindow, which shapes a weight row over the frequencies from a window's name and
 * band edges. Names are matched without regard to case, and the row is repeated for each requested
 * row. Unknown names give ones, and some kinds are refused. Kinds that read four edges, or two for
 * bh, fail with a count message when given fewer. Edges outside the band still give a row of the
 * band's length.
 */
#include <gtest/gtest.h>

#include "Core/Algo/Source/SignalChain.h"
#include "algo/test_util.h"

namespace Xalgo {
namespace {

XMat<double> OneToTen()
{
    return RowOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

struct_Window Window(const std::string& name, XMat<double> edges)
{
    struct_Window w;
    w.name = name;
    w.freq = std::move(edges);
    return w;
}

TEST(FreqWindow, FourEdgeKindsOverTenFrequencies)
{
    struct Case {
        const char* name;
        std::vector<double> want;
    };
    // With edges 1, 4, 7 and 10 over frequencies 1 to 10, trapeze steps through 0, 0.5 and 1 and
    // rc through 0, 0.25, 0.75 and 1, each symmetric at both ends.
    for (const Case& c : {Case{"trapeze", {0, 0, 0.5, 1, 1, 1, 1, 1, 0.5, 0}},
                          Case{"TRAPEZE", {0, 0, 0.5, 1, 1, 1, 1, 1, 0.5, 0}},
                          Case{"rc", {0, 0.25, 0.75, 1, 1, 1, 1, 0.75, 0.25, 0}},
                          Case{"Rc", {0, 0.25, 0.75, 1, 1, 1, 1, 0.75, 0.25, 0}}}) {
        SCOPED_TRACE(c.name);
        const XMat<double> w = CreateFreqWindow(OneToTen(), Window(c.name, RowOf({1, 4, 7, 10})), 1, true);
        ASSERT_EQ(w.rows(), 1);
        ASSERT_EQ(w.cols(), 10);
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(w(k), c.want[static_cast<std::size_t>(k)], 1e-12) << k;
    }
}

TEST(FreqWindow, RowsRepeatAndUnknownNamesGiveOnes)
{
    const XMat<double> rc = CreateFreqWindow(OneToTen(), Window("rc", RowOf({1, 4, 7, 10})), 3, true);
    ASSERT_EQ(rc.rows(), 3);
    EXPECT_TRUE(MatEq(rc.row(2), rc.row(0)));
    // The second name is not a known kind, and both it and none give ones even though the edges
    // are empty.
    for (const char* name : {"none", "hamming-ish"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(MatEq(CreateFreqWindow(OneToTen(), Window(name, XMat<double>()), 3, true),
                          XMat<double>::Ones(3, 10)));
    }
}

TEST(FreqWindow, BlackmanHarrisStartsAtTheSecondPosition)
{
    // The first frequency gets 0, and the Blackman-Harris formula starts at the second position.
    const XMat<double> w = CreateFreqWindow(OneToTen(), Window("bh", RowOf({1, 10})), 1, true);
    EXPECT_EQ(w(0), 0.0);
    // x = (f - 1) * 2 pi / 9 at position k = f.
    for (int k = 1; k < 10; ++k) {
        const double x = k * 2 * 3.141592653589793 / 9;
        EXPECT_NEAR(w(k), 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x),
                    1e-12);
    }
}

TEST(FreqWindow, RefusedKindsAndMissingEdges)
{
    EXPECT_XALGO_FAILS(CreateFreqWindow(OneToTen(), Window("congauss", RowOf({1, 10})), 1, true),
                       "Window type not supported !");
    // Two edges, as a window range set from the first and last frequency
    // leaves them, are too few for the kinds that read four.
    for (const char* name : {"trapeze", "rc"}) {
        SCOPED_TRACE(name);
        EXPECT_XALGO_FAILS(CreateFreqWindow(OneToTen(), Window(name, RowOf({1, 10})), 1, true),
                           std::string("Window \"") + name + "\" needs 4 band edges in FreqToTime.Window.freq, it has 2");
    }
    EXPECT_XALGO_FAILS(CreateFreqWindow(OneToTen(), Window("bh", RowOf({1})), 1, true),
                       "Window \"bh\" needs 2 band edges in FreqToTime.Window.freq, it has 1");
}

TEST(FreqWindow, EdgesOutsideTheBandStayInsideTheRow)
{
    for (const char* name : {"trapeze", "rc", "nt4", "bh", "hft116d", "al4"}) {
        SCOPED_TRACE(name);
        // Edges far past both ends of the band must not change the row's length of 10.
        const XMat<double> w = CreateFreqWindow(OneToTen(), Window(name, RowOf({-100, 50, 60, 1e6})), 1, true);
        EXPECT_EQ(w.cols(), 10);
    }
}

}  // namespace
}  // namespace Xalgo
