/*
 * Holds one recording request's layout and finds where each receive port's samples start, both as
 * a memory index and as a pointer into the host buffer attached after the run. Serialize writes
 * the sweep index record, the scalar fields, the port list and the port-to-index map, with each
 * list prefixed by its count. Deserialize reads the same order and checks each count against the
 * bytes left in the stream before looping, so a damaged count fails early.
 */
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"

#include <cassert>
#include <limits>
#include <string>

#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {
const char* const kRecordObjectFile = "Development/Core/xCore/xCore.Shared/RecordObject";
constexpr ErrorsList kRecordBadSweepFile = 0xE0072;
constexpr ErrorsList kRecordPortOutOfBounds = 0xA;

[[noreturn]] void BadFile(const std::string& what)
{
    RaiseXException(1, kRecordBadSweepFile, 0, what, kRecordObjectFile, "Deserialize", __LINE__);
}


// A count of 8-byte records, refused when the stream cannot hold them.
std::size_t ReadCount(std::istream& in, uint64_t recordsPerEntry, const char* what)
{
    std::size_t count = 0;
    DeserializeSize_t(in, count);
    const uint64_t left = StreamBytesLeft(in);
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. Example: 40
    // bytes left with 2 records per entry allows 40/8/2 = 2 entries, so a count of 3 is refused.
    if (count > left / 8 / recordsPerEntry)
        BadFile(std::string("Compiled code file holds fewer ") + what + " than its count says");
    return count;
}
}  // namespace

RecordObject::RecordObject(ISweepIndex* index) : sweepIndex(index) {}

void RecordObject::SetRxPortsToMemoryIndexes(const std::map<int, int>& indexes)
{
    // Passing the record's own map, as returned by GetRxPortsToMemoryIndexes, leaves it unchanged.
    if (&indexes != &rxPortToMemoryIndex)
        rxPortToMemoryIndex = indexes;
}

void RecordObject::SetRecordingParameters(const MedusanRxLineupParameters& params, int samples, int cycles)
{
    numberOfSamples = samples;
    cyclesPerPort = cycles;
    rxMemorySampleFrequency = params.rxMemorySampleFrequency;
    // Sign-extended through int64_t: a globalAddress of -1 becomes 0xFFFFFFFFFFFFFFFF, not
    // 0x00000000FFFFFFFF.
    globalAddress = static_cast<uint64_t>(static_cast<int64_t>(params.globalAddress));
}

uint32_t RecordObject::GetSegmentSize() const
{
    // Computed in 32-bit unsigned arithmetic; for example, 3 ports × 100 cycles gives 300 words.
    return static_cast<uint32_t>(rxPorts.size()) * static_cast<uint32_t>(cyclesPerPort);
}

int RecordObject::GetRxPortDataMemoryIndex(int port)
{
    // Inventing index 0 would hand the port another port's samples.
    const auto found = rxPortToMemoryIndex.find(port);
    if (found == rxPortToMemoryIndex.end())
        RaiseXException(1, kRecordPortOutOfBounds, port,
                        "receive port " + std::to_string(port) + " has no receive-memory index in this record",
                        kRecordObjectFile, "GetRxPortDataMemoryIndex", __LINE__);
    return found->second;
}

int16_t* RecordObject::GetRxMemoryData(int port)
{
    // The memory index is an offset in 16-bit elements from the buffer start; the buffer must
    // first be attached with SetPostRecordingBuffer.
    return postRecordingBuffer + GetRxPortDataMemoryIndex(port);
}

int RecordObject::GetStartRecordMemoryIndex()
{
    assert(!rxPorts.empty());
    // The start is the index of the first port in list order, not the smallest index in the map.
    return GetRxPortDataMemoryIndex(rxPorts.front());
}

int RecordObject::GetEndRecordMemoryIndex()
{
    // One past the segment's end; for example, start 1000 with 2 ports × 50 cycles gives 1100.
    return GetStartRecordMemoryIndex() + static_cast<int>(GetSegmentSize());
}

void RecordObject::Serialize(std::ostream& out) const
{
    // The sweep index writes its own type id first, which ISweepIndex::Deserialize dispatches on.
    sweepIndex->Serialize(out);
    SerializeDouble(out, rxMemorySampleFrequency);
    SerializeInt(out, numberOfSamples);
    SerializeInt(out, cyclesPerPort);
    // This field order must match Deserialize exactly.
    SerializeUnsignedLong(out, globalAddress);
    SerializeInt(out, deltaBetweenPorts);
    // Each list is preceded by its count, which the reader checks against the remaining stream
    // before reading entries.
    SerializeSize_t(out, rxPorts.size());
    for (int port : rxPorts)
        SerializeInt(out, port);
    SerializeUnsignedInt(out, specificRecordAddress);
    SerializeSize_t(out, rxPortToMemoryIndex.size());
    // std::map iterates in ascending port order, so the output is the same for the same contents.
    for (const auto& [port, index] : rxPortToMemoryIndex) {
        SerializeInt(out, port);
        SerializeInt(out, index);
    }
}

RecordObject* RecordObject::Deserialize(std::istream& in)
{
    // The stream readers raise 0xE0072 themselves on a short stream.
    std::unique_ptr<RecordObject> record(new RecordObject(ISweepIndex::Deserialize(in)));
    {
        DeserializeDouble(in, record->rxMemorySampleFrequency);
        int32_t v = 0;
        DeserializeInt(in, v);
        record->numberOfSamples = v;
        DeserializeInt(in, v);
        record->cyclesPerPort = v;
        DeserializeUnsignedLong(in, record->globalAddress);
        DeserializeInt(in, v);
        record->deltaBetweenPorts = v;
        // Each port is one 8-byte record.
        const std::size_t ports = ReadCount(in, 1, "ports");
        for (std::size_t i = 0; i < ports; ++i) {
            DeserializeInt(in, v);
            record->rxPorts.push_back(v);
        }
        // This field sits between the two lists, as Serialize wrote it.
        DeserializeUnsignedInt(in, record->specificRecordAddress);
        // Each map entry is two records: the port, then its index.
        const std::size_t entries = ReadCount(in, 2, "port memory indexes");
        for (std::size_t i = 0; i < entries; ++i) {
            int32_t port = 0;
            int32_t index = 0;
            DeserializeInt(in, port);
            DeserializeInt(in, index);
            // A repeated port keeps its first index.
            record->rxPortToMemoryIndex.emplace(port, index);
        }
    }
    // Ownership passes to the caller only after every read has succeeded.
    return record.release();
}
