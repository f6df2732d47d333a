#include <gtest/gtest.h>

#include <filesystem>

#include "support/ErrorOf.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/SweepDb.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"
#include "Libraries/Recorder/Impl/RecorderSim.h"
#include "demo_settings/DemoSettings.h"
#include "recorder/RecorderTestSupport.h"

using TestSupport::ErrorOf;
using namespace Korvat::Recording;
using Korvat::Interface::AntennaPair;
using Korvat::Interface::PortPair;
using RecordingTest::TestServices;
using cd = std::complex<double>;

namespace {

constexpr int DEMO_FRAMES = 4;

// The demo settings folder with the simulated device and its database open.
// `replay` names the profile whose phasor set the recorder replays.
struct SimSetup {
    explicit SimSetup(const std::string& replay = "", bool simulate = true)
    {
        DemoSettings::Write(dir.str(), DEMO_FRAMES);
        TestServices::Keys keys{{"Recorder.Simulate", simulate ? "1" : "0"}};
        if (!replay.empty()) {
            keys.push_back({"Recorder.LoadPhasors_Mode", "PhasorFiles"});
            keys.push_back({"Recorder.LoadPhasors_Folder", dir.file("Phasors/" + replay)});
            keys.push_back({"Recorder.LoadPhasors_Format", "Txt"});
        }
        services = std::make_unique<TestServices>(keys);
        Database::GetInstance()->Init_(dir.file("DB"));
        accessor = std::make_shared<Korvat::Device::DeviceAccessorSim>(services->services);
        id = accessor->GetDevices(false).front();
    }

    std::unique_ptr<RecorderObjs> Create(const std::string& profile)
    {
        return RecorderFactory(services->services).CreateRecorder(accessor, id, profile);
    }

    TestSupport::TempDir dir;
    std::unique_ptr<TestServices> services;
    std::shared_ptr<Korvat::Device::DeviceAccessorSim> accessor;
    Korvat::Id id;
};

}  // namespace

TEST(RecorderSim, ZeroFramesHaveTheProfilesShape)
{
    SimSetup sim;
    std::unique_ptr<RecorderObjs> objs = sim.Create("Sensor");
    ASSERT_TRUE(objs->recorder);
    EXPECT_TRUE(std::dynamic_pointer_cast<DummyPhasorSaver>(objs->phasorSaver));
    IRecorder& recorder = *objs->recorder;
    const std::vector<double>& freqs = recorder.GetFrequencies_Hz();
    ASSERT_EQ(freqs.size(), 101u);
    EXPECT_EQ(freqs.front(), 6.0e9);
    EXPECT_EQ(freqs[1], 6.02e9);
    EXPECT_EQ(freqs.back(), 8.0e9);
    // Antenna a is on port 23 - a in the demo database.
    const std::vector<AntennaPair> pairs = recorder.GetAntennaPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (AntennaPair{2, 8}));
    EXPECT_EQ(pairs[1], (AntennaPair{2, 9}));
    EXPECT_EQ(recorder.GetPortPairs()[1], (PortPair{21, 14}));

    recorder.Start();
    for (int n = 0; n < 3; ++n) {
        const RecordId frame = recorder.Record(false);
        for (const AntennaPair& pair : pairs) EXPECT_EQ(frame.GetPhasors(pair), std::vector<cd>(101));
        EXPECT_EQ(&frame.GetPhasors(PortPair{21, 14}), &frame.GetPhasors(AntennaPair{2, 9}));
    }
    recorder.Stop();
}

TEST(RecorderSim, KeptFramesExhaustTheTwoSlots)
{
    SimSetup sim;
    auto objs = sim.Create("Sensor");
    IRecorder& recorder = *objs->recorder;
    recorder.Start();
    const RecordId first = recorder.Record(true);
    const RecordId second = recorder.Record(true);
    EXPECT_EQ(ErrorOf([&] { recorder.Record(true); }), "No free slots");
    first.Unlock();
    const RecordId third = recorder.Record(false);
    EXPECT_EQ(third.GetPhasors(AntennaPair{2, 8}).size(), 101u);
    second.Unlock();
    // The slot of `first` was reused: its id names nothing any more.
    EXPECT_EQ(ErrorOf([&] { first.GetPhasors(AntennaPair{2, 8}); }), "Invalid id");
}

TEST(RecorderSim, RefusedOperations)
{
    SimSetup sim;
    auto objs = sim.Create("Sensor");
    IRecorder& recorder = *objs->recorder;
    EXPECT_EQ(ErrorOf([&] { recorder.Record(false); }), "PhasorLoader load has been called before start");
    recorder.Start();
    const RecordId frame = recorder.Record(false);
    EXPECT_EQ(ErrorOf([&] { frame.GetRawSignals(AntennaPair{2, 8}); }),
              "Not implemented, don't know how to simulate raw signals");
    EXPECT_EQ(ErrorOf([&] { frame.GetRawSignals(PortPair{21, 15}); }),
              "Not implemented, don't know how to simulate raw signals");
    EXPECT_THROW(recorder.SetPhasors(frame, AntennaPair{2, 8}, {}), Korvat::Interface::NotImplementedError);
    EXPECT_EQ(ErrorOf([&] { frame.GetPhasors(AntennaPair{3, 8}); }), "Invalid port pair");
    EXPECT_EQ(ErrorOf([&] { frame.GetPhasors(PortPair{0, 1}); }), "Invalid port pair");
    EXPECT_NE(sim.services->ReportedErrors().find("Invalid port pair"), std::string::npos);
}

TEST(RecorderSim, DemoSetReplaysFrameByFrameInNumberOrder)
{
    SimSetup sim("Tracker");
    auto objs = sim.Create("Tracker");
    IRecorder& recorder = *objs->recorder;
    const std::vector<AntennaPair> pairs = recorder.GetAntennaPairs();
    const std::size_t count = recorder.GetFrequencies_Hz().size();
    recorder.Start();
    for (int n = 0; n < DEMO_FRAMES; ++n) {
        SCOPED_TRACE(n);
        const RecordId frame = recorder.Record(true);
        PhasorTextReader file;
        file.OpenFile(sim.dir.file("Phasors/Tracker/Phasors_" + std::to_string(n)));
        for (const AntennaPair& pair : pairs) EXPECT_EQ(frame.GetPhasors(pair), file.ReadPhasors(count));
        frame.Unlock();
    }
    // The set ends; the loader does not wrap around.
    EXPECT_EQ(ErrorOf([&] { recorder.Record(false); }), "Failed to open phasor file");
}

TEST(RecorderSim, ReplayOfAnotherProfilesSetIsRefusedAtStart)
{
    SimSetup sim("Sensor");
    auto objs = sim.Create("SensorNarrow");
    EXPECT_EQ(ErrorOf([&] { objs->recorder->Start(); }),
              "PhasorLoader found difference between online recorder and saved frequencies");
}

TEST(RecorderSim, HandlesOutliveTheRecorderWithoutReachingIt)
{
    SimSetup sim;
    auto objs = sim.Create("Sensor");
    objs->recorder->Start();
    RecordId frame = objs->recorder->Record(false);
    RecordId copy = frame;
    EXPECT_EQ(copy.Value(), frame.Value());
    EXPECT_EQ(copy.GetOwner(), frame.GetOwner());
    objs.reset();
    EXPECT_EQ(ErrorOf([&] { frame.GetPhasors(AntennaPair{2, 8}); }), "Cannot lock recorder weak pointer");
    EXPECT_EQ(ErrorOf([&] { copy.GetRawSignals(PortPair{1, 2}); }), "Cannot lock recorder weak pointer");
    copy = RecordId();
    EXPECT_EQ(ErrorOf([&] { copy.GetPhasors(PortPair{1, 2}); }), "Cannot lock recorder weak pointer");
    EXPECT_EQ(copy.Value(), -1);
    EXPECT_FALSE(copy.GetOwner());
}

TEST(RecorderSim, EveryStepCwProfileOfTheDemoFolderRecords)
{
    SimSetup sim;
    for (const char* profile : {"Imaging", "ImagingSmallPairs", "DorodEruvo", "Sensor", "SensorNarrow", "Tracker"}) {
        SCOPED_TRACE(profile);
        auto objs = sim.Create(profile);
        EXPECT_FALSE(objs->recorder->GetAntennaPairs().empty());
        objs->recorder->Start();
        objs->recorder->Record(false);
    }
    auto wideBand = sim.Create("WideBand");
    EXPECT_EQ(wideBand->recorder->GetFrequencies_Hz().size(), 19u * 104u);
}

TEST(RecorderSim, AntennaPairOrder)
{
    EXPECT_TRUE(AntennaPairsCmp({1, 5}, {2, 0}));
    EXPECT_TRUE(AntennaPairsCmp({2, 0}, {2, 3}));
    EXPECT_TRUE(AntennaPairsCmp({-1, 9}, {0, 0}));
    EXPECT_FALSE(AntennaPairsCmp({2, 3}, {2, 3}));
    EXPECT_FALSE(AntennaPairsCmp({2, 3}, {2, 0}));
}

TEST(RecorderFactory, SimulatedRecorderDoesNotAskTheDeviceStatus)
{
    SimSetup sim;
    ASSERT_EQ(sim.accessor->GetStatus(sim.id), Korvat::Interface::Available);
    EXPECT_NO_THROW(sim.Create("Sensor"));
    EXPECT_EQ(ErrorOf([&] { sim.Create("NoSuchProfile"); }).rfind("Error in profile reading", 0), 0u);
    EXPECT_EQ(ErrorOf([&] { RecorderFactory(sim.services->services).CreateRecorder(sim.accessor, Korvat::Id(99), "Sensor"); }),
              "Wrong device ID");
}

// The device recorder drives boards only through the library's USB accessor.
TEST(RecorderFactory, DeviceRecorderRefusesTheSimulatedAccessor)
{
    SimSetup sim("", false);
    EXPECT_EQ(ErrorOf([&] { sim.Create("NoSuchProfile"); }).rfind("Error in profile reading", 0), 0u);
    EXPECT_EQ(ErrorOf([&] { sim.Create("Sensor"); }).find("No device connected"), 0u);
    sim.accessor->Connect(sim.id);
    sim.accessor->Start(sim.id);
    for (bool byProfile : {false, true}) {
        SCOPED_TRACE(byProfile);
        try {
            if (byProfile)
                RecorderFactory(sim.services->services)
                    .CreateRecorder(sim.accessor, sim.id, DbFixtures::StepCwProfileOneChip());
            else
                sim.Create("Sensor");
            ADD_FAILURE() << "no error";
        } catch (const XException& e) {
            EXPECT_EQ(e.Code(), 19u);
            EXPECT_NE(std::string(e.what()).find("No device accessor is set"), std::string::npos) << e.what();
        }
    }
}
