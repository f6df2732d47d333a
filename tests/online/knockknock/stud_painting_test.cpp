// Painting the studs: stud-class pixels take the other colour, bands of the
// configured width take the stud colour.

#include <gtest/gtest.h>

#include <vector>

#include "Algorithms/Online/KnockKnock/StudDetection.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::rowOf;
using TestSupport::ErrorOf;

using Images = CellArray<cube3d<std::complex<double>>>;

// Two channels of nx x 2 x d3 pixels holding 0.5 + 1i.
Images channels(std::uint64_t nx, std::uint64_t d3 = 1)
{
    return Images{cube3d<std::complex<double>>(nx, 2, d3, {0.5, 1}), cube3d<std::complex<double>>(nx, 2, d3, {0.5, 1})};
}

XMat<double> grid(int n)
{
    XMat<double> x(1, n);
    for (int i = 0; i < n; ++i)
        x(0, i) = 0.25 * i;
    return x;
}

// Per image column 1..nx of channel i: 'S' when both rows hold the stud colour,
// 'O' for the other colour, '.' when unchanged.
std::string columns(const Images& images, std::size_t i)
{
    const cube3d<std::complex<double>>& c = images[i];
    const double stud = 2.0 + static_cast<double>(i), other = 7.0 + static_cast<double>(i);
    std::string out;
    for (std::uint64_t x = 1; x <= c.d1; ++x) {
        const std::complex<double> a = c(x, 1, 1), b = c(x, 2, 1);
        out += a == std::complex<double>(stud, 0) && b == a    ? 'S'
               : a == std::complex<double>(other, 0) && b == a ? 'O'
               : a == std::complex<double>(0.5, 1) && b == a   ? '.'
                                                                : '?';
    }
    return out;
}

TEST(SetStudPixels, BandsOfTheConfiguredWidthAroundTheNearestColumns)
{
    struct Case
    {
        double width;
        std::vector<double> positions;
        const char* want;
    };
    // Grid 0, 0.25, ... (columns 1..8); stud pixels are column 7 (row 1 and 2).
    for (const Case& c : {Case{0.75, {0.875}, "..SSS.O."},        // between columns 4 and 5: 3, 4, 5
                          Case{0.75, {0.0}, "SS....O."},          // first column: 0 left out
                          Case{0.5, {0.5}, "..SS..O."},           // even width: one more on the right
                          Case{0.1, {0.5}, "......O."},           // below half a step: no band
                          Case{0.75, {0.25, 0.5}, "SSSS..O."},    // overlapping bands
                          Case{0.75, {1.75}, "......SS"}}) {      // the band covers the stud pixels
        SCOPED_TRACE(c.want);
        Images images = channels(8);
        XMat<double> pixels(2, 1);
        pixels << 7, 15;
        XMat<double> positions(static_cast<Eigen::Index>(c.positions.size()), 1);
        std::copy(c.positions.begin(), c.positions.end(), positions.data());
        Images& out = setStudPixels(images, pixels, grid(8), rowOf({0, 1}), positions, rowOf({2, 3}), c.width,
                                    rowOf({7, 8}));
        EXPECT_EQ(&out, &images);
        EXPECT_EQ(columns(images, 0), c.want);
        EXPECT_EQ(columns(images, 1), c.want);
    }
}

TEST(SetStudPixels, OnlyTheFirstPlaneIsPainted)
{
    Images images = channels(4, 2);
    setStudPixels(images, rowOf({1, 5}), grid(4), rowOf({0, 1}), rowOf({0.5}), rowOf({2, 3}), 0.25, rowOf({7, 8}));
    EXPECT_EQ(columns(images, 0), "O.S.");
    for (std::size_t q = 8; q < 16; ++q)
        EXPECT_EQ(images[0][q], std::complex<double>(0.5, 1)) << q;
}

TEST(SetStudPixels, ASingleColumnTakesAOneColumnBand)
{
    Images images = channels(1);
    setStudPixels(images, XMat<double>(0, 0), rowOf({0.3}), rowOf({0, 1}), rowOf({0.3}), rowOf({2, 3}), 0.4,
                  rowOf({7, 8}));
    EXPECT_EQ(columns(images, 1), "S");
}

TEST(SetStudPixels, ColourChecksComeBeforeAnyWrite)
{
    struct Case
    {
        XMat<double> stud, other, pixels;
        const char* error;
    };
    for (const Case& c : {Case{rowOf({2, 3}), rowOf({7}), rowOf({1}), "RGB dimension mismatch the number of images!!!"},
                          Case{rowOf({2, 3}), XMat<double>(), rowOf({1}),
                               "RGB dimension mismatch the number of images!!!"},
                          Case{rowOf({2}), rowOf({7, 8}), rowOf({1}), "RGB dimension mismatch!!!"},
                          Case{rowOf({2, 3}), rowOf({7, 8}), rowOf({9}),
                               "Stud pixels must lie in the first plane of every image"}}) {
        SCOPED_TRACE(c.error);
        Images images = channels(4);
        EXPECT_EQ(ErrorOf([&] {
                      setStudPixels(images, c.pixels, grid(4), rowOf({0, 1}), rowOf({0.5}), c.stud, 0.75, c.other);
                  }),
                  c.error);
        EXPECT_EQ(columns(images, 0), "....");
    }
}

} // namespace
