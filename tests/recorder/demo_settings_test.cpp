/*
 * Runs the generated demo configuration end to end. For each of two config files it loads the
 * library services, opens the simulated device and has the factory build an Imaging recorder. It
 * then records three frames and checks the recorder's shape and the phasor energy.
 */
#include <gtest/gtest.h>

#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/Library.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/IRecorderFactory.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"
#include "demo_settings/DemoSettings.h"
#include "support/TempDir.h"

using namespace Korvat::Recording;

// The generated folder brings the whole simulated road up from its own
// configuration file: services, simulated device, recorder, replayed frames.
TEST(DemoSettings, ConfigurationFilesRunTheSimulatedRoad)
{
    TestSupport::TempDir dir;
    DemoSettings::Write(dir.str(), 3);
    for (const char* config : {"senvaro.json", "replay-Imaging.json"}) {
        SCOPED_TRACE(config);
        Korvat::LibraryServices::Library library(dir.file(config));
        Korvat::Interface::Services& services = library.GetServices();
        EXPECT_TRUE(services.config->getValue("DeviceAccessor.Simulate", false));
        auto accessor = std::make_shared<Korvat::Device::DeviceAccessorSim>(services);
        const Korvat::Id id = accessor->GetDevices(false).front();
        // The device is connected and then started before the factory builds a recorder on it.
        accessor->Connect(id);
        accessor->Start(id);
        RecorderFactory factory(services);
        std::unique_ptr<RecorderObjs> objs = factory.CreateRecorder(accessor, id, "Imaging");
        IRecorder& recorder = *objs->recorder;
        EXPECT_EQ(recorder.GetAntennaPairs().size(), 20u);
        EXPECT_EQ(recorder.GetFrequencies_Hz().size(), 41u);
        recorder.Start();
        double energy = 0;
        // Sums the squared magnitude (std::norm) of every phasor of every pair over three frames,
        // so a single nonzero phasor anywhere makes the total positive.
        for (int n = 0; n < 3; ++n) {
            const RecordId frame = recorder.Record(false);
            for (const auto& pair : recorder.GetAntennaPairs())
                for (const auto& phasor : frame.GetPhasors(pair)) energy += std::norm(phasor);
        }
        recorder.Stop();
        // Zero phasors in the plain configuration, the scene when replaying.
        if (std::string(config) == "senvaro.json")
            EXPECT_EQ(energy, 0);
        else
            EXPECT_GT(energy, 1);
        // Teardown runs in the reverse order of setup: the recorder objects go first, then the
        // device is stopped and disconnected.
        objs.reset();
        accessor->Stop(id);
        accessor->Disconnect(id);
    }
}
