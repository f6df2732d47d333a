#pragma once

// Where the gain commands hand a port's analog settling time. The sweep
// waits once for all gains it changed, so nothing is emitted per port.
class GainSequecncerWaitController {
public:
    static void SetWaitList(int /*settlingMicroseconds*/) {}
};
