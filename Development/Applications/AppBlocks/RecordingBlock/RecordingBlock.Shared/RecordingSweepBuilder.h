#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepBuilder.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

class SweepParameters;
class IInstrumentModel;
class GeneralParametersTable;
class TableBase;
class Context;
class TraceMetadata;
class ILParamShort;
class ISequencerCommand;
class IPortStateCommand;
class ITuneFrequencyCommand;
class MedusanRxLineupCommand;
class TxGainCommand;
class RxGainCommand;
class MultichipSyncCommand;
class TRModule;
class TimerModule;
class TxLineupModule;
enum PortState : int;
namespace Korvat::Recording {
class PowerManagementCommand;
}

// What a sweep build leaves for one chip. The builder deletes the pages and
// record objects (releaseSweepDataAndRecObj). The IL functions belong here,
// with every function they call, until a compile takes them; the release
// frees those that no compile took (a build that failed on the way).
struct ChipSweepData {
    ChipSweepData() = default;
    ChipSweepData(const ChipSweepData&) = delete;
    ChipSweepData& operator=(const ChipSweepData&) = delete;
    ChipSweepData(ChipSweepData&&) = default;
    ChipSweepData& operator=(ChipSweepData&&) = default;

    PILFunc initFunction;
    PILFunc sweepFunction;
    PILFunc pageStartFunction;
    PILFunc pageStopFunction;
    // Multi-chip mode: the start code of the init program's pages. Nothing
    // is powered down ahead of a chip's first page, so it leaves out the
    // power-management power-up, whose bit writes need the register values
    // that only the init program writes.
    PILFunc initPageStartFunction;
    std::vector<SeqPage*> initCode;
    std::vector<SeqPage*> sweepProgram;
    // One per recording step of a build; empty after a cache load.
    std::vector<RecordObject*> recordObjects;
    // The record objects a cache load created with its pages: the pages do
    // not own them, so the builder frees them with the pages.
    std::vector<RecordObject*> loadedRecordObjects;
    std::vector<uint32_t> rxPageSizes;
    uint32_t rxMemSize = 0;
    // Called by the sweep function, one per frequency step in sweep order.
    std::vector<ILFunction*> tuneFunctions;
    // The tuning functions until the sweep's compile takes those the sweep
    // function calls; the rest (a chip that never tunes) stay here.
    std::vector<std::unique_ptr<ILFunction>> ownedTuneFunctions;
};

// The values of one build, read once from the settings and the general
// parameters (see BuildSweep).
struct SweepBuildPlan {
    const Korvat::Recording::IPortAntennaMapper* mapper = nullptr;
    bool multiChip = false;
    bool loChain = false;
    int loPort = -1;  // chip-local
    std::vector<std::string> loOrder;
    double seqClockMhz = 0;  // half the digital PLL clock
    int seqClockMhzInt = 0;
    unsigned int cyclesPerMs = 0;
    unsigned int cyclesPer100us = 0;
    double digitalPllClockMhz = 0;
    unsigned int frameLockWait = 0;  // 0: no frame lock
    unsigned int gainPolicy = 3;
    bool backwardCompatible = true;
    Korvat::SamplingPolicy samplingPolicy = Korvat::FAST_STEP_CW;
    double txPower = 0;  // dBm
    std::vector<double> baseFrequencies;     // GHz, as the settings give them
    std::vector<double> workingFrequencies;  // GHz, in sweep order
    Korvat::RFSource rf0 = Korvat::RF_SOURCE_0;
    Korvat::RFSource rfOther = Korvat::RF_SOURCE_1;
};

// One chip's objects and its state while its programs are written; lives for
// that chip's part of the build.
struct SweepChipBuild {
    int chip = 0;
    ILFunction* sweep = nullptr;  // the "MainSweep" function being written
    Context* context = nullptr;

    ISequencerCommand* chipInit = nullptr;
    IPortStateCommand* portState = nullptr;
    MedusanRxLineupCommand* rxLineup = nullptr;
    TxGainCommand* txGain = nullptr;
    RxGainCommand* rxGain = nullptr;
    ITuneFrequencyCommand* tune = nullptr;
    MultichipSyncCommand* mcSync = nullptr;
    Korvat::Recording::PowerManagementCommand* power = nullptr;
    TRModule* tr = nullptr;
    TimerModule* timer = nullptr;
    TxLineupModule* txLineup = nullptr;

    // The port plan of the current group: the chip's ports in the mapper's
    // order, as global numbers and (transmit, receive) as local indexes.
    int group = -1;
    std::vector<int> txPorts;
    std::vector<int> rxPorts;
    std::vector<int> bypassPorts;
    std::vector<int> localTxPorts;
    std::vector<int> localRxPorts;
    // By local index: 0 idle, 1 transmit, 2 receive, 3 bypass.
    std::vector<PortState> portStates;
    std::vector<Korvat::RFSource> portRfSources;
    bool gainChanged = false;
};

// Turns frozen sweep settings, a port/antenna mapping and an instrument model
// into each chip's init program, paged sweep program, record objects and
// receive-memory page sizes, or takes them from the compiled-code cache.
//
// Single-threaded: a build changes the gain caches of the model's gain
// commands and the code generator's process-wide state, so no other build,
// calibration or recording may use the same model (or compile) meanwhile.
class RecordingSweepBuilder : public ISweepBuilder {
public:
    RecordingSweepBuilder(Korvat::Interface::Services& services, IInstrumentModel* model);
    ~RecordingSweepBuilder() override;
    RecordingSweepBuilder(const RecordingSweepBuilder&) = delete;
    RecordingSweepBuilder& operator=(const RecordingSweepBuilder&) = delete;

    void SetSweepParameters(SweepParameters* parameters) { sweepParameters = parameters; }
    SweepParameters* GetSweepParameters() const { return sweepParameters; }

    // Builds only while the settings are dirty and clears the flag when done.
    void BuildSweep(const Korvat::Recording::IPortAntennaMapper& mapper) override;

    // The chip-indexed getters raise 0xE006C for a chip outside the results.
    std::vector<SeqPage*>& GetSweepProgram(int chip) override;
    std::vector<RecordObject*>& GetRecordingObjects(int chip) override;
    // The first init page; 0xE006C also when the chip has none.
    SeqPage* GetInitCode(int chip);
    Korvat::Recording::SamplingParams& GetSamplingParams() { return samplingParams; }
    int GetNumChips() const { return numChips; }
    uint32_t GetMaxPagesCommonDenominator() const { return maxPagesCommonDenominator; }
    uint32_t GetRxMemSize(int chip);
    std::size_t GetNumRxPages(int chip);
    // Code 6 for a page outside the chip's pages.
    uint32_t GetRxPageSize(int chip, int page);

    // The transmit gain step of a power (dBm) at a frequency (MHz).
    int powerToGainstep(double powerDbm, double frequencyMhz);
    void releaseSweepDataAndRecObj();

    void EnableSweepDump(const std::string& folder);
    void DisableSweepDump() { sweepDumpFolder.reset(); }
    bool shouldMakeDebugDump();
    const std::optional<std::string>& GetSweepDumpFolder() const { return sweepDumpFolder; }
    // Writes the PLL-lock classification of the "PLL_locked" traces.
    void PrintLockingPLLresults(const std::vector<std::shared_ptr<TraceMetadata>>& records);
    static void Split(const std::string& text, char separator, std::vector<std::string>& pieces);

    // The report file of PrintLockingPLLresults.
    static constexpr const char* kPllReportPath = "c:/temp/PLL_lockResults.txt";

    // Internal steps of BuildSweep, one source file per concern.
    // Plan and flow (RecordingSweepBuild.cpp).
    // A frequency of the sampling parameters (Hz) as the build holds it: GHz
    // from the whole number of Hz.
    static double ToSweepGHz(double hz);
    // A frequency (GHz) in label texts: as an output stream writes a double.
    static std::string FrequencyText(double ghz);
    // Reads the settings and keys of a build into `plan` (steps before the
    // release of the previous results).
    void ReadBuildPlan(const Korvat::Recording::IPortAntennaMapper& mapper);
    // rf0 (the transmit source of group 0's first transmit port) and rfOther.
    void TakeSweepRfSources();
    // "MC_RxLO_Order" split at ',' in multi-chip mode (0x3000E without it).
    void ReadLoOrder();
    // Hooks, plan, release of the previous results, frequency lists and the
    // digital lineup gain: everything before the cache or the programs.
    void BeginBuild(const Korvat::Recording::IPortAntennaMapper& mapper);
    void TakeDigitalLineupGain();
    // Every chip's IL functions, record objects and tuning functions.
    void BuildAllChipPrograms();
    // Just before the chip's sweep function goes to a compile: leaves with
    // the chip's record only the tuning functions it does not call (the
    // compile takes the others).
    static void HandOverTuneFunctions(ChipSweepData& chip);
    // Deletes the chips' IL functions that no compile took, with the
    // functions they call.
    void FreeUncompiledFunctions();
    void EndBuild();
    void FormChipPortPlan(SweepChipBuild& chip, int group) const;
    // The LO predecessor of the group's master chip, -1 without one.
    int LoPredecessor(int group) const;
    void TraceSamplingSummary(bool building);

    // The chip's programs (RecordingSweepProgram.cpp).
    void LookUpChipObjects(SweepChipBuild& chip);
    void BuildChipPrograms(SweepChipBuild& chip);
    // A balancing section of the multi-chip compiler; nothing outside
    // multi-chip mode.
    void BalanceStart(SweepChipBuild& chip);
    void BalanceEnd(SweepChipBuild& chip, uint32_t weight);

    // Gains (RecordingSweepGains.cpp).
    // Refuses, before anything is emitted, a group the gain policy cannot
    // program: under the per-port policies (1, 2) every group needs a
    // transmit port.
    void CheckGroupsForGainPolicy();
    // Fills the chip's gain commands' tables for step f (no code).
    void SetGainTablesOfStep(SweepChipBuild& chip, int f);
    void EmitGainSection(SweepChipBuild& chip, int f);
    // Policy 1, and policy 2 at the first step: the tables' gains.
    void EmitDigitalGainSection(SweepChipBuild& chip, int f);
    void EmitTxGainSteps(SweepChipBuild& chip, int f);
    void EmitFixedRxGains(SweepChipBuild& chip);

    // Compiling, cache and page accounting (RecordingSweepCompile.cpp).
    // True when every chip's programs came from the cache.
    bool LoadPremadeSweep();
    void CompileSweep();
    void SavePremadeSweep();
    void AccountPages();

    Korvat::Interface::Services services;
    IInstrumentModel* model = nullptr;
    std::unique_ptr<GeneralParametersTable> generalParameters;
    SweepParameters* sweepParameters = nullptr;
    std::vector<ChipSweepData> chipSweepData;
    double ifFrequency = 0;  // MHz
    int numChips = 0;
    uint32_t maxPagesCommonDenominator = 1;
    Korvat::Recording::SamplingParams samplingParams;
    std::unique_ptr<TableBase> powerToGainStepTable;
    std::optional<std::string> sweepDumpFolder;
    std::vector<int> rxGainSteps;  // chip × 24 + port: last emitted receive gain, dB; -1 none
    bool usePremadeSweepBuild = false;

    // The current build's plan and loop counters (one per chip).
    SweepBuildPlan plan;
    std::vector<std::unique_ptr<ILParamShort>> loopCounters;
};
