#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepDataParser.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBuffer.h"
#include "Libraries/LibraryServices/SlotId.h"
#include "Libraries/LibraryServices/SlotListWithId.h"
#include "Libraries/ProjectUtils/ErrorsList.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"

class RecordObject;

// Turns the samples that the chips recorded for a page into phasors of the
// frame open for writing, and keeps every frame in a slot of a small pool
// until its reader releases it. The extraction itself (ToPhasor) belongs to
// the sweep kind.
//
// One frame: InitWriteBuffer; Parse per chip, page and averaging repetition;
// UnlockWriteBufferForRead, which keeps one read lock for the reader; result
// access by the frame's id; UnlockReadBuffer. Parse may run for different
// chips of one page at the same time: they write disjoint columns.
class RecordingSweepDataParser : public ISweepDataParser {
public:
    using PhasorList = std::vector<std::complex<double>>;
    using RawList = std::vector<uint16_t>;
    using Pool = Korvat::SlotListWithId<RecordingBuffer>;

    static constexpr int PORTS_PER_CHIP = 24;

    // Slots of the pools created from now on.
    static std::atomic<unsigned int> N_SLOTS;

    RecordingSweepDataParser(double ifFrequencyMhz, int numAveragingExt, double digitalGain, int normalization,
                             int numChips, uint64_t numGroups, const Korvat::Recording::IPortAntennaMapper& mapper);
    ~RecordingSweepDataParser() override;
    RecordingSweepDataParser(const RecordingSweepDataParser&) = delete;
    RecordingSweepDataParser& operator=(const RecordingSweepDataParser&) = delete;

    Korvat::SlotId InitWriteBuffer();
    // Adds one page of one chip to the open frame. A record object whose
    // group, port or frequency lies outside the frame refuses the whole page
    // before anything is written.
    virtual void Parse(std::vector<RecordObject*> objects, bool accumulate, int chip);
    // Writes (or adds) the phasor(s) of one segment at `index` of `out`.
    // Called concurrently for different chips, so it writes nothing but `out`.
    virtual void ToPhasor(const int16_t* samples, int n, double fs, bool accumulate, int index,
                          PhasorList& out) const = 0;
    void UnlockWriteBufferForRead();

    // Checks that the id names a closed frame (code 14 otherwise) and returns
    // it without keeping a lock.
    RecordingBuffer& GetReadBuffer(const Korvat::SlotId& id);
    // Drops every read lock of the frame: its slot may be written again.
    void UnlockReadBuffer(const Korvat::SlotId& id);

    // The stored lists, valid while the frame is held. Codes 9, 10 and 11 for
    // a group, column or empty list outside the frame.
    const PhasorList& GetRecordingResult(const Korvat::SlotId& id, int txPort, int rxPort);
    const PhasorList& GetRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column);
    void SetRecordingResult(const Korvat::SlotId& id, int txPort, int rxPort, const PhasorList& phasors);
    void SetRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column, const PhasorList& phasors);
    void ModifyRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column,
                                           const std::function<void(PhasorList&)>& modify);
    // Code 11 as well when the frame was parsed without raw fetching.
    const RawList& GetRawRecordingResult(const Korvat::SlotId& id, int txPort, int rxPort);
    const RawList& GetRawRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column);
    int GetRawRecordingNumSamplesPerPhasor() const { return rawSamplesPerPhasor; }
    void EnableRawDataFetching(bool enable) { rawDataFetching = enable; }
    void SetIdGenerator(std::shared_ptr<Korvat::IIdGenerator> generator);

protected:
    // Raises the code the common way, under the operation's name.
    [[noreturn]] static void Raise(ErrorsList code, const char* function, const std::string& reason = "");

    const double ifFrequencyMhz;
    const int numAveragingExt;
    const double digitalGain;
    const int normalization;
    const int numChips;
    const uint64_t numGroups;
    bool rawDataFetching = false;
    std::atomic<int> rawSamplesPerPhasor{0};
    std::shared_ptr<Pool> slotPool;
    RecordingBuffer* writeBuffer = nullptr;
    Korvat::SlotId writeSlotId;
    const double phasorScale;
    const double waveformFrequencyMhz;
    int phasorsPerPair = 0;
    const Korvat::Recording::IPortAntennaMapper& mapper;

private:
    void CheckPage(const std::vector<RecordObject*>& objects, int chip, const char* function) const;
    void CopyRaw(RecordObject& object, int port, int group, int column, int freqIndex);

    // Guards the shape of the raw table and rawSamplesPerPhasor while chips
    // are parsed in parallel.
    std::mutex rawMutex;
};
