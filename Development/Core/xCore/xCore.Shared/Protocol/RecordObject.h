#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/ISweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/MedusanRxLineupParameters.h"

// One recording request of a sweep page: its sweep point, the receive ports
// recorded, the sample counts and where each port's samples lie, and after the
// run the host copy of the receive memory (not owned, not serialised).
class RecordObject {
public:
    // Takes ownership of the sweep index.
    explicit RecordObject(ISweepIndex* index);
    RecordObject(const RecordObject&) = delete;
    RecordObject& operator=(const RecordObject&) = delete;

    double GetRxMemorySampleFrequency() const { return rxMemorySampleFrequency; }
    int GetNumberOfSamples() const { return numberOfSamples; }
    int GetCyclesPerPort() const { return cyclesPerPort; }
    int GetDeltaBetweenPorts() const { return deltaBetweenPorts; }
    std::vector<int>& GetRxPorts() { return rxPorts; }
    uint64_t GetGlobalAddress() const { return globalAddress; }
    ISweepIndex* GetSweepIndex() const { return sweepIndex.get(); }
    const std::map<int, int>& GetRxPortsToMemoryIndexes() const { return rxPortToMemoryIndex; }
    int16_t* GetPostRecordingBuffer() const { return postRecordingBuffer; }

    void SetDeltaBetweenPorts(int delta) { deltaBetweenPorts = delta; }
    void SetPostRecordingBuffer(int16_t* buffer) { postRecordingBuffer = buffer; }
    void SetRecordingPorts(const std::vector<int>& ports) { rxPorts = ports; }
    void SetRxPortsToMemoryIndexes(const std::map<int, int>& indexes);
    void SetRecordingParameters(const MedusanRxLineupParameters& params, int samples, int cycles);

    // Words of receive memory the recording takes: ports x cycles per port.
    uint32_t GetSegmentSize() const;
    // A port without an entry raises 0xA ("rxPort out of bounds") with the
    // port as reason; nothing is added.
    int GetRxPortDataMemoryIndex(int port);
    int16_t* GetRxMemoryData(int port);
    // Requires at least one recorded port.
    int GetStartRecordMemoryIndex();
    int GetEndRecordMemoryIndex();

    void Serialize(std::ostream& out) const;
    // The caller owns the result. A damaged or short stream raises 0xE0072
    // "Bad sweep file format detected".
    static RecordObject* Deserialize(std::istream& in);

    uint32_t specificRecordAddress = 0;

private:
    std::unique_ptr<ISweepIndex> sweepIndex;
    double rxMemorySampleFrequency = 0.0;
    int numberOfSamples = 0;
    int cyclesPerPort = 0;
    int deltaBetweenPorts = 0;
    uint64_t globalAddress = 0;
    int16_t* postRecordingBuffer = nullptr;
    std::vector<int> rxPorts;
    std::map<int, int> rxPortToMemoryIndex;
};
