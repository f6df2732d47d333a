#pragma once

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Device/IDeviceAccessor.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/PhasorLoader.h"

namespace Korvat::Recording {

bool AntennaPairsCmp(const Korvat::Interface::AntennaPair& a, const Korvat::Interface::AntennaPair& b);

// One frame of the simulated recorder: the phasors of every antenna pair.
using RecorderSimData = std::map<Korvat::Interface::AntennaPair, std::vector<std::complex<double>>,
                                 bool (*)(const Korvat::Interface::AntennaPair&, const Korvat::Interface::AntennaPair&)>;

// The recorder without hardware: the named profile of the device's database
// gives its frequencies and pairs, and every frame comes from its phasor
// loader (zeros or a saved set). Frames live in a pool of two slots. Must be
// owned by a std::shared_ptr.
class RecorderSim : public IRecorder, public IRecordIdOwner, public PhasorLoader {
public:
    // The device's model names its database. Failures (unknown device, missing
    // profile, database errors) propagate and no recorder is made.
    RecorderSim(Korvat::Interface::Services& services, std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor,
                const Korvat::Id& id, const std::string& profileName);
    ~RecorderSim() override;

    const std::vector<double>& GetFrequencies_Hz() const override;
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override;
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override;
    void Start() override;
    void Stop() override;
    RecordId Record(bool keepLocked) override;
    // Not offered: raises NotImplementedError "Not implemented".
    void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair, const Phasors& phasors) override;

    // "Invalid port pair" for a pair outside the frame.
    const Phasors& GetPhasors(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const override;
    const Phasors& GetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const override;
    // Not offered: raises NotImplementedError.
    const RawSignals& GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::PortPair& pair) const override;
    const RawSignals& GetRawSignals(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair) const override;

private:
    struct Impl;

    Korvat::Interface::Services& services_;
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Korvat::Recording
