// The LO leakage calibration's one-chip program: built over the results of
// the pass under way, compiled, run page by page and turned into phasors.
#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanRxLineupCommand.h"
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/SetPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Model/BuildSweepHooks.h"
#include "Core/xCore/xCore.Shared/Model/Context.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/ILFunction.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace DBID {

std::string TuneFreq(int chip)
{
    // App name of the chip's tune command, looked up in BuildSweepCalibration.
    return prefix(chip) + "TuneFrequency";
}

}  // namespace DBID

namespace {

// Both compiles, the set-up and the sweep, start at this address.
constexpr uint32_t kCalibrationCompileBase = 0x80000;
// Record reads each page's samples by DMA starting at this address.
constexpr uint32_t kCalibrationRxMemory = 0x100000;
// The port state lists hold this many entries, so txPort and rxPort must be below it; they index
// those lists unchecked.
constexpr int kCalibrationPortsPerChip = 24;
// A page runs a few milliseconds; this only catches a sequencer that hangs.
constexpr uint32_t kCalibrationPageTimeoutSeconds = 10;
// Leakage is read at a fixed receive gain.
constexpr double kCalibrationRxGainDb = 11.0;

// The phasor coefficients of the last (n, fs, fw): every step of a run
// shares them.
std::vector<double> Icoeff_vec;
std::vector<double> Qcoeff_vec;
// The −1 starting values cannot match a real call, so the first phasor always builds the
// coefficients. This state is process-wide, one reason a run holds RunMutex.
int prevnSamples = -1;
double prevSampling_Frequency_Mhz = -1.0;
double prevwaveform_Frequency_Mhz = -1.0;

template <typename Command>
Command* CalibrationCommandOf(IInstrumentModel& model, const std::string& appId, const char* className)
{
    // The cast yields null both for a missing command and for one of another type; either case
    // raises an exception naming the app.
    auto* command = dynamic_cast<Command*>(model.GetSequencerCommandByAppName(appId));
    if (command == nullptr)
        RaiseXException(1, 0x50015, 0, appId + " is not a " + className, __FILE__, "BuildSweepCalibration",
                        __LINE__);
    return command;
}

PILFunc NewCalibrationFunction(const std::string& tag)
{
    return PILFunc(new ILFunction(__FILE__, tag, __LINE__, "ANY"));
}

}  // namespace

SweepData::SweepData(SweepData&& other) noexcept
    : pages(std::move(other.pages)),
      recordObjects(std::move(other.recordObjects)),
      pageRxSizes(std::move(other.pageRxSizes)),
      phasors(std::move(other.phasors)),
      rawBuffer(std::move(other.rawBuffer)),
      sequencer(other.sequencer),
      protocol(other.protocol)
{
    // Clearing guarantees the source owns no pointers, so its destructor deletes nothing the new
    // object now holds. The sequencer and protocol stay in both objects because Release never
    // touches them.
    other.pages.clear();
    other.recordObjects.clear();
}

SweepData& SweepData::operator=(SweepData&& other) noexcept
{
    if (this != &other) {
        // Deletes this object's own pages and record objects before it takes over the other's.
        Release();
        pages = std::move(other.pages);
        recordObjects = std::move(other.recordObjects);
        pageRxSizes = std::move(other.pageRxSizes);
        phasors = std::move(other.phasors);
        rawBuffer = std::move(other.rawBuffer);
        sequencer = other.sequencer;
        protocol = other.protocol;
        other.pages.clear();
        other.recordObjects.clear();
    }
    return *this;
}

SweepData::~SweepData()
{
    Release();
}

void SweepData::Release()
{
    for (SeqPage* page : pages)
        delete page;
    for (RecordObject* record : recordObjects)
        delete record;
    pages.clear();
    recordObjects.clear();
    pageRxSizes.clear();
    phasors.clear();
    rawBuffer.clear();
}

void CalibrationBlockLib::ReleaseCalibrationSweepDataAndRecObj()
{
    for (SweepData& data : sweepData)
        data.Release();
    // Leaves one empty SweepData per MedusanModule, indexed by chip. Entries added by growing the
    // vector start with a null sequencer and protocol.
    sweepData.resize(instrument->GetModel()->GetHWModulesByClass("MedusanModule").size());
}

double CalibrationBlockLib::GetNumberOfSamples(double digitalPllClockMHz, double timeUs, int decimation)
{
    // Samples per µs times µs. For example, a 3000 MHz clock, decimation 10 and 100 µs give
    // 3000/120 = 25 MHz × 100 = 2500 samples.
    return digitalPllClockMHz / (12.0 * decimation) * timeUs;
}

void CalibrationBlockLib::WaveformToPhasor_calibration(const int16_t* samples, int n, double waveformMHz,
                                                       double sampleMHz, double& i, double& q)
{
    // Exact comparison of all three keys: the cosine and sine tables are rebuilt only when n or
    // either frequency changes.
    if (n != prevnSamples || sampleMHz != prevSampling_Frequency_Mhz || waveformMHz != prevwaveform_Frequency_Mhz) {
        // Radians per sample. For example, fw = 1 MHz and fs = 25 MHz give 2π/25, one cycle every
        // 25 samples.
        const double w = 2 * M_PI * waveformMHz / sampleMHz;
        Icoeff_vec.resize(static_cast<std::size_t>(std::max(n, 0)));
        Qcoeff_vec.resize(Icoeff_vec.size());
        for (std::size_t k = 0; k < Icoeff_vec.size(); ++k) {
            Icoeff_vec[k] = std::cos(w * static_cast<double>(k));
            // cos and −sin correlate the samples with e^(−jωk), one DFT bin at the waveform
            // frequency.
            Qcoeff_vec[k] = -std::sin(w * static_cast<double>(k));
        }
        prevnSamples = n;
        prevSampling_Frequency_Mhz = sampleMHz;
        prevwaveform_Frequency_Mhz = waveformMHz;
    }
    double sumI = 0;
    double sumQ = 0;
    // Reads max(n, 0) samples, so samples must hold at least n values.
    for (std::size_t k = 0; k < Icoeff_vec.size(); ++k) {
        sumI += samples[k] * Icoeff_vec[k];
        sumQ += samples[k] * Qcoeff_vec[k];
    }
    // The sums are averaged over n; zero or negative n gives a zero phasor.
    i = n > 0 ? sumI / n : 0;
    q = n > 0 ? sumQ / n : 0;
}

void CalibrationBlockLib::BuildSweepCalibration(int chip, Korvat::RFSource source, const CalibrationConfig& config)
{
    IInstrumentModel& model = *instrument->GetModel();
    const std::string p = DBID::prefix(chip);
    auto* portState = CalibrationCommandOf<SetPortStateCommand>(model, "SetPortState", "SetPortStateCommand");
    auto* rxLineup = CalibrationCommandOf<MedusanRxLineupCommand>(model, p + "RxLineup", "MedusanRxLineupCommand");
    auto* txGain = CalibrationCommandOf<TxGainCommand>(model, p + "TxGain", "TxGainCommand");
    auto* rxGain = CalibrationCommandOf<RxGainCommand>(model, p + "RxGain", "RxGainCommand");
    ISequencerCommand* chipInit = model.GetSequencerCommandByAppName(p + "MedusanInit");
    auto* tune = CalibrationCommandOf<InternalTuneFrequencyCommand>(model, DBID::TuneFreq(chip),
                                                                     "InternalTuneFrequencyCommand");
    auto* power = CalibrationCommandOf<Korvat::Recording::PowerManagementCommand>(model, p + "PowerManagement",
                                                                                "PowerManagementCommand");
    auto* tr = dynamic_cast<TRModule*>(model.GetHWModuleByAppName(p + "TR"));
    if (tr == nullptr)
        RaiseXException(1, 0xE004E, 0, p + "TR is not a TRModule", __FILE__, "BuildSweepCalibration", __LINE__);
    MedusanAnalogSynthModule& analog = AnalogSynthOf(chip);
    ISynthModule* digital1 = tune->GetDigitalSynth1();
    ISynthModule* digital2 = tune->GetDigitalSynth2();
    // The source is used as 0 or 1: the receive port gets source 1 − lineup, and lineup 0 keeps
    // the NCO order while 1 swaps it.
    const int lineup = static_cast<int>(source);
    SweepData& data = sweepData.at(static_cast<std::size_t>(chip));
    Context context;

    // OnBuildSweepBegin and OnBuildSweepEnd bracket every compile of this method.
    OnBuildSweepBegin(&model);
    // The chip set-up is a program of its own, compiled first on the same
    // compiler: the page start and stop that follow go to the compiler, so
    // that every measuring page sets up the receive memory from its start,
    // where Record reads it, and they need the set-up's register values.
    PILFunc setup = NewCalibrationFunction("LoCalibrationSetup");
    // The TX gain register pair from the configuration is written before any command's
    // initialisation.
    setup->Write(static_cast<uint32_t>(config.txGain.address), config.txGain.value);
    setup->Add(chipInit->Initialize());
    setup->Add(portState->Initialize());
    setup->Add(txGain->Initialize());
    setup->Add(rxGain->Initialize());
    setup->Add(tune->Initialize());
    setup->Add(tr->Initialize());
    setup->Add(rxLineup->Initialize(context, config.decimation, 0));
    setup->Add(power->Initialize());
    PILFunc pageStart = NewCalibrationFunction("LoCalibrationPageStart");
    pageStart->Add(power->OnPageStart());
    pageStart->Add(rxLineup->OnPageStart(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
    PILFunc program = NewCalibrationFunction("LoCalibrationSweep");
    program->Write(uint32_t{0x2048}, int32_t{0});
    program->Write(uint32_t{0x2058}, int32_t{0});
    // The cast truncates before the multiply. For example, a 3001 MHz clock gives 1500 × 1000 = 1
    // 500 000.
    program->Append(new ILWait(1000u * static_cast<uint32_t>(0.5 * config.digitalPllClockMHz)));

    std::vector<int> ports;
    // Every port starts in state 0 with source 1; only txPort and rxPort are changed below.
    std::vector<PortState> states(kCalibrationPortsPerChip, PortState(0));
    std::vector<Korvat::RFSource> sources(kCalibrationPortsPerChip, Korvat::RFSource(1));
    for (int port = 0; port < kCalibrationPortsPerChip; ++port)
        ports.push_back(port);
    states[static_cast<std::size_t>(txPort)] = PortState(1);
    states[static_cast<std::size_t>(rxPort)] = PortState(2);
    sources[static_cast<std::size_t>(txPort)] = source;
    sources[static_cast<std::size_t>(rxPort)] = Korvat::RFSource(1 - lineup);
    program->Add(portState->Set(context, ports, states, sources));
    program->Add(rxGain->Set(rxPort, kCalibrationRxGainDb, Korvat::Utils::Db));
    program->Add(tr->SetLoopbackState(txPort, config.loopback));
    program->Add(tr->SetLoopbackState(rxPort, config.loopback));
    program->Add(txGain->Set(txPort, config.txPower, Korvat::Utils::Db));

    // The flag is read once at build time. When it is set, each LO gets one more step at its
    // stored dcI and dcQ, after the grid steps.
    const bool applyFound = analog.GetDciDcqFlag();
    for (std::size_t k = 0; k < results.size(); ++k) {
        const CalibrationResults& result = results[k];
        const double loMHz = result.loFrequency * 1000;
        bool pll1AboveLo = false;
        // The same pll1AboveLo is handed to the analog call and then to both digital synth calls,
        // in that order.
        program->Add(analog.SetLoFrequency(loMHz, &pll1AboveLo, true));
        program->Add(digital1->SetLoFrequency(lineup == 0 ? config.ncoTxMHz : config.ncoRxMHz, &pll1AboveLo, true));
        program->Add(digital2->SetLoFrequency(lineup == 0 ? config.ncoRxMHz : config.ncoTxMHz, &pll1AboveLo, true));
        // One record object per LO. It carries frequency index k so that Record maps the LO's
        // samples back to results[k]. Every step of that LO records into it, and
        // data.recordObjects owns it.
        auto* record = new RecordObject(new RecBlockSweepIndex(static_cast<int>(k), loMHz, 0));
        data.recordObjects.push_back(record);
        std::vector<int> recorded{rxPort};
        program->Add(rxLineup->SetRecordingPorts(context, *record, recorded));
        for (std::size_t j = 0; j < result.dcIValues.size() && j < result.dcQValues.size(); ++j) {
            // The register takes 32768 times the fraction, truncated toward zero. For example,
            // 0.01 gives 327 and −0.01 gives −327.
            program->Add(analog.SetDC_I(static_cast<int>(32768 * result.dcIValues[j]), lineup));
            program->Add(analog.SetDC_Q(static_cast<int>(32768 * result.dcQValues[j]), lineup));
            program->Add(rxLineup->DoRecord(context, Korvat::SLOW_STEP_CW, *record, config.recordingTimeUs));
        }
        if (applyFound) {
            program->Add(analog.SetDC_I(static_cast<int>(32768 * result.dcI), lineup));
            program->Add(analog.SetDC_Q(static_cast<int>(32768 * result.dcQ), lineup));
            program->Add(rxLineup->DoRecord(context, Korvat::FAST_STEP_CW, *record, config.recordingTimeUs));
        }
        program->SetBreakablePosition();
    }
    std::vector<PortState> off(kCalibrationPortsPerChip, PortState(0));
    // After the last LO, every port is switched back to state 0.
    program->Add(portState->Set(context, ports, off, sources));
    if (config.loopback) {
        program->Add(tr->SetLoopbackState(txPort, false));
        program->Add(tr->SetLoopbackState(rxPort, false));
    }
    // The TX MR register pair is written last, after the ports are off.
    program->Write(static_cast<uint32_t>(config.txMr.address), config.txMr.value);
    PILFunc pageStop = NewCalibrationFunction("LoCalibrationPageStop");
    pageStop->Add(rxLineup->OnPageStop(context, OWNERSHIP_BEHAVIOR_ALL_BLOCKS));
    pageStop->Add(power->OnPageStop());

    for (SeqPage* page : data.pages)
        delete page;
    data.pages.clear();
    data.pageRxSizes.clear();
    // Receive words over all pages; this sizes rawBuffer.
    std::size_t total = 0;
    int firstPageMemory = 0;
    SeqCompiler compiler;
    // New pages from a compile, with the trace tables of the compiler's own
    // pages, which its next compile drops.
    const auto takePages = [&](const std::vector<CompilerOutput>& outputs) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            auto* page = new SeqPage();
            data.pages.push_back(page);
            page->codeWords = outputs[k].codeWords;
            page->dataWords = outputs[k].dataWords;
            page->labels = outputs[k].labels;
            // The trace table comes from the compiler's page k when it has one. firstPageMemory is
            // taken only for the very first page stored, which is the set-up's.
            if (k < compiler.Pages().size()) {
                page->traces = compiler.Pages()[k]->traces;
                if (data.pages.size() == 1)
                    firstPageMemory = static_cast<int>(compiler.Pages()[k]->GetMemCurrSize());
            }
            uint32_t words = 0;
            for (RecordObject* record : outputs[k].records) {
                page->AddRecordObj(record);
                // A page's receive size is the sum of its records' segment sizes, in the order
                // Record later walks them.
                words += record->GetSegmentSize();
            }
            data.pageRxSizes.push_back(words);
            total += words;
        }
    };
    // The set-up pages come first in data.pages, so Record runs them before any measuring page.
    takePages(compiler.Compile(std::move(setup), kCalibrationCompileBase));
    compiler.SetStartStopPageFunc(std::move(pageStart), std::move(pageStop));
    takePages(compiler.Compile(std::move(program), kCalibrationCompileBase));
    // Zero-filled, with each page's words back to back in page order.
    data.rawBuffer.assign(total, 0);
    OnBuildSweepEnd(&model);
    TraceClass::__Trace__(3, "BuildSweepCalibration",
                          "LOCal: Number of pages = %d, Page1 code size = %d, Page1 rx memory size = %d",
                          static_cast<int>(data.pages.size()),
                          data.pages.empty() ? 0 : static_cast<int>(data.pages.front()->codeWords.size()),
                          firstPageMemory);
}

void CalibrationBlockLib::Record(int chip, const CalibrationConfig& config, bool rawOnly)
{
    SweepData& data = sweepData.at(static_cast<std::size_t>(chip));
    // The same sample rate as GetNumberOfSamples: the clock divided by 12 times the decimation.
    const double fs = config.digitalPllClockMHz / (config.decimation * 12.0);
    const int wanted = static_cast<int>(GetNumberOfSamples(config.digitalPllClockMHz, config.recordingTimeUs,
                                                           config.decimation));
    // The page's start in rawBuffer, advanced by each page's receive words in the same order
    // takePages used.
    std::size_t pageOffset = 0;
    for (std::size_t p = 0; p < data.pages.size(); ++p) {
        SeqPage& page = *data.pages[p];
        data.sequencer->LoadFirmware(page);
        if (!data.sequencer->Run(0))
            RaiseXException(1, 0x50014, 0, "the sequencer still runs", __FILE__, "Record", __LINE__);
        data.sequencer->WaitForSeqeuncerTermination(kCalibrationPageTimeoutSeconds);
        const uint32_t words = data.pageRxSizes[p];
        int16_t* base = data.rawBuffer.data() + pageOffset;
        // Pages that record nothing, such as the set-up, read no memory.
        if (words > 0)
            data.protocol->MemReadDma(kCalibrationRxMemory, words, reinterpret_cast<uint16_t*>(base), false);
        std::size_t offsetInPage = 0;
        // A page's records lie back to back from the start of its slice, each taking its segment
        // size.
        for (RecordObject* record : page.GetRecordObj()) {
            record->SetPostRecordingBuffer(base + offsetInPage);
            offsetInPage += record->GetSegmentSize();
            data.phasors.resize(results.size());
            // The index set when the record object was built, so it selects the LO's results
            // entry.
            const auto k = static_cast<std::size_t>(record->GetSweepIndex()->GetFreqIndex());
            CalibrationResults& result = results.at(k);
            // Never past the samples the step recorded.
            const int n = std::min(wanted, record->GetNumberOfSamples());
            const int16_t* samples = record->GetRxMemoryData(rxPort);
            if (g_getDebuggingData)
                PrintBuffer(samples,
                            rawOnly ? DynamicRangeFilePath(result.loFrequency)
                                    : RawStepFilePath(g_lineup, g_iterationNum, result.loFrequency),
                            n);
            if (rawOnly)
                continue;
            double i = 0;
            double q = 0;
            // The leakage phasor is taken at the receive NCO frequency.
            WaveformToPhasor_calibration(samples, n, config.ncoRxMHz, fs, i, q);
            // Each step of LO k overwrites phasors[k], so it keeps the last step. phasorI and
            // phasorQ grow in step order: first the grid points, then the stored-pair step when
            // the flag was set.
            data.phasors[k] = {i, q};
            result.phasorI.push_back(i);
            result.phasorQ.push_back(q);
        }
        pageOffset += words;
    }
}
