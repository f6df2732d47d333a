#pragma once

#include "Core/xCore/xCore.Shared/Protocol/ISweepIndex.h"

// The recording block's sweep point (type id 0): frequency index, frequency
// and the port group it records. Serialised as four 8-byte records, 32 bytes.
class RecBlockSweepIndex : public ISweepIndex {
public:
    static constexpr uint32_t kTypeId = 0;

    RecBlockSweepIndex(int freqIndex, double freq, int groupIndex)
        : freqIndex_(freqIndex), freq_(freq), groupIndex_(groupIndex)
    {
    }

    int GetFreqIndex() const override { return freqIndex_; }
    double GetFreq() const override { return freq_; }
    int GetSlice() const override { return groupIndex_; }
    // A frequency point is recorded on every transmit port.
    int GetTxPort() const override { return -1; }
    int GetGroupIndex() const { return groupIndex_; }
    void Serialize(std::ostream& out) const override;

    class RecBlockSweeperFactory : public ISweepIndex::SweepIndexFactory {
    public:
        RecBlockSweeperFactory() : SweepIndexFactory(kTypeId) {}
        ISweepIndex* Deserialize(std::istream& in) override;
    };

private:
    int freqIndex_;
    double freq_;
    int groupIndex_;
};
