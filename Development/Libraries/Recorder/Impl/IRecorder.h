#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "Libraries/LibraryServices/SlotId.h"

namespace Korvat::Recording {

class RecordId;

using Phasors = std::vector<std::complex<double>>;
using RawSignals = std::vector<uint16_t>;

// A recorder as its user sees it. Order of use: Start, Record any number of
// times (reading each frame through its handle), Stop. Recorders are always
// owned through std::shared_ptr: Record hands out weak references to them.
class IRecorder {
public:
    virtual ~IRecorder() = default;

    // Hz, in the order of every pair's phasors.
    virtual const std::vector<double>& GetFrequencies_Hz() const = 0;
    // The measured pairs, without the reference pairs.
    virtual const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const = 0;
    virtual const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // One frame. With keepLocked the slot comes back read-locked once and the
    // caller releases it (Unlock on the handle's pool); without, no lock is
    // held on return.
    virtual RecordId Record(bool keepLocked) = 0;
    virtual void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair,
                            const Phasors& phasors) = 0;
};

// The read side of a recorder, reached by record handles. Returned
// references point into the slot and stay valid while it is read-locked.
class IRecordIdOwner : public std::enable_shared_from_this<IRecordIdOwner> {
public:
    virtual ~IRecordIdOwner() = default;

    virtual const Phasors& GetPhasors(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const = 0;
    virtual const Phasors& GetPhasors(Korvat::SlotId slot,
                                      const Korvat::Interface::AntennaPair& pair) const = 0;
    virtual const RawSignals& GetRawSignals(Korvat::SlotId slot,
                                            const Korvat::Interface::PortPair& pair) const = 0;
    virtual const RawSignals& GetRawSignals(Korvat::SlotId slot,
                                            const Korvat::Interface::AntennaPair& pair) const = 0;
};

// The handle of one recorded frame: its slot (which keeps the pool alive)
// and a weak reference to the recorder (which it does not keep alive). It
// takes no lock by itself.
class RecordId : public Korvat::SlotId {
public:
    RecordId() = default;
    RecordId(std::weak_ptr<IRecordIdOwner> owner, Korvat::SlotId slot);
    ~RecordId() override = default;

    RecordId(const RecordId&) = default;
    RecordId& operator=(const RecordId&) = default;

    // Each raises std::runtime_error "Cannot lock recorder weak pointer" when
    // the recorder is gone or the handle has none.
    const Phasors& GetPhasors(const Korvat::Interface::PortPair& pair) const;
    const Phasors& GetPhasors(const Korvat::Interface::AntennaPair& pair) const;
    const RawSignals& GetRawSignals(const Korvat::Interface::PortPair& pair) const;
    const RawSignals& GetRawSignals(const Korvat::Interface::AntennaPair& pair) const;

private:
    std::shared_ptr<IRecordIdOwner> LockOwner() const;
    Korvat::SlotId Slot() const { return *this; }

    std::weak_ptr<IRecordIdOwner> owner_;
};

}  // namespace Korvat::Recording
