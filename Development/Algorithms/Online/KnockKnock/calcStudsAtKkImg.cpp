/*
 * Finds vertical studs in the final knock-knock image and paints them over it. Pixels of the first
 * plane that hold a value in any channel are clustered by colour. The x positions of each colour
 * class are then clustered once for every candidate stud count, with the generator state passed
 * from each run to the next. selectStudCluster picks the class and the count, and setStudPixels
 * repaints the image in place, so the image returned is the one passed in. Disabled detection, a
 * grid narrower than the minimum distance, an empty image, a flat channel under "uniform" or no
 * qualifying hypothesis give no positions.
 */
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Online/KnockKnock/StudDetection.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

using Index = Eigen::Index;

// Every clustering restarts the generator here, so one image always gives the
// same studs.
constexpr double kStudSeed = 4321;

// Number of elements of a vector whichever way it lies; 0 for an empty matrix.
Index lengthOf(const XMat<double>& v)
{
    return v.size() == 0 ? 0 : std::max(v.rows(), v.cols());
}

} // namespace

std::tuple<struct_data&, XMat<double>, double> calcStudsAtKkImg(struct_data& image, const struct_Cfg& Cfg)
{
    const struct_Stud& stud = Cfg.Knockknock.Stud;
    const XMat<double> noStuds(0, 0);
    if (!stud.Enable)
        return {image, noStuds, 0};
    const XMat<double>& xi = image.xi_grid;
    const XMat<double>& yi = image.yi_grid;
    // Width of the x grid: a grid from -20 to 20 gives 40, and a minimum stud distance wider than
    // that stops detection.
    const double extent = scalar(max_imp(xi, 0)) - scalar(std::get<0>(min_imp(xi, 0)));
    if (stud.min_dist_for_stud_detect > extent)
        return {image, noStuds, 0};

    // Colour of every pixel of the first plane; a pixel is valid when any channel
    // holds a value there.
    const Index nx = lengthOf(xi), ny = lengthOf(yi), plane = nx * ny;
    const Index nimg = static_cast<Index>(image.images.size());
    // Every channel must cover a full nx by ny plane before positions in it are read.
    for (const cube3d<std::complex<double>>& channel : image.images)
        if (static_cast<Index>(channel.size()) < plane)
            throw MatlabError("Knockknock: an image holds fewer pixels than its grids");
    std::vector<Index> V; // 0-based plane positions
    for (Index p = 0; p < plane; ++p)
        for (Index i = 0; i < nimg; ++i)
            if (image.images[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)].real() != 0) {
                V.push_back(p);
                break;
            }
    // An empty wall is no failure of the final call: it has no studs.
    if (V.empty())
        return {image, noStuds, 0};
    const Index N = static_cast<Index>(V.size());
    XMat<double> Q(N, nimg), x(N, 1), y(N, 1);
    for (Index n = 0; n < N; ++n) {
        const Index p = V[static_cast<std::size_t>(n)];
        for (Index i = 0; i < nimg; ++i)
            Q(n, i) = image.images[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)].real();
        // x runs fastest in a plane: position p lies at x index p % nx and y index p / nx, so with
        // nx = 4, p = 6 is the third x and the second y, counted from 1.
        x(n, 0) = xi(p % nx + 1);
        y(n, 0) = yi(p / nx + 1);
    }

    // A flat colour channel gives "uniform" nothing to spread its classes over.
    if (stud.init_type == "uniform" && !kMeansUniformCanStart(Q))
        return {image, noStuds, 0};
    auto [G, a, colourCost, seed, W] = kMeanCluster(Q, stud.num_rgb_clusters, stud.init_type, stud.num_repetitions,
                                                    stud.max_num_iter, stud.relative_converge_thresh_dB, kStudSeed);
    // nK can be below num_rgb_clusters because kMeanCluster drops empty classes; L is the number
    // of candidate stud counts.
    const Index nK = G.rows(), L = lengthOf(stud.num_studs_at_img);
    // S, B and Cost are nK by L, with cell (k, l) stored at k + l*nK; P holds the members of each
    // class as 1-based indices into V.
    CellArray<XMat<double>> S, B, P;
    S.resize(static_cast<std::size_t>(nK * L));
    B.resize(S.size());
    S.rows = B.rows = static_cast<std::uint64_t>(nK);
    S.cols = B.cols = static_cast<std::uint64_t>(L);
    P.resize(static_cast<std::size_t>(nK));
    P.rows = static_cast<std::uint64_t>(nK);
    P.cols = 1;
    XMat<double> Cost = XMat<double>::Zero(nK, L);
    for (Index k = 0; k < nK; ++k) {
        std::vector<double> members;
        for (Index n = 0; n < N; ++n)
            if (a(n, 0) == static_cast<double>(k + 1))
                members.push_back(static_cast<double>(n + 1));
        XMat<double>& Pk = P[static_cast<std::size_t>(k)];
        Pk = XMat<double>(static_cast<Index>(members.size()), 1);
        XMat<double> xk(Pk.rows(), 1);
        for (Index m = 0; m < Pk.rows(); ++m) {
            Pk(m, 0) = members[static_cast<std::size_t>(m)];
            xk(m, 0) = x(static_cast<Index>(members[static_cast<std::size_t>(m)]));
        }
        for (Index l = 0; l < L; ++l) {
            const std::size_t cell = static_cast<std::size_t>(k + l * nK);
            // Pixels of one column cannot be spread over studs: the hypothesis has
            // no positions and fails selection, the others go on.
            if (!kMeansUniformCanStart(xk)) {
                S[cell] = XMat<double>(0, 0);
                B[cell] = XMat<double>(0, 0);
                Cost(k, l) = std::numeric_limits<double>::infinity();
                continue;
            }
            double cost = 0;
            // Each run continues the generator state of the previous one, so results depend on the
            // order of classes and counts.
            std::tie(S[cell], B[cell], cost, seed, std::ignore) =
                kMeanCluster(xk, stud.num_studs_at_img(l + 1), "uniform", stud.num_repetitions, stud.max_num_iter,
                             stud.relative_converge_thresh_dB, seed);
            Cost(k, l) = cost;
        }
    }

    const auto [s, o, c, confidence] = selectStudCluster(S, B, Cost, W, y, P, yi, Cfg);
    XMat<double> positions = noStuds;
    if (confidence != 0 && c != 0) {
        positions = S[static_cast<std::size_t>(static_cast<Index>(s) - 1 + (static_cast<Index>(c) - 1) * nK)];
        const XMat<double>& studPixels = P[static_cast<std::size_t>(s) - 1];
        XMat<double> pixels(studPixels.rows(), 1);
        for (Index m = 0; m < pixels.rows(); ++m)
            pixels(m, 0) = static_cast<double>(V[static_cast<std::size_t>(studPixels(m, 0)) - 1] + 1);
        const XMat<double> studColour = G.row(static_cast<Index>(s) - 1);
        const XMat<double> otherColour = G.row(static_cast<Index>(o) - 1);
        // setStudPixels paints image.images in place and hands back that same object, whose
        // address is assigned back.
        image.images =
            &setStudPixels(image.images, pixels, xi, yi, positions, studColour, stud.stud_width, otherColour);
    }
    return {image, positions, confidence};
}
