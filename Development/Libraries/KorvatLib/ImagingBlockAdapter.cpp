/*
 * Adapts Xalgo::ImagingBlock to the session's IImagingBlock interface. XalgoImagingBlockFactory
 * builds one block per data folder and returns it as a shared IImagingBlock. Each override
 * forwards to the block, and reads or writes the block's public fields and config directly where
 * the block has no method. Values are converted on the way through: integers are cast to the
 * block's enums, the time axis is copied from an XMat into a vector, and target tuples become
 * LocatedTarget. Only Generate3DImage and GenerateSensorImage copy the block's 3D matrix into the
 * adapter's own cube, so get3dImage returns the cube of the last of those two calls.
 */
#include "Libraries/KorvatLib/ImagingBlockAdapter.h"

#include <limits>
#include <tuple>
#include <vector>

#include "Core/Algo/Source/ImagingBlock.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace Korvat {

namespace {

// The block's members and operations under the names the session uses. The
// block is held by pointer so that the session's const queries can run the
// block's lazy set-up.
class XalgoImagingBlock : public IImagingBlock {
public:
    // Builds the block at once from the data folder; this adapter is its sole owner.
    explicit XalgoImagingBlock(const std::string& dataFolder)
        : block(std::make_unique<Xalgo::ImagingBlock>(dataFolder))
    {
    }

    void Init(const std::string& configFile, const std::string& arrayName) override
    {
        block->Init(configFile, arrayName);
    }
    void SetFreqs(const std::vector<double>& frequencies, bool setRange) override
    {
        block->SetFreqs(frequencies, setRange);
    }
    void SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs) override
    {
        block->SetAntennaPairs(pairs);
    }
    void PrepareDB() override { block->PrepareDB(); }
    // Reports the block's prepared field as it stands, without preparing anything.
    bool IsPrepared() const override { return block->prepared; }
    void ChangeReflModel(bool on) override { block->ChangeReflModel(on); }
    void SetDirtyFlag() override { block->SetDirtyFlag(); }
    // Writes straight into the block's frequency-to-time configuration without calling any block
    // method.
    void SetTimeDomainMethod(double method) override { block->cfg.FreqToTime.TimeDomainMethod = method; }

    // The axis crosses the interface as an unsigned integer and is cast to and from the block's
    // AxisToReduce_3Dto2D enum, so the numbers must match that enum; no range check is made here.
    uint32_t GetAxisToReduce() const override { return static_cast<uint32_t>(block->axisToReduce); }
    void SetAxisToReduce(uint32_t axis) override
    {
        block->axisToReduce = static_cast<Xalgo::AxisToReduce_3Dto2D>(axis);
    }
    double GetInnerMediumEpsR() const override { return block->cfg.Common.InnerMediumEpsR; }
    void SetInnerMediumEpsR(double value) override { block->cfg.Common.InnerMediumEpsR = value; }
    // numberOfTargets is handed back as the block holds it, as a double.
    double GetNumberOfTargets() const override { return block->numberOfTargets; }
    double GetConfidenceFactor() const override { return block->confidence; }
    double GetAssumedFrameRate() const override { return block->cfg.imgProcessing.AssumedFrameRate; }

    void GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax, double& yRes,
                            double& zMin, double& zMax, double& zRes) override
    {
        block->GetArenaDimensions(xMin, xMax, xRes, yMin, yMax, yRes, zMin, zMax, zRes);
    }
    bool GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes, double& phiMin,
                                 double& phiMax, double& phiRes, double& rMin, double& rMax,
                                 double& rRes) override
    {
        // With fewer than six arena axis entries the out-parameters are not written and false is
        // returned, so callers must not trust them after a false result.
        if (block->cfg.Arena.axis.size() < 6)
            return false;
        block->GetArenaPolarDimensions(thetaMin, thetaMax, thetaRes, phiMin, phiMax, phiRes, rMin, rMax, rRes);
        return true;
    }
    void SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                            double zMin, double zMax, double zRes) override
    {
        block->SetArenaDimensions(xMin, xMax, xRes, yMin, yMax, yRes, zMin, zMax, zRes);
    }
    void SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin, double phiMax,
                                 double phiRes, double rMin, double rMax, double rRes) override
    {
        block->SetArenaPolarDimensions(thetaMin, thetaMax, thetaRes, phiMin, phiMax, phiRes, rMin, rMax, rRes);
    }
    double getThreshold() const override { return block->getThreshold(); }
    double getThresholdFactor() const override { return block->getThresholdFactor(); }
    void setThreshold(double threshold) override { block->setThreshold(threshold); }
    void setThresholdFactor(double factor) override { block->setThresholdFactor(factor); }
    void SetDynamicImageFilter(int32_t filter) override
    {
        // The integer is cast to the block's eFilterType unchecked; the getter below converts it
        // back to int32_t.
        block->SetDynamicImageFilter(static_cast<Xalgo::ImagingBlock::eFilterType>(filter));
    }
    int32_t GetDynamicImageFilter() const override { return block->GetDynamicImageFilter(); }

    void SetRawDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors) override
    {
        block->SetRawDataPair(tx, rx, phasors);
    }
    void Lkg_Reset() override { block->Lkg_Reset(); }
    void Lkg_AvgSetDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors, uint32_t frameCount) override
    {
        block->Lkg_AvgSetDataPair(tx, rx, phasors, frameCount);
    }
    void Lkg_AvgCorrelatingSetDataPair(int32_t tx, int32_t rx, const ComplexVector& phasors,
                                       uint32_t frameCount) override
    {
        block->Lkg_AvgCorrelatingSetDataPair(tx, rx, phasors, frameCount);
    }
    void Lkg_ApplyBoth(uint32_t total, uint32_t correlating) override
    {
        block->Lkg_ApplyBoth(static_cast<int>(total), static_cast<int>(correlating));
    }
    ComplexMat get_lkg() const override { return block->get_lkg(); }
    ComplexMat get_lkg_td() const override { return block->get_lkg_td(); }
    void MeasurementsPreprocessingTD() override { block->MeasurementsPreprocessingTD(); }
    void MeasurementsPreprocessingTDNoLeakage() override { block->MeasurementsPreprocessingTDNoLeakage(); }
    // Returns a copy of the time-domain matrix of the block's current measurement; the result of
    // GetCurrentMeasurement is dereferenced, so a current measurement must exist.
    ComplexMat GetCurrentMeasurementTD() const override { return block->GetCurrentMeasurement()->S_mat_td; }
    void GetSignalTimeCalibratedComplex(int32_t tx, int32_t rx, ComplexMat& signal, std::vector<double>& time,
                                        const ComplexMat& source) override
    {
        // The block fills an XMat time axis; its elements are then copied contiguously from data()
        // into the caller's vector, replacing what the vector held.
        Xalgo::XMat<double> axis;
        block->GetSignalTimeCalibratedComplex(tx, rx, signal, axis, source);
        time.assign(axis.data(), axis.data() + axis.size());
    }

    void Generate3DImage() override
    {
        block->Generate3DImage();
        // The copy is made after each generation, so the reference get3dImage hands out keeps this
        // image until the next Generate3DImage or GenerateSensorImage.
        image = block->getMatrix3dImage();
    }
    void GenerateSensorImage() override
    {
        block->GenerateSensorImage();
        image = block->getMatrix3dImage();
    }
    // Leaves image unchanged; pipe results are read through GetPipeEstimate and GetPipeConfidence.
    void GeneratePipeImage() override { block->GeneratePipeImage(); }
    const ImageCube& get3dImage() const override { return image; }
    double Get2DImageSlice(ImageSliceData& slice) override
    {
        std::vector<int> values;
        int width = 0, height = 0;
        // The block returns the slice position and writes the peak, width and height. Fill then
        // copies the values and sizes into slice and returns the position again.
        slice.position = block->Get2DImageSlice(values, width, height, slice.peak);
        return Fill(slice, values, width, height);
    }
    double Get2DSensorImageSlice(ImageSliceData& slice, int32_t axis) override
    {
        std::vector<int> values;
        int width = 0, height = 0;
        // Same as Get2DImageSlice, but the caller's axis number is cast to the block's reduction
        // enum for this slice only; axisToReduce is not changed.
        slice.position = block->Get2DSensorImageSlice(values, width, height, slice.peak,
                                                      static_cast<Xalgo::AxisToReduce_3Dto2D>(axis));
        return Fill(slice, values, width, height);
    }
    std::vector<LocatedTarget> GetSensorTargets() override
    {
        std::vector<std::tuple<double, double, double, double>> found;
        block->GetSensorTargets(found);
        std::vector<LocatedTarget> targets;
        // Each tuple is read as x, y, z, amplitude in that order; an empty result from the block
        // gives an empty vector.
        for (const auto& [x, y, z, amplitude] : found)
            targets.push_back({x, y, z, amplitude});
        return targets;
    }
    PipeEstimate GetPipeEstimate() const override
    {
        // Fields are copied in PipeEstimate's member order: found, angle, distance, depth,
        // amplitude.
        return {block->pipeFound, block->pipeAngle, block->pipeDistance, block->pipeDepth, block->pipeAmplitude};
    }
    double GetPipeConfidence() const override
    {
        // Confidence is given only once the block reports a pipe estimate; otherwise the result is
        // a quiet NaN, which callers must test with std::isnan, because NaN never compares equal.
        return block->PipeEstimated() ? block->confidence : std::numeric_limits<double>::quiet_NaN();
    }

    void GetSignalTime(int32_t tx, int32_t rx, std::vector<double>& signal, std::vector<double>& time) override
    {
        block->GetSignalTime(tx, rx, signal, time);
    }
    void GetAntennaLocation(int32_t antenna, double& x, double& y, double& z) override
    {
        // The block takes pointers, so the addresses of the caller's references are passed.
        block->GetAntennaLocation(antenna, &x, &y, &z);
    }

    void ConfigureDebugDataSaving(const std::string& folder) override { block->ConfigureDebugDataSaving(folder); }
    void EnableDebugDataSaving() override { block->EnableDebugDataSaving(); }
    void DisableDebugDataSaving() override { block->DisableDebugDataSaving(); }
    void DebugLoadMeasurementsFromFile(const std::string& fileName) override
    {
        block->DebugLoadMeasurementsFromFile(fileName);
    }

private:
    // Width goes to size1 and height to size2; the int values are copied element by element into
    // slice.values.
    static double Fill(ImageSliceData& slice, const std::vector<int>& values, int width, int height)
    {
        slice.values.assign(values.begin(), values.end());
        slice.size1 = width;
        slice.size2 = height;
        return slice.position;
    }

    // The adapter is created by make_shared in the factory, so the adapter and this block live
    // until the last shared_ptr to the adapter goes.
    std::unique_ptr<Xalgo::ImagingBlock> block;
    // The current image as the session reads it: one copy per generated
    // image.
    ImageCube image;
};

}  // namespace

// Each call builds a fresh adapter and block for the given folder; nothing is cached or shared
// between calls.
std::shared_ptr<IImagingBlock> XalgoImagingBlockFactory::CreateImagingBlock(const std::string& dataFolder) const
{
    return std::make_shared<XalgoImagingBlock>(dataFolder);
}

}  // namespace Korvat
