// Processing of the knock-knock data matrix and mapping of the processed rows
// into the image.

#include <gtest/gtest.h>

#include <Eigen/QR>

#include <cmath>
#include <cstring>
#include <vector>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::rowOf;
using TestSupport::ErrorOf;

// Shape and values, for comparisons that print well.
std::pair<std::vector<Eigen::Index>, std::vector<double>> shapeAndValues(const XMat<double>& m)
{
    // Returns the dimensions with the column-major data, so a failed EXPECT_EQ prints both, and
    // two matrices holding the same numbers in different shapes still compare unequal.
    return {{m.rows(), m.cols()}, std::vector<double>(m.data(), m.data() + m.size())};
}

// Only the vacuum velocity is set; delays become distances as velocity times delay over two, so
// 2e-9 s gives 299792458 * 1e-9 = 0.299792458 m.
struct_C processingConstants()
{
    struct_C C;
    C.Vacuum_Velocity = 299792458;
    return C;
}

// A default configuration with only the method set and empty generated data, so the result depends
// on X, the delay axis and the method name alone.
XMat<double> process(const XMat<double>& X, const XMat<double>& t, const std::string& method)
{
    struct_Cfg Cfg;
    Cfg.Knockknock.ProcessMethod = method;
    return Knockknock_ProcessDataMatrix(X, t, Cfg, struct_GeneratedData(), processingConstants());
}

// Orthonormal columns from a fixed matrix.
Eigen::MatrixXd orthonormal(Eigen::Index rows, Eigen::Index cols, double offset)
{
    // The sine of a fixed expression gives the same matrix on every run; the offset makes the left
    // and right factors differ. Multiplying Q by the rows x cols identity keeps its first cols
    // orthonormal columns.
    Eigen::MatrixXd A(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            A(r, c) = std::sin(1.0 + offset + 0.7 * static_cast<double>(r) + 1.9 * static_cast<double>(c * c));
    return Eigen::HouseholderQR<Eigen::MatrixXd>(A).householderQ() * Eigen::MatrixXd::Identity(rows, cols);
}

// X = Q diag(5, 3, 2, 1) W' with known left singular vectors Q.
struct KnownDecomposition
{
    Eigen::MatrixXd Q = orthonormal(6, 4, 0);
    // A 6 x 7 matrix of rank four with distinct singular values, so its first three left singular
    // vectors are the first three columns of Q, each fixed only up to sign.
    XMat<double> X{Q * Eigen::Vector4d(5, 3, 2, 1).asDiagonal() * orthonormal(7, 4, 0.3).transpose()};
};

// The first three columns of Q, each turned so that its largest-magnitude entry is positive.
Eigen::MatrixXd signNormalised(const Eigen::MatrixXd& Q)
{
    // Singular vectors have no fixed sign, so the expected output needs a rule: each column is
    // flipped when its largest-magnitude entry is negative.
    Eigen::MatrixXd U = Q.leftCols(3);
    for (Eigen::Index c = 0; c < 3; ++c) {
        Eigen::Index r;
        U.col(c).cwiseAbs().maxCoeff(&r);
        if (U(r, c) < 0)
            U.col(c) *= -1;
    }
    return U;
}

// These method names, in any letter case, leave X untouched; memcmp compares bytes, so even a
// rounding change would fail. The empty delay axis shows these methods need no delays.
TEST(KnockknockProcessDataMatrix, UnchangedMethodsReturnTheMatrixBitForBit)
{
    const KnownDecomposition k;
    for (const char* method : {"none", "NONE", "uncorrelatepca", "UncorrelatePCA"}) {
        SCOPED_TRACE(method);
        const XMat<double> out = process(k.X, XMat<double>(), method);
        ASSERT_EQ(out.rows(), k.X.rows());
        ASSERT_EQ(out.cols(), k.X.cols());
        EXPECT_EQ(0, std::memcmp(out.data(), k.X.data(), sizeof(double) * static_cast<std::size_t>(k.X.size())));
    }
}

// Negating X flips every singular vector, so a matching output for X and -X shows the sign rule is
// applied. pca3 then rescales each column by its own minimum and maximum, so 0 and 1 must appear
// exactly.
TEST(KnockknockProcessDataMatrix, PrincipalComponentsAreSignNormalisedWhateverTheSignOfX)
{
    const KnownDecomposition k;
    const Eigen::MatrixXd want = signNormalised(k.Q);
    const XMat<double> negated = -k.X;
    for (const XMat<double>* X : {&k.X, &negated}) {
        const XMat<double> pcan = process(*X, XMat<double>(), "pcan");
        ASSERT_EQ(pcan.rows(), 6);
        ASSERT_EQ(pcan.cols(), 3);
        EXPECT_LT((pcan - want).cwiseAbs().maxCoeff(), 1e-12);

        const XMat<double> pca3 = process(*X, XMat<double>(), "PcA3");
        ASSERT_EQ(pca3.cols(), 3);
        for (Eigen::Index c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(pca3.col(c).minCoeff(), 0.0);
            EXPECT_EQ(pca3.col(c).maxCoeff(), 1.0);
            const Eigen::VectorXd scaled =
                (want.col(c).array() - want.col(c).minCoeff()) / (want.col(c).maxCoeff() - want.col(c).minCoeff());
            EXPECT_LT((pca3.col(c) - scaled).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

TEST(KnockknockProcessDataMatrix, PrincipalComponentsNeedThreeRowsAndThreeColumns)
{
    struct Case
    {
        Eigen::Index rows, cols;
        const char* method;
        const char* error;
    };
    // The principal-component methods are refused below three rows or three columns; 3 x 3 passes,
    // and the other methods accept a single row.
    for (const Case& c : {Case{1, 5, "pca3", "internal error"}, Case{2, 5, "pcan", "internal error"},
                          Case{5, 2, "pca3", "internal error"}, Case{3, 3, "pca3", "no error"},
                          Case{1, 5, "none", "no error"}, Case{1, 5, "rms_depth", "no error"}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " " + c.method);
        XMat<double> X(c.rows, c.cols);
        for (Eigen::Index i = 0; i < X.size(); ++i)
            X.data()[i] = std::cos(static_cast<double>(i * i));
        const XMat<double> t = XMat<double>::Constant(1, c.cols, 1e-9);
        EXPECT_EQ(ErrorOf([&] { process(X, t, c.method); }), c.error);
    }
}

// Each row's delays are weighted by squared samples. Row 1 has all its power (16) at 2e-9 s,
// giving 0.299792458 m; row 2 weighs 1, 2 and 6 ns equally, a mean of 3e-9 s, giving 299792458 / 2
// * 3e-9 m. The three names are accepted in any case.
TEST(KnockknockProcessDataMatrix, DepthIsThePowerWeightedMeanDelayAsADistance)
{
    XMat<double> X(2, 3);
    X << 0, -4, 0, // all power at 2e-9
        1, 1, -1;  // equal power: the mean delay
    const XMat<double> t = rowOf({1e-9, 2e-9, 6e-9});
    for (const char* method : {"rms_depth", "RMS_Depth", "rms_delay"}) {
        SCOPED_TRACE(method);
        const XMat<double> d = process(X, t, method);
        ASSERT_EQ(d.rows(), 2);
        ASSERT_EQ(d.cols(), 1);
        EXPECT_NEAR(d(0, 0), 0.299792458, 1e-15);
        EXPECT_NEAR(d(1, 0), 299792458.0 / 2 * 3e-9, 1e-15);
    }
    // Two delays for three columns cannot be paired, so the call is refused.
    EXPECT_EQ(ErrorOf([&] { process(X, rowOf({1e-9, 2e-9}), "rms_depth"); }),
              "Knockknock: the delay axis must have one delay per data-matrix column");
}

TEST(KnockknockProcessDataMatrix, AnUnknownMethodIsNamedInTheError)
{
    // The empty name and a name with spaces are refused too; the message repeats the name as
    // given.
    for (const char* method : {"foo", "", "input depend"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(ErrorOf([&] { process(XMat<double>::Ones(3, 3), rowOf({1, 2, 3}), method); }),
                  std::string("Unknown value Cfg.Knockknock.ProcessMethod = ") + method +
                      " (expected none/pca3/rms_delay)");
    }
}

// A 2 x 2 x d3 map whose voxels name rows 1, -, 2, 1 in the first plane.
struct_data locationMap(std::uint64_t d3 = 1)
{
    // Voxel value 0 means no row, so linear index 1 stays empty; any planes beyond the first, when
    // d3 > 1, are empty as well.
    struct_data M;
    cube3d<std::complex<double>> map(2, 2, d3);
    map[0] = 1;
    map[2] = 2;
    map[3] = 1;
    M.images = {map};
    M.image_tags = {"MAP"};
    M.axis_names = {"X", "Y", "Z"};
    M.axis_type = 1;
    M.xi_grid = rowOf({0, 0.01});
    M.yi_grid = rowOf({0, 0.01});
    M.zi_grid = rowOf({0.5});
    return M;
}

// MapVectorsDepth2Z selects the depth layout; the third matrix argument is passed empty.
struct_data mapData(const XMat<double>& V, const XMat<double>& t, const struct_data& M, bool depth,
                    const std::string& method)
{
    struct_Cfg Cfg;
    Cfg.Knockknock.MapVectorsDepth2Z = depth;
    Cfg.Knockknock.ProcessMethod = method;
    return Knockknock_MapDataToImage(V, t, XMat<double>(), M, Cfg, processingConstants());
}

// Column i of V becomes image i: a voxel naming row r takes V(r, i), so the voxels 1, -, 2, 1 give
// V(1, i), 0, V(2, i), V(1, i). A preset second image of 7 checks what happens to images the
// columns do not reach.
TEST(KnockknockMapDataToImage, EveryProcessedColumnBecomesAnImage)
{
    XMat<double> V(2, 3);
    V << 1, 2, 3,
        4, 5, 6;
    struct_data M = locationMap();
    M.images(2) = cube3d<std::complex<double>>(1, 1, 1, 7.0);
    const struct_data R = mapData(V, rowOf({1, 2}), M, false, "pca3");
    ASSERT_EQ(R.images.size(), 3u);
    for (Eigen::Index i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const cube3d<std::complex<double>>& image = R.images[static_cast<std::size_t>(i)];
        ASSERT_EQ(image.size(), 4u);
        const std::complex<double> want[4] = {V(0, i), 0, V(1, i), V(0, i)};
        for (std::size_t q = 0; q < 4; ++q)
            EXPECT_EQ(image[q], want[q]) << q;
    }
    EXPECT_EQ(shapeAndValues(R.zi_grid), shapeAndValues(M.zi_grid));
    EXPECT_EQ(R.axis_names, M.axis_names);
    EXPECT_EQ(R.image_tags, M.image_tags);

    // Fewer columns than cells: the cells beyond stay as they were.
    const struct_data one = mapData(V.leftCols(1), rowOf({1, 2}), M, false, "none");
    ASSERT_EQ(one.images.size(), 2u);
    EXPECT_EQ(one.images[0][3], std::complex<double>(1, 0));
    EXPECT_EQ(one.images[1][0], std::complex<double>(7, 0));
}

// One image whose planes are the columns: plane 1 gives 1, 0, 3, 1 and plane 2 gives 2, 0, 4, 2.
// The z grid is each delay as a distance, 1e-9 s giving 0.149896229 m.
TEST(KnockknockMapDataToImage, TheDepthLayoutStacksTheProcessedRowsAlongZ)
{
    XMat<double> V(2, 2);
    V << 1, 2,
        3, 4;
    const struct_data R = mapData(V, rowOf({1e-9, 2e-9}), locationMap(), true, "NONE");
    ASSERT_EQ(R.images.size(), 1u);
    const cube3d<std::complex<double>>& image = R.images[0];
    ASSERT_EQ(image.d1, 2u);
    ASSERT_EQ(image.d2, 2u);
    ASSERT_EQ(image.d3, 2u);
    const double want[8] = {1, 0, 3, 1, 2, 0, 4, 2};
    for (std::size_t q = 0; q < 8; ++q)
        EXPECT_EQ(image[q], std::complex<double>(want[q], 0)) << q;
    ASSERT_EQ(R.zi_grid.size(), 2);
    EXPECT_NEAR(R.zi_grid(1), 0.149896229, 1e-15);
    EXPECT_NEAR(R.zi_grid(2), 0.299792458, 1e-15);
    EXPECT_EQ(R.axis_names[2], "Z");

    XMat<double> P(2, 3);
    P << 1, 2, 3,
        4, 5, 6;
    // For pca3 the third axis counts components 1 to 3 and is named N instead of Z.
    const struct_data pca = mapData(P, rowOf({1e-9, 2e-9}), locationMap(), true, "pca3");
    EXPECT_EQ(shapeAndValues(pca.zi_grid), shapeAndValues(rowOf({1, 2, 3})));
    EXPECT_EQ(pca.axis_names[2], "N");
    EXPECT_EQ(pca.images[0].d3, 3u);
}

TEST(KnockknockMapDataToImage, RefusesWhatItCannotPlace)
{
    // The depth layout needs a single z plane, and a voxel naming row 2 of a one-row matrix is
    // refused.
    EXPECT_EQ(ErrorOf([] { mapData(XMat<double>::Ones(2, 2), rowOf({1, 2}), locationMap(2), true, "none"); }),
              "Cfg.Knockknock.MapVectorsDepth2Z=true works only if scan has no Z dimension");
    // The map names row 2 of a one-row matrix.
    EXPECT_EQ(ErrorOf([] { mapData(XMat<double>::Ones(1, 2), rowOf({1, 2}), locationMap(), false, "none"); }),
              "Knockknock: the location map names a row that the data matrix does not have");
}

} // namespace
