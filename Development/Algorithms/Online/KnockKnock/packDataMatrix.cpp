#include <vector>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Runtime/MatlabError.h"

// Drops rows of the data matrix that no voxel of the location map names, and renumbers the map to
// match. Voxel values above 0 are 1-based row numbers. With 5 rows and voxels naming 2 and 4, rows
// 2 and 4 are kept as rows 1 and 2, and the voxels become 1 and 2. Voxels of 0 or below stay as
// they are.
void packDataMatrix(XMat<double>& D, struct_data& map, const struct_Cfg& Cfg)
{
    if (!Cfg.Knockknock.pack_data_matrix_Enable)
        return;
    cube3d<std::complex<double>>& voxels = map.images(1);
    const Eigen::Index rows = D.rows();
    std::vector<Eigen::Index> newRow(static_cast<std::size_t>(rows), 0);
    for (const std::complex<double>& v : voxels)
        if (v.real() > 0) {
            // The cast truncates, so a value of 2.7 names row 2.
            const auto r = static_cast<Eigen::Index>(v.real());
            if (r > rows)
                throw MatlabError("Expecting the location map to name rows of the data matrix");
            newRow[static_cast<std::size_t>(r - 1)] = 1;
        }
    std::vector<Eigen::Index> kept;
    for (Eigen::Index r = 0; r < rows; ++r)
        if (newRow[static_cast<std::size_t>(r)] != 0) {
            kept.push_back(r);
            newRow[static_cast<std::size_t>(r)] = static_cast<Eigen::Index>(kept.size());
        }
    // Every voxel, in every z layer: a voxel left naming a row of the unpacked
    // matrix would read another row, or past the packed one.
    for (std::complex<double>& v : voxels)
        if (v.real() > 0)
            v = std::complex<double>(static_cast<double>(newRow[static_cast<std::size_t>(v.real()) - 1]), 0);
    XMat<double> packed(static_cast<Eigen::Index>(kept.size()), D.cols());
    for (std::size_t i = 0; i < kept.size(); ++i)
        packed.row(static_cast<Eigen::Index>(i)) = D.row(kept[i]);
    D = std::move(packed);
}
