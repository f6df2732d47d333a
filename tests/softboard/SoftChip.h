#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SoftBoard {

// How a board that interprets its sequencer paces a run (see OPEN_POINTS.txt).
struct InterpreterSettings {
    // Cycles the program runs before each register access of the controller.
    uint32_t cyclesPerExchange = 64;
    // Cycles a run may take since the host last wrote to the chip.
    uint64_t budget = 1000000;
};

class Chip;

// What one recorded stream holds: round(|a| cos(2 pi nu i + arg a)) for its
// i-th word, a the amplitude, nu the tone in cycles per stored sample.
struct Tone {
    std::complex<double> amplitude;
    double cyclesPerSample = 0;
};

// A recording as the scene sees it when a stream starts.
struct RecordingContext {
    const Chip& chip;  // registers and program memory, through Peek
    uint32_t startAddress;  // of the record, in words from receive memory
    int localPort;
    // Instruction index of the program's last write of a register in this run.
    std::optional<uint32_t> LastWrite(uint32_t address) const;
};

// What the test puts in front of the receive ports; no tone for a recording
// it does not expect is a board-side failure.
using Scene = std::function<std::optional<Tone>(const RecordingContext&)>;

// One radar chip as the host sees it over the controller's memory bus: a
// sparse 16-bit memory over the whole address space, with the sequencer and
// RF-bus registers behaving as the host's control code reads them. By default
// it runs no code: a started run only counts status reads. In interpreter mode
// a started run executes the page loaded in program memory.
class Chip {
public:
    static constexpr int kForever = -1;
    static constexpr std::size_t kStackDepth = 16;

    // Runs started from now on execute program memory.
    void Interpret(InterpreterSettings settings = {})
    {
        interpreting_ = true;
        settings_ = settings;
    }
    // Holds a status line of the condition mask clear (unmodelled lines read
    // set otherwise).
    void HoldLineClear(unsigned line, bool clear);
    // Connects the receive lineup to a scene; without one recordings store
    // nothing.
    void SetScene(Scene scene) { scene_ = std::move(scene); }
    // Cycles of the current or last run.
    uint64_t Cycles() const { return cycles_; }
    // Why the board stopped the last run by itself (empty: it did not).
    const std::string& Failure() const { return failure_; }

    // The controller's accesses, with the chip's side effects.
    uint16_t Read(uint32_t address);
    void Write(uint32_t address, uint16_t value);

    // The test's view, without side effects.
    uint16_t Peek(uint32_t address) const;
    void Poke(uint32_t address, uint16_t value);
    void PokeWords(uint32_t address, const std::vector<uint16_t>& words);
    std::vector<uint16_t> PeekWords(uint32_t address, uint32_t count) const;

    // DMA: plain memory, page by page, without register side effects; the
    // words travel as little-endian bytes, as on the wire.
    void ReadBlock(uint32_t address, uint32_t count, void* out) const;
    void WriteBlock(uint32_t address, uint32_t count, const void* in);

    // Memory cleared, run stopped; the test's settings stay.
    void Reset();

    // A started run reads active for this many status reads, then stops
    // (kForever: until disabled or aborted).
    void SetRunLength(int statusReads) { runLength_ = statusReads; }
    // What a run leaves when it stops by itself: the run error flags (0x0070)
    // and the receive memory unit's overflow (bit 0 of 0x106B).
    void SetRunErrors(uint16_t errorFlags, bool rxOverflow)
    {
        errorFlags_ = errorFlags;
        rxOverflow_ = rxOverflow;
    }
    // After each read in the RF banks, register 3 reads busy (low bits 01)
    // this many times (kForever: always) before the data register holds it.
    void SetRfBusyReads(int reads) { rfBusyReads_ = reads; }

    // Successive host reads of `address` return these values in order, the
    // last one from then on; a chip reset keeps the script. For a register
    // in the RF banks it is the value the read's data register ends with,
    // one per read however many busy polls it takes.
    void ScriptReads(uint32_t address, std::vector<uint16_t> values);

    bool Running() const { return running_; }
    int Runs() const { return runs_; }
    int Resets() const { return resets_; }

private:
    void Stop(bool byItself);
    void Start();
    // Interpreter: runs the program for the exchange's cycles.
    void Advance();
    uint32_t Step();
    void Fail(const std::string& why);
    bool Condition() const;
    bool Line(unsigned line) const;
    void ProgramWrite(uint32_t address, uint16_t value);
    // Side effects of a register write, by the host or the program.
    void Written(uint32_t address, uint16_t value);
    void Record();

    static constexpr uint32_t kPageWords = 4096;
    using Page = std::array<uint16_t, kPageWords>;
    const Page* FindPage(uint32_t address) const;
    Page& GetPage(uint32_t address);

    // Sparse: pages appear on their first write.
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    bool running_ = false;
    int runLength_ = 0;
    int runLeft_ = 0;
    int runs_ = 0;
    int resets_ = 0;
    uint16_t errorFlags_ = 0;
    bool rxOverflow_ = false;
    int rfBusyReads_ = 0;
    int rfBusyLeft_ = 0;

    bool interpreting_ = false;
    InterpreterSettings settings_;
    uint16_t pc_ = 0;
    uint32_t mask_ = 0;
    uint32_t heldClear_ = 0;
    uint16_t sourceBase_ = 0;
    uint64_t waitLeft_ = 0;
    int64_t credit_ = 0;
    uint64_t cycles_ = 0;
    uint64_t sinceWrite_ = 0;
    std::vector<uint16_t> stack_;
    std::string failure_;
    Scene scene_;
    std::unordered_map<uint32_t, uint32_t> lastWrite_;
    std::unordered_map<uint32_t, std::vector<uint16_t>> scripts_;
    std::unordered_map<uint32_t, std::size_t> scriptNext_;
    uint16_t Answer(uint32_t address);

    friend struct RecordingContext;
};

}  // namespace SoftBoard
