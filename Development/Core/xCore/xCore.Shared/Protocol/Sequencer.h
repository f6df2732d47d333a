#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"

class SeqPage;

enum SEQ_RUN_ERROR : int {
    SEQ_RUN_ERROR_NONE = 0,
    SEQ_RUN_ERROR_RW_COLLISION = 1,
    SEQ_RUN_ERROR_CALLSTACK_UNDERRUN = 2,
    // Also the receive memory unit's overflow: it has no value of its own.
    SEQ_RUN_ERROR_CALLSTACK_OVERFLOW = 3,
};

// The host's handle on one chip's micro-sequencer: loads a page, runs it,
// polls it, selects receive memory and reads back the page's device traces.
class Sequencer {
public:
    static constexpr uint32_t kControl = 0x3000;
    static constexpr uint32_t kAbort = 0x3001;
    static constexpr uint32_t kStatus = 0x3002;
    static constexpr uint32_t kProgramCounter = 0x3003;
    static constexpr uint32_t kRunSetup14 = 0x3014;
    static constexpr uint32_t kRunSetup15 = 0x3015;
    static constexpr uint32_t kRunSetup17 = 0x3017;
    static constexpr uint32_t kRunErrors = 0x0070;
    static constexpr uint32_t kRxMemoryUnitStatus = 0x106B;
    static constexpr uint32_t kRxBlockSelect = 0x10C0;
    static constexpr uint32_t kProgramMemory = 0x40000;
    static constexpr uint32_t kParamMemory = 0x80000;
    static constexpr unsigned kPollPauseMs = 1;

    // The protocol is the chip module's; it must outlive the sequencer.
    explicit Sequencer(DeviceProtocol* protocol) : protocol_(protocol) {}

    bool IsActive();
    uint16_t GetProgramCounter();
    // True while running (error 0); once stopped, false with the run error.
    bool GetStatus(SEQ_RUN_ERROR& error);
    // Raises 0x50014 while the sequencer runs.
    void AccessMemory();
    // Block 0..3, or all four for -1; any other block throws a plain
    // std::out_of_range "Selected page is invalid".
    bool AccessRxMemory(int block);
    void LoadFirmware(SeqPage& page);
    // False, with nothing written, while the last run still goes on.
    bool Run(uint16_t startAddress);

    bool Disable();
    void Disable(std::vector<ProtocolAddressDataPair_Struct>& pairs);
    bool Abort();
    void Abort(std::vector<ProtocolAddressDataPair_Struct>& pairs);
    bool Enable();
    void Enable(std::vector<ProtocolAddressDataPair_Struct>& pairs);

    // Polls with a short pause on the poll clock; 0x50013 once more than
    // `timeout` seconds have passed on it.
    bool WaitForSeqeuncerTermination(uint32_t timeout);
    void ReadTraces(SeqPage& page);
    void OutputLogs(SeqPage& page, std::ostream& out);
    // A file that cannot be opened gets nothing written, without an error.
    void OutputLogs(SeqPage& page, const std::string& fileName);
    void WriteProfilerEntries(SeqPage&, uint32_t) {}

private:
    bool WritePairs(const std::vector<ProtocolAddressDataPair_Struct>& pairs);

    DeviceProtocol* protocol_;
    bool idle_ = true;
};
