#include "session/support/SessionTestSupport.h"

#include <stdexcept>

#include "Libraries/ProjectUtils/XException.h"

#include "Libraries/Recorder/Impl/IRecorderFactory.h"
#include "dbfixtures/DbFixtures.h"
#include "demo_settings/DemoSettings.h"

namespace SessionTest {

// The mutex lets library threads read the time while the test thread advances it.
std::chrono::system_clock::time_point ManualClock::Now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualClock::Advance(std::chrono::nanoseconds step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // duration_cast truncates toward zero, so where system_clock ticks are coarser than a
    // nanosecond, a step shorter than one tick adds nothing.
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
}

void ManualClock::AdvanceSeconds(double seconds)
{
    // The cast truncates toward zero, so 0.25 s becomes 250000000 ns and any fraction of a
    // nanosecond is dropped.
    Advance(std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9)));
}

// The count goes up before the failure check, so a call made to fail is still counted; it then
// throws std::runtime_error with the text "<name> failed".
void CallCounter::Count(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[name];
    if (failing_.count(name) != 0)
        throw std::runtime_error(name + " failed");
}

// Setting or clearing is idempotent; clearing a name that was never set does nothing.
void CallCounter::FailAt(const std::string& name, bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail)
        failing_.insert(name);
    else
        failing_.erase(name);
}

// find is used rather than operator[] so that asking about an unseen name returns 0 without adding
// an entry.
int CallCounter::Get(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

StandInImagingBlock::StandInImagingBlock(std::shared_ptr<CallCounter> counter_) : counter(std::move(counter_)) {}

// Every Init resets threshold to 0.2 and the factor to 1.0, overwriting anything set before it.
void StandInImagingBlock::Init(const std::string&, const std::string&)
{
    counter->Count("Block.Init");
    threshold = 0.2;
    thresholdFactor = 1.0;
}

void StandInImagingBlock::SetFreqs(const std::vector<double>&, bool)
{
    counter->Count("Block.SetFreqs");
}

// The stored pairs decide the row order of timeDomain and which tx/rx lookups succeed in the
// signal getters below.
void StandInImagingBlock::SetAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& value)
{
    counter->Count("Block.SetAntennaPairs");
    pairs = value;
}

void StandInImagingBlock::PrepareDB()
{
    counter->Count("Block.PrepareDB");
    prepared = true;
}

void StandInImagingBlock::ChangeReflModel(bool)
{
    counter->Count("Block.ChangeReflModel");
}

void StandInImagingBlock::SetDirtyFlag()
{
    counter->Count("Block.SetDirtyFlag");
}

void StandInImagingBlock::GetArenaDimensions(double& xMin, double& xMax, double& xRes, double& yMin, double& yMax,
                                             double& yRes, double& zMin, double& zMax, double& zRes)
{
    double* out[9] = {&xMin, &xMax, &xRes, &yMin, &yMax, &yRes, &zMin, &zMax, &zRes};
    for (int i = 0; i < 9; ++i)
        *out[i] = ranges[i] * 100.0;
}

// The same nine ranges back both the cartesian and the polar view. The first six are converted
// from radians to degrees (pi/3 reads as 60) and the last three are multiplied by 100.
bool StandInImagingBlock::GetArenaPolarDimensions(double& thetaMin, double& thetaMax, double& thetaRes,
                                                  double& phiMin, double& phiMax, double& phiRes, double& rMin,
                                                  double& rMax, double& rRes)
{
    double* out[9] = {&thetaMin, &thetaMax, &thetaRes, &phiMin, &phiMax, &phiRes, &rMin, &rMax, &rRes};
    for (int i = 0; i < 6; ++i)
        *out[i] = ranges[i] * 180.0 / M_PI;
    for (int i = 6; i < 9; ++i)
        *out[i] = ranges[i] * 100.0;
    return true;
}

void StandInImagingBlock::SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax,
                                             double yRes, double zMin, double zMax, double zRes)
{
    const double in[9] = {xMin, xMax, xRes, yMin, yMax, yRes, zMin, zMax, zRes};
    for (int i = 0; i < 9; ++i)
        ranges[i] = in[i] / 100.0;
    // Goes through SetDirtyFlag so the change shows up in the counter as "Block.SetDirtyFlag".
    SetDirtyFlag();
}

void StandInImagingBlock::SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin,
                                                  double phiMax, double phiRes, double rMin, double rMax,
                                                  double rRes)
{
    const double in[9] = {thetaMin, thetaMax, thetaRes, phiMin, phiMax, phiRes, rMin, rMax, rRes};
    for (int i = 0; i < 6; ++i)
        ranges[i] = in[i] * M_PI / 180.0;
    for (int i = 6; i < 9; ++i)
        ranges[i] = in[i] / 100.0;
    SetDirtyFlag();
}

double StandInImagingBlock::getThreshold() const
{
    return threshold;
}

void StandInImagingBlock::setThreshold(double value)
{
    // The hook runs before the store, so if it throws, threshold keeps its old value.
    if (failSetThreshold)
        failSetThreshold();
    threshold = value;
}

void StandInImagingBlock::SetDynamicImageFilter(int32_t value)
{
    filter = value;
    SetDirtyFlag();
}

void StandInImagingBlock::SetRawDataPair(int32_t tx, int32_t rx, const Korvat::ComplexVector& phasors)
{
    counter->Count("Block.SetRawDataPair");
    // An empty phasor vector is ignored, which leaves any earlier data for that pair in place.
    if (!phasors.empty())
        raw[{tx, rx}] = phasors;
}

void StandInImagingBlock::Lkg_Reset()
{
    counter->Count("Block.Lkg_Reset");
}

void StandInImagingBlock::Lkg_AvgSetDataPair(int32_t, int32_t, const Korvat::ComplexVector&, uint32_t)
{
    counter->Count("Block.Lkg_AvgSetDataPair");
}

void StandInImagingBlock::Lkg_AvgCorrelatingSetDataPair(int32_t, int32_t, const Korvat::ComplexVector&, uint32_t)
{
    counter->Count("Block.Lkg_AvgCorrelatingSetDataPair");
}

void StandInImagingBlock::Lkg_ApplyBoth(uint32_t total, uint32_t correlating)
{
    // The arguments are part of the counted name, so a test can check the values passed;
    // Lkg_ApplyBoth(10,4) counts under "Block.Lkg_ApplyBoth(10,4)".
    counter->Count("Block.Lkg_ApplyBoth(" + std::to_string(total) + "," + std::to_string(correlating) + ")");
}

void StandInImagingBlock::MeasurementsPreprocessingTD()
{
    counter->Count("Block.MeasurementsPreprocessingTD");
    // Counts itself and then, through the no-leakage path, also counts
    // "Block.MeasurementsPreprocessing".
    MeasurementsPreprocessingTDNoLeakage();
}

void StandInImagingBlock::MeasurementsPreprocessingTDNoLeakage()
{
    counter->Count("Block.MeasurementsPreprocessing");
    // Width is the longest raw vector among the current pairs. With pairs holding 3 and 5 phasors
    // the matrix is 2 x 5, and the shorter row is zero-padded; a pair with no raw data stays an
    // all-zero row.
    std::size_t samples = 0;
    for (const auto& pair : pairs) {
        const auto it = raw.find({pair.tx, pair.rx});
        if (it != raw.end())
            samples = std::max(samples, it->second.size());
    }
    timeDomain = Korvat::ComplexMat(pairs.size(), samples);
    timeDomain.setZero();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto it = raw.find({pairs[i].tx, pairs[i].rx});
        if (it == raw.end())
            continue;
        for (std::size_t k = 0; k < it->second.size(); ++k)
            timeDomain(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) = it->second[k];
    }
}

void StandInImagingBlock::GetSignalTimeCalibratedComplex(int32_t tx, int32_t rx, Korvat::ComplexMat& signal,
                                                         std::vector<double>& time, const Korvat::ComplexMat& source)
{
    // An empty source means the block's own timeDomain is read.
    const Korvat::ComplexMat& from = source.size() == 0 ? timeDomain : source;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].tx != tx || pairs[i].rx != rx)
            continue;
        // The row is the pair's index in pairs, and time steps by 1 ns per column, so 4 columns
        // give 0, 1e-9, 2e-9 and 3e-9. A pair that is not present falls through to the throw.
        signal = from.row(static_cast<Eigen::Index>(i));
        time.assign(static_cast<std::size_t>(from.cols()), 0.0);
        for (std::size_t k = 0; k < time.size(); ++k)
            time[k] = static_cast<double>(k) * 1e-9;
        return;
    }
    throw std::runtime_error("Requested Tx-Rx pair not found");
}

void StandInImagingBlock::SetNextCube(uint64_t size1, uint64_t size2, uint64_t size3,
                                      std::vector<std::complex<double>> values)
{
    // The sizes and values are only stored here; they take effect at the next Generate3DImage.
    nextSizes[0] = size1;
    nextSizes[1] = size2;
    nextSizes[2] = size3;
    nextValues = std::move(values);
}

void StandInImagingBlock::Generate3DImage()
{
    counter->Count("Block.Generate3DImage");
    image = Korvat::ImageCube(nextSizes[0], nextSizes[1], nextSizes[2]);
    // Elements beyond the supplied values are filled with i+1 as a real number, so a 2x2x1 cube
    // given one value v holds v, 2, 3, 4.
    const uint64_t n = nextSizes[0] * nextSizes[1] * nextSizes[2];
    for (uint64_t i = 0; i < n; ++i)
        image.Data()[i] = i < nextValues.size() ? nextValues[i] : std::complex<double>(static_cast<double>(i + 1), 0.0);
}

void StandInImagingBlock::GenerateSensorImage()
{
    counter->Count("Block.GenerateSensorImage");
    // Counts itself and also "Block.Generate3DImage", because it reuses that generator.
    Generate3DImage();
}

double StandInImagingBlock::Get2DImageSlice(Korvat::ImageSliceData& out)
{
    counter->Count("Block.Get2DImageSlice");
    // Every call returns the same preset slice and its position, whatever the library asked for.
    out = slice;
    return slice.position;
}

double StandInImagingBlock::Get2DSensorImageSlice(Korvat::ImageSliceData& out, int32_t axis)
{
    counter->Count("Block.Get2DSensorImageSlice");
    // The requested axis is recorded so tests can check which axis the library asked for.
    lastSensorAxis = axis;
    out = slice;
    return slice.position;
}

std::vector<Korvat::LocatedTarget> StandInImagingBlock::GetSensorTargets()
{
    counter->Count("Block.GetSensorTargets");
    return sensorTargets;
}

void StandInImagingBlock::GetSignalTime(int32_t tx, int32_t rx, std::vector<double>& signal,
                                        std::vector<double>& time)
{
    for (const auto& pair : pairs)
        if (pair.tx == tx && pair.rx == rx) {
            // Fixed three samples (tx, rx, tx+rx) at 0, 1 and 2 ns; pair (1,3) gives {1, 3, 4}.
            signal = {static_cast<double>(tx), static_cast<double>(rx), static_cast<double>(tx + rx)};
            time = {0.0, 1e-9, 2e-9};
            return;
        }
    RAISE_XEXCEPTION(1, static_cast<ErrorsList>(7), 0, "Requested Tx-Rx pair not found");
}

void StandInImagingBlock::GetAntennaLocation(int32_t antenna, double& x, double& y, double& z)
{
    // Valid antennas run from 1 to antennaCount; anything else raises an XException.
    if (antenna < 1 || antenna > antennaCount)
        RAISE_XEXCEPTION(1, static_cast<ErrorsList>(14), 0, "Out of range");
    // Position is derived from the antenna number: antenna 5 sits at (0.05, -0.05, 0.025).
    x = antenna / 100.0;
    y = -antenna / 100.0;
    z = 0.5 * antenna / 100.0;
}

void StandInTracker::SetArenaParams(const Korvat::TrackerArenaParams& in)
{
    counter->Count("Tracker.SetArenaParams");
    // The second nine values are stored and then copied into the first nine as well, so both
    // halves end up equal to in.values[9..17] and in's first nine are not used.
    for (int i = 9; i < 18; ++i)
        params.values[i] = in.values[i];
    // The engine keeps three ranges, read back as both views.
    for (int i = 0; i < 9; ++i)
        params.values[i] = in.values[9 + i];
    params.threshold = in.threshold;
}

namespace {

// Each block gets the shared counter and is appended to the shared list, so the test side sees
// every block the library creates, in creation order.
class BlockFactory : public Korvat::IImagingBlockFactory {
public:
    BlockFactory(std::shared_ptr<CallCounter> counter, std::shared_ptr<std::vector<std::shared_ptr<StandInImagingBlock>>> blocks)
        : counter_(std::move(counter)), blocks_(std::move(blocks))
    {
    }
    std::shared_ptr<Korvat::IImagingBlock> CreateImagingBlock(const std::string&) const override
    {
        counter_->Count("Block.Create");
        auto block = std::make_shared<StandInImagingBlock>(counter_);
        blocks_->push_back(block);
        return block;
    }

private:
    std::shared_ptr<CallCounter> counter_;
    std::shared_ptr<std::vector<std::shared_ptr<StandInImagingBlock>>> blocks_;
};

// Only raw pointers are kept in the shared lists, while the library owns the algorithms through
// the returned unique_ptr; a pointer stays usable only as long as the library keeps that
// algorithm.
class AlgorithmFactory : public Korvat::IProcessingAlgorithmFactory {
public:
    AlgorithmFactory(std::shared_ptr<CallCounter> counter, std::shared_ptr<std::vector<StandInTracker*>> trackers,
                     std::shared_ptr<std::vector<StandInKnockKnock*>> knockKnocks)
        : counter_(std::move(counter)), trackers_(std::move(trackers)), knockKnocks_(std::move(knockKnocks))
    {
    }
    std::unique_ptr<Korvat::ITrackerAlgorithm> CreateTrackerAlgorithm(Korvat::Interface::Services&) const override
    {
        auto tracker = std::make_unique<StandInTracker>(counter_);
        // Polar arena of the tracker's configuration: Theta and Phi -60..60
        // degrees by 2, R 0.3..3 m by 0.05.
        const double deg = M_PI / 180.0;
        // Both halves of params.values start with the same polar arena, so either view reads back
        // -60..60 degrees and 0.3..3 m before any SetArenaParams.
        const double polar[9] = {-60 * deg, 60 * deg, 2 * deg, -60 * deg, 60 * deg, 2 * deg, 0.3, 3.0, 0.05};
        for (int i = 0; i < 9; ++i) {
            tracker->params.values[i] = polar[i];
            tracker->params.values[9 + i] = polar[i];
        }
        trackers_->push_back(tracker.get());
        return tracker;
    }
    std::unique_ptr<Korvat::IKnockKnockAlgorithm> CreateKnockKnockAlgorithm(Korvat::Interface::Services&) const override
    {
        auto algorithm = std::make_unique<StandInKnockKnock>(counter_);
        knockKnocks_->push_back(algorithm.get());
        return algorithm;
    }

private:
    std::shared_ptr<CallCounter> counter_;
    std::shared_ptr<std::vector<StandInTracker*>> trackers_;
    std::shared_ptr<std::vector<StandInKnockKnock*>> knockKnocks_;
};

}  // namespace

void StandIns::Install(std::function<void(Korvat::Recording::RecorderObjs&)> recorderHook,
                       std::function<void(std::shared_ptr<Korvat::Interface::IDeviceAccessor>&)> accessorHook)
{
    Korvat::SessionSeams seams;
    seams.imagingBlockFactory = std::make_shared<BlockFactory>(counter, blocks);
    seams.processingFactory = std::make_shared<AlgorithmFactory>(counter, trackers, knockKnocks);
    seams.clock = clock;
    seams.recorderHook = std::move(recorderHook);
    seams.deviceAccessorHook = std::move(accessorHook);
    Korvat::SetSessionSeams(seams);
}

StandIns::~StandIns()
{
    Korvat::SetSessionSeams(Korvat::DefaultSessionSeams());
}

SettingsFolder::SettingsFolder(int frames)
{
    // Writes the demo settings into the temporary folder with the given frame count.
    DemoSettings::Write(dir_.str(), frames);
}

std::string SettingsFolder::configFile() const
{
    return dir_.file(DemoSettings::CONFIG_FILE_NAME);
}

std::string SettingsFolder::logFolder() const
{
    return dir_.file("Logs");
}

void SettingsFolder::SetProfileParameter(const std::string& profile, const std::string& key, const std::string& value)
{
    // The row key is "<profile>_<key>", so ("Imaging", "additionalCfg") writes
    // Imaging_additionalCfg; INSERT OR REPLACE overwrites an existing value.
    DbFixtures::ExecSql(dir_.file("DB/kHome.db"), "INSERT OR REPLACE INTO ConfigParameters VALUES ('" + profile +
                                                      "_" + key + "', '" + value + "');");
}

void SettingsFolder::RemoveProfileParameter(const std::string& profile, const std::string& key)
{
    DbFixtures::ExecSql(dir_.file("DB/kHome.db"),
                        "DELETE FROM ConfigParameters WHERE Parameter = '" + profile + "_" + key + "';");
}

void SettingsFolder::SetGeneralParameter(const std::string& key, const std::string& value)
{
    DbFixtures::ExecSql(dir_.file("DB/kHome.db"), "INSERT OR REPLACE INTO GeneralParametersTable VALUES ('" + key +
                                                      "', '" + value + "');");
}

void SettingsFolder::HideTable(const std::string& table, bool hidden)
{
    // Hiding renames the table to "<table>_hidden" and unhiding renames it back, so while hidden
    // the library finds no table under the original name.
    const std::string from = hidden ? table : table + "_hidden";
    const std::string to = hidden ? table + "_hidden" : table;
    DbFixtures::ExecSql(dir_.file("DB/kHome.db"), "ALTER TABLE " + from + " RENAME TO " + to + ";");
}

std::string SettingsFolder::WriteIniConfig(const std::string& name, const std::string& extraIni) const
{
    // Builds an ini that points the library at this folder, simulates both the device and the
    // recorder, and enables logging into logFolder(). The extra text goes last, so a test can
    // append keys or sections after the fixed ones.
    const std::string text = "[Setting]\npath=" + dir_.str() +
                             "\n[DeviceAccessor]\nSimulate=1\nSimModel=kHome\n"
                             "[Recorder]\nSimulate=1\nLoadPhasors_Mode=ZeroPhasors\n"
                             "[Log]\nenable=1\nfolder=" +
                             logFolder() + "\n" + extraIni;
    return TestSupport::WriteFile(dir_.file(name), text);
}

}  // namespace SessionTest
