/*
 * Writes three small MAT files with matio that a version-5 reader refuses: two in version 7.3 and
 * one in version 4. Each holds one double variable under the caller's name and is paired with the
 * expected refusal text.
 */
#include "support/MatOtherVersions.h"

#include <matio.h>

#include <cstddef>
#include <stdexcept>

namespace TestSupport {

namespace {

void Write(const std::string& path, mat_ft version, const std::string& name, std::size_t rows, std::size_t cols,
           bool stored)
{
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, version);
    if (file == nullptr)
        throw std::runtime_error("matio could not make " + path);
    double values[4] = {1.5, -2, 3, 4};
    std::size_t dims[2] = {rows, cols};
    // When stored is false the data pointer is null, which gives the 20000 x 20000 variable its
    // declared size without values.
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, stored ? values : nullptr, 0);
    const bool written = v != nullptr && Mat_VarWrite(file, v, MAT_COMPRESSION_NONE) == 0;
    Mat_VarFree(v);
    Mat_Close(file);
    if (!written)
        throw std::runtime_error("matio could not write " + path);
}

}  // namespace

std::vector<OtherMatVersion> OtherMatVersions(const std::string& folder, const std::string& name)
{
    const std::string hdf5 = "it is a MAT file of version 7.3 (HDF5); only version 5 is read";
    std::vector<OtherMatVersion> files = {
        {"version 7.3, 2 x 2", folder + "/small_v73.mat", hdf5},
        {"version 7.3, 20000 x 20000 declared, nothing stored", folder + "/declared_v73.mat", hdf5},
        {"version 4, 2 x 2", folder + "/small_v4.mat",
         "it is not a MAT file of version 5 (version 4 or another format); only version 5 is read"},
    };
    // Write throws on failure, so a returned list means all three files exist.
    Write(files[0].path, MAT_FT_MAT73, name, 2, 2, true);
    Write(files[1].path, MAT_FT_MAT73, name, 20000, 20000, false);
    Write(files[2].path, MAT_FT_MAT4, name, 2, 2, true);
    return files;
}

}  // namespace TestSupport
