// The recording block over an instrument of the test database on software
// boards: attaching, named settings, the loaded and clean checks, slots, the
// reference division. Sweeps are really built and compiled; the executor is
// a scripted one, so that a frame needs no chip run.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CBCRecordingSweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingCompiledSettings.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "dbfixtures/DbFixtures.h"
#include "recordingblock/RecordingBlockTestSupport.h"
#include "recordingblock/SweepBuilderRig.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "softboard/SoftController.h"
#include "support/TempDir.h"

using PhasorList = RecordingBlock::PhasorList;
using SweepBuilderTest::SweepRig;

namespace {

// A function-local static collects the trace lines of every block in the process. Tests clear it
// rather than replace it.
std::vector<std::string>& BlockTraces()
{
    static std::vector<std::string> lines;
    return lines;
}

void KeepBlockTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char* function, const char* text)
{
    BlockTraces().push_back(std::to_string(severity) + " " + function + ": " + text);
}

void ListenToBlockTraces()
{
    // The static initializer registers the callback only once per process. Later calls only clear
    // the lines collected so far.
    static const bool listening = (TraceClass::AddTraceCallback(&KeepBlockTrace), true);
    (void)listening;
    BlockTraces().clear();
}

// What the scripted executors of one block were asked, in order.
struct ExecScript {
    // Each entry is the executor's serial, a space and the call name, for example "2 Start".
    std::vector<std::string> calls;
    // When set, Record throws before any parsing, so the block's handling of a failed frame can be
    // tested.
    bool failRecord = false;
};

// Records a frame without chips: one page of chip 0 holding, for every
// group and frequency, a tone on each receive port.
class ScriptedExecutor : public ISweepExecutor {
public:
    // The serial comes from the block's running count, so the first executor made is 1, the next
    // 2, and so on.
    ScriptedExecutor(ExecScript& script, int serial, RecordingCompiledSettings& entry)
        : script(script), serial(serial), entry(entry)
    {
    }
    void PerformInit() override { Note("PerformInit"); }
    void Record() override
    {
        Note("Record");
        // The throw comes before the parser is touched, so nothing is written for the failed
        // frame.
        if (script.failRecord) throw std::runtime_error("chip run failed");
        const Korvat::Recording::IPortAntennaMapper& mapper = *entry.savedMapper;
        RecordingBlockTest::Page page;
        // Groups come from the entry's saved mapper and the frequency count from its saved
        // parameters, so the page matches whatever settings the entry was built with.
        const int frequencies = static_cast<int>(entry.savedParameters->GetFrequencyList().size());
        for (int g = 0; g < static_cast<int>(mapper.GetGroupsCount()); ++g)
            for (int f = 0; f < frequencies; ++f)
                page.Add(g, f, mapper.GetGroupRxPorts(g), 8, 4.0, [](int port, int, int i) {
                    // Each segment has 8 samples at rate 4.0 repeating A, 0, -A, 0 with A = 100 ×
                    // port, a tone at a quarter of the rate whose size grows with the port. For
                    // example, port 2 gives 200, 0, -200, 0.
                    return static_cast<int16_t>(i % 4 == 0 ? 100 * port : i % 4 == 2 ? -100 * port : 0);
                });
        // The whole frame is one page of chip 0 parsed without accumulation.
        entry.dataParser->Parse(page.Objects(), false, 0);
    }
    void DummyRecord() override { Note("DummyRecord"); }
    void Start() override { Note("Start"); }
    void Stop() override { Note("Stop"); }
    void Trigger() override { Note("Trigger"); }
    void SetInstrument(IConnectedInstrument*) override { Note("SetInstrument"); }

private:
    void Note(const std::string& what) { script.calls.push_back(std::to_string(serial) + " " + what); }
    ExecScript& script;
    int serial;
    RecordingCompiledSettings& entry;
};

// The block with its executors replaced by scripted ones; the real choice is
// still made and its class kept.
class ScriptedBlock : public RecordingBlock {
public:
    using RecordingBlock::RecordingBlock;
    using AppBlockBase::LoadInstrumentCapabilities;

    ExecScript script;
    std::vector<std::string> realExecutors;
    // 0 or 1 replaces the block's choice when the real executor is made.
    int forcedChoice = -1;
    int made = 0;

protected:
    // The real executor is still built so the block's own choice can be recorded by its type. The
    // block is then given the scripted executor, bound to the same entry.
    std::unique_ptr<ISweepExecutor> CreateSweepExecutor(bool chipByChip, RecordingCompiledSettings& entry) override
    {
        std::unique_ptr<ISweepExecutor> real =
            RecordingBlock::CreateSweepExecutor(forcedChoice < 0 ? chipByChip : forcedChoice == 1, entry);
        const ISweepExecutor& object = *real;
        realExecutors.push_back(typeid(object) == typeid(CBCRecordingSweepExecutor) ? "chip by chip"
                                : typeid(object) == typeid(RecordingSweepExecutor) ? "all chips"
                                                                                    : "other");
        // The pre-increment numbers executors from 1, matching the serials expected in
        // script.calls.
        return std::make_unique<ScriptedExecutor>(script, ++made, entry);
    }
};

// An instrument of the device database with `chips` chips on software
// boards and a block attached to it, with a group transmitting on port 0
// and receiving on 1 and 2, and two frequencies.
struct BlockRig {
    // general adds named settings to the database, attach = false leaves attaching to the test,
    // and sql adds extra database rows. Every rig starts with two frequencies, 3.0 and 3.1, and
    // power -10, so a freshly applied entry has these values.
    explicit BlockRig(int chips = 1, std::vector<std::pair<std::string, std::string>> general = {},
                      bool attach = true, const std::string& sql = "")
        : rig(chips, std::move(general), SweepRig::kDevice, false, sql)
    {
        // Traces are cleared before connecting, so only this rig's block lines are kept.
        ListenToBlockTraces();
        instrument = &rig.chip.Connect();
        block = std::make_unique<ScriptedBlock>(rig.services, rig.chip.Folder(), rig.chip.Folder());
        if (attach) block->AttachInstrument(instrument);
        block->LoadInstrumentCapabilities(rig.model->GetInstrumentID());
        block->RFSources().SetDefaultRFSources(chips);
        block->SetFrequencyVector({3.0, 3.1});
        block->SetPower(-10);
    }
    ~BlockRig() { block.reset(); }

    SweepRig rig;
    IConnectedInstrument* instrument = nullptr;
    std::unique_ptr<ScriptedBlock> block;
};

// Returns the XException that f throws. Any other std::exception fails the test and is rethrown.
// If nothing is thrown, the test fails and a default-built XException with code 1 is returned, so
// the caller's checks fail instead of crashing.
XException BlockRaised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not an XException: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no XException";
    return XException(1, "", 0, "", 0, "", "", "", 0);
}

int BlockCode(const std::function<void()>& f)
{
    return BlockRaised(f).Code();
}

}  // namespace

TEST(RecordingBlockFresh, RefusesEverythingUntilAnInstrumentIsAttachedAndSettingsApplied)
{
    ListenToBlockTraces();
    TestSupport::TempDir dir;
    DbFixtures::MakeGlobals(dir.str());
    RecordingTest::TestServices services;
    RecordingBlock block(services.services, dir.str(), dir.str());
    // With no instrument attached, the chip count is -1.
    EXPECT_EQ(block.GetNumChips(), -1);
    EXPECT_TRUE(block.IsDirty());
    EXPECT_EQ(BlockCode([&] { block.Stop(); }), 0xD0002);
    EXPECT_EQ(BlockCode([&] { block.Trigger(); }), 0xD0002);
    EXPECT_EQ(BlockCode([&] { block.Record(); }), 0xD0002);
    EXPECT_EQ(BlockCode([&] { block.DummyRecord(); }), 0xD0002);
    // Dirty from the start: Start applies, and there is nothing to save for.
    const XException start = BlockRaised([&] { block.Start(); });
    EXPECT_EQ(start.Code(), 0xE0069);
    EXPECT_EQ(start.Description(), "Error isn't recognized: 917609");
    EXPECT_EQ(start.Function(), "SaveSettings");
    // Once the dirty flag is cleared, Start no longer applies settings and fails with the same
    // code as the other recording calls.
    block.ClearDirtyFlag();
    EXPECT_EQ(BlockCode([&] { block.Start(); }), 0xD0002);

    EXPECT_EQ(block.GetDevicesSN(), "No connected instrument");
    // These mapper calls throw Korvat::Interface::Error, not XException, so they are caught
    // directly here.
    for (const auto& call : std::vector<std::function<void()>>{[&] { block.AddPorts({0}, {1}, {}); },
                                                               [&] { block.AddAntennas({0}, {1}); },
                                                               [&] { block.GetPortAntennaMapper(); }}) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const Korvat::Interface::Error& e) {
            EXPECT_EQ(e.Message(), "PortAntennaMapper object is empty");
        }
    }
    EXPECT_EQ(services.ReportedCount(), 3);

    BlockTraces().clear();
    // Resetting before any connection only writes a severity-3 trace and does not throw.
    block.ResetMedusanChips();
    EXPECT_EQ(BlockTraces(),
              std::vector<std::string>{
                  "3 ResetMedusanChips: Reconnect only works after a normal connection has been initialized at least once"});
}

TEST(RecordingBlockFresh, PhasorDividerIsTheTextbookFormula)
{
    std::vector<std::pair<double, double>> out(2);
    // The arguments are real and imaginary parts, so element 0 is (1 + 2i) / (3 + 4i) = (11 + 2i)
    // / 25 = 0.44 + 0.08i, and element 1 is i / 0.
    RecordingBlock::PhasorDivider({1, 0}, {2, 1}, {3, 0}, {4, 0}, out);
    EXPECT_NEAR(out[0].first, 0.44, 1e-15);
    EXPECT_NEAR(out[0].second, 0.08, 1e-15);
    // No special cases: a zero divisor gives what the division gives.
    EXPECT_TRUE(std::isnan(out[1].first));
    EXPECT_TRUE(std::isnan(out[1].second));
    // Lists shorter than the dividends are refused, not read past.
    std::vector<std::pair<double, double>> shortOut(1);
    // The first call has an output list of one for two dividends. The second has a divisor
    // real-part list of one. Both are refused with 0x12.
    EXPECT_EQ(BlockCode([&] { RecordingBlock::PhasorDivider({1, 2}, {1, 2}, {1, 2}, {1, 2}, shortOut); }), 0x12);
    EXPECT_EQ(BlockCode([&] { RecordingBlock::PhasorDivider({1, 2}, {1, 2}, {1}, {1, 2}, out); }), 0x12);
}

TEST(RecordingBlockSettings, ApplyLoadsASweepAndADirtySetterStopsRecordingUntilTheNextStart)
{
    BlockRig rig;
    ScriptedBlock& block = *rig.block;
    EXPECT_EQ(block.GetNumChips(), 1);
    block.AddPorts({0}, {1, 2}, {});
    block.ApplySettings();
    EXPECT_TRUE(block.IsSettingsLoaded());
    EXPECT_FALSE(block.IsDirty());
    // Applying makes one executor and only initializes it. Start is not called.
    EXPECT_EQ(block.script.calls, std::vector<std::string>{"1 PerformInit"});
    EXPECT_EQ(block.GetLoadedBuilder()->GetNumChips(), 1);

    // Slot ids keep counting up within a pool even when each slot is released before the next
    // Record.
    for (int expected : {1, 2, 3, 4}) {
        const Korvat::SlotId slot = block.Record();
        EXPECT_EQ(slot.Value(), expected);
        block.ReleaseRecord(slot);
    }
    const Korvat::SlotId held = block.Record();

    // Any setter marks the block dirty. All five recording calls are then refused with code 4,
    // including the release of a slot taken before.
    block.SetPower(-5);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { block.Trigger(); }, [&] { block.Record(); }, [&] { block.ReleaseRecord(held); },
             [&] { block.ReserveRecord(); }, [&] { block.RecordToReserved(); }}) {
        const XException e = BlockRaised(call);
        EXPECT_EQ(e.Code(), 4);
        EXPECT_EQ(e.Description(), "ApplySettings must be called before recording");
    }
    // What does not record still works on the loaded entry.
    block.Stop();
    block.DummyRecord();
    // The loaded entry still answers with one phasor per frequency, 2, for group 0 and port 1.
    EXPECT_EQ(block.GetRecordingResult(held, 0, 1).size(), 2u);

    block.script.calls.clear();
    // Start sees the dirty flag and applies again, which makes executor 2 before initializing and
    // starting it. The new power -5 is kept.
    block.Start();
    EXPECT_EQ(block.script.calls, (std::vector<std::string>{"2 PerformInit", "2 Start"}));
    EXPECT_EQ(block.GetPower(), -5);
    // A new pool: ids start again.
    EXPECT_EQ(block.Record().Value(), 1);
    block.Trigger();
    EXPECT_EQ(block.script.calls.back(), "2 Trigger");
}

TEST(RecordingBlockSettings, SlotCountBelowThreeFailsTheNextApplyAndKeepsTheLoadedEntryUsable)
{
    BlockRig rig;
    ScriptedBlock& block = *rig.block;
    block.AddPorts({0}, {1, 2}, {});
    EXPECT_EQ(RecordingBlock::GetNumRecordingSlots(), 3u);
    block.ApplySettings();
    // This spends slot id 1 of the first pool.
    block.ReleaseRecord(block.Record());

    // The slot count is static and shared by every block, so the test sets it back to 3 before the
    // end.
    RecordingBlock::SetNumRecordingSlots(2);
    EXPECT_EQ(RecordingBlock::GetNumRecordingSlots(), 2u);
    try {
        // The refusal arrives as a plain std::runtime_error, not an XException.
        block.ApplySettings();
        FAIL() << "applied";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Incorrect number of slots");
    }
    // The entry it replaced is still the loaded one, alive and recording.
    EXPECT_TRUE(block.IsSettingsLoaded());
    // The previous pool continues, so the next id is 2.
    EXPECT_EQ(block.Record().Value(), 2);
    // The half-built entry cannot be loaded.
    EXPECT_EQ(BlockCode([&] { block.LoadSettings(RecordingBlock::DEFAULT_SETTINGS); }), 0x12);

    // Applying clean settings again still gives a sweep to run.
    RecordingBlock::SetNumRecordingSlots(3);
    // The failed apply left the block clean, yet ApplySettings still builds a fresh entry. Its
    // pool starts again at id 1.
    EXPECT_FALSE(block.IsDirty());
    block.ApplySettings();
    const Korvat::SlotId again = block.Record();
    EXPECT_EQ(again.Value(), 1);
    EXPECT_EQ(block.GetRecordingResult(again, 0, 2).size(), 2u);
}

TEST(RecordingBlockSettings, NamedSettingsLoadByNameAndAnUnknownNameChangesNothing)
{
    BlockRig rig;
    ScriptedBlock& block = *rig.block;
    block.AddPorts({0}, {1, 2}, {});
    // "two" keeps one group and power -10. The changes after it go only into the default entry
    // that ApplySettings loads.
    block.SaveSettings("two");
    block.SetPower(-3);
    block.AddPorts({3}, {4, 5}, {});
    block.ApplySettings();
    ASSERT_EQ(block.GetPortAntennaMapper().GetGroupsCount(), 2u);
    // The pointer is kept so the test can tell whether a later load replaced the loaded executor.
    ISweepExecutor* loaded = block.GetLoadedExecutor();

    const XException e = BlockRaised([&] { block.LoadSettings("nothing"); });
    EXPECT_EQ(e.Code(), 0x12);
    EXPECT_EQ(e.Description(), "Invalid parameter");
    EXPECT_EQ(block.GetLoadedExecutor(), loaded);
    EXPECT_EQ(block.GetPower(), -3);
    EXPECT_EQ(block.GetPortAntennaMapper().GetGroupsCount(), 2u);
    EXPECT_FALSE(block.IsDirty());

    // The saved entry brings its own settings and mapping back.
    block.script.calls.clear();
    // Executor 1 is the one SaveSettings made for "two", ahead of the apply's executor 2. Loading
    // with an instrument hands it the instrument before initializing it.
    block.LoadSettings("two", rig.instrument);
    EXPECT_EQ(block.script.calls, (std::vector<std::string>{"1 SetInstrument", "1 PerformInit"}));
    EXPECT_EQ(block.GetPower(), -10);
    EXPECT_EQ(block.GetPortAntennaMapper().GetGroupsCount(), 1u);
    EXPECT_NE(block.GetLoadedExecutor(), loaded);

    // Cleanup drops only the default entry.
    block.Cleanup();
    EXPECT_FALSE(block.IsSettingsLoaded());
    EXPECT_EQ(BlockCode([&] { block.Record(); }), 0xD0002);
    block.LoadSettings("two");
    EXPECT_TRUE(block.IsSettingsLoaded());
    // Removing the loaded named entry unloads it. Removing a name never saved is silently ignored.
    block.RemoveSettings("two");
    block.RemoveSettings("never saved");
    EXPECT_FALSE(block.IsSettingsLoaded());
    EXPECT_EQ(block.GetLoadedExecutor(), nullptr);
}

TEST(RecordingBlockSettings, ExecutorFollowsTheChipCountAndExecChipByChip)
{
    struct Case {
        int chips;
        const char* execChipByChip;
        bool chipByChip;
    };
    // One chip always runs chip by chip, even with "0". With two chips, only "1" selects chip by
    // chip, and both "0" and "2" give all chips.
    for (const Case& c : {Case{1, "0", true}, Case{2, "2", false}, Case{2, "1", true}, Case{2, "0", false}}) {
        SCOPED_TRACE(std::to_string(c.chips) + " chips, ExecChipByChip " + c.execChipByChip);
        BlockRig rig(c.chips, {{"ExecChipByChip", c.execChipByChip}});
        EXPECT_EQ(rig.block->UsesChipByChip(), c.chipByChip);
    }
    // What a save makes of either choice.
    BlockRig rig(1);
    rig.block->AddPorts({0}, {1, 2}, {});
    rig.block->SaveSettings("chosen");
    rig.block->forcedChoice = 0;
    rig.block->SaveSettings("forced");
    // Each SaveSettings builds a real executor: first the block's own choice for one chip, then
    // the one forced to all chips.
    EXPECT_EQ(rig.block->realExecutors, (std::vector<std::string>{"chip by chip", "all chips"}));
}

TEST(RecordingBlockAttach, ACalibrationThatCannotRunFailsTheAttachAndCleansUp)
{
    // The database has none of the calibration's keys.
    BlockRig rig(1, {{"cal_enable", "1"}}, false);
    const XException e = BlockRaised([&] { rig.block->AttachInstrument(rig.instrument); });
    EXPECT_EQ(e.Code(), 0xD0001);
    EXPECT_EQ(e.Description(), "Initialization failed");
    EXPECT_EQ(e.ReasonDescription(), "");
    EXPECT_FALSE(rig.block->IsSettingsLoaded());
    // The failed attach unloads the settings but leaves the instrument attached.
    EXPECT_EQ(rig.block->GetAttachedInstrument(), rig.instrument);
}

TEST(RecordingBlockRecords, AFailedFrameLeavesNoSlotOpenOrLocked)
{
    BlockRig rig;
    ScriptedBlock& block = *rig.block;
    block.AddPorts({0}, {1, 2}, {});
    block.ApplySettings();
    block.script.failRecord = true;
    // More failures than slots: a slot kept by any of them would stop the next.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        try {
            block.Record();
            FAIL() << "recorded";
        } catch (const std::runtime_error& e) {
            // The executor's error reaches the caller unchanged.
            EXPECT_STREQ(e.what(), "chip run failed");
        }
    }
    block.script.failRecord = false;
    const Korvat::SlotId a = block.Record();
    const Korvat::SlotId b = block.Record();
    // Two successful records in a row get distinct slots, which shows the failures left every slot
    // free.
    EXPECT_NE(a.Value(), b.Value());
}

TEST(RecordingBlockRecords, DivideByRefDividesEveryReceivePortByTheGroupsLast)
{
    BlockRig rig(1);
    ScriptedBlock& block = *rig.block;
    // Group 0 receives on 3, 5 and 7. Its last port, 7, is the reference the other two are divided
    // by.
    block.AddPorts({0}, {3, 5, 7}, {});
    block.AddPorts({10}, {11}, {});
    block.ApplySettings();
    const Korvat::SlotId slot = block.Record();
    const PhasorList reference{{3, 4}, {2, 0}};
    const PhasorList p3{{1, 2}, {0, 0}};
    const PhasorList p5{{-1, 0.5}, {4, 2}};
    const PhasorList lone{{9, 9}, {1, 1}};
    block.SetRecordingResult(slot, 0, 3, p3);
    block.SetRecordingResult(slot, 0, 5, p5);
    block.SetRecordingResult(slot, 0, 7, reference);
    block.SetRecordingResult(slot, 10, 11, lone);

    block.DivideByRef(slot);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(block.GetRecordingResult(slot, 0, 3)[i], p3[i] / reference[i]);
        EXPECT_EQ(block.GetRecordingResult(slot, 0, 5)[i], p5[i] / reference[i]);
    }
    // Worked example: (1 + 2i) / (3 + 4i) = (11 + 2i) / 25 = 0.44 + 0.08i.
    EXPECT_EQ(block.GetRecordingResult(slot, 0, 3)[0], std::complex<double>(0.44, 0.08));
    EXPECT_EQ(block.GetRecordingResult(slot, 0, 7), reference);
    // A group whose only receive port is its reference keeps its recorded values. Here the second
    // group is reached by its index rather than by its transmit port.
    EXPECT_EQ(block.GetRecordingResultByGroupIndex(slot, 1, 11), lone);

    // A reference shorter than the divided list refuses it untouched.
    const PhasorList divided = block.GetRecordingResult(slot, 0, 3);
    block.SetRecordingResult(slot, 0, 7, PhasorList{{1, 0}});
    EXPECT_EQ(BlockCode([&] { block.DivideByRef(slot); }), 0x12);
    EXPECT_EQ(block.GetRecordingResult(slot, 0, 3), divided);
}

TEST(RecordingBlockInfo, DevicesSerialsAndSystemInfo)
{
    BlockRig rig(2);
    // Serials are joined with ';' in chip order.
    EXPECT_EQ(rig.block->GetDevicesSN(), "uid-0;uid-1");
    const BlockSystemInfo info = rig.block->GetSystemInfo();
    EXPECT_EQ(info.numOfChips, 2);
    // With ReadChipTemperature left unset, every temperature reads 0.
    for (double t : info.temperatures) EXPECT_EQ(t, 0.0);
}

// The record holds 50 temperatures: of 51 sensors the first 50 are read, the
// last one is not.
TEST(RecordingBlockInfo, MoreSensorsThanTheRecordHoldsFillItAndTheRestAreNotRead)
{
    std::string sensors;
    for (int i = 0; i < 51; ++i)
        sensors += "INSERT INTO HWModulesTable VALUES('T_sensor_" + std::to_string(100 + i) +
                   "', 'TempSensorModule', '', 'Medusan:B0:0', '');";
    // The extra rows place 51 temperature sensors on the board of the only chip.
    BlockRig rig(1, {{"ReadChipTemperature", "1"}}, true, sensors);
    SoftBoard::Board& board = rig.rig.chip.Board("uid-0");
    board.GetController().SetTemperature(25.5);
    // The bus log is cleared, so only the traffic of GetSystemInfo is counted.
    rig.rig.chip.bus.ClearLog();
    const BlockSystemInfo info = rig.block->GetSystemInfo();
    EXPECT_EQ(info.numOfChips, 1);
    for (double t : info.temperatures) EXPECT_EQ(t, 25.5);
    int sensorReads = 0;
    for (const std::vector<uint8_t>& frame : rig.rig.chip.bus.Frames())
        if (frame.size() > 7 && frame[7] == 9) ++sensorReads;  // the I2C request
    // Exactly 50 sensor requests were sent, one per slot of the record, and none for the 51st
    // sensor.
    EXPECT_EQ(sensorReads, 50);
}
