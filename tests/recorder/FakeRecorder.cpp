/*
 * Serves test-given frames through the recorder interface. Record copies the next frame, in
 * round-robin order, into a write-locked pool slot and returns an id for that slot. GetPhasors
 * reads the slot back and returns the entry at the requested pair's position in pairs_.
 */
#include "recorder/FakeRecorder.h"

#include <stdexcept>

namespace RecorderTest {

FakeRecorder::FakeRecorder(Korvat::Interface::Services& services, std::vector<double> frequencies,
                           std::vector<Korvat::Interface::AntennaPair> pairs, std::vector<Frame> frames)
    : frequencies_(std::move(frequencies)),
      pairs_(std::move(pairs)),
      frames_(std::move(frames)),
      pool_(std::make_shared<Korvat::SlotListWithId<Frame>>(services.idGenerator, 4, 0, "FakeRecorder"))
{
    // Builds the port pairs with the same tx and rx values in the same order, so index i names one
    // pair in both lists.
    for (const auto& p : pairs_) portPairs_.push_back({p.tx, p.rx});
}

Korvat::Recording::RecordId FakeRecorder::Record(bool keepLocked)
{
    auto [slot, data] = pool_->WriteLock();
    *data = frames_.at(next_++ % frames_.size());
    pool_->WriteUnlock(slot, keepLocked);
    return Korvat::Recording::RecordId(weak_from_this(), slot);
}

void FakeRecorder::SetPhasors(Korvat::SlotId, const Korvat::Interface::AntennaPair&, const Korvat::Recording::Phasors&)
{
    throw std::runtime_error("not used");
}

const Korvat::Recording::Phasors& FakeRecorder::GetPhasors(Korvat::SlotId slot,
                                                          const Korvat::Interface::PortPair& pair) const
{
    // Port and antenna pairs share tx and rx values here, so a port lookup is turned into an
    // antenna lookup.
    return GetPhasors(std::move(slot), Korvat::Interface::AntennaPair{pair.tx, pair.rx});
}

const Korvat::Recording::Phasors& FakeRecorder::GetPhasors(Korvat::SlotId slot,
                                                          const Korvat::Interface::AntennaPair& pair) const
{
    Frame* frame = pool_->ReadLock(slot);
    pool_->ReadUnlock(slot, false);
    // Linear search by position; a pair that is not in pairs_ throws rather than returning another
    // pair's phasors.
    for (std::size_t i = 0; i < pairs_.size(); ++i)
        if (pairs_[i] == pair) return frame->at(i);
    throw std::runtime_error("no such pair");
}

const Korvat::Recording::RawSignals& FakeRecorder::GetRawSignals(Korvat::SlotId,
                                                                const Korvat::Interface::PortPair&) const
{
    return raw_;
}

const Korvat::Recording::RawSignals& FakeRecorder::GetRawSignals(Korvat::SlotId,
                                                                const Korvat::Interface::AntennaPair&) const
{
    return raw_;
}

}  // namespace RecorderTest
