/*
 * Golden-file test of a whole saved set. A fake recorder's two frames are saved in each format.
 * The info JSON and the second frame are then compared with fixtures under tests/recorder/golden,
 * or the fixtures are rewritten when UPDATE_GOLDEN=1. A MAT frame is binary, so it is compared
 * through a text dump of its variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "Libraries/Recorder/Impl/PhasorSaver.h"
#include "recorder/FakeRecorder.h"
#include "recorder/RecorderTestSupport.h"

using namespace Korvat::Recording;
using RecorderTest::FakeRecorder;
using RecorderTest::Frame;
using RecordingTest::TestServices;
using cd = std::complex<double>;

namespace {

// Compares `text` with the fixture, or rewrites the fixture when
// UPDATE_GOLDEN=1 is set.
void ExpectGolden(const std::string& name, const std::string& text)
{
    // The fixture folder comes from the environment, and the test fails if the variable is unset.
    const char* source = std::getenv("SENVARO_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/tests/recorder/golden/" + name;
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        TestSupport::WriteFile(path, text);
        return;
    }
    EXPECT_EQ(text, TestSupport::ReadFile(path)) << "fixture " << path << " (UPDATE_GOLDEN=1 rewrites it)";
}

// The meaning of a MAT frame file as text; the time stamp only by its form.
std::string DumpMatFrame(const std::string& path)
{
    MatFileHandler handler;
    handler.Load(path);
    DynamicObjContainer& c = handler.container;
    std::ostringstream out;
    // Seventeen significant digits print every double so that it reads back exactly, so any loss
    // of precision shows as a fixture difference.
    out << std::setprecision(17);
    for (const char* name : {"Device", "PairsFormat", "ProcessingStage"})
        out << name << " = " << c.GetObj<std::string>(name) << "\n";
    const std::string stamp = c.GetObj<std::string>("timestamp_now");
    // The stamp differs on each run, so only its length and last character go into the dump.
    out << "timestamp_now: " << stamp.size() << " characters, ending in " << stamp.back() << "\n";
    const XMat<double>& freqs = c.GetObj<XMat<double>>("Freqs");
    out << "Freqs " << freqs.rows() << "x" << freqs.cols() << ":";
    for (Eigen::Index i = 0; i < freqs.size(); ++i) out << " " << freqs.data()[i];
    const XMat<double>& pairs = c.GetObj<XMat<double>>("TxRxPairs");
    out << "\nTxRxPairs " << pairs.rows() << "x" << pairs.cols() << ":";
    for (Eigen::Index r = 0; r < pairs.rows(); ++r)
        out << " (" << pairs.data()[r] << "," << pairs.data()[r + pairs.rows()] << ")";
    const XMat<cd>& smat = c.GetObj<XMat<cd>>("Smat");
    out << "\nSmat " << smat.rows() << "x" << smat.cols() << ":\n";
    for (Eigen::Index r = 0; r < smat.rows(); ++r) {
        // Element (r, k) of the column-major data sits at r + rows * k, so each printed line is
        // one matrix row.
        for (Eigen::Index k = 0; k < smat.cols(); ++k) out << " " << smat.data()[r + smat.rows() * k];
        out << "\n";
    }
    return out.str();
}

}  // namespace

TEST(PhasorGolden, InfoFileAndFramesOfATwoFrameSet)
{
    for (PhasorFileFormat format : {PhasorFileFormat::Txt, PhasorFileFormat::Mat}) {
        const bool text = format == PhasorFileFormat::Txt;
        SCOPED_TRACE(text ? "Txt" : "Mat");
        TestSupport::TempDir dir;
        TestServices s;
        const std::vector<Frame> frames{
            {{cd(1, -1), cd(0.5, 0.25), cd(-2, 3)}, {cd(0, 0), cd(1e-6, -1e-6), cd(123.456789, -0.000004)}},
            {{cd(2, -2), cd(1.5, 1.25), cd(-3, 4)}, {cd(1, 1), cd(-1, -1), cd(0.1, 0.2)}},
        };
        // 6.25e9 + 0.5 exercises the three-decimal frequency text, and the pair (-1, 23) exercises
        // a negative antenna number.
        auto recorder = std::make_shared<FakeRecorder>(s.services, std::vector<double>{6.0e9, 6.25e9 + 0.5, 6.5e9},
                                                       std::vector<Korvat::Interface::AntennaPair>{{1, 2}, {-1, 23}},
                                                       frames);
        PhasorSaver saver(s.services, *recorder, "kHome");
        saver.Configure({dir.str(), true, format});
        saver.Enable();
        // One entry is added with a key and one without, so the keyless note gets a numbered key
        // in the info file.
        saver.AddInfo("Profile", "Imaging");
        saver.AddInfo("first note");
        saver.Start();
        saver.Save(recorder->Record(false));
        saver.Save(recorder->Record(false));
        saver.Stop();
        // Each format has its own info fixture, while the frame fixture name already tells the
        // formats apart.
        const std::string suffix = text ? "_txt" : "_mat";
        ExpectGolden("info" + suffix + ".json", TestSupport::ReadFile(dir.file("Phasors.json")));
        if (text) {
            ExpectGolden("Phasors_1.txt", TestSupport::ReadFile(dir.file("Phasors_1.txt")));
        } else {
            ExpectGolden("Phasors_1.mat.dump", DumpMatFrame(dir.file("Phasors_1.mat")));
        }
    }
}
