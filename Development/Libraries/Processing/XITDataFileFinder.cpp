/*
 * Builds the per-array data file paths under folder/XITData, one subfolder per kind, from the
 * array name and a fixed suffix.
 */
#include "Libraries/Processing/XITDataFileFinder.h"

#include <utility>

#include "Libraries/Infra/FileSystem.h"

namespace Korvat::Processing {

using Korvat::Infra::FileSystem;

XITDataFileFinder::XITDataFileFinder(std::string folder, std::string arrayName)
    : folder_(std::move(folder)), arrayName_(std::move(arrayName))
{
}

std::string XITDataFileFinder::BuildArrayDefsFilename() const
{
    // Example: array name A1 gives the folder joined with XITData/ArrayDefs/A1_ants_array; no
    // existence check is made.
    return FileSystem::join_path(folder_, "XITData/ArrayDefs/" + arrayName_ + "_ants_array");
}

std::string XITDataFileFinder::BuildPortsCalibrationFilename() const
{
    return FileSystem::join_path(folder_, "XITData/PortsCalib/" + arrayName_ + "_calib_sw");
}

std::string XITDataFileFinder::BuildAntennaSimFilename_Default() const
{
    return FileSystem::join_path(folder_, "XITData/AntennaSims/" + arrayName_ + "_air_calib_sim");
}

std::string XITDataFileFinder::BuildAntennaSimFilename_Concrete() const
{
    // The concrete simulation shares the default's folder and differs only in its suffix.
    return FileSystem::join_path(folder_, "XITData/AntennaSims/" + arrayName_ + "_concrete_calib_sim");
}

}  // namespace Korvat::Processing
