#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace SoftBoard {

// One radar chip as the host sees it over the controller's memory bus: a
// sparse 16-bit memory over the whole address space, with the sequencer and
// RF-bus registers behaving as the host's control code reads them. It runs no
// code: a started run only counts status reads.
class Chip {
public:
    static constexpr int kForever = -1;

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

    bool Running() const { return running_; }
    int Runs() const { return runs_; }
    int Resets() const { return resets_; }

private:
    void Stop(bool byItself);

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
};

}  // namespace SoftBoard
