// The device recorder on software boards: frames of a known scene recorded
// through the recording block over the library's USB device accessor, divided
// by their references, saved and handed out with the slot locks the caller
// asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/Recorder/Impl/Recorder.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"
#include "boardscene/BoardScene.h"
#include "softboard/SoftBus.h"
#include "softboard/SoftChip.h"

using BoardScene::BoardsRig;
using Korvat::Recording::Recorder;
using Korvat::Recording::RecordId;
using Korvat::Recording::RecorderObjs;

namespace {

// A logger that keeps only DEBUG messages, each stored as "function: message", so a test can match
// the exact profiling line.
class DebugLines : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity severity, const std::string& message, const char*, const char* function,
                  int32_t) override
    {
        if (severity == Korvat::Interface::LogSeverity::DEBUG) lines.push_back(std::string(function) + ": " + message);
    }
    void flush() override {}
    std::vector<std::string> lines;
};

// The device started, its recorder made by the factory by profile name and
// the chips' scenes mapped from the cache files the block just wrote.
struct RecorderRig {
    // rig is declared before device, so the rig already exists when StartDevice runs in the
    // initializer list. Swapping the member order would call it on a rig that is not yet built.
    explicit RecorderRig(const BoardScene::RigOptions& options) : rig(options), device(rig.StartDevice()) {}

    // Builds the recorder for the profile, requires it to be the device Recorder, then arms the
    // chips' scenes from the cache folder using the recorder's sampling parameters. A return of 0
    // from Arm is treated as no cache file. A second call replaces objs.
    Recorder& Make(const std::string& profile = "Sensor")
    {
        objs = Korvat::Recording::RecorderFactory(rig.services.services).CreateRecorder(rig.accessor, device, profile);
        auto* recorder = dynamic_cast<Recorder*>(objs->recorder.get());
        if (recorder == nullptr) throw std::runtime_error("not a device recorder");
        if (scenes.Arm(rig.CacheFolder(), recorder->GetSamplingParams(), rig.Chips()) == 0)
            throw std::runtime_error("no cache file");
        return *recorder;
    }

    BoardsRig rig;
    Korvat::Id device;
    std::unique_ptr<RecorderObjs> objs;
    BoardScene::CachedScenes scenes;
};

// One-board options with the two-group profile; keys are passed through to the rig's test
// services.
BoardScene::RigOptions OneBoard(RecordingTest::TestServices::Keys keys = {})
{
    BoardScene::RigOptions options;
    options.profileSql.push_back(BoardScene::ProfileSql(BoardScene::TwoGroupsOneBoard()));
    options.keys = std::move(keys);
    return options;
}

// Returns the what() of a std::exception thrown by f, or "no failure" when f returns, so expected
// outcomes compare as strings.
std::string FailureText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

struct SceneCase {
    const char* name;
    int boards;
    bool parallelUsb;
    double rbwKHz;  // 80 kHz averages two windows on the chip
};

class RecorderScene : public testing::TestWithParam<SceneCase> {};

}  // namespace

TEST_P(RecorderScene, EveryFrameGivesTheScenesRatiosToTheReference)
{
    const SceneCase& c = GetParam();
    BoardScene::StepCwProfile profile =
        c.boards == 1 ? BoardScene::TwoGroupsOneBoard() : BoardScene::TwoGroupsTwoBoards();
    profile.rbwKHz = c.rbwKHz;
    BoardScene::RigOptions options;
    options.boards = c.boards;
    options.profileSql = {BoardScene::ProfileSql(profile)};
    options.extra = {{"mcUseParallelUSBTransactions", c.parallelUsb ? "1" : "0"}};
    RecorderRig r(options);
    Recorder& recorder = r.Make();
    // Averaging follows the resolution bandwidth: 80 kHz gives N_averaging_int 2 and 200 kHz gives
    // 1.
    EXPECT_EQ(recorder.GetSamplingParams().N_averaging_int, c.rbwKHz < 100 ? 2 : 1);
    EXPECT_EQ(recorder.GetFrequencies_Hz(), (std::vector<double>{3e9, 3.5e9}));

    recorder.Start();
    // Three frames in a row must each match the scene, with no chip reporting a failure after any
    // of them.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const RecordId id = recorder.Record(false);
        for (SoftBoard::Chip* chip : r.rig.Chips()) ASSERT_EQ(chip->Failure(), "");
        BoardScene::ExpectSceneRatios(profile.groups, 2, [&](int tx, int rx) { return id.GetPhasors(Korvat::Interface::PortPair{tx, rx}); });
    }
    recorder.Stop();
}

// Each case is named by its name field, so a result reads for example
// Boards/RecorderScene.EveryFrameGivesTheScenesRatiosToTheReference/TwoBoardsParallelUsb.
INSTANTIATE_TEST_SUITE_P(Boards, RecorderScene,
                         testing::Values(SceneCase{"OneBoard", 1, false, 200}, SceneCase{"OneBoardAveraged", 1, false, 80},
                                         SceneCase{"TwoBoards", 2, false, 200},
                                         SceneCase{"TwoBoardsAveraged", 2, false, 80},
                                         SceneCase{"TwoBoardsParallelUsb", 2, true, 200},
                                         SceneCase{"TwoBoardsParallelUsbAveraged", 2, true, 80}),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

TEST(DeviceRecorder, ChirpFramesHoldEveryBinOfEveryChirp)
{
    BoardScene::RigOptions options;
    options.internalTuner = true;
    options.profileSql = {BoardScene::ProfileSql(BoardScene::ChirpProfile{"Chirp", {{{0}, {1, 2}}}})};
    RecorderRig r(options);
    Recorder& recorder = r.Make("Chirp");
    // Values are not checked here: any tone will do.
    for (SoftBoard::Chip* chip : r.rig.Chips())
        chip->SetScene([](const SoftBoard::RecordingContext&) { return SoftBoard::Tone{{1500.0, 300.0}, 0.05}; });
    const Korvat::Recording::SamplingParams& sampling = recorder.GetSamplingParams();
    // Every pair must hold one phasor per sub-band sample per tune frequency: for example, 8
    // sub-band samples over 5 tune frequencies give 40.
    const std::size_t perPair = sampling.subBandSamples * sampling.tuneFrequencies_Hz.size();
    // Keeps the size check from passing vacuously, since a zero product would also match empty
    // phasor lists.
    ASSERT_GT(perPair, 0u);

    recorder.Start();
    for (int frame = 0; frame < 2; ++frame) {
        const RecordId id = recorder.Record(false);
        EXPECT_EQ(r.rig.Chips()[0]->Failure(), "");
        for (const auto& pair : recorder.GetPortPairs()) EXPECT_EQ(id.GetPhasors(pair).size(), perPair);
    }
    recorder.Stop();
}

TEST(DeviceRecorder, ADeviceThisProcessDoesNotHoldIsRefusedBeforeAttaching)
{
    BoardsRig rig(OneBoard());
    const std::vector<Korvat::Id> devices = rig.accessor->GetDevices(true);
    ASSERT_EQ(devices.size(), 1u);
    rig.accessor->Connect(devices[0]);  // listed and opened, not started: status 1
    // With the bus log cleared, an empty request list afterwards proves the refused constructor
    // sent nothing to the board.
    rig.bus->ClearLog();
    const Korvat::RecordingProfile profile = DbFixtures::StepCwProfileOneChip();
    try {
        std::make_shared<Recorder>(rig.services.services, rig.accessor, devices[0], profile, "Soft");
        FAIL() << "no failure";
    } catch (const Korvat::Interface::NoDeviceConnectedError& e) {
        EXPECT_EQ(e.Message(), "No device connected");
    }
    EXPECT_THAT(rig.services.ReportedErrors(), testing::HasSubstr("No device connected"));
    EXPECT_TRUE(rig.bus->Requests().empty());
    // No instrument is left attached for the device after the refusal.
    EXPECT_EQ(rig.accessor->GetInstrument(devices[0]), nullptr);
}

TEST(DeviceRecorder, ProfilingLogsTheWholeMillisecondsOfEachFrame)
{
    RecorderRig r(OneBoard({{"Debug_profiling.recording", "1"}}));
    r.rig.services.services.config->enableDevMode();
    auto logger = std::make_shared<DebugLines>();
    r.rig.services.services.logger = logger;
    int64_t reads = 0;
    // The fake clock alternates between 0 and 12.9 ms on successive reads, so one frame spans 12.9
    // ms; the log shows 12, the whole milliseconds.
    Recorder::SetProfilingClock([&reads] { return std::chrono::nanoseconds(reads++ % 2 == 0 ? 0 : 12'900'000); });
    Recorder& recorder = r.Make();
    recorder.Start();
    recorder.Record(false);
    // Restores the default clock, which is set through a static call, so the fake does not carry
    // over into later tests.
    Recorder::SetProfilingClock(nullptr);
    EXPECT_THAT(logger->lines, testing::Contains("Record: Time to run recording: 12 ms"));
    // Exactly two clock reads for the single recorded frame.
    EXPECT_EQ(reads, 2);
}

TEST(DeviceRecorder, ProfilingIsADeveloperSetting)
{
    // The same profiling key without enableDevMode yields no timing line.
    RecorderRig r(OneBoard({{"Debug_profiling.recording", "1"}}));
    auto logger = std::make_shared<DebugLines>();
    r.rig.services.services.logger = logger;
    Recorder& recorder = r.Make();
    recorder.Start();
    recorder.Record(false);
    EXPECT_THAT(logger->lines, testing::Not(testing::Contains(testing::HasSubstr("Time to run recording"))));
}

// The pool has three slots: a lock kept by every frame leaves none free.
TEST(DeviceRecorder, KeepLockedHandsTheCallerExactlyOneReadLock)
{
    RecorderRig r(OneBoard());
    Recorder& recorder = r.Make();
    recorder.Start();
    // Five records without keepLocked leave no slot held, as the three kept records below still
    // succeed.
    for (int i = 0; i < 5; ++i) recorder.Record(false);
    std::vector<RecordId> kept;
    for (int i = 0; i < 3; ++i) kept.push_back(recorder.Record(true));
    // All three slots now hold a kept read lock, so a fourth record fails.
    EXPECT_EQ(FailureText([&] { recorder.Record(false); }), "No free slots");
    for (const RecordId& id : kept) id.Unlock();
    // Unlocking each kept id frees its slot, and recording works again.
    EXPECT_EQ(FailureText([&] { recorder.Record(false); }), "no failure");
}

TEST(DeviceRecorder, AFailedSaveReleasesTheFramesSlot)
{
    RecorderRig r(OneBoard());
    Recorder& recorder = r.Make();
    recorder.Start();  // saving off: the saver part does not start
    // Enabling the saver after Start leaves it enabled but not started, so every save fails.
    r.objs->phasorSaver->Enable();
    // Four failing records, one more than the pool's three slots: if a failed save kept its slot,
    // the fourth would fail with "No free slots" instead.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FailureText([&] { recorder.Record(false); }), "PhasorsSaver save has been called before start") << i;
}

TEST(DeviceRecorder, FactoryMakesADeviceRecorderByProfileEvenWhenSimulating)
{
    // Recorder.Simulate is on, yet the factory given a profile still returns the device Recorder.
    BoardsRig rig(OneBoard({{"Recorder.Simulate", "1"}}));
    const Korvat::Id device = rig.StartDevice();
    std::unique_ptr<RecorderObjs> objs = Korvat::Recording::RecorderFactory(rig.services.services)
                                             .CreateRecorder(rig.accessor, device, DbFixtures::StepCwProfileOneChip());
    ASSERT_NE(dynamic_cast<Recorder*>(objs->recorder.get()), nullptr);
    // The one-chip step profile gives one port pair.
    EXPECT_EQ(objs->recorder->GetPortPairs().size(), 1u);
    // The saver is the recorder's own part and keeps it alive.
    std::weak_ptr<Korvat::Recording::IRecorder> recorder = objs->recorder;
    objs->recorder.reset();
    EXPECT_FALSE(recorder.expired());
    objs->phasorSaver.reset();
    EXPECT_TRUE(recorder.expired());
}
