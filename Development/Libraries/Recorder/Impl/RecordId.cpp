/*
 * RecordId pairs a slot id with a weak reference to the recorder that filled the slot. Each
 * accessor locks that reference and forwards the slot and the pair to the owner, which resolves
 * antenna pairs to ports.
 */
#include <stdexcept>
#include <utility>

#include "Libraries/Recorder/Impl/IRecorder.h"

namespace Korvat::Recording {

RecordId::RecordId(std::weak_ptr<IRecordIdOwner> owner, Korvat::SlotId slot)
    : Korvat::SlotId(std::move(slot)), owner_(std::move(owner))
{
}

std::shared_ptr<IRecordIdOwner> RecordId::LockOwner() const
{
    std::shared_ptr<IRecordIdOwner> owner = owner_.lock();
    // A RecordId that outlives its recorder throws on every access.
    if (!owner) throw std::runtime_error("Cannot lock recorder weak pointer");
    return owner;
}

const Phasors& RecordId::GetPhasors(const Korvat::Interface::PortPair& pair) const
{
    return LockOwner()->GetPhasors(Slot(), pair);
}

const Phasors& RecordId::GetPhasors(const Korvat::Interface::AntennaPair& pair) const
{
    return LockOwner()->GetPhasors(Slot(), pair);
}

const RawSignals& RecordId::GetRawSignals(const Korvat::Interface::PortPair& pair) const
{
    return LockOwner()->GetRawSignals(Slot(), pair);
}

const RawSignals& RecordId::GetRawSignals(const Korvat::Interface::AntennaPair& pair) const
{
    return LockOwner()->GetRawSignals(Slot(), pair);
}

}  // namespace Korvat::Recording
