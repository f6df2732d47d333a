/*
 * Converts the online engine's result records into the library's containers: RGB knock-knock
 * images with their grids, live-view 3-D images or pipes, and the arena location. Each converter
 * checks the record's sizes before reading and throws std::runtime_error when they fall short.
 * Only the real part of each complex sample is kept, cast to float for images.
 */
#include "Libraries/Processing/SelkAlgorithmUtils.h"

#include <algorithm>
#include <stdexcept>

#include "Algorithms/Records/structs.h"

namespace Korvat::Processing {

namespace {

const char* const kNotRgb = "Not an RGB image";

// The first n values of a grid (n its longer side) as an n x 1 matrix.
Korvat::SlicedMatrix2D<double, 1> GridOf(const XMat<double>& grid)
{
    // An empty grid gives n = 0 and an empty matrix; a 1 x 40 or a 40 x 1 grid both give n = 40,
    // read in storage order.
    const std::uint64_t n = grid.size() == 0 ? 0 : static_cast<std::uint64_t>(std::max(grid.rows(), grid.cols()));
    Korvat::SlicedMatrix2D<double, 1> out(n, 1);
    std::copy(grid.data(), grid.data() + n, out.Data());
    return out;
}

// Element (i, 0..) of a row of three or more values.
double At(const XMat<double>& m, Eigen::Index row, Eigen::Index column)
{
    // Throws instead of reading outside m, so ConvertToPipe rejects a pipe with fewer than two
    // points or fewer than three coordinates.
    if (row >= m.rows() || column >= m.cols())
        throw std::runtime_error("Out of boundaries");
    return m(row, column);
}

}  // namespace

void SelkAlgorithmUtils::ConvertToImageRgb(const struct_korvat_api_img& img, const struct_xMetaData&,
                                           SelkKnockKnockAlgorithmData& data)
{
    if (img.images.size() != 3)
        throw std::runtime_error(kNotRgb);
    const std::uint64_t rows = img.images[0].d1, columns = img.images[0].d2;
    // Every channel is read with the first image's rows and columns: one that
    // lacks them is no RGB image.
    for (const auto& cube : img.images)
        if (cube.d1 < rows || cube.d2 < columns || (rows * columns > 0 && cube.d3 == 0))
            throw std::runtime_error(kNotRgb);
    // The image takes the first channel's size; channel k becomes its k-th slice, stored
    // column-major as element i + j * rows.
    Korvat::SlicedMatrix3D<float, 3> image(rows, columns);
    for (std::uint64_t k = 0; k < 3; ++k) {
        const auto& cube = img.images[k];
        float* channel = image.GetSlice(k);
        // Only the first depth slice of each cube is read, with the cube's own d1 as stride, so a
        // larger channel is cropped to rows x columns.
        for (std::uint64_t j = 0; j < columns; ++j)
            for (std::uint64_t i = 0; i < rows; ++i)
                channel[i + j * rows] = static_cast<float>(cube[i + j * cube.d1].real());
    }
    data.image = std::move(image);
    // The grids are copied independently of the image's size; the metadata argument is not read.
    data.xGrid = GridOf(img.xi_grid);
    data.yGrid = GridOf(img.yi_grid);
}

void SelkAlgorithmUtils::ConvertToImage3D(const struct_korvat_api_img& img, const struct_xMetaData& metaData,
                                          SelkLiveViewAlgorithmData& data)
{
    if (img.images.empty())
        throw std::runtime_error("Out of boundaries");
    const auto& cube = img.images[0];
    // All d1 x d2 x d3 elements are copied in the cube's storage order, real parts only.
    Korvat::Matrix3D<float> image(cube.d1, cube.d2, cube.d3);
    for (std::size_t e = 0; e < cube.size(); ++e)
        image.Data()[e] = static_cast<float>(cube[e].real());
    // emplace switches the variant to the 3-D alternative, replacing a pipe if one was held.
    SelkLiveViewAlgorithmData::Image3DData& out = data.value.emplace<SelkLiveViewAlgorithmData::Image3DData>();
    out.image = std::move(image);
    if (metaData.resolution.size() < 3)
        throw std::runtime_error("Out of boundaries");
    // Exactly the first three resolution values are taken, in storage order.
    std::copy(metaData.resolution.data(), metaData.resolution.data() + 3, out.resolution);
}

void SelkAlgorithmUtils::ConvertToPipe(const struct_xPipe& pipe, const struct_xMetaData& metaData,
                                       SelkLiveViewAlgorithmData& data)
{
    SelkLiveViewAlgorithmData::PipeData ends;
    // Row 0 of the points gives the first end and row 1 the second, columns 0 to 2 as x, y, z.
    for (Eigen::Index c = 0; c < 3; ++c) {
        ends.firstEnd[c] = At(pipe.points, 0, c);
        ends.secondEnd[c] = At(pipe.points, 1, c);
    }
    // The amplitude is stored as its magnitude; the coherent factor is copied unchanged.
    ends.amplitude = std::abs(metaData.amplitude);
    ends.coherentFactor = metaData.coherentFactor;
    // Assigning switches the variant to the pipe alternative.
    data.value = ends;
}

void SelkAlgorithmUtils::ConvertToLocation(const struct_xMetaData& metaData, Korvat::Interface::Location& location)
{
    // The first three elements in storage order become x, y and z, whatever the corner's shape;
    // isSet is raised only after all three are written.
    const XMat<double>& corner = metaData.parts.location.arena_min_corner_global_location;
    if (corner.size() < 3)
        throw std::runtime_error("Out of boundaries");
    location.x = corner.data()[0];
    location.y = corner.data()[1];
    location.z = corner.data()[2];
    location.isSet = true;
}

}  // namespace Korvat::Processing
