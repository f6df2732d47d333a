// The delay-and-sum kernels and the interpolation tables the reset builds.

#include <gtest/gtest.h>

#include <complex>

#include "Algorithms/Online/ImagingModel.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;

XMat<Cx> twoPairs()
{
    XMat<Cx> S(2, 2);
    S(0, 0) = 1;
    S(0, 1) = 3;
    S(1, 0) = 10;
    S(1, 1) = 30;
    return S;
}

// Writes the values in storage order through data(), so a 2 x 1 table holds one entry per pair for
// a single voxel.
XMat<unsigned short> u16(Eigen::Index rows, Eigen::Index cols, std::initializer_list<unsigned short> values)
{
    XMat<unsigned short> m(rows, cols);
    Eigen::Index k = 0;
    for (unsigned short v : values)
        m.data()[k++] = v;
    return m;
}

TEST(DasKernels, PositionsAndTablesInterpolateAlike)
{
    const XMat<Cx> S = twoPairs();
    XMat<double> pos(2, 1);
    pos(0, 0) = 1.25;
    pos(1, 0) = 1.5;
    const XMat<Cx> direct = Mex_CalcSignalValueInTime_AllPairs(S, pos);
    EXPECT_EQ(direct(0, 0), Cx(1.5));
    EXPECT_EQ(direct(1, 0), Cx(20));

    XMat<Cx> out;
    // Indices count from 1 into the storage of S, the next sample lies one stride further (here 2,
    // the pair count), and a weight is the fraction times 65536: index 1 with 16384 blends 1 and 3
    // by a quarter.
    Mex_DASInterp(S, u16(2, 1, {1, 2}), 2, u16(2, 1, {16384, 32768}), out);
    EXPECT_EQ(out(0, 0), Cx(1.5));
    EXPECT_EQ(out(1, 0), Cx(20));

    // With a stride of 1 the next stored value is S(1, 0) = 10, and the largest weight, 65535,
    // stops just short of reaching it.
    Mex_DASInterp(S, u16(1, 1, {1}), 1, u16(1, 1, {65535}), out);
    EXPECT_DOUBLE_EQ(out(0, 0).real(), (10.0 - 1.0) * (65535.0 / 65536.0) + 1.0);
}

// Exactly the last sample, or weight 0 in the last column, reads nothing past S
// (the sanitizer build watches the reads).
TEST(DasKernels, TheLastSampleReadsNothingBeyondTheSignal)
{
    const XMat<Cx> S = twoPairs();
    XMat<double> pos(2, 1, 2.0);
    const XMat<Cx> direct = Mex_CalcSignalValueInTime_AllPairs(S, pos);
    EXPECT_EQ(direct(0, 0), Cx(3));
    EXPECT_EQ(direct(1, 0), Cx(30));
    XMat<Cx> out;
    // Indices 3 and 4 are the last column; with stride 2 their next samples would be 5 and 6.
    Mex_DASInterp(S, u16(2, 1, {3, 4}), 2, u16(2, 1, {0, 0}), out);
    EXPECT_EQ(out(0, 0), Cx(3));
    EXPECT_EQ(out(1, 0), Cx(30));
}

TEST(DasKernels, OutputStorageIsReusedWhenItsSizeFits)
{
    const XMat<Cx> S = twoPairs();
    // Four entries are as many as the 2 x 2 result needs, so the call keeps this storage and only
    // reshapes it.
    XMat<Cx> out(1, 4);
    const Cx* storage = out.data();
    Mex_DASInterp(S, u16(2, 2, {1, 2, 1, 2}), 2, u16(2, 2, {0, 0, 0, 0}), out);
    EXPECT_EQ(out.data(), storage);
    EXPECT_EQ(out.rows(), 2);
    EXPECT_EQ(out.cols(), 2);
    Mex_DASInterp(S, XMat<unsigned short>(2, 0), 2, XMat<unsigned short>(2, 0), out);
    EXPECT_EQ(out.cols(), 0);
}

TEST(DasKernels, MismatchedInputsAreRefused)
{
    const XMat<Cx> S = twoPairs();
    XMat<Cx> out;
    EXPECT_EQ(ErrorOf([&] { Mex_DASInterp(S, u16(2, 1, {1, 2}), 2, u16(1, 1, {0}), out); }),
              "Mex_DASInterp: the index and weight tables hold fewer than pairs x voxels entries");
    EXPECT_EQ(ErrorOf([&] { Mex_CalcSignalValueInTime_AllPairs(S, XMat<double>(1, 3, 1.0)); }),
              "Mex_CalcSignalValueInTime_AllPairs: the positions need one row per pair of a non-empty signal");
}

} // namespace
