// Writes the seed corpora of the phasor, imaging-block, board and trace
// targets with the project's own writers: the phasor saver, the demo
// settings' imaging files, the software board's answers and the trace layout
// of TracePage.h.
//
//   cmake --build build --target fuzz_recording_seed_writer
//   build/tests/fuzz/fuzz_recording_seed_writer tests/fuzz/corpus
//
// Rewrites only the seeds it makes; inputs that found faults stay as they are.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BoardScript.h"
#include "Core/Algo/Source/MatFileHandler.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/Recorder/Impl/PhasorSaver.h"
#include "TracePage.h"
#include "demo_settings/ImagingFiles.h"
#include "recorder/FakeRecorder.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"

namespace fs = std::filesystem;

namespace {

// Creates the target's folder under the corpus and truncates any seed of the same name, so a rerun
// replaces only that file and leaves every other input in the folder alone. A failed flush throws,
// and main then exits with 1.
void WriteSeed(const fs::path& corpus, const std::string& target, const std::string& name,
               const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(corpus / target);
    std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + (corpus / target / name).string());
}

// Reads the whole file as bytes. A path that cannot be opened gives an empty vector rather than an
// exception, so a wrong name below would quietly write an empty seed.
std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Phasor sets of two frames in both formats, as the saver writes them.
void WritePhasorSeeds(const fs::path& corpus, const fs::path& scratch)
{
    using namespace Korvat::Recording;
    using RecorderTest::Frame;
    // Three frequencies and three antenna pairs. Each frame's values mix signs, a zero, very small
    // and very large magnitudes, so the saved texts and matrices are not uniform.
    const std::vector<double> freqs{6.0e9, 6.5e9, 7.25e9};
    const std::vector<Korvat::Interface::AntennaPair> pairs{{1, 2}, {1, 3}, {12, 24}};
    const std::vector<Frame> frames{
        Frame(pairs.size(), {{1.5, -2.0}, {0.000004, 1e6}, {-0.5, 0.25}}),
        Frame(pairs.size(), {{-123456.78901, 0.0}, {3.0, -3.0}, {1e-9, -1e-9}}),
    };
    // Both formats run the same sequence in separate scratch subfolders, so the saver's
    // identically named outputs (Phasors_N and Phasors.json) never overwrite each other.
    for (PhasorFileFormat format : {PhasorFileFormat::Txt, PhasorFileFormat::Mat}) {
        const bool text = format == PhasorFileFormat::Txt;
        const fs::path folder = scratch / (text ? "txt" : "mat");
        fs::create_directories(folder);
        // Fresh services and a fresh recorder for each format, so the second pass records the same
        // two frames from the start.
        RecordingTest::TestServices s;
        auto recorder = std::make_shared<RecorderTest::FakeRecorder>(s.services, freqs, pairs, frames);
        PhasorSaver saver(s.services, *recorder, "SeedBoard");
        PhasorSaverConfig config;
        config.folder = folder.string();
        config.format = format;
        // Configure, Enable and Start come first. Then Save is called once per frame, and Stop
        // comes last. The files are read back only after Stop.
        saver.Configure(config);
        saver.Enable();
        saver.Start();
        for (std::size_t n = 0; n < frames.size(); ++n)
            saver.Save(recorder->Record(false));
        saver.Stop();
        const char* target = text ? "phasor_text" : "phasor_mat";
        const char* extension = text ? ".txt" : ".mat";
        // The names must match what the saver wrote: with two frames, Phasors_0 and Phasors_1 with
        // the format's extension.
        for (std::size_t n = 0; n < frames.size(); ++n) {
            const std::string name = "Phasors_" + std::to_string(n) + extension;
            WriteSeed(corpus, target, name, ReadBytes(folder / name));
        }
        // Both info files go to the same phasor_info folder, so the name carries the format:
        // Phasors_txt.json and Phasors_mat.json.
        WriteSeed(corpus, "phasor_info", std::string("Phasors_") + (text ? "txt" : "mat") + ".json",
                  ReadBytes(folder / "Phasors.json"));
    }
}

// A profile's configuration file, and a measurement file of one
// "Measurement" and one "Leakage" record.
void WriteImagingSeeds(const fs::path& corpus, const fs::path& scratch)
{
    // The demo's whole configuration is tens of KiB: the seed keeps
    // one section, written the same way.
    Xalgo::struct_Cfg cfg;
    const fs::path config = scratch / "config.mat";
    {
        // The block ends this handler's lifetime after Save, before AppendMeasurements reopens the
        // same file below.
        Xalgo::MatFileHandler file;
        auto& sections = file.container.AddEmptyObj<Xalgo::DynamicObjContainer>("Cfg");
        Xalgo::RecordIO::WriteField(sections, "Common", cfg.Common);
        file.Save(config.string());
    }

    // Two records, Leakage first. Each gets a 2x3 complex S_mat, a 2x2 Pairs and a 1x3 Freqs.
    std::vector<Xalgo::struct_Measurements> records(2);
    records[0].Tag = "Leakage";
    records[1].Tag = "Measurement";
    for (auto& r : records) {
        r.S_mat = Xalgo::XMat<std::complex<double>>::Constant(2, 3, {0.5, -0.25});
        r.Pairs.resize(2, 2);
        // Eigen's comma initializer fills row by row, so the rows are the pairs (1,2) and (1,3).
        r.Pairs << 1, 2, 1, 3;
        r.Freqs.resize(1, 3);
        r.Freqs << 6e9, 6.5e9, 7e9;
    }
    // The config seed thus holds both the "Cfg" section and the appended "Measurements" records.
    DemoSettings::AppendMeasurements(config.string(), "Measurements", records);
    WriteSeed(corpus, "xalgo_mat", "config.mat", ReadBytes(config));

    const fs::path measurements = scratch / "measurements.mat";
    // The measurement file starts with one string variable before the records are appended, so it
    // is not the same file as the config seed.
    Xalgo::MatFileHandler file;
    file.container.AddObjValue("Note", std::string("seed"));
    file.Save(measurements.string());
    DemoSettings::AppendMeasurements(measurements.string(), "Measurements", records);
    WriteSeed(corpus, "xalgo_mat", "measurements.mat", ReadBytes(measurements));
}

// Passes everything to the software board and keeps what it answers, in the
// form the board_reply target reads.
class RecordingBoard : public SoftBoard::Bus {
public:
    // Holds the operation and argument bytes followed by each kept answer. Recording gates Keep.
    std::vector<std::uint8_t> script;
    bool recording = false;

    // Whatever the base bus moved is kept even when it throws, and the exception is then rethrown,
    // so a partial answer before a failure still lands in the script. transferred may be null.
    void Send(const Korvat::Id& id, int endpoint, unsigned char* buffer, std::uint32_t length, int* transferred,
              int timeoutMs) override
    {
        int moved = 0;
        try {
            SoftBoard::Bus::Send(id, endpoint, buffer, length, &moved, timeoutMs);
        } catch (...) {
            Keep(endpoint, buffer, moved);
            throw;
        }
        Keep(endpoint, buffer, moved);
        if (transferred != nullptr)
            *transferred = moved;
    }

private:
    // Only transfers whose endpoint has bit 0x80 set (the USB IN direction) are kept. Each is a
    // two-byte little-endian length and then the bytes; moving 300 bytes gives 0x2C 0x01 and then
    // the 300 bytes. A negative count is kept as zero.
    void Keep(int endpoint, const unsigned char* buffer, int moved)
    {
        if (!recording || (endpoint & 0x80) == 0)
            return;
        const auto n = static_cast<std::size_t>(moved < 0 ? 0 : moved);
        script.push_back(static_cast<std::uint8_t>(n));
        script.push_back(static_cast<std::uint8_t>(n >> 8));
        script.insert(script.end(), buffer, buffer + n);
    }
};

// One seed per operation (argument 3, so that the counts are not trivial),
// and one that runs them all in turn.
void WriteBoardSeeds(const fs::path& corpus)
{
    // The per-operation scripts concatenated, each still led by its own operation and argument
    // bytes.
    std::vector<std::uint8_t> all;
    for (int op = 0; op < FuzzBoard::kOperations; ++op) {
        // A new bus, board, link and protocol for every operation, so no state from one operation
        // reaches the next seed.
        Korvat::Interface::Services services;
        RecordingBoard bus;
        const Korvat::Id id = bus.AddBoard({});
        Korvat::Device::UsbDeviceCom link(services, "board", bus, id);
        DeviceProtocol protocol(&link);
        bus.recording = true;
        const std::uint8_t arg = 3;
        // This assignment replaces anything recorded so far, so the script holds only the two lead
        // bytes and the answers to RunOperation.
        bus.script = {static_cast<std::uint8_t>(op), arg};
        // A refused operation still yields a seed of the answers it got before failing.
        try {
            FuzzBoard::RunOperation(protocol, static_cast<std::uint8_t>(op), arg);
        } catch (const XException&) {
        }
        char name[32];
        std::snprintf(name, sizeof name, "op%02d", op);
        WriteSeed(corpus, "board_reply", name, bus.script);
        all.insert(all.end(), bus.script.begin(), bus.script.end());
    }
    WriteSeed(corpus, "board_reply", "all_operations", all);
}

void WriteTraceSeeds(const fs::path& corpus)
{
    using namespace FuzzTraces;
    // One seed of no entries, one with every kind of entry, and one of logs ending in all-0xFFFF
    // values.
    WriteSeed(corpus, "sequencer_traces", "empty", Encode({}));
    WriteSeed(corpus, "sequencer_traces", "every_kind",
              Encode({kPlain, 10, 11, kLabel, 0x0001, 0x2345, kParam, 0xBEEF, kEmpty, kLog, 7, 0x0001, 0x2345}));
    WriteSeed(corpus, "sequencer_traces", "logs", Encode({kLog, 1, 0, 2, kLog, 0xFFFF, 0xFFFF, 0xFFFF}));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    // The process id keeps concurrent runs out of each other's scratch folder.
    const fs::path scratch = fs::temp_directory_path() / ("senvaro-seeds-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A writer that throws one of the caught types ends the run with 1. Seeds already written
    // stay, and the scratch folder is still removed.
    int rc = 0;
    try {
        WritePhasorSeeds(corpus, scratch);
        WriteImagingSeeds(corpus, scratch);
        WriteBoardSeeds(corpus);
        WriteTraceSeeds(corpus);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    } catch (const char* text) {
        std::fprintf(stderr, "%s\n", text);
        rc = 1;
    }
    fs::remove_all(scratch);
    return rc;
}
