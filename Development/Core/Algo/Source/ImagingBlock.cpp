/*
 * Keeps the configuration, measurement records and derived imaging state of one antenna array, and
 * turns caller settings into configuration fields. Init checks names, then loads a configuration
 * MAT file and the array definition into local copies. Only after that does it commit them and
 * re-aim the pointers to the tagged records. Most setters write into cfg and raise dirty.
 * ProcessDirtyState then rebuilds the imaging database from the first record's pairs and
 * frequencies, resets post-processing and starts a warm-up count that triggers one more reset.
 * Arena values are converted between the caller's centimetres or degrees and the configuration's
 * metres or radians.
 */
#include "Core/Algo/Source/ImagingBlock.h"

#include <cmath>

#include "Core/Algo/Source/ImagingDatabase.h"
#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/SignalChain.h"
#include "Libraries/Infra/FileSystem.h"

namespace Xalgo {

namespace {

constexpr char kMeasurementTag[] = "Measurement";
constexpr char kLeakageTag[] = "Leakage";
constexpr double kPi = 3.141592653589793;

// Axis holds min and max for three axes in linear order 0..5; fewer values mean the arena is
// unset.
bool HasSixAxisValues(const XMat<double>& axis)
{
    return axis.size() >= 6;
}

}  // namespace

double CalculateCartesianSquaredDistance(double x, double y, double z)
{
    return x * x + y * y + z * z;
}

ImagingBlock::ImagingBlock(const std::string& folder)
    : dataFolder(folder), workspace(std::make_unique<FrameWorkspace>())
{
}

// Defined here because FrameWorkspace is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
ImagingBlock::~ImagingBlock() = default;

// dataFolder "/d", arrayName "A" and suffix "_air_calib_sim" give
// "/d/XITData/AntennaSims/A_air_calib_sim"; arrayName comes from Init.
std::string ImagingBlock::SimFile(const char* suffix) const
{
    return dataFolder + "/XITData/AntennaSims/" + arrayName + suffix;
}

void ImagingBlock::Init(const std::string& configPath, const std::string& array)
{
    // The array name and the shorted-calibration name come from outside and
    // are joined below the data folder: both must stay inside it.
    if (!Korvat::Infra::FileSystem::is_plain_file_name(array))
        error("The antenna array name must be one plain file name, not \"" + array + "\"");
    threshold = 0.2;
    thresholdFactor = 1.0;

    MatFileHandler file;
    file.Load(configPath);
    // Copies start from the current values, so fields absent from the file keep them; members
    // change only after the array definition has also been loaded.
    struct_Cfg newCfg = cfg;
    if (file.container.HasField("Cfg"))
        newCfg.ConvFromDynamic(file.container.GetObj("Cfg"));
    // The short name is checked before it is replaced by its full path below.
    const std::string shorted = newCfg.Calib.ShortedCalibFile;
    if (!shorted.empty() && !Korvat::Infra::FileSystem::is_contained_relative_path(shorted))
        error("Calib.ShortedCalibFile must be a relative path without \"..\", not \"" + shorted + "\"");
    XMat<struct_Measurements> newMeasurements = measurements;
    StructBase::GetStructValue(file.container, "Measurements", newMeasurements);
    struct_C newConstants = constants;
    if (file.container.HasField("C"))
        newConstants.ConvFromDynamic(file.container.GetObj("C"));

    arrayName = array;
    const std::string& D = dataFolder;
    newCfg.Common.arr_setup_file = D + "/XITData/ArrayDefs/" + array + "_ants_array";
    newCfg.Calib.PortsCalibFile = D + "/XITData/PortsCalib/" + array + "_calib_sw";
    newCfg.Calib.SimAntsGain.CalibFile = SimFile("_air_calib_sim");
    if (!shorted.empty())
        newCfg.Calib.ShortedCalibFile = D + "/XITData/ShortedCalib/" + shorted;
    newCfg.SingleTargetEst.DebugMode = false;

    std::string arrayFile = newCfg.Common.arr_setup_file;
    // Appended only when ".mat" appears nowhere in the path.
    if (arrayFile.find(".mat") == std::string::npos)
        arrayFile += ".mat";
    MatFileHandler arrayDefinition;
    arrayDefinition.Load(arrayFile, "ants_array");
    struct_ants_array antennas;
    // Without an ants_array field the stored array is kept, though its dependency key still moves
    // to the new file.
    const bool haveArray = arrayDefinition.container.HasField("ants_array");
    if (haveArray)
        antennas.ConvFromDynamic(arrayDefinition.container.GetObj("ants_array"));

    configFile.container = std::move(file.container);
    cfg = std::move(newCfg);
    // Goes through InstallMeasurements so the record pointers are re-aimed at the new records.
    InstallMeasurements(std::move(newMeasurements));
    constants = std::move(newConstants);
    generatedData.DependencyKey.ants_array = cfg.Common.arr_setup_file;
    if (haveArray)
        generatedData.ants_array = std::move(antennas);
    dirty = true;
}

void ImagingBlock::InstallMeasurements(XMat<struct_Measurements> records)
{
    measurements = std::move(records);
    // The pointers pointed into the records just replaced.
    LocateMeasurementRecords(false);
}

void ImagingBlock::LocateMeasurementRecords(bool required)
{
    // findMeasurementWithTag returns 1-based record indices. In required mode both checks run
    // before any pointer is written.
    const XMat<double> m = findMeasurementWithTag(measurements, kMeasurementTag, XMat<double>(), false);
    const XMat<double> l = findMeasurementWithTag(measurements, kLeakageTag, XMat<double>(), false);
    if (required && (m.size() > 1 || l.size() > 1))
        error("Imaging more than one measurement not supported.");
    if (required && (m.size() == 0 || l.size() == 0))
        error("Imaging needs one measurement record tagged \"Measurement\" and one tagged \"Leakage\"");
    currentMeasurement = m.size() == 1 ? &measurements(static_cast<Eigen::Index>(m(0)) - 1) : nullptr;
    leakageMeasurement = l.size() == 1 ? &measurements(static_cast<Eigen::Index>(l(0)) - 1) : nullptr;
}

// Guards operations that need both tagged records, and returns the Measurement record.
struct_Measurements& ImagingBlock::Current(const char* operation)
{
    if (currentMeasurement == nullptr || leakageMeasurement == nullptr)
        error(std::string(operation) + ": the imaging block has no \"Measurement\" and \"Leakage\" records (PrepareDB)");
    return *currentMeasurement;
}

void ImagingBlock::PrepareDB()
{
    LocateMeasurementRecords(true);
    for (Eigen::Index k = 0; k < measurements.size(); ++k) {
        struct_Measurements& m = measurements(k);
        // One row per antenna pair and one column per frequency, whether Freqs is a row or a
        // column: 12 pairs and a 1 x 64 Freqs give 12 x 64 zeros.
        m.S_mat = XMat<std::complex<double>>::Zero(m.Pairs.rows(), std::max(m.Freqs.rows(), m.Freqs.cols()));
    }
    // Relies on the required lookup above having set leakageMeasurement; this copies the
    // just-zeroed matrix.
    leakage = leakageMeasurement->S_mat;
    // Preparing returns the medium to air.
    AirOrConcrete(1.0, "_air_calib_sim");
    prepared = true;
    dirty = true;
}

// Does not raise dirty; its callers do.
void ImagingBlock::AirOrConcrete(double epsR, const char* simSuffix)
{
    cfg.Layers.clear();
    cfg.Common.InnerMediumEpsR = epsR;
    cfg.Calib.SimAntsGain.CalibFile = SimFile(simSuffix);
}

void ImagingBlock::ResetPostProcessing()
{
    // The reset pass writes into a throwaway image, so lastImage is untouched.
    struct_data discarded;
    ImagePostProcess(discarded, ppState, cfg, generatedData, constants, true);
}

void ImagingBlock::ProcessDirtyState()
{
    if (dirty) {
        if (measurements.size() == 0)
            error("The imaging block has no measurement records (the configuration file's \"Measurements\")");
        workspace->Reset();
        prepareInitialDataBase(cfg, constants, measurements(0).Pairs, measurements(0).Freqs, false, generatedData);
        ResetPostProcessing();
        warmUpCounter = 20;
        dirty = false;
    }
    // A rebuilding call sets 20 and drops it to 19 at once, and calls 2 to 20 count down to 0.
    // Call 21 resets post-processing again and parks the counter at kWarmUpIdle, which neither
    // branch touches.
    if (warmUpCounter > 0) {
        --warmUpCounter;
    } else if (warmUpCounter == 0) {
        ResetPostProcessing();
        warmUpCounter = kWarmUpIdle;
    }
}

void ImagingBlock::SetFreqs(std::vector<double> frequencies, bool setWindow)
{
    // Every record gets the same 1 x N row.
    XMat<double> row(1, frequencies.size());
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        row(static_cast<Eigen::Index>(k)) = frequencies[k];
    for (Eigen::Index k = 0; k < measurements.size(); ++k)
        measurements(k).Freqs = row;
    // Without frequencies there is no range to set.
    if (setWindow && !frequencies.empty()) {
        cfg.FreqToTime.Window.freq.resize(1, 2);
        // The edges are the first and last values as given, not the min and max: {2e9, 4e9, 6e9}
        // gives [2e9, 6e9]. With no frequencies the window is left as it was.
        cfg.FreqToTime.Window.freq << frequencies.front(), frequencies.back();
    }
    dirty = true;
}

void ImagingBlock::ChangeReflModel(bool on)
{
    cfg.SingleTargetEst.Enable = on;
    // Switching off clears the target model type; switching on leaves it as it was.
    if (!on)
        cfg.DAS.TargetModel.Type = "";
    dirty = true;
}

void ImagingBlock::SetMediumType(eMediumType medium)
{
    switch (medium) {
    case eAir:
        AirOrConcrete(1.0, "_air_calib_sim");
        cfg.FreqToTime.TimeDomainMethod = 1.0;
        break;
    case eConcrete:
        AirOrConcrete(3.5, "_concrete_calib_sim");
        cfg.FreqToTime.TimeDomainMethod = 1.0;
        break;
    // Other values change nothing but still raise dirty.
    case eBlocks: error("Blocks not supported");
    default: break;
    }
    dirty = true;
}

void ImagingBlock::setThreshold(double value)
{
    threshold = value;
    // Both setters recompute from the stored pair, so their order does not matter: 0.2 x 1.0 x 1.4
    // = 0.28. Neither raises dirty.
    cfg.GetLocations.Threshold = value * thresholdFactor * 1.4;
}

void ImagingBlock::setThresholdFactor(double factor)
{
    thresholdFactor = factor;
    cfg.GetLocations.Threshold = factor * threshold * 1.4;
}

void ImagingBlock::SetDynamicImageFilter(eFilterType filter)
{
    std::string& type = cfg.imgProcessing.TemporalFilter.Type;
    switch (filter) {
    case eNoFilter: type = ""; break;
    case eDerivativeFilter: type = "MTIPhaseDerivative"; break;
    case eMTIFilter: type = "MTI"; break;
    // Unknown values keep the current type but still raise dirty.
    default: break;
    }
    dirty = true;
}

ImagingBlock::eFilterType ImagingBlock::GetDynamicImageFilter() const
{
    const std::string& type = cfg.imgProcessing.TemporalFilter.Type;
    // "Derivative" also reads back as the derivative filter, while setting that filter writes
    // "MTIPhaseDerivative".
    if (type == "MTIPhaseDerivative" || type == "Derivative")
        return eDerivativeFilter;
    if (type == "MTI")
        return eMTIFilter;
    return eNoFilter;
}

void ImagingBlock::GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax,
                                      double& yRes, double& zMin, double& zMax, double& zRes) const
{
    const struct_Arena& a = cfg.Arena;
    // Converts metres to centimetres; the outputs are left untouched when the arena is unset.
    if (!HasSixAxisValues(a.axis))
        return;
    xMin = a.axis(0) * 100;
    xMax = a.axis(1) * 100;
    xRes = a.xi_res * 100;
    yMin = a.axis(2) * 100;
    yMax = a.axis(3) * 100;
    yRes = a.yi_res * 100;
    zMin = a.axis(4) * 100;
    zMax = a.axis(5) * 100;
    zRes = a.zi_res * 100;
}

void ImagingBlock::SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                                      double zMin, double zMax, double zRes)
{
    struct_Arena& a = cfg.Arena;
    if (!HasSixAxisValues(a.axis))
        a.axis = XMat<double>::Zero(2, 3);
    a.axis(0) = xMin / 100;
    a.axis(1) = xMax / 100;
    a.xi_res = xRes / 100;
    a.axis(2) = yMin / 100;
    a.axis(3) = yMax / 100;
    a.yi_res = yRes / 100;
    a.axis(4) = zMin / 100;
    a.axis(5) = zMax / 100;
    a.zi_res = zRes / 100;
    XMat<double>& region = cfg.SingleTargetEst.PipeSearchRegion;
    // Only the first row of the 3 x 3 search region is set: z min, step and max in metres, so 10
    // cm becomes 0.1. Other rows keep their values, or are zero when the region was just made.
    if (region.size() != 9)
        region = XMat<double>::Zero(3, 3);
    region(0, 0) = zMin / 100;
    region(0, 1) = zRes / 100;
    region(0, 2) = zMax / 100;
    dirty = true;
}

void ImagingBlock::GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes, double& phiMin,
                                           double& phiMax, double& phiRes, double& rMin, double& rMax,
                                           double& rRes) const
{
    const struct_Arena& a = cfg.Arena;
    if (!HasSixAxisValues(a.axis))
        return;
    // Converts the angles from radians to degrees and the range from metres to centimetres:
    // axis(0) = pi / 2 gives 90.
    thetaMin = a.axis(0) / kPi * 180.0;
    thetaMax = a.axis(1) / kPi * 180.0;
    thetaRes = a.xi_res / kPi * 180.0;
    phiMin = a.axis(2) / kPi * 180.0;
    phiMax = a.axis(3) / kPi * 180.0;
    phiRes = a.yi_res / kPi * 180.0;
    rMin = a.axis(4) * 100;
    rMax = a.axis(5) * 100;
    rRes = a.zi_res * 100;
}

void ImagingBlock::SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin,
                                           double phiMax, double phiRes, double rMin, double rMax, double rRes)
{
    struct_Arena& a = cfg.Arena;
    // An unset arena returns here without raising dirty.
    if (!HasSixAxisValues(a.axis))
        return;
    a.axis(0) = thetaMin * kPi / 180.0;
    a.axis(1) = thetaMax * kPi / 180.0;
    a.xi_res = thetaRes * kPi / 180.0;
    a.axis(2) = phiMin * kPi / 180.0;
    a.axis(3) = phiMax * kPi / 180.0;
    a.yi_res = phiRes * kPi / 180.0;
    a.axis(4) = rMin / 100;
    a.axis(5) = rMax / 100;
    a.zi_res = rRes / 100;
    dirty = true;
}

}  // namespace Xalgo
