/*
 * Simulates a recorder with no hardware. At construction it reads the named profile from the
 * database named by the device's model. From that profile it derives the output frequencies and
 * the antenna/port pairs, and it sets up a two-slot frame pool. Each Record takes a write-locked
 * slot and fills it with the loader's frame, keyed by antenna pair. It returns a RecordId naming
 * the slot and referring back to this object weakly. Reads look frames up by antenna pair,
 * translating port pairs first.
 */
#include "Libraries/Recorder/Impl/RecorderSim.h"

#include "Libraries/KorvatUtils/Impl/ProfileReader.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/LibraryServices/SlotListWithId.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

namespace Korvat::Recording {

using Korvat::Interface::AntennaPair;
using Korvat::Interface::PortPair;

// Orders by transmit antenna, then receive antenna: {1,5} comes before {2,0}, and {1,3} before
// {1,5}.
bool AntennaPairsCmp(const AntennaPair& a, const AntennaPair& b)
{
    return a.tx < b.tx || (a.tx == b.tx && a.rx < b.rx);
}

namespace {

// A pool slot's value: an empty frame ordered by AntennaPairsCmp.
struct SimFrame : RecorderSimData {
    // The map stores a function-pointer comparator, so each frame must be given AntennaPairsCmp
    // when it is built.
    SimFrame() : RecorderSimData(&AntennaPairsCmp) {}
};

constexpr int FRAME_SLOTS = 2;

}  // namespace

struct RecorderSim::Impl {
    SamplingParams samplingParams;
    std::unique_ptr<IPortAntennaMapper> mapper;
    std::shared_ptr<Korvat::SlotListWithId<SimFrame>> pool;
};

RecorderSim::RecorderSim(Korvat::Interface::Services& services,
                         std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor, const Korvat::Id& id,
                         const std::string& profileName)
    : PhasorLoader(services, *this), services_(services), accessor_(std::move(accessor)),
      impl_(std::make_unique<Impl>())
{
    // Checked before the accessor is first used on the next line.
    if (!accessor_) throw std::invalid_argument("No device accessor");
    const std::string dbName = accessor_->GetDeviceInfo(id).uniqueId.model;
    const Korvat::RecordingProfile profile = Korvat::DbProfileReader(services_, dbName, profileName).GetRecordingProfile();
    impl_->samplingParams = SamplingParamsCalculator(services_, dbName).Calculate(profile);
    // Builds and commits the mapping from the profile's groups, so the pair getters work from here
    // on.
    impl_->mapper = std::make_unique<ProfilePortAntennaMapper>(services_, dbName, profile);
    // Pool of FRAME_SLOTS frames whose slot ids come from the shared id generator.
    impl_->pool = std::make_shared<Korvat::SlotListWithId<SimFrame>>(services_.idGenerator, FRAME_SLOTS, 0,
                                                                      "RecorderSim");
}

RecorderSim::~RecorderSim()
{
    // Handles held elsewhere must no longer name any slot of the pool.
    impl_->pool->clean();
}

const std::vector<double>& RecorderSim::GetFrequencies_Hz() const
{
    return impl_->samplingParams.outputFrequencies_Hz;
}

const std::vector<AntennaPair>& RecorderSim::GetAntennaPairs() const
{
    return impl_->mapper->GetAntennaPairs();
}

const std::vector<PortPair>& RecorderSim::GetPortPairs() const
{
    return impl_->mapper->GetPortPairs();
}

void RecorderSim::Start()
{
    // Starting and stopping only reach the phasor loader; no device is driven.
    PhasorLoader::Start();
}

void RecorderSim::Stop()
{
    PhasorLoader::Stop();
}

RecordId RecorderSim::Record(bool keepLocked)
{
    auto [slot, data] = impl_->pool->WriteLock();
    try {
        const std::vector<std::vector<std::complex<double>>> frame = Load();
        const std::vector<AntennaPair>& pairs = GetAntennaPairs();
        // Writes only as many pairs as both lists hold: the i-th loaded entry goes to the i-th
        // antenna pair. The slot's map is not cleared, so a pair past the frame's length keeps
        // what the slot held before.
        for (std::size_t i = 0; i < pairs.size() && i < frame.size(); ++i) (*data)[pairs[i]] = frame[i];
    } catch (...) {
        // On failure the slot is released with false before rethrowing, so it is not left
        // write-locked.
        impl_->pool->WriteUnlock(slot, false);
        throw;
    }
    // keepLocked is passed through to the pool's unlock; the failure path above always passes
    // false.
    impl_->pool->WriteUnlock(slot, keepLocked);
    // Needs this object to be owned by a std::shared_ptr; the RecordId keeps it only weakly, so it
    // does not extend the recorder's life.
    return RecordId(std::weak_ptr<IRecordIdOwner>(shared_from_this()), slot);
}

void RecorderSim::SetPhasors(Korvat::SlotId, const AntennaPair&, const Phasors&)
{
    Korvat::Interface::RaiseError(services_,
                                  Korvat::Interface::NotImplementedError(KORVAT_ERROR_SRC_INFO(), "Not implemented"));
}

const Phasors& RecorderSim::GetPhasors(Korvat::SlotId slot, const PortPair& pair) const
{
    // A port absent from the mapping table becomes antenna 0, so an unknown port pair is looked up
    // as a pair involving antenna 0.
    const AntennaPair antennas{impl_->mapper->PortToAntenna(pair.tx), impl_->mapper->PortToAntenna(pair.rx)};
    return GetPhasors(std::move(slot), antennas);
}

const Phasors& RecorderSim::GetPhasors(Korvat::SlotId slot, const AntennaPair& pair) const
{
    // Only checks that the slot holds a valid frame; the caller's own read
    // lock is what keeps it from being rewritten.
    SimFrame* frame = impl_->pool->ReadLock(slot);
    impl_->pool->ReadUnlock(slot, false);
    auto it = frame->find(pair);
    if (it == frame->end())
        Korvat::Interface::RaiseError(services_,
                                      Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), "Invalid port pair"));
    return it->second;
}

const RawSignals& RecorderSim::GetRawSignals(Korvat::SlotId, const PortPair&) const
{
    Korvat::Interface::RaiseError(services_, Korvat::Interface::NotImplementedError(
                                                 KORVAT_ERROR_SRC_INFO(),
                                                 "Not implemented, don't know how to simulate raw signals"));
}

const RawSignals& RecorderSim::GetRawSignals(Korvat::SlotId, const AntennaPair&) const
{
    Korvat::Interface::RaiseError(services_, Korvat::Interface::NotImplementedError(
                                                 KORVAT_ERROR_SRC_INFO(),
                                                 "Not implemented, don't know how to simulate raw signals"));
}

}  // namespace Korvat::Recording
