#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

// The state of a chip port.
enum PortState : int {
    PORT_STATE_OFF = 0,
    PORT_STATE_TX = 1,
    PORT_STATE_RX = 2,
    // The receive path selected with both biases off.
    PORT_STATE_RX_BIAS_OFF = 3,
};

// The 24 antenna ports of one chip as the port-state and gain commands drive them.
class ITRModule : public IHWModule {
public:
    using IHWModule::IHWModule;

    virtual PILFunc SetPortState(std::vector<PortState> states, std::vector<Korvat::RFSource> sources) = 0;
    // Reads 24 elements from each start; element p belongs to port p.
    virtual PILFunc SetPortState(std::vector<PortState>::iterator states,
                                 std::vector<Korvat::RFSource>::iterator sources) = 0;
    virtual PILFunc SetPortTxGain(int port, int paGain, int drvGain) = 0;
    virtual PILFunc SetPortRxGain(int port, int hiGain, int rxGain) = 0;
    virtual PILFunc SetLoopbackState(int port, bool enable) = 0;
    virtual PILFunc SetBpskState(int port, bool enable) = 0;
    virtual PILFunc SetRxMixerBypass(int port, bool enable) = 0;
    virtual PILFunc SetRFSource(int port, Korvat::RFSource source) = 0;
    virtual PILFunc SetWbEnabled(bool enable) = 0;
};
