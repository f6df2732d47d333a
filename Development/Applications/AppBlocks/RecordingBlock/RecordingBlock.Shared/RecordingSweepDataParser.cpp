/*
 * Keeps each frame's phasors in a slot of a pool of RecordingBuffer objects and moves it from
 * writing to reading. InitWriteBuffer write-locks a slot and sizes its table to groups by numChips
 * * PORTS_PER_CHIP columns. Parse checks a whole page, then passes each record object's samples
 * per receive port to the sweep kind's ToPhasor, copying raw samples first when that is enabled.
 * UnlockWriteBufferForRead hands the slot to readers. Every result accessor goes through
 * CheckedCell, which turns a bad group, column or empty list into an exception code.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/TrivialIdGenerator.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/XException.h"

// Read only in the constructor, so a change reaches pools created afterwards and leaves existing
// parsers as they are.
std::atomic<unsigned int> RecordingSweepDataParser::N_SLOTS{3};

namespace {

// 0x9, 0xA, 0xB and 0xE are the codes 9, 10, 11 and 14 that the header documents for callers.
constexpr ErrorsList GROUP_OUT_OF_BOUNDS = 0x9;
constexpr ErrorsList RX_PORT_OUT_OF_BOUNDS = 0xA;
constexpr ErrorsList NO_DATA = 0xB;
constexpr ErrorsList SWEEP_OUT_OF_RANGE = 0xE;
constexpr ErrorsList NOT_INITIALIZED = 0xD0002;
constexpr int MIN_FREE_SLOTS = 2;
constexpr const char* POOL_OWNER = "RecordingBlockLib";


// The (group, column) list of a closed frame, or the code that refuses it.
RecordingSweepDataParser::PhasorList& CheckedCell(RecordingBuffer& buffer, int group, int column,
                                                  const char* function)
{
    // The negative test comes before the cast, so a negative index cannot wrap into a large size_t
    // that passes.
    if (group < 0 || static_cast<size_t>(group) >= buffer.phasors.size())
        RAISE_XEXCEPTION_FOR(GROUP_OUT_OF_BOUNDS, function);
    auto& columns = buffer.phasors[group];
    if (column < 0 || static_cast<size_t>(column) >= columns.size())
        RAISE_XEXCEPTION_FOR(RX_PORT_OUT_OF_BOUNDS, function);
    // A cell is non-empty only after Parse has resized it to phasorsPerPair entries, so an empty
    // list means no data reached this pair in the frame.
    if (columns[column].empty()) RAISE_XEXCEPTION_FOR(NO_DATA, function);
    return columns[column];
}

// resize keeps existing elements, so reshaping a table that already has this shape leaves its
// lists and values untouched.
template <class T>
void Shape(std::vector<std::vector<T>>& table, size_t groups, size_t columns)
{
    table.resize(groups);
    for (auto& group : table) group.resize(columns);
}

// Every record object must carry a RecBlockSweepIndex; any other index is refused under the group
// code, with a reason.
const RecBlockSweepIndex& IndexOf(const RecordObject& object, const char* function)
{
    const auto* index = dynamic_cast<const RecBlockSweepIndex*>(object.GetSweepIndex());
    if (!index)
        RAISE_XEXCEPTION_FOR(GROUP_OUT_OF_BOUNDS, function, "Record object without a recording-block sweep index");
    return *index;
}

}  // namespace

void RecordingSweepDataParser::Raise(ErrorsList code, const char* function, const std::string& reason)
{
    RAISE_XEXCEPTION_FOR(code, function, reason);
}

// phasorScale is 1 / (digitalGain / 2 * numAveragingExt * normalization); for example, gain 2, 4
// external averages and normalization 8 give 1 / 32.
RecordingSweepDataParser::RecordingSweepDataParser(double ifFrequencyMhz, int numAveragingExt, double digitalGain,
                                                   int normalization, int numChips, uint64_t numGroups,
                                                   const Korvat::Recording::IPortAntennaMapper& mapper)
    : ifFrequencyMhz(ifFrequencyMhz),
      numAveragingExt(numAveragingExt),
      digitalGain(digitalGain),
      normalization(normalization),
      numChips(numChips),
      numGroups(numGroups),
      slotPool(std::make_shared<Pool>(std::make_shared<TrivialIdGenerator>(), static_cast<int>(N_SLOTS.load()),
                                      MIN_FREE_SLOTS, POOL_OWNER)),
      phasorScale(1.0 / (((digitalGain * 0.5) * numAveragingExt) * normalization)),
      waveformFrequencyMhz(ifFrequencyMhz),
      mapper(mapper)
{
}

// Ids still held elsewhere keep the pool alive; forgetting them makes sure
// they name nothing once the parser is gone.
RecordingSweepDataParser::~RecordingSweepDataParser()
{
    slotPool->clean();
}

Korvat::SlotId RecordingSweepDataParser::InitWriteBuffer()
{
    // The table is reshaped only when the group count differs. A reused slot with the same count
    // keeps its lists from the earlier frame.
    const size_t groups = mapper.GetGroupsCount();
    auto [id, buffer] = slotPool->WriteLock();
    try {
        if (buffer->phasors.size() != groups)
            Shape(buffer->phasors, groups, static_cast<size_t>(numChips) * PORTS_PER_CHIP);
    } catch (...) {
        slotPool->WriteUnlock(id, false);
        throw;
    }
    // Set only after the shape succeeded. CheckPage refuses Parse while this is null.
    writeBuffer = buffer;
    writeSlotId = std::move(id);
    return writeSlotId;
}

void RecordingSweepDataParser::CheckPage(const std::vector<RecordObject*>& objects, int chip,
                                         const char* function) const
{
    if (!writeBuffer) RAISE_XEXCEPTION_FOR(NOT_INITIALIZED, function, "No frame is open for writing");
    if (chip < 0 || chip >= numChips)
        RAISE_XEXCEPTION_FOR(RX_PORT_OUT_OF_BOUNDS, function, "Chip index outside the frame");
    for (RecordObject* object : objects) {
        const RecBlockSweepIndex& index = IndexOf(*object, function);
        const int group = index.GetGroupIndex();
        if (group < 0 || static_cast<size_t>(group) >= writeBuffer->phasors.size())
            RAISE_XEXCEPTION_FOR(GROUP_OUT_OF_BOUNDS, function);
        for (int port : object->GetRxPorts())
            if (port < 0 || port >= PORTS_PER_CHIP) RAISE_XEXCEPTION_FOR(RX_PORT_OUT_OF_BOUNDS, function);
        const int freqIndex = index.GetFreqIndex();
        // phasorsPerPair starts at 0 here, so every frequency index is refused until a derived
        // class sets it.
        if (freqIndex < 0 || freqIndex >= phasorsPerPair)
            RAISE_XEXCEPTION_FOR(SWEEP_OUT_OF_RANGE, function, "Frequency index outside the phasor list");
    }
}

void RecordingSweepDataParser::Parse(std::vector<RecordObject*> objects, bool accumulate, int chip)
{
    CheckPage(objects, chip, "Parse");
    for (RecordObject* object : objects) {
        // CheckPage has already confirmed, by dynamic_cast, that each object's index is a
        // RecBlockSweepIndex.
        const auto& index = static_cast<const RecBlockSweepIndex&>(*object->GetSweepIndex());
        const int group = index.GetGroupIndex();
        const int freqIndex = index.GetFreqIndex();
        for (int port : object->GetRxPorts()) {
            // Each chip owns PORTS_PER_CHIP consecutive columns; chip 2, port 5 gives column 53.
            const int column = port + chip * PORTS_PER_CHIP;
            PhasorList& phasors = writeBuffer->phasors[group][column];
            // Existing values stay: later averaging repetitions add to them.
            phasors.resize(phasorsPerPair);
            if (rawDataFetching) CopyRaw(*object, port, group, column, freqIndex);
            ToPhasor(object->GetRxMemoryData(port), object->GetNumberOfSamples(),
                     object->GetRxMemorySampleFrequency(), accumulate, freqIndex, phasors);
        }
    }
}

void RecordingSweepDataParser::CopyRaw(RecordObject& object, int port, int group, int column, int freqIndex)
{
    const int n = object.GetNumberOfSamples();
    {
        // Only the first chip of a frame really reshapes the table; the lock
        // keeps that from overlapping another chip's copy into its column.
        std::lock_guard<std::mutex> lock(rawMutex);
        const size_t columns = static_cast<size_t>(numChips) * PORTS_PER_CHIP;
        // Shaped like the phasors, which the group was checked against.
        Shape(writeBuffer->rawSamples, writeBuffer->phasors.size(), columns);
        rawSamplesPerPhasor = n;
    }
    RawList& raw = writeBuffer->rawSamples[group][column];
    // Holds phasorsPerPair segments of n samples, one per frequency index. With phasorsPerPair 4
    // and n 256 the list has 1024 entries, and freqIndex 2 starts at 512.
    raw.resize(static_cast<size_t>(phasorsPerPair) * n);
    const int16_t* samples = object.GetRxMemoryData(port);
    // Each int16 keeps its bit pattern as uint16; for example, -1 is stored as 65535.
    std::transform(samples, samples + n, raw.begin() + static_cast<size_t>(freqIndex) * n,
                   [](int16_t s) { return static_cast<uint16_t>(s); });
}

void RecordingSweepDataParser::UnlockWriteBufferForRead()
{
    // Clearing writeBuffer makes Parse refuse until the next InitWriteBuffer opens a frame.
    slotPool->WriteUnlock(writeSlotId, true);
    writeBuffer = nullptr;
}

RecordingBuffer& RecordingSweepDataParser::GetReadBuffer(const Korvat::SlotId& id)
{
    RecordingBuffer* buffer = nullptr;
    try {
        // An unknown id makes ReadLock throw invalid_argument, which is reported as code 14.
        buffer = slotPool->ReadLock(id);
    } catch (const std::invalid_argument&) {
        RAISE_XEXCEPTION_FOR(SWEEP_OUT_OF_RANGE, "GetReadBuffer");
    }
    // The lock taken just above is dropped at once, so the returned reference relies on the read
    // lock left by UnlockWriteBufferForRead.
    slotPool->ReadUnlock(id, false);
    return *buffer;
}

void RecordingSweepDataParser::UnlockReadBuffer(const Korvat::SlotId& id)
{
    slotPool->ReadUnlock(id, true);
}

const RecordingSweepDataParser::PhasorList& RecordingSweepDataParser::GetRecordingResult(const Korvat::SlotId& id,
                                                                                         int txPort, int rxPort)
{
    // The tx/rx pair picks the group, while rxPort itself is used as the column.
    return GetRecordingResultByGroupIndex(id, mapper.GetGroupIndex(txPort, rxPort), rxPort);
}

const RecordingSweepDataParser::PhasorList& RecordingSweepDataParser::GetRecordingResultByGroupIndex(
    const Korvat::SlotId& id, int group, int column)
{
    return CheckedCell(GetReadBuffer(id), group, column, "GetRecordingResultByGroupIndex");
}

void RecordingSweepDataParser::SetRecordingResult(const Korvat::SlotId& id, int txPort, int rxPort,
                                                  const PhasorList& phasors)
{
    SetRecordingResultByGroupIndex(id, mapper.GetGroupIndex(txPort, rxPort), rxPort, phasors);
}

void RecordingSweepDataParser::SetRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column,
                                                              const PhasorList& phasors)
{
    // Held while the list is replaced, so the slot cannot be taken for
    // writing in between.
    RecordingBuffer* buffer = slotPool->ReadLock(id);
    try {
        PhasorList& cell = CheckedCell(*buffer, group, column, "SetRecordingResultByGroupIndex");
        cell = phasors;
    } catch (...) {
        // The read lock is released on a refused cell too, before the exception leaves.
        slotPool->ReadUnlock(id, false);
        throw;
    }
    slotPool->ReadUnlock(id, false);
}

void RecordingSweepDataParser::ModifyRecordingResultByGroupIndex(const Korvat::SlotId& id, int group, int column,
                                                                 const std::function<void(PhasorList&)>& modify)
{
    // modify runs on the cell without a lock of its own, relying on the frame's outstanding read
    // lock.
    PhasorList& cell = CheckedCell(GetReadBuffer(id), group, column, "ModifyRecordingResultByGroupIndex");
    modify(cell);
}

const RecordingSweepDataParser::RawList& RecordingSweepDataParser::GetRawRecordingResult(const Korvat::SlotId& id,
                                                                                       int txPort, int rxPort)
{
    return GetRawRecordingResultByGroupIndex(id, mapper.GetGroupIndex(txPort, rxPort), rxPort);
}

const RecordingSweepDataParser::RawList& RecordingSweepDataParser::GetRawRecordingResultByGroupIndex(
    const Korvat::SlotId& id, int group, int column)
{
    const char* function = "GetRawRecordingResultByGroupIndex";
    RecordingBuffer& buffer = GetReadBuffer(id);
    // The phasor cell is checked first, so a bad group or column gets code 9 or 10 before the raw
    // table is examined.
    CheckedCell(buffer, group, column, function);
    // A frame parsed without raw fetching has phasors but no samples.
    if (static_cast<size_t>(group) >= buffer.rawSamples.size() ||
        static_cast<size_t>(column) >= buffer.rawSamples[group].size() || buffer.rawSamples[group][column].empty())
        RAISE_XEXCEPTION_FOR(NO_DATA, function);
    return buffer.rawSamples[group][column];
}

void RecordingSweepDataParser::SetIdGenerator(std::shared_ptr<Korvat::IIdGenerator> generator)
{
    // The generator goes to the pool, which assigns the ids of later frames.
    slotPool->SetIdGenerator(std::move(generator));
}
