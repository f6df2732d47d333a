// Compiling a synthetic sweep (N frequencies x 24 ports, one recording per
// frequency) for one and two chips, against reading the same compiled pages
// back from their serialised form (code words, label table, record objects),
// which is what a compiled-code cache saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqMCCompiler.h"

namespace {

// The number of ports recorded at each frequency.
constexpr int kPorts = 24;
// Cycles one port's recording takes. It also spaces the ports' memory indexes: port p starts at p
// * 1100, and one frequency records 24 * 1100 = 26400 cycles.
constexpr int kCyclesPerPort = 1100;

// Keeps each frequency's RecordObject alive after BuildSweep returns, since the program is only
// handed a reference to it.
struct Sweep {
    std::vector<std::unique_ptr<RecordObject>> records;
};

// One chip's sweep: per frequency a balanced tuning section, 24 port
// recordings through a called function, one record object, a breakable position.
PILFunc BuildSweep(int frequencies, int chip, Sweep& sweep)
{
    PILFunc program(new ILFunction(__FILE__, "sweep", __LINE__, "ANY"));
    // Passed to the program on the first Call. Every later call names it by string instead. If no
    // frequency runs, it is never passed and is deleted at the end.
    auto* recordPort = new ILFunction(__FILE__, "recordPort", __LINE__, "ANY");
    recordPort->Write(0x1010u, 1);
    // The register is set, the function waits on the ADC data-sync signal, then the register is
    // cleared again.
    recordPort->Wait(WAIT_SIGNAL_ADC_DATASYNC, 0);
    recordPort->Write(0x1010u, 0);
    ILParamShort freq("freqIndex", __FILE__, __LINE__);
    bool registered = false;
    for (int f = 0; f < frequencies; ++f) {
        program->StartBalanceSection();
        for (int r = 0; r < 6; ++r) {
            // Six consecutive registers from 0x4020 get values that differ per frequency. For f =
            // 2, they get 14 through 19.
            program->Write(static_cast<uint32_t>(0x4020 + r), f * 7 + r);
        }
        // The wait differs per chip (200 for chip 0, 213 for chip 1), so with two chips the
        // sections being balanced are of unequal length.
        program->Wait(static_cast<uint32_t>(200 + chip * 13));
        program->Write(freq, f);
        // Closes the section opened above, identified by the frequency index.
        program->EndBalanacingSection(static_cast<uint32_t>(f));
        for (int port = 0; port < kPorts; ++port) {
            program->Write(0x2000u + static_cast<uint32_t>(port), 0x3);
            // Only the first call hands over the function object. Later calls reuse it by name.
            if (!registered) {
                program->Call(recordPort);
                registered = true;
            } else {
                program->Call(std::string("recordPort"));
            }
        }
        auto record = std::make_unique<RecordObject>(new RecBlockSweepIndex(f, 5800.0 + f, 0));
        std::vector<int> ports;
        std::map<int, int> indexes;
        for (int port = 0; port < kPorts; ++port) {
            ports.push_back(port);
            indexes[port] = port * kCyclesPerPort;
        }
        record->SetRecordingPorts(ports);
        record->SetRxPortsToMemoryIndexes(indexes);
        record->SetRecordingParameters(MedusanRxLineupParameters{0x100000, 40.0}, 1024, kCyclesPerPort);
        // The recording size passed here is 24 * 1100 = 26400 cycles.
        program->SetRecordingParam(*record, kPorts * kCyclesPerPort);
        sweep.records.push_back(std::move(record));
        program->SetBreakablePosition();
    }
    if (!registered)
        delete recordPort;
    return program;
}

// The sweep's balancing sections need the lockstep compiler, also for one
// chip (which then balances each section against itself).
std::vector<std::vector<CompilerOutput>> Compile(int frequencies, int chips, SeqMCCompiler& mc,
                                                 std::vector<Sweep>& sweeps)
{
    // Resizing to the chip count lets sweeps[c] own chip c's records. Clearing first drops any
    // records from an earlier call.
    sweeps.clear();
    sweeps.resize(static_cast<std::size_t>(chips));
    std::vector<PILFunc> programs;
    for (int c = 0; c < chips; ++c)
        programs.push_back(BuildSweep(frequencies, c, sweeps[static_cast<std::size_t>(c)]));
    // Returns one list of compiled pages per chip, in the order of the programs.
    return mc.Compile(programs);
}

// Writes, in order: chip count; per chip, page count; per page, word count, the raw words, the
// label table, record count and records. ReadBack must read in exactly this order.
void Serialise(const std::vector<std::vector<CompilerOutput>>& chips, std::ostream& out)
{
    SerializeSize_t(out, chips.size());
    for (const auto& pages : chips) {
        SerializeSize_t(out, pages.size());
        for (const CompilerOutput& page : pages) {
            SerializeSize_t(out, page.codeWords.size());
            // Each word is written as 2 bytes in host byte order, matching the uint16_t buffer
            // ReadBack fills.
            out.write(reinterpret_cast<const char*>(page.codeWords.data()),
                      static_cast<std::streamsize>(page.codeWords.size() * 2));
            page.labels.Serialize(out);
            SerializeSize_t(out, page.records.size());
            for (RecordObject* r : page.records)
                r->Serialize(out);
        }
    }
}

// Returns the total number of code words read, so DoNotOptimize has a value that depends on the
// whole read. Records are appended to the caller's vector.
std::size_t ReadBack(std::istream& in, std::vector<std::unique_ptr<RecordObject>>& records)
{
    std::size_t chips = 0;
    std::size_t words = 0;
    DeserializeSize_t(in, chips);
    for (std::size_t c = 0; c < chips; ++c) {
        std::size_t pages = 0;
        DeserializeSize_t(in, pages);
        for (std::size_t p = 0; p < pages; ++p) {
            std::size_t count = 0;
            DeserializeSize_t(in, count);
            // The words are read only so that reading them is timed; after counting they are
            // dropped.
            std::vector<uint16_t> code(count);
            in.read(reinterpret_cast<char*>(code.data()), static_cast<std::streamsize>(count * 2));
            words += count;
            SeqLabelTable labels;
            SeqLabelTable::Deserialize(in, labels);
            std::size_t n = 0;
            DeserializeSize_t(in, n);
            for (std::size_t r = 0; r < n; ++r)
                records.emplace_back(RecordObject::Deserialize(in));
        }
    }
    return words;
}

void BM_CompileSweep(benchmark::State& state)
{
    const int frequencies = static_cast<int>(state.range(0));
    const int chips = static_cast<int>(state.range(1));
    std::size_t pages = 0;
    for (auto _ : state) {
        // A fresh compiler and fresh sweeps in each iteration, so no state carries over between
        // iterations.
        SeqMCCompiler mc;
        std::vector<Sweep> sweeps;
        const auto out = Compile(frequencies, chips, mc, sweeps);
        // Only chip 0's page count is kept and reported as the "pages" counter.
        pages = out[0].size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pages"] = static_cast<double>(pages);
}

void BM_ReadBackSweep(benchmark::State& state)
{
    const int frequencies = static_cast<int>(state.range(0));
    const int chips = static_cast<int>(state.range(1));
    SeqMCCompiler mc;
    std::vector<Sweep> sweeps;
    // Compiled and serialised once outside the timed loop, so only reading back is measured.
    const auto out = Compile(frequencies, chips, mc, sweeps);
    std::ostringstream serialised;
    Serialise(out, serialised);
    const std::string bytes = serialised.str();
    for (auto _ : state) {
        // A new stream over the same bytes each iteration. Freeing the records at the end of the
        // iteration is included in the time.
        std::istringstream in(bytes);
        std::vector<std::unique_ptr<RecordObject>> records;
        benchmark::DoNotOptimize(ReadBack(in, records));
    }
    state.counters["pages"] = static_cast<double>(out[0].size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

// Four cases: 32 or 128 frequencies, each with one or two chips.
BENCHMARK(BM_CompileSweep)->ArgsProduct({{32, 128}, {1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackSweep)->ArgsProduct({{32, 128}, {1, 2}})->Unit(benchmark::kMillisecond);
