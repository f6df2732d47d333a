/*
 * Read-only queries over the current frame: a magnitude image, one antenna pair's signal in time
 * or frequency, and an antenna's location. The Tracker profile takes its image from the tracker
 * algorithm, while the others generate it in the imaging block first.
 */
#include <complex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat {

KorvatLib::RawImage KorvatLib::GetRawImage()
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetRawImage");
    const std::string callText = "KorvatLib: GetRawImage()";
    auto timer = d.Enter(callText);
    d.RequireScanningOrCalibrating("GetRawImage");
    ImageCube image;
    if (d.profile == Tracker) {
        ImageCube fromTracker;
        d.TrackerAlgo("GetRawImage").GetRawImage(fromTracker);
        image = std::move(fromTracker);
    }
    // source points at the local cube for Tracker and at the block's own 3D image otherwise.
    const ImageCube* source = &image;
    if (d.profile != Tracker) {
        d.GenerateImageByProfile();
        source = &d.Block("GetRawImage").get3dImage();
    }
    RawImage result;
    // Flattened in the cube's Data() order with each complex value replaced by its magnitude; an
    // empty cube gives an empty vector.
    const std::size_t n = source->Size1() * source->Size2() * source->Size3();
    result.values.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        result.values[i] = std::abs(source->Data()[i]);
    d.LogExit(callText);
    result.sizeDim3 = static_cast<int32_t>(source->Size3());
    result.sizeDim2 = static_cast<int32_t>(source->Size2());
    result.sizeDim1 = static_cast<int32_t>(source->Size1());
    return result;
}

void KorvatLib::GetSignalTimeDomain(int32_t tx, int32_t rx, std::vector<double>& signal, std::vector<double>& time)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.Enter("KorvatLib: GetSignalTimeDomain(" + std::to_string(tx) + ", " + std::to_string(rx) + ")");
    // Tracker is refused before the connection and state checks.
    d.RefuseTracker("GetSignalTimeDomain");
    d.RequireConnected("GetSignalTimeDomain");
    d.RequireWorkingState("GetSignalTimeDomain");
    d.Block("GetSignalTimeDomain").GetSignalTime(tx, rx, signal, time);
}

void KorvatLib::GetSignalFreqDomain(int32_t tx, int32_t rx, std::vector<std::complex<double>>& phasors,
                                    std::vector<double>& frequencies)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("GetSignalFreqDomain");
    auto timer = d.Enter("KorvatLib: GetSignalFreqDomain(" + std::to_string(tx) + ", " + std::to_string(rx) + ")");
    d.RequireScanningOrCalibrating("GetSignalFreqDomain");
    Korvat::Interface::AntennaPair pair;
    pair.tx = tx;
    pair.rx = rx;
    // Phasors come from the record last fetched by Start or Trigger, frequencies from the
    // recorder; the outputs are replaced only after both reads.
    std::vector<std::complex<double>> read = d.currentRecord.GetPhasors(pair);
    std::vector<double> read2 = d.Recorder("GetSignalFreqDomain").GetFrequencies_Hz();
    phasors = std::move(read);
    frequencies = std::move(read2);
}

std::tuple<double, double, double> KorvatLib::GetAntennaLocation(int32_t antenna)
{
    KorvatLibImpl& d = *impl_;
    auto timer = d.EnterImagingCall("GetAntennaLocation", "KorvatLib: GetAntennaLocation()");
    // This query raises an XException rather than a library error when no block exists.
    if (!d.imagingBlock)
        RAISE_XEXCEPTION(static_cast<TRACE_SEVERITY_ENUM>(1), static_cast<ErrorsList>(0xD0000), 0,
                         "No imaging block");
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    d.imagingBlock->GetAntennaLocation(antenna, x, y, z);
    return {x, y, z};
}

}  // namespace Korvat
