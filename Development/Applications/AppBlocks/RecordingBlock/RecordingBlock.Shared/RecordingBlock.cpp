/*
 * Drives recordings on an attached instrument. The block holds its own sweep parameters as its
 * SweepParameters base, plus a port/antenna mapper, and compiles them into named entries of
 * builder, data parser and executor, one of which is loaded to run. Attaching comes first: it
 * creates the mapper and records the general parameters and the chip count that later calls use.
 * Port and antenna changes mark the block dirty, and Start then compiles and loads them as
 * DEFAULT_SETTINGS. loadedEntry keeps the running entry alive while loadedBuilder, loadedParser
 * and loadedExecutor point into it, and settingsLoaded gates Start and Stop.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"

#include <algorithm>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingCompiledSettings.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepChirpDataParser.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/TempSensorModule.h"
#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/RecordingProfileToSweepParams.h"

namespace {

constexpr ErrorsList INVALID_PARAMETER = 0x12;
constexpr ErrorsList SETTINGS_DIRTY = 4;
constexpr ErrorsList INIT_FAILED = 0xD0001;
constexpr ErrorsList NOT_INITIALIZED = 0xD0002;
constexpr ErrorsList NO_INSTRUMENT_TO_SAVE = 0xE0069;
constexpr ErrorsList HW_MODULE_NOT_SUPPORTED = 0x80001;

// Module class names by which chips are counted and temperature sensors are found.
constexpr const char* CHIP_MODULE_CLASS = "MedusanModule";
constexpr const char* TEMP_SENSOR_CLASS = "TempSensorModule";
constexpr const char* MAPPER_EMPTY = "PortAntennaMapper object is empty";
constexpr const char* PROFILE_MAPPER_EMPTY = "Require valid PortAntennaMapper object; is empty";
constexpr const char* PROFILE_CALCULATOR_EMPTY = "Require valid SamplingCalculator object; is empty";
constexpr const char* NO_INSTRUMENT_TEXT = "No connected instrument";


// Every path that needs the model comes through here, so a block with no instrument raises
// NOT_INITIALIZED naming the calling function.
IInstrumentModel& ModelOf(IConnectedInstrument* instrument, const char* function)
{
    if (!instrument) RAISE_XEXCEPTION_FOR(NOT_INITIALIZED, function, "No instrument is attached");
    return *instrument->GetModel();
}

}  // namespace

RecordingBlock::RecordingBlock(Korvat::Interface::Services& services, const std::string& settingFolder,
                               const std::string& dbFolder)
    : AppBlockBase(services, settingFolder, dbFolder)
{
    // Dirty from the start, so the first Start compiles and loads the default settings even if
    // nothing was changed.
    SetDirtyFlag();
}

RecordingBlock::~RecordingBlock()
{
    // Cleanup removes DEFAULT_SETTINGS, unloading it if it is loaded, before Unload drops any
    // other loaded entry and the named entries go.
    Cleanup();
    portAntennaMapper.reset();
    Unload();
    namedSettings.clear();
}

// ---------------------------------------------------------------- attaching

void RecordingBlock::AttachInstrument(IConnectedInstrument* instrument)
{
    AppBlockBase::AttachInstrument(instrument);
    // Outside the try, so a missing instrument raises NOT_INITIALIZED as is rather than
    // INIT_FAILED; the new mapper also marks the block dirty, so the next Start recompiles for
    // this instrument.
    ResetPortAntennaMapper();
    try {
        IInstrumentModel& model = ModelOf(instrument, "AttachInstrument");
        generalParams = std::make_unique<GeneralParametersTable>(model.GetInstrumentID(), "");
        const unsigned int calEnable = generalParams->GetValueAsUnsignedIntOrDefault("cal_enable", 0);
        execChipByChip = generalParams->GetValueAsUnsignedIntOrDefault("ExecChipByChip", 0) == 1;
        // ResetRFSources sizes the default RF sources by this count.
        numChips = static_cast<int32_t>(model.GetHWModulesByClass(CHIP_MODULE_CLASS).size());
        // Last: the calibration finds the mapper, the parameters and the chip
        // count in place.
        if (calEnable != 0) CalibrationBlockLib::ExecuteCalibration(instrument);
    } catch (const XException&) {
        // Any failure above drops the general parameters and the default entry, then reports only
        // INIT_FAILED; the mapper made before the try stays.
        Cleanup();
        RAISE_XEXCEPTION_FOR(INIT_FAILED, "AttachInstrument");
    }
}

void RecordingBlock::Disconnect()
{
    // The loaded executor may still talk to the chips when it goes (frame
    // lock): let it go while the device this block started is still there.
    Cleanup();
    AppBlockBase::Disconnect();
}

void RecordingBlock::Cleanup()
{
    // settingsLoaded is cleared whichever entry is loaded, so Start and Stop raise NOT_INITIALIZED
    // until the next load; named entries other than DEFAULT_SETTINGS survive.
    generalParams.reset();
    RemoveSettings(DEFAULT_SETTINGS);
    settingsLoaded = false;
}

void RecordingBlock::Unload()
{
    // The raw pointers are cleared before loadedEntry lets go, because they point into the entry
    // and it may be its last owner.
    loadedBuilder = nullptr;
    loadedParser = nullptr;
    loadedExecutor = nullptr;
    loadedEntry.reset();
    settingsLoaded = false;
}

// ------------------------------------------------------------------ mapping

Korvat::Recording::PortAntennaMapper& RecordingBlock::Mapper(const char* function, const char* message)
{
    // ResetPortAntennaMapper, run on attach, is what makes the mapper; until then the given
    // message is raised through the block's error services.
    if (!portAntennaMapper)
        Korvat::Interface::RaiseError(
            GetServices(),
            Korvat::Interface::Error(Korvat::Interface::ErrorSrcInfo::Here(__FILE__, function, __LINE__), message));
    return *portAntennaMapper;
}

void RecordingBlock::SetRecordingProfile(const Korvat::RecordingProfile& profile)
{
    Korvat::Recording::PortAntennaMapper& mapper = Mapper("SetRecordingProfile", PROFILE_MAPPER_EMPTY);
    const Korvat::Recording::SamplingParamsCalculator* calculator = GetSamplingCalculator();
    if (!calculator)
        Korvat::Interface::RaiseError(GetServices(),
                                      Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), PROFILE_CALCULATOR_EMPTY));
    // The setters below replace the calculator in place: work on a copy.
    const Korvat::Recording::SamplingParamsCalculator calculatorCopy(*calculator);
    Korvat::Recording::SetSweepParametersFromRecordingProfile(*this, mapper, profile, calculatorCopy,
                                                              BlockServices());
}

void RecordingBlock::AddPorts(const std::vector<int>& tx, const std::vector<int>& rx, const std::vector<int>& bypass)
{
    // A port or antenna change marks the block dirty, so the next Start recompiles; a loaded entry
    // keeps its own mapper copy until then.
    Mapper("AddPorts", MAPPER_EMPTY).AddPorts(tx, rx, bypass);
    SetDirtyFlag();
}

void RecordingBlock::AddPorts(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx,
                              const std::vector<int>& bypass)
{
    Mapper("AddPorts", MAPPER_EMPTY).AddPorts(masterChip, tx, rx, bypass);
    SetDirtyFlag();
}

void RecordingBlock::AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx)
{
    Mapper("AddAntennas", MAPPER_EMPTY).AddAntennas(tx, rx);
    SetDirtyFlag();
}

Korvat::Recording::PortAntennaMapper& RecordingBlock::GetPortAntennaMapper()
{
    return Mapper("GetPortAntennaMapper", MAPPER_EMPTY);
}

void RecordingBlock::ResetPortAntennaMapper()
{
    IInstrumentModel& model = ModelOf(GetAttachedInstrument(), "ResetPortAntennaMapper");
    portAntennaMapper =
        std::make_unique<Korvat::Recording::PortAntennaMapper>(BlockServices(), model.GetInstrumentID());
    SetDirtyFlag();
}

void RecordingBlock::ResetRFSources()
{
    // Uses the chip count that AttachInstrument recorded.
    RFSources().SetDefaultRFSources(numChips);
}

// --------------------------------------------------------- named settings

void RecordingBlock::SaveSettings(const std::string& name)
{
    IConnectedInstrument* instrument = GetAttachedInstrument();
    if (!instrument) RAISE_XEXCEPTION_FOR(NO_INSTRUMENT_TO_SAVE, "SaveSettings");
    // A new entry object: the one it replaces may be the loaded one, which
    // stays alive through loadedEntry until the next load repoints it.
    auto entry = std::make_shared<RecordingCompiledSettings>();
    // Stored before anything is compiled, replacing any earlier entry of that name; a throw in a
    // later step leaves the name mapped to an incomplete entry, which LoadSettings refuses.
    namedSettings[name] = entry;

    // A snapshot of the block's own parameters, so later edits to the block do not reach this
    // entry.
    entry->savedParameters = std::make_unique<SweepParameters>(static_cast<const SweepParameters&>(*this));
    // The entry's builder is new and holds nothing yet: clean settings would
    // leave it without programs, and the entry without anything to run. The
    // compiled-code cache keeps the rebuild of unchanged settings cheap.
    entry->savedParameters->SetDirtyFlag();
    // The entry gets its own committed copy of the mapper, so later AddPorts calls on the block's
    // mapper leave the compiled entry unchanged.
    auto mapper = std::make_shared<Korvat::Recording::PortAntennaMapper>(GetPortAntennaMapper());
    mapper->Commit();
    entry->savedMapper = mapper;
    entry->sweepBuilder = std::make_unique<RecordingSweepBuilder>(BlockServices(), instrument->GetModel());
    entry->sweepBuilder->SetSweepParameters(entry->savedParameters.get());
    // Order matters: the parser is made from the builder's sampling parameters and chip count,
    // which exist only after BuildSweep, and the executor is made last from the filled entry.
    entry->sweepBuilder->BuildSweep(*entry->savedMapper);
    InitSweepParser(entry.get());
    entry->sweepExecutor = CreateSweepExecutor(UsesChipByChip(), *entry);
}

void RecordingBlock::InitSweepParser(RecordingCompiledSettings* entry)
{
    RecordingSweepBuilder& builder = *entry->sweepBuilder;
    const Korvat::Recording::SamplingParams& params = builder.GetSamplingParams();
    const int chips = builder.GetNumChips();
    const uint64_t groups = entry->savedMapper->GetGroupsCount();
    const uint64_t frequencies = params.tuneFrequencies_Hz.size();
    // The policy is read from the block, whose parameters equal the entry's snapshot at save time;
    // the chirp parser takes the sampling parameters whole, the step-CW parser takes single values
    // from them.
    if (GetSamplingPolicy() == Korvat::CHIRP) {
        entry->dataParser =
            std::make_unique<RecordingSweepChirpDataParser>(params, chips, groups, frequencies, *entry->savedMapper);
    } else {
        entry->dataParser = std::make_unique<RecordingSweepStepCWDataParser>(
            params.ifFrequency_Mhz, params.N_averaging_ext, params.digitalLineupGain,
            static_cast<int>(params.parserConstant), chips, groups, frequencies, *entry->savedMapper);
    }
}

void RecordingBlock::LoadSettings(const std::string& name, IConnectedInstrument* instrument)
{
    auto found = namedSettings.find(name);
    if (found == namedSettings.end()) RAISE_XEXCEPTION_FOR(INVALID_PARAMETER, "LoadSettings");
    std::shared_ptr<RecordingCompiledSettings> entry = found->second;
    // An entry whose save failed part-way has nothing to run.
    if (!entry->IsComplete())
        RAISE_XEXCEPTION_FOR(INVALID_PARAMETER, "LoadSettings", "Settings " + name + " were not compiled");
    // A null instrument, as passed by ApplySettings, leaves the executor with the instrument it
    // already has.
    if (instrument) entry->sweepExecutor->SetInstrument(instrument);

    // The block takes back the entry's parameters and a fresh mapper copy, so edits made after
    // loading do not touch the entry.
    static_cast<SweepParameters&>(*this) = *entry->savedParameters;
    portAntennaMapper = std::make_unique<Korvat::Recording::PortAntennaMapper>(*entry->savedMapper);
    // Holding the entry here keeps it alive through a later RemoveSettings, or a SaveSettings
    // under the same name, while the raw pointers below still use it.
    loadedEntry = entry;
    loadedBuilder = entry->sweepBuilder.get();
    loadedParser = entry->dataParser.get();
    loadedExecutor = entry->sweepExecutor.get();
    // The saved parameters were marked dirty for their builder; clearing the flag here keeps a
    // Start right after the load from compiling again.
    ClearDirtyFlag();
    loadedExecutor->PerformInit();
    // Set only once PerformInit returns; an init that throws leaves the flag as it was.
    settingsLoaded = true;
}

void RecordingBlock::ApplySettings()
{
    // Compiles the block's current state into DEFAULT_SETTINGS and loads it, keeping the
    // executor's current instrument.
    SaveSettings(DEFAULT_SETTINGS);
    LoadSettings(DEFAULT_SETTINGS, nullptr);
}

void RecordingBlock::RemoveSettings(const std::string& name)
{
    auto found = namedSettings.find(name);
    if (found == namedSettings.end()) return;
    std::shared_ptr<RecordingCompiledSettings> entry = std::move(found->second);
    namedSettings.erase(found);
    // Removing the loaded entry unloads it, so Start and Stop raise NOT_INITIALIZED until another
    // load.
    if (entry == loadedEntry) Unload();
}

// ---------------------------------------------------------------- running

void RecordingBlock::Start()
{
    // Pending changes are first compiled and loaded as DEFAULT_SETTINGS; with no changes, Start
    // runs whatever entry is loaded.
    if (IsDirty()) ApplySettings();
    if (!settingsLoaded) RAISE_XEXCEPTION_FOR(NOT_INITIALIZED, "Start");
    loadedExecutor->Start();
}

void RecordingBlock::Stop()
{
    // Unlike Start, Stop never compiles; it only stops a loaded entry.
    if (!settingsLoaded) RAISE_XEXCEPTION_FOR(NOT_INITIALIZED, "Stop");
    loadedExecutor->Stop();
}

void RecordingBlock::Trigger()
{
    CheckLoadedAndClean("Trigger");
    loadedExecutor->Trigger();
}

void RecordingBlock::ResetMedusanChips()
{
    // Reconnecting needs the id of an earlier connection; without one this only traces and
    // returns.
    if (GetLastDeviceId().empty()) {
        TraceClass::__Trace__(3, "ResetMedusanChips", "%s",
                              "Reconnect only works after a normal connection has been initialized at least once");
        return;
    }
    // Copied before Disconnect, which runs Cleanup and the base class's disconnect.
    const std::string deviceId = GetLastDeviceId();
    Disconnect();
    AttachOrConnect(deviceId);
    // The reconnected instrument is handed to the executor of the RESET_SETTINGS entry; if that
    // name was never saved, INVALID_PARAMETER is raised.
    LoadSettings(RESET_SETTINGS, GetAttachedInstrument());
}

// ------------------------------------------------------------ information

void RecordingBlock::EnableRawDataFetching(bool enable)
{
    CheckParser("EnableRawDataFetching");
    loadedParser->EnableRawDataFetching(enable);
}

void RecordingBlock::SetNumRecordingSlots(unsigned int count)
{
    // N_SLOTS is a static of the parser class, so the count applies to every parser of every
    // block.
    RecordingSweepDataParser::N_SLOTS = count;
}

unsigned int RecordingBlock::GetNumRecordingSlots()
{
    return RecordingSweepDataParser::N_SLOTS;
}

BlockSystemInfo RecordingBlock::GetSystemInfo()
{
    BlockSystemInfo info;
    IInstrumentModel& model = ModelOf(GetAttachedInstrument(), "GetSystemInfo");
    info.numOfChips = static_cast<int32_t>(model.GetHWModulesByClass(CHIP_MODULE_CLASS).size());
    // Temperatures are read only when general parameters are held and ReadChipTemperature is
    // nonzero; otherwise only the chip count is filled.
    if (!generalParams || generalParams->GetValueAsUnsignedIntOrDefault("ReadChipTemperature", 0) == 0) return info;
    const std::vector<IHWModule*> sensors = model.GetHWModulesByClass(TEMP_SENSOR_CLASS);
    if (sensors.empty()) RAISE_XEXCEPTION_FOR(HW_MODULE_NOT_SUPPORTED, "GetSystemInfo");
    // The record has room for a fixed number of sensors; later ones are not read.
    const std::size_t count = std::min<std::size_t>(sensors.size(), BlockSystemInfo::MAX_TEMPERATURES);
    // For example, with three sensors and room for two, the first two are read; any of them that
    // is not a TempSensorModule raises HW_MODULE_NOT_SUPPORTED.
    for (std::size_t i = 0; i < count; ++i) {
        auto* sensor = dynamic_cast<TempSensorModule*>(sensors[i]);
        if (!sensor) RAISE_XEXCEPTION_FOR(HW_MODULE_NOT_SUPPORTED, "GetSystemInfo");
        sensor->Read(info.temperatures[i]);
    }
    return info;
}

std::string RecordingBlock::GetDevicesSN()
{
    IConnectedInstrument* instrument = GetAttachedInstrument();
    if (!instrument) return NO_INSTRUMENT_TEXT;
    std::string text;
    for (IDeviceCom* device : instrument->GetAllDevices()) text += device->GetName() + ";";
    // Names are joined with ';' and the last separator dropped: devices A and B give "A;B", and no
    // devices give an empty string.
    if (!text.empty()) text.pop_back();
    return text;
}
