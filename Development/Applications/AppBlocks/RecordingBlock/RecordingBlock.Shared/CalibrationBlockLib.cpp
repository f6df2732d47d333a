/*
 * Calibrates the LO values dcI and dcQ of each chip's analog synthesizer. ExecuteCalibration holds
 * a process-wide mutex, builds one calibration object, gives each MedusanModule chip its sequencer
 * and a protocol made for that chip, and runs IandQcalculations for RF sources 0 and 1, resetting
 * in between. IandQcalculations reads and checks the configuration, lists the LO frequencies from
 * the band table, records a coarse grid around (0, 0), picks the best point of each LO, records a
 * finer grid around it, fits a 2D parabola to the power and writes the result into the
 * synthesizer's frequency table. Static members carry the iteration number, RF source, debug flag
 * and output path into the printing helpers.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"

#include <cmath>
#include <ctime>
#include <memory>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultiBandFrequencyRangeTable.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInitTable.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

// Process-wide state: the debug flag and base path are set per run by ExecuteCalibration, the
// iteration is 0 for the coarse pass and 1 for the fine one, and the lineup is the RF source being
// calibrated.
bool CalibrationBlockLib::g_getDebuggingData = false;
std::string CalibrationBlockLib::g_basePath;
int CalibrationBlockLib::g_iterationNum = 0;
int CalibrationBlockLib::g_lineup = 0;

namespace {

// The "address:value" text used when a register-pair key is absent; ParseRegisterPair reads both
// halves as hex.
constexpr const char* kDefaultRegisterPair = "0x200C:0x6000";
// Transmit and receive ports must lie in 0 to 23.
constexpr int kCalibrationPorts = 24;
// Without a band row the chip is calibrated over its whole tuning range.
constexpr double kNoBandStopMHz = 18000;

// Raises 0x12 with the key in quotes followed by the reason, always naming IandQcalculations as
// the function.
[[noreturn]] void RefuseCalibrationKey(const std::string& key, const std::string& why)
{
    RaiseXException(1, 0x12, 0, "\"" + key + "\" " + why, __FILE__, "IandQcalculations", __LINE__);
}

}  // namespace

// A function-local static, created on first use and shared by every call of ExecuteCalibration in
// the process.
std::mutex& CalibrationBlockLib::RunMutex()
{
    static std::mutex mutex;
    return mutex;
}

CalibrationBlockLib::CalibrationBlockLib(IConnectedInstrument* inst) : instrument(inst) {}

// The sweep data's own destructors free the pages and record objects; the
// protocols belong to the run.
CalibrationBlockLib::~CalibrationBlockLib() = default;

// Finds the chip's tune command by its app id; a command of another type, or none, raises 0x50015,
// and a command without a synthesizer raises 0xE004E.
MedusanAnalogSynthModule& CalibrationBlockLib::AnalogSynthOf(int chip) const
{
    const std::string appId = DBID::TuneFreq(chip);
    auto* tune = dynamic_cast<InternalTuneFrequencyCommand*>(
        instrument->GetModel()->GetSequencerCommandByAppName(appId));
    if (tune == nullptr)
        RaiseXException(1, 0x50015, 0, appId + " is not a InternalTuneFrequencyCommand", __FILE__,
                        "IandQcalculations", __LINE__);
    MedusanAnalogSynthModule* synth = tune->GetAnalogSynth();
    if (synth == nullptr)
        RaiseXException(1, 0xE004E, 0, appId + " has no analog synthesizer", __FILE__, "IandQcalculations",
                        __LINE__);
    return *synth;
}

CalibrationRegisterPair CalibrationBlockLib::ParseRegisterPair(const std::string& key, const std::string& text)
{
    // Exactly two colon-separated parts are required, so "1:2:3" or a text without a colon raises
    // 0x12.
    const std::vector<std::string> parts = StringSplitter().split(text, ':');
    if (parts.size() != 2)
        RefuseCalibrationKey(key, "is not <address>:<value>: " + text);
    return CalibrationRegisterPair{std::hex_to_num<int>(parts[0]), std::hex_to_num<int>(parts[1])};
}

CalibrationConfig CalibrationBlockLib::ReadConfig(int chip, bool dynamicRange) const
{
    IInstrumentModel& model = *instrument->GetModel();
    const GeneralParametersTable table(model.GetInstrumentID(), "");
    CalibrationConfig c;
    c.digitalPllClockMHz = table.GetValueAsDouble("DigitalPllCloclInMhz");
    c.recordingTimeUs = table.GetValueAsDouble("cal_recordingTime_us");
    // The dynamic-range check has its own transmit NCO key, with 0.53333 when it is absent.
    c.ncoTxMHz = dynamicRange ? table.GetValueAsDoubleOrDefault("cal_ncoTx_DynamicRangeTest", 0.53333)
                              : table.GetValueAsDouble("cal_ncoTx");
    c.ncoRxMHz = table.GetValueAsDouble("cal_ncoRx");
    // The stored decimation is twice the table's factor, for example 4 becomes 8.
    c.decimation = 2 * table.GetValueAsInt("cal_cic_decimationFactor");
    // The table gives GHz and the config keeps MHz, for example 1.5 becomes 1500.
    c.referenceClockMHz = table.GetValueAsDouble("ReferenceClockInGHz") * 1000;
    c.constellation = table.GetValueAsInt("cal_Nconstellation");
    c.txPower = table.GetValueAsInt("cal_txPower");
    c.loopback = table.GetValueAsInt("cal_enableLoopback") != 0;
    c.txPort = table.GetValueAsInt("cal_txPort");
    c.rxPort = table.GetValueAsInt("cal_rxPort");
    c.txGain = ParseRegisterPair("cal_txGain", table.GetValueAsStringOrDefault("cal_txGain", kDefaultRegisterPair));
    c.sanityCheck = table.GetValueAsUnsignedIntOrDefault("cal_SanityCheck", 0) != 0;
    // The TX_MR pair comes from the chip's own init table, whose rows carry the chip prefix.
    const MedusanInitTable init(model.GetInstrumentID(), DBID::prefix(chip));
    c.txMr = ParseRegisterPair("Config.TX_MR_FixedVal",
                               init.GetValueAsStringOrDefault("Config.TX_MR_FixedVal", kDefaultRegisterPair));

    // The grid width divides by N - 1 and the fit needs three points per axis.
    if (c.constellation < 3)
        RefuseCalibrationKey("cal_Nconstellation", "must be at least 3");
    // Both ports are checked against the same range, and the message names the key of the one that
    // fails.
    for (const auto& [key, port] : {std::pair{"cal_txPort", c.txPort}, std::pair{"cal_rxPort", c.rxPort}})
        if (port < 0 || port >= kCalibrationPorts)
            RefuseCalibrationKey(key, "must be a port from 0 to 23");
    if (c.decimation <= 0)
        RefuseCalibrationKey("cal_cic_decimationFactor", "must be positive");
    // The LO step is twice this clock, so a zero or negative value would give no usable step; the
    // negated test also refuses NaN.
    if (!(c.referenceClockMHz > 0))
        RefuseCalibrationKey("ReferenceClockInGHz", "must be positive");
    if (!(c.digitalPllClockMHz > 0))
        RefuseCalibrationKey("DigitalPllCloclInMhz", "must be positive");
    return c;
}

std::vector<double> CalibrationBlockLib::LoFrequencies(double startMHz, double stopMHz, double stepMHz)
{
    // Both ends are rounded down to a multiple of the step and one step is added past the stop,
    // for example start 1200, stop 2700, step 500 gives first 1000, last 3000 and count 4, so the
    // loop lists 1.0, 1.5, 2.0, 2.5 and 3.0 GHz.
    const double first = startMHz - std::fmod(startMHz, stepMHz);
    const double last = stopMHz - std::fmod(stopMHz, stepMHz) + stepMHz;
    const int count = static_cast<int>((last / 1000 - first / 1000) / (stepMHz / 1000));
    std::vector<double> list;
    for (int k = 0; k <= count; ++k) {
        // Each value is turned into GHz as a float and rounded to hundredths.
        const auto ghz = static_cast<float>((k * stepMHz + first) / 1000);
        list.push_back(std::round(ghz * 100.0f) / 100.0f);
    }
    return list;
}

std::vector<double> CalibrationBlockLib::LoFrequencies(int chip, double referenceClockMHz) const
{
    double start = 0;
    // Without a band row for the chip the range is 0 to 18000 MHz; with several matching rows the
    // first wins.
    double stop = kNoBandStopMHz;
    MultiBandFrequencyRangeTable bands(instrument->GetModel()->GetInstrumentID());
    for (const auto& band : bands.GetAllFrequencyRangeInfo())
        if (band->appId == DBID::TuneFreq(chip)) {
            start = band->start;
            stop = band->end;
            break;
        }
    return LoFrequencies(start, stop, 2 * referenceClockMHz);
}

void CalibrationBlockLib::WriteGridFiles(Korvat::RFSource source) const
{
    // One grid file per LO, named by the current iteration, the RF source and the LO frequency.
    for (const CalibrationResults& result : results)
        PrintDCIandDCQvalues(result.dcIValues, result.dcQValues,
                             GridFilePath(g_iterationNum, static_cast<int>(source), result.loFrequency));
}

void CalibrationBlockLib::IandQcalculations(int chip, Korvat::RFSource source)
{
    // Marks the coarse pass for the grid file paths.
    g_iterationNum = 0;
    const CalibrationConfig config = ReadConfig(chip, false);
    txPort = config.txPort;
    rxPort = config.rxPort;
    const int n = config.constellation;
    // Width 1.0 is used for the coarse grid and 2 / (n - 1) for the fine one, for example n = 5
    // gives 0.5.
    const std::vector<double> widths{1.0, 2.0 / (n - 1)};
    // Results are appended, so they must be empty on entry; ExecuteCalibration's Reset after each
    // source leaves them so.
    for (double lo : LoFrequencies(chip, config.referenceClockMHz))
        results.emplace_back(lo);
    MedusanAnalogSynthModule& analog = AnalogSynthOf(chip);
    // The source number picks the table columns: source 1 writes dcI to column 2 and dcQ to column
    // 3.
    const int lineup = static_cast<int>(source);

    // Coarse pass around (0, 0).
    for (CalibrationResults& result : results)
        SetDC_IandDC_Qvalues(result.dcIValues, result.dcQValues, 0, result.dcI, result.dcQ, widths, n);
    if (g_getDebuggingData)
        WriteGridFiles(source);
    BuildSweepCalibration(chip, source, config);
    Record(chip, config, false);
    for (std::size_t k = 0; k < results.size(); ++k) {
        CalibrationResults& result = results[k];
        // A step at the stored pair may follow the grid's: the search sees the grid only.
        const auto best = static_cast<std::size_t>(
            CoarseBest(result.phasorI, result.phasorQ, result.dcIValues.size(), result.power));
        // The best coarse point becomes the centre of the fine grid laid out below.
        result.dcI = result.dcIValues.at(best);
        result.dcQ = result.dcQValues.at(best);
        result.measuredI = result.phasorI.at(best);
        result.measuredQ = result.phasorQ.at(best);
        if (g_getDebuggingData) {
            if (k == 0)
                PrintCalHeader(BestValuesFilePath(lineup, 0));
            PrintCalValues(result.loFrequency, result.dcI, result.dcQ, BestValuesFilePath(lineup, 0));
        }
        // The coarse grid and its readings are cleared so the fine grid is built and recorded from
        // empty vectors.
        result.dcIValues.clear();
        result.dcQValues.clear();
        result.phasorI.clear();
        result.phasorQ.clear();
        SetDC_IandDC_Qvalues(result.dcIValues, result.dcQValues, 1, result.dcI, result.dcQ, widths, n);
    }

    // Fine pass around each best coarse point.
    g_iterationNum = 1;
    if (g_getDebuggingData)
        WriteGridFiles(source);
    BuildSweepCalibration(chip, source, config);
    Record(chip, config, false);
    const std::size_t g = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < results.size(); ++k) {
        CalibrationResults& result = results[k];
        result.power.resize(g);
        for (std::size_t j = 0; j < g; ++j)
            result.power[j] = result.phasorI.at(j) * result.phasorI.at(j) + result.phasorQ.at(j) * result.phasorQ.at(j);
        // After the fit, result.dcI and dcQ are the values the sanity check, the printing and the
        // table below take.
        GetMin2DParabola(static_cast<int>(g), result.power, result.dcIValues, result.dcQValues, static_cast<int>(k));
        const int key = LoKey(result.loFrequency);
        // A failed check is always traced, but raises 0xE0073 only when cal_SanityCheck is set;
        // otherwise the values are still written.
        if (!CalibreationSenityCheck(config.txMr.value, result.dcI, result.dcQ)) {
            TraceClass::__Trace__(1, "IandQcalculations", "LO Calibration failed LO: %d[MHz]", key);
            if (config.sanityCheck)
                RaiseXException(1, 0xE0073, 0, "", __FILE__, "IandQcalculations", __LINE__);
        }
        if (g_getDebuggingData) {
            if (k == 0)
                PrintCalHeader(BestValuesFilePath(lineup, 1));
            PrintCalValues(result.loFrequency, result.dcI, result.dcQ, BestValuesFilePath(lineup, 1));
        }
        analog.SetFreqTable(key, result.dcI, 2 * lineup);
        analog.SetFreqTable(key, result.dcQ, 2 * lineup + 1);
    }
}

void CalibrationBlockLib::LO_calibration_DynamicRangeResult(int chip)
{
    const CalibrationConfig config = ReadConfig(chip, true);
    // Clears the results itself, so it can run after a Reset or without one.
    results.clear();
    // Each LO is recorded at the pair the calibration stored for RF source 0:
    // a pair of zeros would undo the offsets the tune has just written and
    // show the leakage as it was before the calibration.
    const MedusanAnalogSynthModule::DcTable stored = AnalogSynthOf(chip).GetFreqTable();
    for (double lo : LoFrequencies(chip, config.referenceClockMHz)) {
        CalibrationResults& result = results.emplace_back(lo);
        // An LO with no stored pair keeps the pair that CalibrationResults starts with.
        const auto found = stored.find(LoKey(lo));
        if (found != stored.end()) {
            result.dcI = std::get<0>(found->second);
            result.dcQ = std::get<1>(found->second);
        }
    }
    BuildSweepCalibration(chip, Korvat::RFSource(0), config);
    Record(chip, config, true);
}

// Clears the results and releases the sweep data, so the next source starts from an empty grid and
// a new sweep.
void CalibrationBlockLib::Reset()
{
    results.clear();
    ReleaseCalibrationSweepDataAndRecObj();
}

void CalibrationBlockLib::ExecuteCalibration(IConnectedInstrument* instrument)
{
    // The lock is held for the whole calibration of every chip, so a second caller waits until the
    // first is done.
    const std::lock_guard<std::mutex> lock(RunMutex());
    const std::clock_t started = std::clock();
    {
        // The inner scope ends the calibration object's life before the timing trace.
        CalibrationBlockLib calibration(instrument);
        IInstrumentModel& model = *instrument->GetModel();
        const std::vector<IHWModule*> chips = model.GetHWModulesByClass("MedusanModule");
        // One sweep data entry per chip, at the chip's index.
        calibration.sweepData.resize(chips.size());
        const GeneralParametersTable table(model.GetInstrumentID(), "");
        // The base path changes only when debugging data is on; otherwise the value of an earlier
        // run stays.
        g_getDebuggingData = table.GetValueAsUnsignedIntOrDefault("cal_GetDebuggingData", 0) != 0;
        if (g_getDebuggingData)
            g_basePath = table.GetValueAsStringOrDefault("cal_DebuggingPrintingsPath", "c:/temp/LO_Calibration_Results");
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const int chip = static_cast<int>(i);
            auto* chipModule = dynamic_cast<MedusanModule*>(chips[i]);
            if (chipModule == nullptr)
                RaiseXException(1, 0xE004E, 0, "a MedusanModule that is not one", __FILE__, "ExecuteCalibration",
                                __LINE__);
            SweepData& data = calibration.sweepData[i];
            // The protocol lives only for this chip; its pointer in the sweep data is cleared on
            // success and on throw before the unique_ptr frees it.
            const auto protocol = std::make_unique<DeviceProtocol>(chipModule->GetMedusanDevice());
            data.sequencer = chipModule->GetSequencer();
            data.protocol = protocol.get();
            try {
                // The lineup is set before each source so the printing helpers see the source
                // being calibrated.
                g_lineup = 0;
                calibration.IandQcalculations(chip, Korvat::RFSource(0));
                calibration.Reset();
                g_lineup = 1;
                calibration.IandQcalculations(chip, Korvat::RFSource(1));
                calibration.Reset();
                // The flag is set only after both sources have been calibrated without an
                // exception.
                calibration.AnalogSynthOf(chip).SetDciDcqFlag(true);
                // The dynamic-range recording runs only when debugging data is on.
                if (g_getDebuggingData) {
                    calibration.LO_calibration_DynamicRangeResult(chip);
                    calibration.Reset();
                }
            } catch (...) {
                calibration.sweepData[i].protocol = nullptr;
                throw;
            }
            calibration.sweepData[i].protocol = nullptr;
        }
    }
    // The traced value is the std::clock difference divided by 1000000.
    TraceClass::__Trace__(3, "ExecuteCalibration", "complete lo calibration = %lf",
                          static_cast<double>(std::clock() - started) / 1000000.0);
}
