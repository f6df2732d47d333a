/*
 * Tests PhasorLoader, which hands out saved phasor frames in a recorder's shape. In zero mode it
 * returns all-zero frames sized by the recorder's pairs and frequencies. In files mode, Start
 * reads Phasors.json from the folder and checks its frequencies and pairs against the recorder,
 * and each Load opens the next numbered frame file. Start must come before Load and Stop. The
 * loader's own refusals are counted by the test services, while errors from reading the info file
 * pass through unchanged and unreported.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/ErrorOf.h"
#include "support/MatCuts.h"
#include "support/TempDir.h"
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

// Frame n holds n + 1 in every phasor, so a replay shows which frame it read.
std::vector<Frame> NumberedFrames(int count, std::size_t pairs, std::size_t frequencies)
{
    std::vector<Frame> frames;
    // Each frame holds `pairs` copies of a vector of `frequencies` phasors. Frame 2, for example,
    // is all (3, -2).
    for (int n = 0; n < count; ++n) frames.push_back(Frame(pairs, std::vector<cd>(frequencies, cd(n + 1, -n))));
    return frames;
}

using Pairs = std::vector<Korvat::Interface::AntennaPair>;

// Saves `frames` frames of a recorder with these frequencies and pairs.
void SaveSet(const std::string& folder, PhasorFileFormat format, const std::vector<double>& frequencies,
             const Pairs& pairs, int frames)
{
    TestServices s;
    // Runs one full saver cycle of Configure, Enable, Start, one Save per frame, and Stop, leaving
    // Phasors.json and Phasors_0 onwards in the folder.
    auto recorder =
        std::make_shared<FakeRecorder>(s.services, frequencies, pairs, NumberedFrames(frames, pairs.size(), frequencies.size()));
    PhasorSaver saver(s.services, *recorder, "dev");
    saver.Configure({folder, true, format});
    saver.Enable();
    saver.Start();
    for (int n = 0; n < frames; ++n) saver.Save(recorder->Record(false));
    saver.Stop();
}

PhasorLoaderConfig FilesConfig(const std::string& folder, PhasorFileFormat format)
{
    PhasorLoaderConfig config;
    config.mode = PhasorLoaderConfig::PhasorFiles;
    config.folder = folder;
    config.format = format;
    return config;
}

const std::vector<double> FREQS{6.0e9, 6.5e9, 7.0e9};
const Pairs PAIRS{{1, 2}, {1, 3}};

}  // namespace

TEST(PhasorLoader, ZeroModeNeedsNoFilesAndGivesTheRecordersShape)
{
    TestServices s;
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    loader.Start();
    // With no configuration the loader is in zero mode and gives 2 pairs x 3 frequencies of zeros
    // on every Load.
    EXPECT_EQ(loader.Load(), Frame(2, std::vector<cd>(3)));
    EXPECT_EQ(loader.Load(), Frame(2, std::vector<cd>(3)));
    loader.Stop();

    FakeRecorder empty(s.services, FREQS, {}, {});
    PhasorLoader emptyLoader(s.services, empty);
    emptyLoader.Start();
    // A recorder without pairs gives an empty frame.
    EXPECT_TRUE(emptyLoader.Load().empty());
}

TEST(PhasorLoader, ReplaysInNumberOrderAndRestartsAtZero)
{
    for (PhasorFileFormat format : {PhasorFileFormat::Txt, PhasorFileFormat::Mat}) {
        SCOPED_TRACE(static_cast<int>(format));
        TestSupport::TempDir dir;
        SaveSet(dir.str(), format, FREQS, PAIRS, 3);
        TestServices s;
        FakeRecorder recorder(s.services, FREQS, PAIRS, {});
        PhasorLoader loader(s.services, recorder);
        loader.Configure(FilesConfig(dir.str(), format));
        loader.Start();
        // Frame n carries (n + 1, -n), so matching values show the frames arrive in file-number
        // order.
        for (int n = 0; n < 3; ++n) EXPECT_EQ(loader.Load()[1][2], cd(n + 1, -n));
        // No wrap-around: the fourth frame is missing, and so is the fifth.
        const std::string missing = format == PhasorFileFormat::Txt
                                        ? std::string("Failed to open phasor file")
                                        : "Can't open mat file " + dir.file("Phasors_3.mat");
        EXPECT_EQ(ErrorOf([&] { loader.Load(); }), missing);
        // After a failed Load the loader moves to the next number, so the second error no longer
        // names Phasors_3.
        EXPECT_EQ(ErrorOf([&] { loader.Load(); }).find("Phasors_3"), std::string::npos) << "numbers move on";
        loader.Stop();
        // Stop followed by Start begins again at Phasors_0.
        loader.Start();
        EXPECT_EQ(loader.Load()[0][0], cd(1, 0));
    }
}

TEST(PhasorLoader, FrequenciesCompareWithinTheWrittenPrecision)
{
    TestSupport::TempDir dir;
    // A tenth of a millihertz does not survive the three decimals of the info
    // file; the set still belongs to this recorder.
    const std::vector<double> fine{6.0e9 + 0.0001, 6.5e9, 7.0e9 + 0.0004};
    SaveSet(dir.str(), PhasorFileFormat::Txt, fine, PAIRS, 1);
    TestServices s;
    FakeRecorder same(s.services, fine, PAIRS, {});
    PhasorLoader loader(s.services, same);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt));
    loader.Start();

    struct Case {
        std::vector<double> recorder;
        Pairs pairs;
        const char* want;
    };
    for (const Case& c : {
             // A 2 mHz change survives three decimals and is refused, and so are fewer frequencies
             // than were saved. Extra frequencies at the end are accepted. A swapped pair or a
             // missing pair is refused, while an extra pair at the end is accepted.
             Case{{6.0e9 + 0.002, 6.5e9, 7.0e9}, PAIRS, "PhasorLoader found difference between online recorder and saved frequencies"},
             Case{{6.0e9, 6.5e9}, PAIRS, "PhasorLoader found difference between online recorder and saved frequencies"},
             Case{{6.0e9, 6.5e9, 7.0e9, 7.5e9}, PAIRS, "no error"},
             Case{FREQS, {{2, 1}, {1, 3}}, "PhasorLoader found difference between online recorder and saved antenna pairs"},
             Case{FREQS, {{1, 2}}, "PhasorLoader found difference between online recorder and saved antenna pairs"},
             Case{FREQS, {{1, 2}, {1, 3}, {4, 5}}, "no error"},
         }) {
        FakeRecorder recorder(s.services, c.recorder, c.pairs, {});
        PhasorLoader other(s.services, recorder);
        other.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt));
        // ErrorOf returns "no error" when Start does not throw, which is the expected result for
        // the accepted cases.
        EXPECT_EQ(ErrorOf([&] { other.Start(); }), c.want);
    }
}

TEST(PhasorLoader, StateRefusalsAndEmptyFolder)
{
    TestSupport::TempDir dir;
    // The mode comes from the services key, so the loader is in files mode but has no folder.
    TestServices s({{"Recorder.LoadPhasors_Mode", "PhasorFiles"}});
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    EXPECT_EQ(ErrorOf([&] { loader.Load(); }), "PhasorLoader load has been called before start");
    EXPECT_EQ(ErrorOf([&] { loader.Stop(); }), "PhasorLoader stop has been called before start");
    // The default folder is empty: it would read /Phasors.json.
    EXPECT_EQ(ErrorOf([&] { loader.Start(); }), "PhasorLoader folder is empty");
    EXPECT_EQ(ErrorOf([&] { loader.Start(); }), "PhasorLoader folder is empty") << "a failed Start can be retried";

    SaveSet(dir.str(), PhasorFileFormat::Mat, FREQS, PAIRS, 1);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Mat));
    loader.Start();
    EXPECT_EQ(ErrorOf([&] { loader.Start(); }), "PhasorLoader start has been called twice");
    EXPECT_EQ(ErrorOf([&] { loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt)); }),
              "Configuring PhasorLoader is not allowed while the loader is active");
    EXPECT_EQ(loader.Load()[0][0], cd(1, 0)) << "the refused Configure kept the MAT format";
    loader.Stop();
    // The six refusals above are Load and Stop before Start, two Starts with an empty folder, the
    // second Start, and Configure while active. Each was reported once.
    EXPECT_EQ(s.ReportedCount(), 6);
}

TEST(PhasorLoader, SetLoadedWithTheOtherFormatFailsAtTheFirstFrame)
{
    TestSupport::TempDir dir;
    SaveSet(dir.str(), PhasorFileFormat::Mat, FREQS, PAIRS, 1);
    TestServices s;
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt));
    loader.Start();
    // Start succeeds, and the mismatch appears only when Phasors_0.txt is looked for, because a
    // MAT set does not have that file.
    EXPECT_EQ(ErrorOf([&] { loader.Load(); }), "Failed to open phasor file");
}

TEST(PhasorLoader, AMalformedTextFrameKeepsItsFileOpenUntilTheNextStart)
{
    TestSupport::TempDir dir;
    SaveSet(dir.str(), PhasorFileFormat::Txt, FREQS, PAIRS, 2);
    // Frame 0 is overwritten with a space after the comma, which the text reader refuses.
    TestSupport::WriteFile(dir.file("Phasors_0.txt"), "(1,2) (3, 4)\n");
    TestServices s;
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt));
    loader.Start();
    EXPECT_EQ(ErrorOf([&] { loader.Load(); }), "Failed to parse phasor file");
    // The next frame cannot be opened because the malformed frame's file is still open in the
    // reader, and a reader refuses a second open.
    EXPECT_EQ(ErrorOf([&] { loader.Load(); }), "Failed to open phasor file");
    loader.Stop();
    loader.Start();
    // Stop and Start reset both the numbering and the reader, so the same parse error appears
    // again.
    EXPECT_EQ(ErrorOf([&] { loader.Load(); }), "Failed to parse phasor file");
}

TEST(PhasorLoader, InfoFileProblemsPassUnwrapped)
{
    TestSupport::TempDir dir;
    TestServices s;
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Txt));
    // Without Phasors.json, Start fails with whatever error reading the info file gives.
    EXPECT_NE(ErrorOf([&] { loader.Start(); }), "no error");
    TestSupport::WriteFile(dir.file("Phasors.json"),
                           "{\"General\": {\"Frequences_Hz\": \"\", \"AntennaPairs\": \"\"}}");
    EXPECT_THROW(loader.Start(), boost::bad_lexical_cast);
    // Neither info-file failure is reported through the services.
    EXPECT_EQ(s.ReportedCount(), 0);
}

TEST(PhasorLoader, UnknownModeNameRefusesTheLoader)
{
    TestServices s({{"Recorder.LoadPhasors_Mode", "Files"}});
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    // The mode name is read from the services at construction, and "Files" is not one of the mode
    // names, so the constructor throws.
    EXPECT_EQ(ErrorOf([&] { PhasorLoader loader(s.services, recorder); }), "Unknown enum string");
}

TEST(PhasorLoader, EveryCutOfAMatFrameIsRefusedOrReplaysTheSamePhasors)
{
    TestSupport::TempDir dir;
    SaveSet(dir.str(), PhasorFileFormat::Mat, FREQS, PAIRS, 1);
    // The loader reads the frame through a link to the whole file or a cut one.
    const std::string frame = dir.file("Phasors_0.mat");
    const std::string whole = dir.file("whole.mat");
    // The saved frame is moved aside so that its name can become a symbolic link.
    std::filesystem::rename(frame, whole);
    TestServices s;
    FakeRecorder recorder(s.services, FREQS, PAIRS, {});
    PhasorLoader loader(s.services, recorder);
    loader.Configure(FilesConfig(dir.str(), PhasorFileFormat::Mat));
    // Each call points the frame name at `path` and runs Start, Load and Stop. It returns the
    // phasors printed with 17 digits, or a default reading when Load throws. Stop runs either way,
    // so the next call can Start again.
    auto replay = [&](const std::string& path) -> TestSupport::MatReading {
        std::filesystem::remove(frame);
        std::filesystem::create_symlink(path, frame);
        loader.Start();
        TestSupport::MatReading got;
        try {
            std::ostringstream text;
            text.precision(17);
            for (const std::vector<cd>& pair : loader.Load())
                for (const cd& phasor : pair) text << phasor << ' ';
            got = std::map<std::string, std::string>{{"phasors", text.str()}};
        } catch (const std::exception&) {
        }
        loader.Stop();
        return got;
    };
    TestSupport::ExpectEveryCutRefusedOrEqual(whole, replay);
}
