/*
 * Replaces the images tagged Pol11, Pol22 and Pol12 in data with combined images. The images under
 * each tag are summed into one cube, and those sums are passed to polarizationCombiner once for
 * each configured type. The original entries are deleted from images, tags, quality and groups.
 * Then, for each type, the function appends an image, its tag, the summed quality of the removed
 * images and an empty group. Positions are 1-based doubles throughout, matching how the cell
 * arrays are indexed.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Algorithms/Online/PostProcessing.h"

namespace {

using C = std::complex<double>;
using CubeC = cube3d<C>;

// "select_vh_by_max_power" is left out of the expansion: no combiner serves it,
// and with it every "All" configuration failed.
const std::vector<std::string> kAllTypes = {"Linear", "Quad", "JML", "NonOmni", "Span", "Pol11", "Pol22", "Pol12"};

// Returns the 1-based positions of the entries equal to tag; the result is a 1x0 matrix when none
// match.
XMat<double> positionsOf(const CellArray<std::string>& tags, const char* tag)
{
    std::vector<double> found;
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (tags[k] == tag)
            found.push_back(static_cast<double>(k + 1));
    XMat<double> idx(1, static_cast<Eigen::Index>(found.size()));
    std::copy(found.begin(), found.end(), idx.data());
    return idx;
}

// The voxel-wise sum of the quality cubes at the listed positions that exist.
cube3d<double> groupQuality(const CellArray<cube3d<double>>& quality, const std::vector<const XMat<double>*>& lists)
{
    // With no quality cubes, the result is a default cube.
    if (quality.empty())
        return {};
    const cube3d<double>& first = quality[0];
    // Starts from zeros shaped like the first quality cube.
    cube3d<double> q(first.d1, first.d2, first.d3, 0.0);
    for (const XMat<double>* idx : lists)
        for (Eigen::Index m = 0; m < idx->size(); ++m) {
            // Positions are truncated to integers. A position past the end of the quality list is
            // skipped, because the quality list may be shorter than the image list.
            const auto k = static_cast<std::size_t>(idx->data()[m]);
            if (k > quality.size())
                continue;
            q = q + quality[k - 1];
        }
    return q;
}

// Deletes only the positions this list actually has, because quality and groups may hold fewer
// entries than images.
template <typename T> void removeExisting(CellArray<T>& list, const std::vector<double>& positions)
{
    std::vector<double> present;
    for (double p : positions)
        if (p <= static_cast<double>(list.size()))
            present.push_back(p);
    list.DeleteEntries(present);
}

template <typename T> void append(CellArray<T>& list, T value)
{
    list(list.size() + 1) = std::move(value);
}

} // namespace

// The sum is shaped like cells(1), so cells must not be empty. An empty idx gives a zero cube of
// that shape.
CubeC sum_images(const CellArray<CubeC>& cells, const XMat<double>& idx)
{
    const CubeC& first = cells(1);
    CubeC sum(first.d1, first.d2, first.d3, C(0.0, 0.0));
    for (Eigen::Index m = 0; m < idx.size(); ++m) {
        // Each listed image is read with its own linear index, so it needs at least as many
        // elements as the first image.
        const CubeC& add = cells(static_cast<std::uint64_t>(std::trunc(idx.data()[m])));
        for (std::size_t v = 0; v < sum.size(); ++v)
            sum[v] += add[v];
    }
    return sum;
}

struct_data& runSelectedPolarizationCombiner(struct_data& data, const struct_Cfg& Cfg, const struct_GeneratedData&,
                                             const struct_C&)
{
    const CellArray<std::string>& configured = Cfg.imgProcessing.PolarizationCombinerType;
    // With no combiner configured, data is returned untouched.
    if (configured.empty())
        return data;
    // An "All" entry anywhere in the list replaces the whole list with the fixed expansion; any
    // other names listed beside it are ignored.
    const bool all = std::find(configured.begin(), configured.end(), "All") != configured.end();
    const std::vector<std::string> types = all ? kAllTypes : std::vector<std::string>(configured.begin(), configured.end());

    const XMat<double> idx11 = positionsOf(data.image_tags, "Pol11");
    const XMat<double> idx22 = positionsOf(data.image_tags, "Pol22");
    const XMat<double> idx12 = positionsOf(data.image_tags, "Pol12");
    // Data is changed only if at least one tag is present. A tag that is missing contributes a
    // zero cube.
    if (idx11.size() == 0 && idx22.size() == 0 && idx12.size() == 0)
        return data;

    const CubeC a = sum_images(data.images, idx11);
    const CubeC b = sum_images(data.images, idx22);
    const CubeC c = sum_images(data.images, idx12);
    const cube3d<double> q = groupQuality(data.images_quality, {&idx11, &idx12, &idx22});

    // The positions are gathered before any deletion and removed in one call each, so they still
    // refer to the original order.
    std::vector<double> removed;
    for (const XMat<double>* idx : {&idx11, &idx22, &idx12})
        removed.insert(removed.end(), idx->data(), idx->data() + idx->size());
    data.images.DeleteEntries(removed);
    data.image_tags.DeleteEntries(removed);
    removeExisting(data.images_quality, removed);
    removeExisting(data.groups, removed);

    // One entry is appended per requested type, in order, so a type listed twice is appended
    // twice. Each entry gets its own copy of q.
    for (const std::string& t : types) {
        CubeC r = polarizationCombiner(t, a, b, c, Cfg);
        append(data.images, std::move(r));
        append(data.image_tags, t);
        append(data.images_quality, q);
        struct_groups group;
        group.pairs = XMat<double>(0, 0);
        append(data.groups, std::move(group));
    }
    return data;
}
