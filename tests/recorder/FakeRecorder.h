/*
 * Declares a test recorder that implements both the recorder interface and the record-id owner
 * interface, and passes itself to each RecordId it returns as that id's owner. Record fills a pool
 * slot with a test-given frame, and GetPhasors looks the pair up in pairs_ to pick that frame's
 * entry. Start and Stop do nothing, and the frequencies and pairs are returned exactly as the
 * constructor received them.
 */
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "Libraries/LibraryServices/Services.h"
#include "Libraries/LibraryServices/SlotListWithId.h"
#include "Libraries/Recorder/Impl/IRecorder.h"

namespace RecorderTest {

using Frame = std::vector<std::vector<std::complex<double>>>;

// A recorder over frames given by the test: each Record hands out the next
// one, its pairs in the recorder's pair order. Owned by std::shared_ptr.
class FakeRecorder : public Korvat::Recording::IRecorder, public Korvat::Recording::IRecordIdOwner {
public:
    FakeRecorder(Korvat::Interface::Services& services, std::vector<double> frequencies,
                 std::vector<Korvat::Interface::AntennaPair> pairs, std::vector<Frame> frames);

    const std::vector<double>& GetFrequencies_Hz() const override { return frequencies_; }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override { return pairs_; }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return portPairs_; }
    void Start() override {}
    void Stop() override {}
    Korvat::Recording::RecordId Record(bool keepLocked) override;
    void SetPhasors(Korvat::SlotId, const Korvat::Interface::AntennaPair&, const Korvat::Recording::Phasors&) override;

    const Korvat::Recording::Phasors& GetPhasors(Korvat::SlotId slot,
                                                 const Korvat::Interface::PortPair& pair) const override;
    const Korvat::Recording::Phasors& GetPhasors(Korvat::SlotId slot,
                                                 const Korvat::Interface::AntennaPair& pair) const override;
    const Korvat::Recording::RawSignals& GetRawSignals(Korvat::SlotId,
                                                       const Korvat::Interface::PortPair&) const override;
    const Korvat::Recording::RawSignals& GetRawSignals(Korvat::SlotId,
                                                       const Korvat::Interface::AntennaPair&) const override;

private:
    std::vector<double> frequencies_;
    std::vector<Korvat::Interface::AntennaPair> pairs_;
    // Mirrors pairs_ index for index, so the port-pair and antenna-pair lists give the same frame
    // positions.
    std::vector<Korvat::Interface::PortPair> portPairs_;
    std::vector<Frame> frames_;
    // Counts records; taken modulo the number of frames to choose the next frame.
    std::size_t next_ = 0;
    // Holds the frames that Record writes and that GetPhasors reads by slot.
    std::shared_ptr<Korvat::SlotListWithId<Frame>> pool_;
    // Default-constructed and returned for every raw-signal request, whatever the slot or pair.
    Korvat::Recording::RawSignals raw_;
};

}  // namespace RecorderTest
