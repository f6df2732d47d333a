/*
 * Holds each chip's sweep results and the ownership rules around them. The constructor sizes a
 * per-port receive-gain cache from the model's "MedusanModule" count. The chip-indexed getters
 * check the chip, and the page where one is given, against the built results before handing
 * anything out. releaseSweepDataAndRecObj frees the pages, the record objects and every IL
 * function no compile took, and leaves numChips empty records. powerToGainstep maps a transmit
 * power and frequency to a gain step, either from a frequency table or from a linear formula over
 * general-parameter keys.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Database/TableBase.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace DBID {

// Chip-number prefix of database names, zero-padded to three digits: chip 5 gives "M005_". A wider
// number such as 1234 gives "M1234_", which still fits the 16-byte buffer.
std::string prefix(int chip)
{
    char text[16];
    std::snprintf(text, sizeof text, "M%03d_", chip);
    return text;
}

// Chip 5 gives "M005_RxLineup".
std::string RxLineup(int chip)
{
    return prefix(chip) + "RxLineup";
}

}  // namespace DBID

namespace {

// Port stride of rxGainSteps: chip c's port p is entry c × 24 + p.
constexpr int kSweepPortsPerChip = 24;

// Reports this source's __FILE__ with the caller's function name and line. It never returns, so
// callers need no path after the call.
[[noreturn]] void RaiseSweepBuilderError(ErrorsList code, const char* function, int line,
                                         const std::string& reason = "")
{
    RaiseXException(1, code, 0, reason, __FILE__, function, line);
}

}  // namespace

// numChips counts the model's "MedusanModule" hardware modules. Every receive gain step starts at
// -1, meaning none emitted yet; two chips give 48 entries.
RecordingSweepBuilder::RecordingSweepBuilder(Korvat::Interface::Services& s, IInstrumentModel* m)
    : services(s), model(m)
{
    generalParameters = std::make_unique<GeneralParametersTable>(model->GetInstrumentID(), "");
    numChips = static_cast<int>(model->GetHWModulesByClass("MedusanModule").size());
    rxGainSteps.assign(static_cast<std::size_t>(numChips) * kSweepPortsPerChip, -1);
}

// Frees whatever the last build left, including functions no compile took.
RecordingSweepBuilder::~RecordingSweepBuilder()
{
    releaseSweepDataAndRecObj();
}

namespace {

// Every function reachable through calls from `f`.
void CollectSweepCalls(const ILFunction& f, std::set<ILFunction*>& found)
{
    // The insert result makes sure each function is walked once, so a function reached along two
    // paths, or a call cycle, is not visited again. A function calling itself is skipped.
    for (const auto& [tag, called] : f.GetCalledFuncs())
        if (called != nullptr && called != &f && found.insert(called).second) CollectSweepCalls(*called, found);
}

}  // namespace

// Only a tuning function that the sweep function calls under that function's own tag is released,
// for the compile to take. Every other one stays owned and is freed with the record.
void RecordingSweepBuilder::HandOverTuneFunctions(ChipSweepData& chip)
{
    if (!chip.sweepFunction) return;
    const auto& called = chip.sweepFunction->GetCalledFuncs();
    for (std::unique_ptr<ILFunction>& tune : chip.ownedTuneFunctions)
        if (tune && called.count(tune->GetFuncTag()) != 0 && called.at(tune->GetFuncTag()) == tune.get())
            (void)tune.release();
}

void RecordingSweepBuilder::FreeUncompiledFunctions()
{
    // The functions the commands made for a chip's functions (recordings,
    // register writes) are reachable only through their calls; the compile
    // that takes a function frees them, so whatever it never took is freed
    // here.
    std::set<ILFunction*> called;
    // Tuning functions are owned by ownedTuneFunctions and freed when it is cleared. They are kept
    // out of the deletion below so that one called by another function is not deleted twice.
    std::set<ILFunction*> tunes;
    for (ChipSweepData& chip : chipSweepData) {
        for (const PILFunc* f : {&chip.initFunction, &chip.sweepFunction, &chip.pageStartFunction,
                                 &chip.pageStopFunction, &chip.initPageStartFunction})
            if (*f) CollectSweepCalls(**f, called);
        for (const std::unique_ptr<ILFunction>& tune : chip.ownedTuneFunctions)
            if (tune) {
                tunes.insert(tune.get());
                CollectSweepCalls(*tune, called);
            }
    }
    // A set holds each reachable function once, so none is deleted twice. The chips' root
    // functions themselves go with the resets below.
    for (ILFunction* f : called)
        if (tunes.count(f) == 0) delete f;
    for (ChipSweepData& chip : chipSweepData) {
        chip.initFunction.reset();
        chip.sweepFunction.reset();
        chip.pageStartFunction.reset();
        chip.pageStopFunction.reset();
        chip.initPageStartFunction.reset();
        // tuneFunctions holds raw pointers to functions freed here, so it is cleared with them.
        chip.tuneFunctions.clear();
        chip.ownedTuneFunctions.clear();
    }
}

void RecordingSweepBuilder::releaseSweepDataAndRecObj()
{
    FreeUncompiledFunctions();
    for (ChipSweepData& chip : chipSweepData) {
        for (SeqPage* page : chip.sweepProgram) delete page;
        chip.sweepProgram.clear();
        for (SeqPage* page : chip.initCode) delete page;
        chip.initCode.clear();
        for (RecordObject* record : chip.recordObjects) delete record;
        chip.recordObjects.clear();
        for (RecordObject* record : chip.loadedRecordObjects) delete record;
        chip.loadedRecordObjects.clear();
    }
    // Keeps the emptied records and grows or trims the list to numChips. Afterwards the
    // chip-indexed getters accept chips 0 to numChips - 1.
    chipSweepData.resize(static_cast<std::size_t>(numChips));
}

namespace {

ChipSweepData& CheckedSweepChip(std::vector<ChipSweepData>& chips, int chip, const char* function, int line)
{
    // Checked against the records present, not against numChips.
    if (chip < 0 || static_cast<std::size_t>(chip) >= chips.size())
        RaiseSweepBuilderError(0xE006C, function, line);
    return chips[static_cast<std::size_t>(chip)];
}

}  // namespace

std::vector<SeqPage*>& RecordingSweepBuilder::GetSweepProgram(int chip)
{
    return CheckedSweepChip(chipSweepData, chip, "GetSweepProgram", __LINE__).sweepProgram;
}

std::vector<RecordObject*>& RecordingSweepBuilder::GetRecordingObjects(int chip)
{
    return CheckedSweepChip(chipSweepData, chip, "GetRecordingObjects", __LINE__).recordObjects;
}

SeqPage* RecordingSweepBuilder::GetInitCode(int chip)
{
    ChipSweepData& data = CheckedSweepChip(chipSweepData, chip, "GetInitCode", __LINE__);
    // A chip whose init program was never built has no page to hand out.
    if (data.initCode.empty()) RaiseSweepBuilderError(0xE006C, "GetInitCode", __LINE__, "No init code built");
    return data.initCode.front();
}

uint32_t RecordingSweepBuilder::GetRxMemSize(int chip)
{
    return CheckedSweepChip(chipSweepData, chip, "GetRxMemSize", __LINE__).rxMemSize;
}

std::size_t RecordingSweepBuilder::GetNumRxPages(int chip)
{
    return CheckedSweepChip(chipSweepData, chip, "GetNumRxPages", __LINE__).rxPageSizes.size();
}

uint32_t RecordingSweepBuilder::GetRxPageSize(int chip, int page)
{
    const ChipSweepData& data = CheckedSweepChip(chipSweepData, chip, "GetRxPageSize", __LINE__);
    if (page < 0 || static_cast<std::size_t>(page) >= data.rxPageSizes.size())
        RaiseSweepBuilderError(6, "GetRxPageSize", __LINE__);
    return data.rxPageSizes[static_cast<std::size_t>(page)];
}

int RecordingSweepBuilder::powerToGainstep(double powerDbm, double frequencyMhz)
{
    // Without the "PowerToGainStepMode" key, or with mode 0, the formula below applies. Any mode
    // other than 0 or 1 raises.
    if (generalParameters->Contains("PowerToGainStepMode")) {
        const int mode = generalParameters->GetValueAsInt("PowerToGainStepMode");
        if (mode == 1) {
            // The table is opened on first use and kept for later calls.
            if (!powerToGainStepTable)
                powerToGainStepTable = std::make_unique<TableBase>(Database::GetInstance(), model->GetInstrumentID(),
                                                                   "PowerToGainStepTable", "Freq, GainStep", "Freq");
            const double none = std::nan("");
            // Selects the nearest-below row for frequencyMhz, with the other four lookup values
            // passed as NaN.
            powerToGainStepTable->LookupImp(LOOKUP_NEAREST_BELOW, frequencyMhz, none, none, none, none);
            double freq = 0;
            double gainStep = 0;
            powerToGainStepTable->GetRowValues(&freq, &gainStep);
            // The table's current query result, when there is one, is reset once the row has been
            // read.
            if (DbQueryResult* result = powerToGainStepTable->GetCurrentResult()) result->Reset();
            return static_cast<int>(gainStep);
        }
        if (mode != 0)
            RaiseSweepBuilderError(0xD0009, "powerToGainstep", __LINE__, "Selected powerToGainStep mode not supported");
    }
    const double offset = generalParameters->Contains("powerOffset") ? generalParameters->GetValueAsDouble("powerOffset")
                                                                      : 20.0;
    const double slope = generalParameters->Contains("freqSlopeDb") ? generalParameters->GetValueAsDouble("freqSlopeDb")
                                                                     : 7.0;
    const double zeroAtt = generalParameters->Contains("freqZeroAttInMhz")
                               ? generalParameters->GetValueAsDouble("freqZeroAttInMhz")
                               : 6000.0;
    // Take the defaults (offset 20, slope 7, zero-attenuation frequency 6000 MHz) at 6000 MHz: -20
    // dBm gives v = 14, and -35 dBm gives 7. Every 30 dB of power moves the result 14 steps, and
    // frequencies above 6000 MHz raise it through the slope.
    const double v = ((frequencyMhz / zeroAtt - 1) * slope + (powerDbm + offset)) * 14 / 30 + 14;
    // Clamped as a double: a step far out of range (or NaN from a bad key)
    // never reaches the int conversion.
    const double step = std::round(v);
    if (!(step > 0)) return 0;
    // Rounded steps above 14 clamp to 14, so the formula's result lies between 0 and 14.
    return step > 14 ? 14 : static_cast<int>(step);
}
