// Recording from software boards through the C interface: the library's own
// accessor over libusb reaches mock USB boards (umockdev) that forward to the
// boards, and the device recorder that setting a profile makes records the
// scene the chips hear.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/ProtocolReq.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/KorvatLib/SessionSeams.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/Recorder/Impl/IRecorderFactory.h"
#include "Libraries/Recorder/Impl/Recorder.h"
#include "boardscene/BoardScene.h"
#include "dbfixtures/DbFixtures.h"
#include "session/support/ApiFixture.h"
#include "softboard/LeakageScene.h"
#include "softboard/SoftBus.h"
#include "support/OperationalLogReader.h"
#include "support/SmallDisk.h"
#include "umockdev/MockUsb.h"

using namespace SessionTest;

namespace {

// The library's accessor over libusb, trusting the fixtures' root key.
class UsbAccessors : public Korvat::Interface::IDeviceAccessorFactory {
public:
    std::unique_ptr<Korvat::Interface::IDeviceAccessor> CreateDeviceAccessor(
        Korvat::Interface::Services& services) const override
    {
        return std::make_unique<Korvat::Device::DeviceAccessor>(services, nullptr, nullptr, nullptr,
                                                                DbFixtures::RootKeys().publicKeyText);
    }
};

std::string WriteConfig(const SettingsFolder& settings, bool simulatedDevice, const std::string& extraIni = "")
{
    std::string ini = "[Setting]\npath=" + settings.folder() + "\n[Recorder]\nSimulate=0\n[DeviceAccessor]\n";
    ini += simulatedDevice ? "Simulate=1\nSimModel=kHome\n" : "Simulate=0\n";
    return TestSupport::WriteFile(settings.folder() + "/device.ini", ini + extraIni);
}

using Frame = std::map<std::pair<int, int>, std::vector<std::complex<double>>>;

// Software boards behind mock USB boards, the recording set "Soft" in the
// settings folder's database, and sessions whose recorders get the scenes.
class DeviceRecordingTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MockUsb::Testbed::InMockEnvironment()) << "run under umockdev-wrapper";
        const int boards = GetParam();
        profile = boards == 1 ? BoardScene::TwoGroupsOneBoard() : BoardScene::TwoGroupsTwoBoards();
        for (int i = 0; i < boards; ++i) {
            SoftBoard::BoardSpec spec;
            spec.deviceAddress = static_cast<uint8_t>(i + 1);
            spec.strings[0] = boards == 1 ? "uid-1" : DbFixtures::DeviceBoardUid("Soft", i);
            if (boards == 1) spec.strings[2] = "Soft";
            const Korvat::Id id = bus.AddBoard(spec);
            BoardScene::PrepareChip(bus.GetBoard(id).GetChip());
            chips.push_back(&bus.GetBoard(id).GetChip());
            chipOfBoard[bus.GetBoard(id).Spec().strings[0]] = chips.back();
            testbed.AddBoard(bus, id);
        }
        // The device numbers its chips in the order of its boards, which is
        // the order the bus enumerated them: the test database's aliases are
        // templated, and templated aliases take the boards in that order. A
        // database that needs chip 0 on a given board names its UID instead.
        auto accessor = std::make_shared<std::shared_ptr<Korvat::Interface::IDeviceAccessor>>();
        standIns.Install(
            [this, accessor](Korvat::Recording::RecorderObjs& objs) {
                auto* recorder = dynamic_cast<Korvat::Recording::Recorder*>(objs.recorder.get());
                ASSERT_NE(recorder, nullptr);
                std::vector<SoftBoard::Chip*> inOrder;
                const std::vector<Korvat::Id> devices = (*accessor)->GetDevices(false);
                ASSERT_EQ(devices.size(), 1u);
                for (const auto& board : (*accessor)->GetDeviceInfo(devices[0]).boards)
                    inOrder.push_back(chipOfBoard.at(board.uid));
                EXPECT_GT(scenes.Arm(settings.folder() + "/BuiltSweep", recorder->GetSamplingParams(), inOrder), 0);
            },
            [accessor](std::shared_ptr<Korvat::Interface::IDeviceAccessor>& made) { *accessor = made; });
        Korvat::SessionSeams seams = Korvat::GetSessionSeams();
        seams.deviceAccessorFactory = std::make_shared<UsbAccessors>();
        Korvat::SetSessionSeams(seams);
    }

    // The recording set "Soft"; with `loCalibration` the chips hear the LO
    // leakage until the recorder's scenes are armed.
    void MakeSet(bool loCalibration)
    {
        BoardScene::MakeRecordingSet(settings.folder() + "/DB", "Soft", GetParam(), {BoardScene::ProfileSql(profile)},
                                     {{"mcUseParallelUSBTransactions", GetParam() > 1 ? "1" : "0"}}, false,
                                     loCalibration);
        if (!loCalibration) return;
        lineup0WhileMeasuring1.assign(chips.size(), {});
        for (std::size_t c = 0; c < chips.size(); ++c)
            chips[c]->SetScene([this, c, leakage = SoftBoard::CalibrationLeakageScene()](
                                   const SoftBoard::RecordingContext& at) {
                const auto i0 = at.LastWrite(0x2046);
                const auto i1 = at.LastWrite(0x2056);
                if (i0 && i1 && *i1 > *i0)
                    lineup0WhileMeasuring1[c][std::lround(1000 * SoftBoard::DecodedPll0GHz(at.chip, 0.04))] = {
                        static_cast<int16_t>(at.chip.Peek(0x2046)), static_cast<int16_t>(at.chip.Peek(0x2047))};
                return leakage(at);
            });
    }

    // One session: three frames, every non-reference pair of the last kept.
    Frame RecordThreeFrames()
    {
        Frame last;
        EXPECT_EQ(Senvaro_Initialize(WriteConfig(settings, false).c_str()), SENVARO_RESULT_SUCCESS)
            << Senvaro_GetErrorString();
        EXPECT_OK(Senvaro_ConnectAny());
        EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
        RecordThreeFramesAndEnd(last);
        return last;
    }

    // Starts, triggers three frames that carry the scene (the last one's
    // phasors go to `last`) and ends the session.
    void RecordThreeFramesAndEnd(Frame& last)
    {
        EXPECT_OK(Senvaro_Start());
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_OK(Senvaro_Trigger());
            ExpectScene(last);
        }
        EXPECT_OK(Senvaro_Stop());
        EXPECT_OK(Senvaro_Disconnect());
        EXPECT_OK(Senvaro_Clean());
    }

    // The last triggered frame carries the scene; its phasors go to `last`.
    void ExpectScene(Frame& last)
    {
        for (SoftBoard::Chip* chip : chips) EXPECT_EQ(chip->Failure(), "");
        BoardScene::ExpectSceneRatios(profile.groups, 2, [&](int tx, int rx) {
            xcomplex_struct* signal = nullptr;
            double* frequencies = nullptr;
            int32_t count = -1;
            HiddenFreqSignal_struct request{tx, rx, &signal, &frequencies, &count};
            EXPECT_OK(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &request));
            std::vector<std::complex<double>> phasors;
            for (int32_t i = 0; i < count; ++i) phasors.emplace_back(signal[i].real, signal[i].imag);
            EXPECT_EQ(std::vector<double>(frequencies, frequencies + std::max(count, 0)),
                      (std::vector<double>{3e9, 3.5e9}));
            last[{tx, rx}] = phasors;
            return phasors;
        });
    }

    // Cache files and their write times.
    std::map<std::string, std::filesystem::file_time_type> CacheFiles() const
    {
        std::map<std::string, std::filesystem::file_time_type> files;
        for (const auto& entry : std::filesystem::directory_iterator(settings.folder() + "/BuiltSweep"))
            files[entry.path().filename().string()] = entry.last_write_time();
        return files;
    }

    SoftBoard::Bus bus;
    MockUsb::Testbed testbed;
    std::vector<SoftBoard::Chip*> chips;
    std::map<std::string, SoftBoard::Chip*> chipOfBoard;
    BoardScene::StepCwProfile profile;
    StandIns standIns;
    SettingsFolder settings;
    BoardScene::CachedScenes scenes;
    // Per chip and PLL 0 frequency in MHz: lineup 0's DC-offset registers
    // while the calibration measured lineup 1.
    std::vector<std::map<long, std::pair<int16_t, int16_t>>> lineup0WhileMeasuring1;
};

}  // namespace

TEST_P(DeviceRecordingTest, TriggeredFramesCarryTheScenesRatiosAndASecondSessionServesTheCache)
{
    MakeSet(false);
    const Frame first = RecordThreeFrames();
    const auto cache = CacheFiles();
    ASSERT_FALSE(cache.empty());
    const Frame second = RecordThreeFrames();
    EXPECT_EQ(CacheFiles(), cache);
    EXPECT_EQ(second, first);
}

// One short data phase while a frame's samples are read fails that frame
// alone: the link drains what the fault left, and the next frame, over the
// same open boards, records.
TEST_P(DeviceRecordingTest, TheFrameAfterAFrameWithAShortDataPhaseRecords)
{
    MakeSet(false);
    ASSERT_EQ(Senvaro_Initialize(WriteConfig(settings, false).c_str()), SENVARO_RESULT_SUCCESS)
        << Senvaro_GetErrorString();
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    EXPECT_OK(Senvaro_Start());
    Frame last;
    EXPECT_OK(Senvaro_Trigger());
    ExpectScene(last);

    SoftBoard::Board& board = bus.GetBoard(Korvat::Id(1));  // the first board added
    board.AddFault(SoftBoard::Fault{
        .kind = SoftBoard::Fault::Kind::ShortDma, .opcode = OP_MEM_READ_DMA, .times = 1, .bytes = 10});
    EXPECT_NE(Senvaro_Trigger(), SENVARO_RESULT_SUCCESS);
    // The session ends its recording on an error; started again, over the
    // same open boards, it records.
    Senvaro_Stop();
    RecordThreeFramesAndEnd(last);
}

// The set's info file is written beside its place and renamed; where the
// folder takes no new file, that refusal is what the caller hears of.
TEST_P(DeviceRecordingTest, PhasorsSavedIntoAFolderThatTakesNoNewFileReportTheRefusal)
{
    TestSupport::ReadOnlyFolder folder;
    if (!folder.ready())
        GTEST_SKIP() << "no folder that refuses new files can be made here";
    MakeSet(false);
    const std::string log = "[Log]\nenable=1\nfolder=" + settings.logFolder() + "\n";
    ASSERT_EQ(Senvaro_Initialize(WriteConfig(settings, false, log).c_str()), SENVARO_RESULT_SUCCESS)
        << Senvaro_GetErrorString();
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    const std::string path = folder.str();
    DebugDataSavingConfig phasors{path.c_str(), false, true};
    ASSERT_OK(Senvaro_ConfigureDebugDataSaving(&phasors));
    ASSERT_OK(Senvaro_EnableDebugDataSaving());
    // A standard exception at the C interface; its words go to the log.
    EXPECT_REFUSED(Senvaro_Start(), "Internal error: Type 1");
    EXPECT_OK(Senvaro_Clean());
    std::vector<std::string> logged;
    for (const TestSupport::OperationalLogRecord& record : TestSupport::ReadOperationalLogFolder(settings.logFolder()))
        if (record.message.find("Phasors.json") != std::string::npos)
            logged.push_back(record.message);
    ASSERT_EQ(logged.size(), 1u);
    const std::string said = path + "/Phasors.json: cannot open file: " + std::strerror(folder.refusal());
    EXPECT_NE(logged[0].find(said), std::string::npos) << logged[0];
}

namespace {

// The LO calibration's trace lines: function and text; traces come from
// every thread.
std::mutex loCalibrationTraceMutex;
std::vector<std::pair<std::string, std::string>> loCalibrationTraces;

void KeepLoCalibrationTrace(uint64_t, TRACE_SEVERITY_ENUM, const char* function, const char* text)
{
    const std::string name = function;
    const std::lock_guard<std::mutex> lock(loCalibrationTraceMutex);
    if (name == "ExecuteCalibration" || name == "BuildSweepCalibration") loCalibrationTraces.emplace_back(name, text);
}

}  // namespace

// Setting the profile attaches the device, which calibrates every chip's LO
// leakage first; the frames then carry the scene as without calibration.
TEST_P(DeviceRecordingTest, SettingTheProfileCalibratesTheChipsAndFramesStillCarryTheScenesRatios)
{
    static const bool listening = (TraceClass::AddTraceCallback(&KeepLoCalibrationTrace), true);
    (void)listening;
    {
        const std::lock_guard<std::mutex> lock(loCalibrationTraceMutex);
        loCalibrationTraces.clear();
    }
    MakeSet(true);
    RecordThreeFrames();
    // One run: both RF sources of every chip, a coarse and a fine pass each.
    int builds = 0;
    int completions = 0;
    const std::lock_guard<std::mutex> lock(loCalibrationTraceMutex);
    for (const auto& [function, text] : loCalibrationTraces) {
        builds += function == "BuildSweepCalibration" ? 1 : 0;
        completions += text.rfind("complete lo calibration = ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(builds, 4 * GetParam());
    EXPECT_EQ(completions, 1);
    // Measuring RF source 1, every tune wrote the pair it had stored for
    // lineup 0: the optimum of the scene.
    for (std::size_t c = 0; c < chips.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(lineup0WhileMeasuring1[c].size(), 3u);
        for (const auto& [pll0MHz, written] : lineup0WhileMeasuring1[c]) {
            SCOPED_TRACE(pll0MHz);
            const auto [bestI, bestQ] = SoftBoard::TestLeakageOptimum(0, pll0MHz / 1000.0);
            EXPECT_NEAR(written.first, 32768 * bestI, 33);
            EXPECT_NEAR(written.second, 32768 * bestQ, 33);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, DeviceRecordingTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Boards"; });

// The simulated device has no board the device recorder could drive.
TEST(DeviceRecordingSimulated, SettingAProfileRefusesTheSimulatedAccessor)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    ASSERT_EQ(Senvaro_Initialize(WriteConfig(settings, true).c_str()), SENVARO_RESULT_SUCCESS)
        << Senvaro_GetErrorString();
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR), "Internal error: Type 3, code 19");
    EXPECT_OK(Senvaro_Clean());
}
