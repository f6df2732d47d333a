// Fuzzes the request exchanges over a board that answers with the input's
// bytes: UsbDeviceCom reading reply frames and DMA data, and the request
// operations reading those replies (BoardScript.h gives the input's form).
// Seeds are the software board's own answers, recorded by fuzz_recording_seed_writer.
//
// A refusal is the protocol's own error: XException for a reply the board
// did not execute or that fails its operation, BoardConnectError for a
// transfer that moved too little or timed out. Anything else that escapes,
// and every sanitizer report, is a finding.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BoardScript.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Formats every trace, so that the controller's trace texts reach printf.
void FormatTraces(std::uint64_t, TRACE_SEVERITY_ENUM, const char*, const char* text)
{
    volatile std::size_t n = std::strlen(text);
    (void)n;
}

// A poll never waits: each look at the clock is a millisecond later.
PollClock::Duration nowOfBoard{};

constexpr int kMaxSteps = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TraceClass::AddTraceCallback(&FormatTraces);
    TraceClass::SetTraceSeverity(4);
    PollClock::Set({[] { return nowOfBoard += std::chrono::milliseconds(1); }, [](unsigned) {}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBoard::Script script(data, size);
    FuzzBoard::ScriptedBoard board(script);
    Korvat::Interface::Services services;
    Korvat::Device::UsbDeviceCom link(services, "board", board, Korvat::Id(1));
    board.answering = true;
    DeviceProtocol protocol(&link);
    for (int step = 0; step < kMaxSteps && !script.Done(); ++step) {
        const std::uint8_t op = script.Byte();
        const std::uint8_t arg = script.Byte();
        try {
            FuzzBoard::RunOperation(protocol, op, arg);
        } catch (const XException&) {
        } catch (const Korvat::Device::BoardConnectError&) {
        }
    }
    return 0;
}
