#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/PhasorSaver.h"

class RecordingBlock;

namespace Korvat::Recording {

struct SamplingParams;

// The recorder of a real device: owns a recording block attached to the
// device's instrument, with the profile's sweep built and loaded, and records
// frames through it. Each frame is divided by its groups' references and
// handed to the saver, which is this recorder's own saver part. Must be owned
// by a std::shared_ptr: Record hands out weak references to it.
class Recorder : public IRecorder, public IRecordIdOwner, public PhasorSaver {
public:
    // The clock a frame is timed with when profiling (a monotonic reading).
    using ProfilingClock = std::function<std::chrono::nanoseconds()>;

    // `deviceName` names the device's identity (and its database). A device
    // that this process does not hold raises NoDeviceConnectedError "No
    // device connected"; an accessor that is not the library's USB device
    // accessor gives the block none, which attaching refuses with 19
    // "Instrument not found".
    Recorder(Korvat::Interface::Services& services, std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor,
             const Korvat::Id& deviceId, const Korvat::RecordingProfile& profile, const std::string& deviceName);
    // The block goes first, then the saver part.
    ~Recorder() override;

    const std::vector<double>& GetFrequencies_Hz() const override;
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override;
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override;
    void Start() override;
    void Stop() override;
    // A failure after the block recorded leaves the slot without the lock it
    // came with.
    RecordId Record(bool keepLocked) override;
    void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair, const Phasors& phasors) override;

    const Phasors& GetPhasors(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const override;
    const Phasors& GetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const override;
    const RawSignals& GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const override;
    const RawSignals& GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const override;

    // The sampling parameters of the loaded sweep.
    const SamplingParams& GetSamplingParams() const;

    // Replaces the clock of every recorder (null: the steady clock).
    static void SetProfilingClock(ProfilingClock clock);

private:
    Korvat::Interface::PortPair ToPorts(const Korvat::Interface::AntennaPair& pair) const;
    void LogRecordingTime(std::chrono::nanoseconds elapsed) const;

    Korvat::Interface::Services& services_;
    std::unique_ptr<RecordingBlock> block_;
    bool profiling_ = false;
};

}  // namespace Korvat::Recording
