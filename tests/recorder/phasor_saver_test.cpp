/*
 * Tests PhasorSaver, which writes each recorder frame to a numbered file in a folder and keeps a
 * Phasors.json info file that describes the set. An enabled saver must be configured with a folder
 * before Start. Save and Stop are allowed only after Start, and Configure, Enable and Disable are
 * refused while the saver runs. The tests cover a round trip through PhasorLoader in both formats
 * and when the info file is rewritten. They also cover the order of supplementary entries, and
 * that a disk filling partway through leaves only whole, listed frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <boost/property_tree/ptree.hpp>

#include "support/ErrorOf.h"
#include "support/SmallDisk.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/Recorder/Impl/PhasorLoader.h"
#include "Libraries/Recorder/Impl/PhasorSaver.h"
#include "recorder/FakeRecorder.h"
#include "recorder/RecorderTestSupport.h"

using TestSupport::ErrorOf;
using namespace Korvat::Recording;
using RecorderTest::FakeRecorder;
using RecorderTest::Frame;
using RecordingTest::TestServices;
using cd = std::complex<double>;

namespace {

// Three frames of two pairs and three frequencies, with parts that do not
// fit five decimals.
std::vector<Frame> ThreeFrames()
{
    std::vector<Frame> frames;
    for (int n = 0; n < 3; ++n) {
        Frame frame;
        for (int p = 0; p < 2; ++p) {
            std::vector<cd> phasors;
            // The real part n + p/3 + f * 1e-7 has digits beyond five decimals: n=0, p=1, f=2
            // gives about 0.3333335. Text frames therefore lose them, while MAT frames keep them.
            for (int f = 0; f < 3; ++f) phasors.emplace_back(n + p / 3.0 + f * 1e-7, -1.0 / (n + p + f + 7));
            frame.push_back(phasors);
        }
        frames.push_back(frame);
    }
    return frames;
}

std::shared_ptr<FakeRecorder> MakeRecorder(TestServices& s)
{
    // The extra 0.0001 Hz is lost in the info file's three-decimal text, which shows
    // 6500000000.000.
    return std::make_shared<FakeRecorder>(s.services, std::vector<double>{6.0e9, 6.5e9 + 0.0001, 7.0e9},
                                          std::vector<Korvat::Interface::AntennaPair>{{1, 2}, {1, 3}}, ThreeFrames());
}

PhasorSaverConfig Config(const std::string& folder, PhasorFileFormat format, bool flush = true)
{
    PhasorSaverConfig config;
    config.folder = folder;
    config.format = format;
    // With flush set, the info file is rewritten on each change while running. Without it, the
    // file list and count appear only at Stop.
    config.flushInfoOnChange = flush;
    return config;
}

}  // namespace

TEST(PhasorSaver, ThreeFramesReadBackThroughTheLoaderInBothFormats)
{
    for (PhasorFileFormat format : {PhasorFileFormat::Txt, PhasorFileFormat::Mat}) {
        SCOPED_TRACE(static_cast<int>(format));
        TestSupport::TempDir dir;
        TestServices s;
        auto recorder = MakeRecorder(s);
        PhasorSaver saver(s.services, *recorder, "kHome");
        saver.Configure(Config(dir.str(), format));
        saver.Enable();
        saver.Start();
        for (int n = 0; n < 3; ++n) saver.Save(recorder->Record(false));
        saver.Stop();

        PhasorLoader loader(s.services, *recorder);
        PhasorLoaderConfig config;
        config.mode = PhasorLoaderConfig::PhasorFiles;
        config.folder = dir.str();
        config.format = format;
        loader.Configure(config);
        loader.Start();
        for (const Frame& want : ThreeFrames()) {
            const Frame got = loader.Load();
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t p = 0; p < want.size(); ++p) {
                ASSERT_EQ(got[p].size(), want[p].size());
                for (std::size_t f = 0; f < want[p].size(); ++f) {
                    if (format == PhasorFileFormat::Mat) {
                        EXPECT_EQ(got[p][f], want[p][f]);
                    } else {
                        // Text frames hold five decimals, so each part is within half a unit of
                        // the fifth decimal.
                        EXPECT_NEAR(got[p][f].real(), want[p][f].real(), 0.5e-5);
                        EXPECT_NEAR(got[p][f].imag(), want[p][f].imag(), 0.5e-5);
                    }
                }
            }
        }
        EXPECT_NE(TestSupport::ReadFile(dir.file("Phasors.json")).find("\"PhasorFilesCount\": \"3\""),
                  std::string::npos);
    }
}

TEST(PhasorSaver, InfoFileWithoutFlushGainsFilesAndCountAtStop)
{
    TestSupport::TempDir dir;
    TestServices s;
    auto recorder = MakeRecorder(s);
    PhasorSaver saver(s.services, *recorder, "kHome");
    saver.Configure(Config(dir.str(), PhasorFileFormat::Txt, false));
    saver.Enable();
    saver.Start();
    Korvat::Infra::PropertyTree info;
    // Start writes the info file at once with the format, frequencies and pairs, but with no file
    // list or count yet.
    info.Parse(dir.file("Phasors.json"));
    EXPECT_EQ(info.GetValue<std::string>("General.PhasorsFormat"), "Txt");
    EXPECT_EQ(info.GetValue<std::string>("General.Frequences_Hz"), "6000000000.000 6500000000.000 7000000000.000");
    EXPECT_EQ(info.GetValue<std::string>("General.AntennaPairs"), "(1,2) (1,3)");
    EXPECT_FALSE(info.Tree().get_child_optional("Files"));
    EXPECT_FALSE(info.Tree().get_child_optional("General.PhasorFilesCount"));
    for (int n = 0; n < 3; ++n) saver.Save(recorder->Record(false));
    info.Parse(dir.file("Phasors.json"));
    // Without flush, saving frames does not add the file list.
    EXPECT_FALSE(info.Tree().get_child_optional("Files"));
    saver.Stop();
    info.Parse(dir.file("Phasors.json"));
    EXPECT_EQ(info.GetValue<std::string>("General.PhasorFilesCount"), "3");
    EXPECT_EQ(info.GetValue<std::string>("Files.File_2"), "Phasors_2");
    EXPECT_EQ(info.Tree().get_child("Files").size(), 3u);

    // A new set restarts the numbering and drops the old entries.
    saver.Start();
    saver.Save(recorder->Record(false));
    saver.Stop();
    info.Parse(dir.file("Phasors.json"));
    EXPECT_EQ(info.GetValue<std::string>("General.PhasorFilesCount"), "1");
    EXPECT_EQ(info.Tree().get_child("Files").size(), 1u);
    // The older frame files stay on disk, and only the info file forgets them.
    EXPECT_TRUE(std::filesystem::exists(dir.file("Phasors_2.txt")));
}

TEST(PhasorSaver, DisabledSaverWritesNothing)
{
    TestSupport::TempDir dir;
    TestServices s;
    auto recorder = MakeRecorder(s);
    PhasorSaver saver(s.services, *recorder, "kHome");
    // The saver is not enabled, so Start, Save and Stop do nothing, and even a second Stop is not
    // refused.
    saver.Start();
    saver.Save(recorder->Record(false));
    saver.Stop();
    saver.Stop();
    EXPECT_EQ(s.ReportedCount(), 0);
}

TEST(PhasorSaver, StateRefusals)
{
    TestSupport::TempDir dir;
    // The enable key makes the saver start out enabled without an Enable call.
    TestServices s({{"Recorder.SavePhasors_Enable", "1"}});
    auto recorder = MakeRecorder(s);
    PhasorSaver saver(s.services, *recorder, "kHome");
    EXPECT_EQ(ErrorOf([&] { saver.Start(); }), "PhasorsSaver is not configured");
    saver.Configure(Config("", PhasorFileFormat::Txt));
    EXPECT_EQ(ErrorOf([&] { saver.Start(); }), "PhasorsSaver folder is empty");
    EXPECT_EQ(ErrorOf([&] { saver.Stop(); }), "PhasorsSaver stop has been called before start");
    EXPECT_EQ(ErrorOf([&] { saver.Save(recorder->Record(false)); }), "PhasorsSaver save has been called before start");
    saver.Configure(Config(dir.str(), PhasorFileFormat::Txt));
    saver.Start();
    EXPECT_EQ(ErrorOf([&] { saver.Start(); }), "PhasorsSaver start has been called twice");
    EXPECT_EQ(ErrorOf([&] { saver.Enable(); }), "PhasorsSaver enable has been called after start");
    EXPECT_EQ(ErrorOf([&] { saver.Disable(); }), "PhasorsSaver disable has been called before stop");
    EXPECT_EQ(ErrorOf([&] { saver.Configure(Config(dir.str(), PhasorFileFormat::Mat)); }),
              "Configuring PhasorsSaver is not allowed while the saver is active");
    saver.Save(recorder->Record(false));
    saver.Stop();
    EXPECT_TRUE(std::filesystem::exists(dir.file("Phasors_0.txt"))) << "the refused Configure changed nothing";
    saver.Disable();
    saver.Configure(Config(dir.str(), PhasorFileFormat::Mat));
    // The eight refusals are Start unconfigured, Start with an empty folder, Stop and Save before
    // Start, a second Start, and Enable, Disable and Configure while running. After Stop, Disable
    // and Configure succeed.
    EXPECT_EQ(s.ReportedCount(), 8);
}

TEST(PhasorSaver, ConfigurationKeysAndUnknownFormat)
{
    TestSupport::TempDir dir;
    {
        // Enable, folder and format all come from the services keys, with no Configure call.
        TestServices s({{"Recorder.SavePhasors_Enable", "1"},
                        {"Recorder.SavePhasors_Folder", dir.str()},
                        {"Recorder.SavePhasors_Format", "Txt"}});
        auto recorder = MakeRecorder(s);
        PhasorSaver saver(s.services, *recorder, "kHome");
        saver.Start();
        saver.Save(recorder->Record(false));
        saver.Stop();
        EXPECT_TRUE(std::filesystem::exists(dir.file("Phasors_0.txt")));
    }
    // "txt" is not a format name in the table, so the constructor throws.
    TestServices s({{"Recorder.SavePhasors_Format", "txt"}});
    auto recorder = MakeRecorder(s);
    EXPECT_EQ(ErrorOf([&] { PhasorSaver saver(s.services, *recorder, "kHome"); }), "Unknown enum string");
}

TEST(PhasorSaver, SupplementaryEntriesInByteOrder)
{
    TestSupport::TempDir dir;
    TestServices s;
    auto recorder = MakeRecorder(s);
    PhasorSaver saver(s.services, *recorder, "kHome");
    saver.Configure(Config(dir.str(), PhasorFileFormat::Txt));
    saver.Enable();
    for (int i = 0; i < 12; ++i) saver.AddInfo("v" + std::to_string(i));
    saver.AddInfo("Profile", "Imaging");
    saver.Start();
    Korvat::Infra::PropertyTree info;
    info.Parse(dir.file("Phasors.json"));
    std::vector<std::string> keys;
    // Keys come back in byte order rather than insertion order. Info_10 and Info_11 therefore sort
    // before Info_2, and "Profile" sorts last because 'P' comes after 'I'.
    for (const auto& child : info.Tree().get_child("Supplementary")) keys.push_back(child.first);
    ASSERT_EQ(keys.size(), 13u);
    EXPECT_EQ(keys[0], "Info_0");
    EXPECT_EQ(keys[1], "Info_1");
    EXPECT_EQ(keys[2], "Info_10");
    EXPECT_EQ(keys[3], "Info_11");
    EXPECT_EQ(keys[4], "Info_2");
    EXPECT_EQ(keys[12], "Profile");

    // Entries already written stay; the next keyless one reuses number 0.
    saver.ResetInfo();
    saver.AddInfo("again");
    info.Parse(dir.file("Phasors.json"));
    EXPECT_EQ(info.GetValue<std::string>("Supplementary.Info_0"), "again");
    EXPECT_EQ(info.GetValue<std::string>("Supplementary.Info_11"), "v11");

    // A key that is both a text and a parent cannot be written as JSON.
    saver.AddInfo("K", "text");
    EXPECT_NE(ErrorOf([&] { saver.AddInfo("K.deeper", "more"); }).find("cannot be represented in JSON"),
              std::string::npos);
}

// Ten frames of 12 pairs x 51 frequencies onto a disk that holds only a few:
// whatever fails, every frame whose Save returned is whole on disk and reads
// back, the info file lists exactly those, a failing Save says so, and no cut
// or temporary file is left. On a tmpfs the disk fills by itself; with the
// file size limit, files cannot grow past 8 KiB from the fourth frame on.
TEST(PhasorSaver, AFullDiskLosesNoFrameSilently)
{
    using TestSupport::SmallDisk;
    // There are 51 frequencies 40 MHz apart starting at 6 GHz, and 12 pairs with tx 1 to 3 and rx
    // 5 to 8, so each frame holds 612 phasors.
    std::vector<double> frequencies;
    for (int f = 0; f < 51; ++f) frequencies.push_back(6.0e9 + 4.0e7 * f);
    std::vector<Korvat::Interface::AntennaPair> pairs;
    for (int p = 0; p < 12; ++p) pairs.push_back({1 + p / 4, 5 + p % 4});
    std::vector<Frame> frames(10, Frame(pairs.size()));
    // The real part n + 0.01p differs for every frame and pair, so a frame read back in the wrong
    // place would fail the comparison.
    for (std::size_t n = 0; n < frames.size(); ++n)
        for (std::size_t p = 0; p < pairs.size(); ++p)
            for (std::size_t f = 0; f < frequencies.size(); ++f)
                frames[n][p].emplace_back(n + 0.01 * p, -0.001 * f - 1e-7 * n);

    for (const PhasorFileFormat format : {PhasorFileFormat::Txt, PhasorFileFormat::Mat}) {
        const std::string ext = format == PhasorFileFormat::Txt ? ".txt" : ".mat";
        SCOPED_TRACE(ext);
        TestSupport::ForEachSmallDisk(64 * 1024, 8 * 1024, [&](SmallDisk& disk) {
            TestServices s;
            auto recorder = std::make_shared<FakeRecorder>(s.services, frequencies, pairs, frames);
            PhasorSaver saver(s.services, *recorder, "kHome");
            saver.Configure(Config(disk.str(), format));
            saver.Enable();
            std::vector<std::size_t> saved;  // recorder frames whose Save returned
            std::vector<std::string> failures;
            {
                std::optional<SmallDisk::Hold> hold;
                saver.Start();
                for (std::size_t n = 0; n < frames.size(); ++n) {
                    // The hold is placed from the fourth frame (n == 3) onwards and is released
                    // when the block ends, after Stop has run.
                    if (n == 3) hold.emplace(disk);
                    try {
                        saver.Save(recorder->Record(false));
                        saved.push_back(n);
                    } catch (const std::exception& e) {
                        failures.push_back(e.what());
                    }
                }
                saver.Stop();
            }
            ASSERT_FALSE(failures.empty()) << "the disk never filled: the test shows nothing";
            // Frames 0 to 2 are saved before the hold, so at least three must succeed.
            ASSERT_GE(saved.size(), 3u);
            // The frame itself failed, or the info file that was to list it.
            const std::string frameFailure = format == PhasorFileFormat::Txt
                                                 ? "Failed to write phasor file " + disk.file("Phasors_") +
                                                       std::to_string(saved.size()) + ".txt: "
                                                 : "DynamicObjContainer: MatContainer - Could not write to file " +
                                                       disk.file("Phasors_") + std::to_string(saved.size()) +
                                                       ".mat! (the file was cut short";
            const std::string infoFailure = disk.file("Phasors.json") + ": write error: ";
            for (const std::string& failure : failures)
                EXPECT_TRUE(failure.rfind(frameFailure, 0) == 0 || failure.rfind(infoFailure, 0) == 0) << failure;

            std::vector<std::string> want{"Phasors.json"};
            for (std::size_t i = 0; i < saved.size(); ++i) want.push_back("Phasors_" + std::to_string(i) + ext);
            std::sort(want.begin(), want.end());
            // Only the info file and one file per saved frame may remain, numbered from 0 without
            // gaps.
            EXPECT_EQ(disk.Entries(), want);

            Korvat::Infra::PropertyTree info;
            info.Parse(disk.file("Phasors.json"));
            EXPECT_EQ(info.GetValue<std::string>("General.PhasorFilesCount"), std::to_string(saved.size()));
            std::vector<std::string> listed;
            for (const auto& [key, value] : info.Tree().get_child("Files")) listed.push_back(key + "=" + value.data());
            std::vector<std::string> wantListed;
            for (std::size_t i = 0; i < saved.size(); ++i)
                wantListed.push_back("File_" + std::to_string(i) + "=Phasors_" + std::to_string(i));
            // The Files list must hold exactly the saved frames, in order, as File_i=Phasors_i.
            EXPECT_EQ(listed, wantListed);

            PhasorLoader loader(s.services, *recorder);
            PhasorLoaderConfig config;
            config.mode = PhasorLoaderConfig::PhasorFiles;
            config.folder = disk.str();
            config.format = format;
            loader.Configure(config);
            loader.Start();
            // The k-th file on disk holds recorder frame saved[k], and the loader reads the files
            // in number order.
            for (const std::size_t n : saved) {
                SCOPED_TRACE(n);
                const Frame got = loader.Load();
                ASSERT_EQ(got.size(), pairs.size());
                for (std::size_t p = 0; p < pairs.size(); ++p) {
                    ASSERT_EQ(got[p].size(), frequencies.size());
                    for (std::size_t f = 0; f < frequencies.size(); ++f) {
                        EXPECT_NEAR(got[p][f].real(), frames[n][p][f].real(), 0.5e-5);
                        EXPECT_NEAR(got[p][f].imag(), frames[n][p][f].imag(), 0.5e-5);
                    }
                }
            }
        });
    }
}
