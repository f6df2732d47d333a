/*
 * Builds the images and image measures that applications read while scanning or calibrating.
 * GenerateImageByProfile makes the current profile's image only when a dirty flag says a newer
 * frame or setting has come. The 3-D image and the sensor image share one block, so making one
 * marks the other dirty. GetNormalizedRawImage scales the 3-D cube's magnitudes to 0..255.
 * GetImageEnergy sums the magnitudes over the whole cube or over sections along one axis.
 * GetRawImageSlice returns a 2-D slice from the tracker algorithm or the block, and can save it as
 * a MAT file. Each sweep call always fails as unsupported.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Core/Algo/Source/MatFileHandler.h"
#include "Libraries/LibraryServices/Error.h"

namespace Korvat {

namespace {

constexpr char kNotInWideBand[] = "This function can not be called in wide band Profile";
constexpr char kNotInProfile[] = "Capability not supported in this profile!";
constexpr char kUnsupported[] = "Unsupported function";

bool IsSensorProfile(int32_t profile)
{
    return profile == KorvatLib::Sensor || profile == KorvatLib::SensorNarrow;
}

// Number of the next slice file, for the life of the process.
int write_frame_num = 0;

void SaveSlice(const std::string& folderPrefix, const ImageSliceData& slice)
{
    // The values are row-major with size1 entries per row: element (r, c) is at c + size1 * r; for
    // example, with size1 = 4, element (1, 2) is at 6. at() throws if values is shorter.
    Xalgo::XMat<double> matrix(slice.size2, slice.size1);
    for (int32_t r = 0; r < slice.size2; ++r)
        for (int32_t c = 0; c < slice.size1; ++c)
            matrix(r, c) = slice.values.at(static_cast<std::size_t>(c + slice.size1 * r));
    Xalgo::MatFileHandler file;
    file.container.AddObjValue("RawImageSlice", matrix);
    file.Save(folderPrefix + "RawImageSlice_" + std::to_string(write_frame_num) + ".mat");
    // The counter advances only after Save returns, so a failed write reuses its number.
    ++write_frame_num;
}

[[noreturn]] void FailUnsupported(KorvatLibImpl& d, const char* function)
{
    // FailLibrary never returns, which lets this wrapper be [[noreturn]].
    d.FailLibrary(function, kUnsupported);
}

}  // namespace

void KorvatLibImpl::GenerateImageByProfile()
{
    // Cartesian profiles make the 3-D image, sensor profiles make the sensor image, DorodEruvo and
    // Tracker are refused, and WideBand or an unset profile does nothing.
    if (IsCartesian()) {
        if (rawImageDirty) {
            // The block writes its debug files around the image.
            WritingDebugFiles("GenerateImageByProfile", [this] { Block("GenerateImageByProfile").Generate3DImage(); });
            // The flag is cleared only after generation returns: if it throws, the image stays
            // dirty and the next getter tries again.
            rawImageDirty = false;
            // The block holds one image: a sensor image made for the sensor
            // targets is gone.
            sensorImageDirty = true;
        }
    } else if (IsSensorProfile(profile)) {
        if (sensorImageDirty)
            GenerateSensorImage("GenerateImageByProfile");
    } else if (profile == KorvatLib::DorodEruvo || profile == KorvatLib::Tracker) {
        FailUser("GenerateImageByProfile", kNotInProfile);
    }
}

void KorvatLibImpl::GenerateSensorImage(const char* function)
{
    Block(function).GenerateSensorImage();
    // Cleared only once the block has generated the image, so a failure is retried on the next
    // call.
    sensorImageDirty = false;
    // On the Cartesian profiles the sensor image took the 3-D image's place
    // in the block: the 3-D getters make theirs again.
    if (IsCartesian())
        rawImageDirty = true;
}

void KorvatLibImpl::MarkResultsStale()
{
    sensorImageDirty = true;
    sensorTargetsDirty = true;
    rawImageDirty = true;
    pipeImageDirty = true;
}

KorvatLib::NormalizedImage KorvatLib::GetNormalizedRawImage()
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: GetNormalizedRawImage()");
    d.RequireScanningOrCalibrating("GetNormalizedRawImage");
    // The working state is checked before the profile, so a wrong state is reported first.
    if (d.profile == WideBand)
        d.FailUser("GetNormalizedRawImage", kNotInWideBand);
    d.GenerateImageByProfile();
    IImagingBlock& block = d.Block("GetNormalizedRawImage");
    const ImageCube& cube = block.get3dImage();
    const std::size_t n = cube.Size1() * cube.Size2() * cube.Size3();

    NormalizedImage result;
    result.values.assign(n, 0);
    const std::complex<double>* voxels = cube.Data();
    // A voxel that is not finite reads 0 and takes no part in the scale: one
    // infinite voxel would blank the image, and a NaN has no integer value.
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::abs(voxels[i]);
        if (std::isfinite(v))
            largest = std::max(largest, v);
    }
    // Voxels below the block threshold times its factor read 0, and the scale is never below that
    // threshold.
    const double threshold = block.getThreshold() * block.getThresholdFactor();
    const double scale = std::max(threshold, largest);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::abs(voxels[i]);
        // A zero scale means every voxel is 0: no 0/0.
        if (!std::isfinite(v) || v < threshold || scale <= 0.0)
            continue;
        // The value truncates; for example, with threshold 0.2 and largest 4, a voxel of 2 gives 2
        // / 4 * 255 = 127.5, so 127. The largest voxel gives 255 and a voxel of 0.1 gives 0.
        result.values[i] = static_cast<int32_t>(v / scale * 255.0);
    }
    // The largest finite magnitude, times 100 and rounded; for example, 4.123 gives 412.
    result.power = std::round(largest * 100.0);
    result.sizeDim1 = static_cast<int32_t>(cube.Size1());
    result.sizeDim2 = static_cast<int32_t>(cube.Size2());
    result.sizeDim3 = static_cast<int32_t>(cube.Size3());
    return result;
}

std::vector<double> KorvatLib::GetImageEnergy(ImageDimensions dimension, std::vector<double> fractions)
{
    KorvatLibImpl& d = *impl_;
    // Unlike GetNormalizedRawImage, this checks the connection and the profile before the entry
    // log and the state check.
    d.RequireConnected("GetImageEnergy");
    if (d.profile == WideBand)
        d.FailUser("GetImageEnergy", kNotInWideBand);
    auto timer = d.Enter("KorvatLib: GetImageEnergy()");
    d.RequireScanningOrCalibrating("GetImageEnergy");
    d.GenerateImageByProfile();
    const ImageCube& cube = d.Block("GetImageEnergy").get3dImage();
    const std::uint64_t sizes[3] = {cube.Size1(), cube.Size2(), cube.Size3()};
    const std::complex<double>* voxels = cube.Data();
    const std::uint64_t n = sizes[0] * sizes[1] * sizes[2];

    // No fractions, or AllDimensions, gives a single element: the total magnitude of the cube.
    if (fractions.empty() || dimension == AllDimensions) {
        double total = 0.0;
        for (std::uint64_t i = 0; i < n; ++i)
            total += std::abs(voxels[i]);
        return {total};
    }
    if (dimension < Dimension1 || dimension > Dimension3)
        throw "dim can be 1 to 3";

    // Section s holds the indices from the previous cut up to, not
    // including, cut s; cuts outside the dimension are clamped to it.
    const int axis = dimension - 1;
    const auto length = static_cast<int64_t>(sizes[axis]);
    std::vector<int64_t> ends;
    for (const double fraction : fractions) {
        // For example, length 10 with fractions {0.3, 0.7} gives ends {3, 7, 10}: the sections are
        // [0,3), [3,7) and [7,10), so three results. A fraction of 1.5 clamps to 10 and a NaN
        // gives 0.
        const double cut = std::trunc(static_cast<double>(length) * fraction);
        ends.push_back(std::isnan(cut) ? 0 : static_cast<int64_t>(std::clamp(cut, 0.0, static_cast<double>(length))));
    }
    ends.push_back(length);
    std::vector<double> result(ends.size(), 0.0);
    int64_t begin = 0;
    std::vector<int> sectionOf(static_cast<std::size_t>(length), -1);
    for (std::size_t s = 0; s < ends.size(); ++s) {
        for (int64_t index = begin; index < ends[s]; ++index)
            sectionOf[static_cast<std::size_t>(index)] = static_cast<int>(s);
        // begin never moves back, so a cut below an earlier one makes an empty section; for
        // example, ends {7, 3, 10} give [0,7), an empty section, then [7,10).
        begin = std::max(begin, ends[s]);
    }
    for (std::uint64_t k = 0; k < sizes[2]; ++k)
        for (std::uint64_t j = 0; j < sizes[1]; ++j)
            for (std::uint64_t i = 0; i < sizes[0]; ++i) {
                const std::uint64_t index[3] = {i, j, k};
                const int section = sectionOf[static_cast<std::size_t>(index[axis])];
                if (section >= 0)
                    result[static_cast<std::size_t>(section)] += std::abs(voxels[i + sizes[0] * (j + sizes[1] * k)]);
            }
    return result;
}

KorvatLib::ImageSlice KorvatLib::GetRawImageSlice()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetRawImageSlice");
    auto timer = d.Enter("KorvatLib: GetRawImageSlice()");
    d.RequireScanningOrCalibrating("GetRawImageSlice");
    ImageSliceData slice;
    double position = 0.0;
    // On the processing-algorithm path only the Tracker profile takes its slice from the tracker
    // algorithm, as an RMS slice with its own position.
    if (d.usesProcessingAlgorithm) {
        // The knock-knock profile makes no slice: an empty one of sizes 0.
        if (d.profile != Tracker)
            return ImageSlice{};
        d.TrackerAlgo("GetRawImageSlice").Get2DImageSlice(slice, 1, "rms");
        position = slice.position;
    } else {
        d.GenerateImageByProfile();
        if (d.IsCartesian())
            position = d.Block("GetRawImageSlice").Get2DImageSlice(slice);
        else if (IsSensorProfile(d.profile))
            position = d.Block("GetRawImageSlice").Get2DSensorImageSlice(slice, 1);
        else
            d.FailUser("GetRawImageSlice", "GetRawImageSlice is not supported by wide band");
    }
    // The slice is saved before its values are moved into the result.
    if (d.saveOutput)
        d.WritingDebugFiles("GetRawImageSlice", [&] { SaveSlice(d.saveOutputFolder, slice); });
    ImageSlice result;
    // Both power and position are scaled by 100, but only power is rounded.
    result.power = std::round(100.0 * slice.peak);
    result.position = 100.0 * position;
    result.sizeDim2 = slice.size2;
    result.sizeDim1 = slice.size1;
    result.values = std::move(slice.values);
    return result;
}

void KorvatLib::StartImageSweep()
{
    FailUnsupported(*impl_, "StartImageSweep");
}

void KorvatLib::StopImageSweep()
{
    FailUnsupported(*impl_, "StopImageSweep");
}

void KorvatLib::GetRawImageSweep()
{
    FailUnsupported(*impl_, "GetRawImageSweep");
}

}  // namespace Korvat
