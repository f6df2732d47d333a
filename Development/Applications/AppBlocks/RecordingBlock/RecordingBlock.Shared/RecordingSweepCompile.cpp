// Compiling the chips' programs into pages, the compiled-code cache and the
// page accounting of a sweep build.
#include <map>
#include <memory>
#include <tuple>
#include <optional>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"
#include "Libraries/sequencer_compiler/SeqMCCompiler.h"

namespace {

// Every compile of a sweep places the parameters at the start of parameter
// memory.
constexpr uint32_t kSweepCompileBase = 0x80000;

[[noreturn]] void RaiseSweepCompileError(ErrorsList code, int line, const std::string& reason)
{
    RaiseXException(1, code, 0, reason, __FILE__, "BuildSweep", line);
}

// New pages from one compile, taking the trace table of the compiler's page
// of the same position (an output carries none).
std::vector<SeqPage*> SweepPagesOf(const std::vector<CompilerOutput>& outputs,
                                   const std::vector<std::unique_ptr<SeqPage>>& compiled)
{
    std::vector<SeqPage*> pages;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const CompilerOutput& out = outputs[k];
        auto page = std::make_unique<SeqPage>();
        page->codeWords = out.codeWords;
        page->dataWords = out.dataWords;
        for (RecordObject* record : out.records)
            page->AddRecordObj(record);
        page->labels = out.labels;
        if (k < compiled.size())
            page->traces = compiled[k]->traces;
        pages.push_back(page.release());
    }
    return pages;
}

bool SweepPagesCarryTraces(const std::vector<SeqPage*>& pages)
{
    for (const SeqPage* page : pages)
        if (!page->traces.empty())
            return true;
    return false;
}

void SweepKeyAddDoubles(CompiledCodeCacheKey& key, const std::vector<double>& values)
{
    key.Add(static_cast<int64_t>(values.size()));
    for (double v : values)
        key.Add(v);
}

void SweepKeyAddSources(CompiledCodeCacheKey& key, const std::vector<Korvat::RFSource>& sources)
{
    key.Add(std::vector<int>(sources.begin(), sources.end()));
}

void SweepKeyAddSamplingParams(CompiledCodeCacheKey& key, const Korvat::Recording::SamplingParams& s)
{
    key.Add(int64_t{s.samplingPolicy}).Add(int64_t{s.cicDecimationRatio}).Add(int64_t{s.N_window});
    key.Add(int64_t{s.N_averaging_int}).Add(int64_t{s.N_averaging_ext}).Add(s.ifFrequency_Mhz).Add(int64_t{s.ifIndex});
    key.Add(s.binSpacing_Mhz).Add(int64_t{s.ifIndexMin}).Add(int64_t{s.ifIndexMax}).Add(s.decimatedSampleFreq_Mhz);
    key.Add(s.effectiveRbw_Mhz).Add(s.sampleFreq_Mhz).Add(int64_t{s.lowSpectralSignatureMode});
    key.Add(int64_t{s.parserConstant}).Add(s.digitalLineupGain).Add(s.chirpRate_MhzPerUs).Add(s.chirpRate2_MhzPerUs);
    key.Add(s.ncoStart_Mhz).Add(s.chirpRotationFreq_Mhz).Add(s.chipOutputSampleFreq_Mhz).Add(s.maxBeatFreq_Mhz);
    key.Add(int64_t{s.hostDecimationRatio}).Add(int64_t{s.subBandSamples}).Add(int64_t{s.prefixGuardSamples});
    key.Add(int64_t{s.suffixGuardSamples}).Add(s.gainIfFrequency_Mhz);
    SweepKeyAddDoubles(key, s.tuneFrequencies_Hz);
    SweepKeyAddDoubles(key, s.outputFrequencies_Hz);
}

// With "cal_enable" on, every tuning writes the analog synthesizers' DC
// values of its LO, which a calibration sets at run time and the database
// does not hold: they belong to the key, in the model's order of the
// synthesizers and by LO. The key takes the register words the tuning writes,
// not the measured values: a recalibration of the same sensor whose values
// differ below one step of the register compiles the same code and is served
// the same entry.
void SweepKeyAddDcCalibration(CompiledCodeCacheKey& key, const RecordingSweepBuilder& builder)
{
    if (builder.generalParameters->GetValueAsUnsignedIntOrDefault("cal_enable", 0) == 0)
        return;
    for (IHWModule* module : builder.model->GetHWModulesByClass("MedusanAnalogSynthModule")) {
        const auto* synth = dynamic_cast<const MedusanAnalogSynthModule*>(module);
        if (synth == nullptr)
            continue;
        const MedusanAnalogSynthModule::DcTable table = synth->GetFreqTable();
        const std::map<int, std::tuple<double, double, double, double>> byLo(table.begin(), table.end());
        key.Add(static_cast<int64_t>(byLo.size()));
        for (const auto& [lo, values] : byLo) {
            const auto [i0, q0, i1, q1] = values;
            key.Add(int64_t{lo});
            for (double value : {i0, q0, i1, q1})
                key.Add(int64_t{MedusanAnalogSynthModule::DcRegisterValue(value)});
        }
    }
}

// The key of the cache files of this build: the library, the instrument
// database (by its name and the digest of its verified bytes, which covers
// the general parameters and every table the build reads), the settings as
// the build reads them, the mapping's groups and, with "cal_enable" on, the
// synthesizers' DC calibration values. None when the database was
// not attached verified: the build then never uses the cache.
//
// The cache files carry no trace table, so a build whose pages describe
// traces is never saved (SavePremadeSweep); a file under this key therefore
// comes from a build without traces over the same inputs, and serving it
// never drops a trace.
std::optional<CompiledCodeCacheKey::Digest> SweepCacheKey(RecordingSweepBuilder& builder)
{
    const std::string database = builder.model->GetInstrumentID();
    const std::string digest = Database::GetInstance()->GetVerifiedDigest(database);
    if (digest.empty())
        return std::nullopt;
    CompiledCodeCacheKey key;
    key.Add(database).Add(digest).Add(int64_t{builder.numChips});

    const SweepParameters& s = *builder.sweepParameters;
    key.Add(int64_t{s.GetSamplingPolicy()}).Add(s.GetPower()).Add(s.GetRBW()).Add(s.GetStartFrequency());
    key.Add(s.GetStopFrequency()).Add(int64_t{s.GetNumFrequencies()});
    SweepKeyAddDoubles(key, s.GetFrequencyList());
    key.Add(int64_t{s.GetFrameLockWaitTime()}).Add(int64_t{s.GetMaxSweepTime()}).Add(s.GetMaxDelay());
    SweepKeyAddSources(key, s.ConstRFSources().txSources);
    SweepKeyAddSources(key, s.ConstRFSources().rxSources);
    SweepKeyAddSamplingParams(key, builder.samplingParams);

    const Korvat::Recording::IPortAntennaMapper& mapper = *builder.plan.mapper;
    key.Add(static_cast<int64_t>(mapper.GetGroupsCount()));
    for (int g = 0; g < static_cast<int>(mapper.GetGroupsCount()); ++g) {
        key.Add(mapper.GetGroupTxPorts(g)).Add(mapper.GetGroupRxPorts(g)).Add(mapper.GetGroupBypassPorts(g));
        key.Add(int64_t{mapper.GetGroupMasterChip(g)});
    }
    SweepKeyAddDcCalibration(key, builder);
    return key.Finish();
}

// A cache folder another user could write is not used at all: its files
// would be loaded into the chips. Such a folder is left as it is.
bool SweepCacheFolderTrusted(const CompiledCodeFolder& folder, const std::string& path)
{
    if (folder.Distrust().empty())
        return true;
    TraceClass::__Trace__(2, "BuildSweep", "Compiled code cache folder %s not used, it is %s - building without it",
                          path.c_str(), folder.Distrust().c_str());
    return false;
}

}  // namespace

void RecordingSweepBuilder::TraceSamplingSummary(bool building)
{
    const Korvat::Recording::SamplingParams& s = samplingParams;
    const int rbw = static_cast<int>(sweepParameters->GetRBW());
    if (building)
        TraceClass::__Trace__(3, "BuildSweep",
                              "%d, IF-Frequency = %0.2fKhz,    Decimation(=2*cicDecimation) = %d, RBW_KHz = %d, "
                              "N_window = %d, N_avg(internal, external) = (%d, %d)",
                              4, s.ifFrequency_Mhz * 1000, 2 * s.cicDecimationRatio, rbw,
                              static_cast<int>(s.N_window), s.N_averaging_int, s.N_averaging_ext);
    else
        TraceClass::__Trace__(3, "BuildSweep",
                              "IF-Frequency = %0.2fKhz,    Decimation(=2*cicDecimation) = %d, RBW_KHz = %d, "
                              "N_window = %d, N_avg(internal, external) = (%d, %d)",
                              s.ifFrequency_Mhz * 1000, 2 * s.cicDecimationRatio, rbw, static_cast<int>(s.N_window),
                              s.N_averaging_int, s.N_averaging_ext);
}

bool RecordingSweepBuilder::LoadPremadeSweep()
{
    if (!usePremadeSweepBuild)
        return false;
    const std::optional<CompiledCodeCacheKey::Digest> key = SweepCacheKey(*this);
    if (!key) {
        TraceClass::__Trace__(3, "BuildSweep", "%s",
                              "Compiled code cache not used: the instrument database was not attached verified");
        return false;
    }
    const SweepParameters& settings = *sweepParameters;
    const std::string folderPath = GetSequencerCodeDirPath(settings);
    const CompiledCodeFolder folder(folderPath);
    if (!SweepCacheFolderTrusted(folder, folderPath))
        return false;
    // Each chip's init file, then its code file, opened in the folder that
    // was checked. They stay open from the check to the load: another
    // process pruning the folder in between cannot take them away.
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<CompiledCodeFile>> opened;
    for (int c = 0; c < numChips; ++c) {
        for (bool init : {true, false}) {
            const std::string name = CompiledCodeSerializer::FileName(settings.GetSweepName(), *key, c, init);
            paths.push_back(folderPath + name);
            std::string distrust;
            opened.push_back(folder.Open(name, distrust));
            if (!distrust.empty()) {
                TraceClass::__Trace__(2, "BuildSweep", "File %s not used, it is %s - rebuilding Sequencer code",
                                      paths.back().c_str(), distrust.c_str());
                return false;
            }
        }
        // The code file is named when both are missing.
        const std::size_t missing = opened.back() ? paths.size() - 2 : paths.size() - 1;
        if (!opened[missing]) {
            TraceClass::__Trace__(3, "BuildSweep", "File %s was missing - rebuilding Sequencer code",
                                  paths[missing].c_str());
            return false;
        }
    }

    const CompiledCodeLimits limits{static_cast<int>(plan.mapper->GetGroupsCount()),
                                    static_cast<int>(plan.baseFrequencies.size())};
    for (int c = 0; c < numChips; ++c) {
        ChipSweepData& chip = chipSweepData[static_cast<std::size_t>(c)];
        std::vector<SeqPage*>* lists[2] = {&chip.initCode, &chip.sweepProgram};
        for (int k = 0; k < 2; ++k) {
            const auto at = static_cast<std::size_t>(2 * c + k);
            const std::string& path = paths[at];
            std::string reason;
            if (!CompiledCodeSerializer::ReadCacheFile(opened[at]->Stream(), *key, limits, *lists[k], reason)) {
                TraceClass::__Trace__(2, "BuildSweep", "File %s was damaged (%s) - rebuilding Sequencer code",
                                      path.c_str(), reason.c_str());
                releaseSweepDataAndRecObj();
                return false;
            }
            // The pages do not own their record objects; the builder frees
            // them with the pages.
            for (SeqPage* page : *lists[k])
                for (RecordObject* record : page->GetRecordObj())
                    chip.loadedRecordObjects.push_back(record);
        }
    }
    // A served entry counts as new: the folder keeps the entries last used.
    for (const std::unique_ptr<CompiledCodeFile>& file : opened)
        file->MarkUsed();
    ifFrequency = samplingParams.ifFrequency_Mhz;
    TraceSamplingSummary(false);
    return true;
}

void RecordingSweepBuilder::CompileSweep()
{
    const bool dump = shouldMakeDebugDump();
    const std::string folder = dump ? *sweepDumpFolder : std::string();
    if (!plan.multiChip) {
        for (ChipSweepData& chip : chipSweepData) {
            SeqCompiler compiler;
            const std::vector<CompilerOutput> init = compiler.Compile(std::move(chip.initFunction), kSweepCompileBase);
            chip.initCode = SweepPagesOf(init, compiler.Pages());
            if (dump)
                compiler.GenerateListFile("compilerSweepInit", folder);
            compiler.SetStartStopPageFunc(std::move(chip.pageStartFunction), std::move(chip.pageStopFunction));
            HandOverTuneFunctions(chip);
            const std::vector<CompilerOutput> sweep = compiler.Compile(std::move(chip.sweepFunction), kSweepCompileBase);
            chip.sweepProgram = SweepPagesOf(sweep, compiler.Pages());
            if (dump)
                compiler.GenerateListFile("compilerSweep", folder);
        }
        return;
    }

    // Both programs are compiled balanced and with the page start and stop
    // code, the init's pages starting with their own start code (see
    // ChipSweepData::initPageStartFunction). The sweep compile sets the
    // sweep's start code and keeps the stop code. Each list leaves the
    // chips' records only for its own compile, so a failed init compile
    // leaves the sweep functions to the next release.
    std::vector<PILFunc> inits, initStarts, stops;
    for (ChipSweepData& chip : chipSweepData) {
        inits.push_back(std::move(chip.initFunction));
        initStarts.push_back(std::move(chip.initPageStartFunction));
        stops.push_back(std::move(chip.pageStopFunction));
    }
    SeqMCCompiler compiler;
    const auto init = compiler.Compile(std::move(inits), std::move(initStarts), std::move(stops));
    for (std::size_t c = 0; c < chipSweepData.size() && c < init.size(); ++c)
        chipSweepData[c].initCode = SweepPagesOf(init[c], compiler.GetCompiler(c).Pages());
    std::vector<PILFunc> sweeps, starts;
    for (ChipSweepData& chip : chipSweepData) {
        HandOverTuneFunctions(chip);
        sweeps.push_back(std::move(chip.sweepFunction));
        starts.push_back(std::move(chip.pageStartFunction));
    }
    std::vector<PILFunc> keepStops(starts.size());
    const auto sweep = compiler.Compile(std::move(sweeps), std::move(starts), std::move(keepStops));
    for (std::size_t c = 0; c < chipSweepData.size() && c < sweep.size(); ++c)
        chipSweepData[c].sweepProgram = SweepPagesOf(sweep[c], compiler.GetCompiler(c).Pages());
    if (dump) {
        for (IHWModule* module : model->GetHWModulesByClass("MedusanModule"))
            if (auto* chipModule = dynamic_cast<MedusanModule*>(module))
                chipModule->DumpRegisters(
                    Korvat::Infra::FileSystem::join_path(folder, "dumpRegs_" + module->GetMedusanUID() + ".txt"));
        compiler.GenerateListFile("compilerSweep", folder);
    }
}

void RecordingSweepBuilder::SavePremadeSweep()
{
    if (!usePremadeSweepBuild)
        return;
    const std::optional<CompiledCodeCacheKey::Digest> key = SweepCacheKey(*this);
    if (!key)
        return;
    for (const ChipSweepData& chip : chipSweepData)
        if (SweepPagesCarryTraces(chip.initCode) || SweepPagesCarryTraces(chip.sweepProgram)) {
            TraceClass::__Trace__(3, "BuildSweep", "%s",
                                  "Compiled code not cached: its pages carry traces, which the cache files cannot hold");
            return;
        }
    const std::string folderPath = GetSequencerCodeDirPath(*sweepParameters);
    const CompiledCodeFolder folder(folderPath, true);
    if (!SweepCacheFolderTrusted(folder, folderPath))
        return;
    // A file that cannot be written is traced and left out: the next build
    // finds it missing and compiles again.
    const std::string& name = sweepParameters->GetSweepName();
    bool written = true;
    for (int c = 0; c < static_cast<int>(chipSweepData.size()); ++c) {
        const ChipSweepData& chip = chipSweepData[static_cast<std::size_t>(c)];
        written &= folder.Write(CompiledCodeSerializer::FileName(name, *key, c, true), *key, chip.initCode);
        written &= folder.Write(CompiledCodeSerializer::FileName(name, *key, c, false), *key, chip.sweepProgram);
    }
    if (written)
        folder.Prune(name + CompiledCodeCacheKey::Hex(*key));
}

void RecordingSweepBuilder::AccountPages()
{
    maxPagesCommonDenominator = 1;
    for (int c = 0; c < static_cast<int>(chipSweepData.size()); ++c) {
        ChipSweepData& chip = chipSweepData[static_cast<std::size_t>(c)];
        // The trace below and the executors read the first and last page.
        if (chip.sweepProgram.empty())
            RaiseSweepCompileError(0x50000, __LINE__, "Chip " + std::to_string(c) + " has an empty sweep program");
        chip.rxPageSizes.assign(chip.sweepProgram.size(), 0);
        uint32_t rxTotal = 0;
        uint32_t codeTotal = 0;
        for (std::size_t k = 0; k < chip.sweepProgram.size(); ++k) {
            uint32_t rx = 0;
            for (RecordObject* record : chip.sweepProgram[k]->GetRecordObj())
                rx += record->GetSegmentSize();
            chip.rxPageSizes[k] = rx;
            rxTotal += rx;
            codeTotal += static_cast<uint32_t>(chip.sweepProgram[k]->codeWords.size());
        }
        chip.rxMemSize = rxTotal;
        const SeqPage& first = *chip.sweepProgram.front();
        const SeqPage& last = *chip.sweepProgram.back();
        TraceClass::__Trace__(3, "BuildSweep",
                              "ChipIdx = %d, # pages = %d, Code Size [F/L/T] = [%d, %d, %d], Rx Size [F/L/T] = [%d, "
                              "%d, %d]",
                              c, static_cast<int>(chip.sweepProgram.size()), static_cast<int>(first.codeWords.size()),
                              static_cast<int>(last.codeWords.size()), static_cast<int>(codeTotal),
                              static_cast<int>(first.GetMemCurrSize()), static_cast<int>(last.GetMemCurrSize()),
                              static_cast<int>(rxTotal));
        maxPagesCommonDenominator *= static_cast<uint32_t>(chip.sweepProgram.size());
    }
}
