/*
 * Drives a chip's micro-sequencer through register reads and writes on the device protocol.
 * Enable, Disable and Abort each build address/value pairs that are either written one at a time
 * or batched by Run into a single bulk write. IsActive reads the status register and caches the
 * answer in idle_, which Run uses to skip the status read when the last poll saw the sequencer
 * stopped. LoadFirmware and ReadTraces first call AccessMemory, which raises while the sequencer
 * runs. ReadTraces decodes the page's trace words into copies of its trace metadata, and
 * OutputLogs prints the records named "log" through their printf-like format.
 */
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Libraries/Infra/PrintfConversion.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {

const char* const kSequencerFile = "Development/Core/xCore/xCore.Shared/Sequencer";
const char* const kLogTraceName = "log";

// Codes passed to RaiseXException together with the sequencer file name and the calling function;
// the reason carries the protocol status or the timeout.
constexpr ErrorsList kSequencerReadFailed = 0x10003;
constexpr ErrorsList kActiveTimeout = 0x50013;
constexpr ErrorsList kAccessWhileActive = 0x50014;
constexpr ErrorsList kTraceUnknown = 0xE001F;
constexpr ErrorsList kTraceOverflow = 0xE0020;
constexpr ErrorsList kTraceTruncated = 0xE0021;

// Values for the control register's low two bits: enable sets both, disable only the higher one,
// and AccessMemory clears both.
constexpr uint16_t kEnable = 3;
constexpr uint16_t kDisable = 2;
constexpr uint16_t kActiveBit = 0x1;

// __LINE__ expands here, so every report carries this helper's line; only the function argument
// tells callers apart.
[[noreturn]] void RaiseSequencerError(const char* function, ErrorsList code, int32_t reason, const std::string& extra = {})
{
    RaiseXException(1, code, reason, extra, kSequencerFile, function, __LINE__);
}

void Append(std::vector<ProtocolAddressDataPair_Struct>& pairs, uint32_t address, uint16_t value)
{
    pairs.push_back(ProtocolAddressDataPair_Struct{address, value});
}

}  // namespace

bool Sequencer::IsActive()
{
    // Also refreshes idle_, so a later Run can rely on it without another read.
    const bool active = (protocol_->MemRead(kStatus) & kActiveBit) != 0;
    idle_ = !active;
    return active;
}

uint16_t Sequencer::GetProgramCounter()
{
    return protocol_->MemRead(kProgramCounter);
}

bool Sequencer::GetStatus(SEQ_RUN_ERROR& error)
{
    error = SEQ_RUN_ERROR_NONE;
    // While running, the error registers are not read and error stays NONE.
    if (IsActive())
        return true;
    // Later checks overwrite earlier ones, so when several flags are set the last match wins:
    // flags 0x18 give CALLSTACK_UNDERRUN, and an RX memory unit overflow takes precedence over all
    // three.
    const uint16_t flags = protocol_->MemRead(kRunErrors);
    if (flags & 0x10) {
        TraceClass::__Trace__(1, "GetStatus", "%s", "checkErrors:  read/write collision detected");
        error = SEQ_RUN_ERROR_RW_COLLISION;
    }
    if (flags & 0x08) {
        TraceClass::__Trace__(1, "GetStatus", "%s", "checkErrors:  callstack underrun detected");
        error = SEQ_RUN_ERROR_CALLSTACK_UNDERRUN;
    }
    if (flags & 0x04) {
        TraceClass::__Trace__(1, "GetStatus", "%s", "checkErrors: callstack overflow detected");
        error = SEQ_RUN_ERROR_CALLSTACK_OVERFLOW;
    }
    if (protocol_->MemRead(kRxMemoryUnitStatus) & 0x1) {
        TraceClass::__Trace__(1, "GetStatus", "%s", "checkErrors: RX digital lineup memory unit (RX_MIU) overflow");
        error = SEQ_RUN_ERROR_CALLSTACK_OVERFLOW;
    }
    return false;
}

void Sequencer::AccessMemory()
{
    if (protocol_->MemRead(kStatus) & kActiveBit)
        RaiseSequencerError("AccessMemory", kAccessWhileActive, 0);
    // Only bits 0 and 1 are cleared and the other control bits are written back as read; for
    // example 0x0007 becomes 0x0004.
    protocol_->MemWrite(kControl, protocol_->MemRead(kControl) & ~0x3u);
}

bool Sequencer::AccessRxMemory(int block)
{
    // With -1 all four blocks are written, and the result is that of the last write, to block 3.
    if (block < -1 || block > 3)
        throw std::out_of_range("Selected page is invalid");
    if (block >= 0)
        return protocol_->MemWrite(kRxBlockSelect + static_cast<uint32_t>(block), 1);
    bool result = false;
    for (uint32_t b = 0; b < 4; ++b)
        result = protocol_->MemWrite(kRxBlockSelect + b, 1);
    return result;
}

void Sequencer::LoadFirmware(SeqPage& page)
{
    AccessMemory();
    int status = REQ_DONE;
    // The page's code words go to program memory in one DMA transfer; on failure the transfer's
    // status becomes the reason.
    if (!protocol_->MemWriteDma(kProgramMemory, page.codeWords, &status))
        RaiseSequencerError("LoadFirmware", kSequencerReadFailed, status);
}

bool Sequencer::Run(uint16_t startAddress)
{
    // When idle_ is true (at construction, or after a poll saw the sequencer stopped), the status
    // register is not read at all.
    if (!idle_ && IsActive())
        return false;
    std::vector<ProtocolAddressDataPair_Struct> pairs;
    // The batch disables and aborts first, writes the start address and run setup while disabled,
    // writes the program counter a second time and enables only at the end; one bulk write carries
    // all nine pairs.
    Disable(pairs);
    Abort(pairs);
    Append(pairs, kProgramCounter, startAddress);
    Append(pairs, kRunSetup15, 0xFFFF);
    Append(pairs, kRunSetup14, 0xFFFF);
    Append(pairs, kRunSetup17, 1);
    Append(pairs, kProgramCounter, startAddress);
    Enable(pairs);
    int status = REQ_DONE;
    if (!protocol_->BigMemBulkWrite(static_cast<int>(pairs.size()), pairs, &status))
        RaiseSequencerError("Run", kSequencerReadFailed, status);
    // Counts as busy until IsActive next sees the sequencer stopped.
    idle_ = false;
    return true;
}

bool Sequencer::WritePairs(const std::vector<ProtocolAddressDataPair_Struct>& pairs)
{
    // Every pair is written even after a failed write; only the last write's result is returned,
    // and an empty list gives true.
    bool result = true;
    for (const auto& pair : pairs)
        result = protocol_->MemWrite(pair.address, pair.value);
    return result;
}

bool Sequencer::Disable()
{
    std::vector<ProtocolAddressDataPair_Struct> pairs;
    Disable(pairs);
    return WritePairs(pairs);
}

void Sequencer::Disable(std::vector<ProtocolAddressDataPair_Struct>& pairs)
{
    Append(pairs, kControl, kDisable);
}

bool Sequencer::Abort()
{
    std::vector<ProtocolAddressDataPair_Struct> pairs;
    Abort(pairs);
    return WritePairs(pairs);
}

void Sequencer::Abort(std::vector<ProtocolAddressDataPair_Struct>& pairs)
{
    // A pulse: all bits set, then cleared, in that order within the same list.
    Append(pairs, kAbort, 0xFFFF);
    Append(pairs, kAbort, 0x0000);
}

bool Sequencer::Enable()
{
    std::vector<ProtocolAddressDataPair_Struct> pairs;
    Enable(pairs);
    return WritePairs(pairs);
}

void Sequencer::Enable(std::vector<ProtocolAddressDataPair_Struct>& pairs)
{
    Append(pairs, kControl, kEnable);
}

bool Sequencer::WaitForSeqeuncerTermination(uint32_t timeout)
{
    // Processor time stands still while the process waits on USB, so the
    // limit runs on the monotonic poll clock.
    const PollDeadline deadline{std::chrono::seconds(timeout)};
    // The status is read before the deadline is checked, so a reading of stopped taken after the
    // deadline still raises the timeout.
    for (;;) {
        const bool active = IsActive();
        if (deadline.Passed())
            RaiseSequencerError("WaitForSeqeuncerTermination", kActiveTimeout, static_cast<int32_t>(timeout), "timeout");
        if (!active)
            return true;
        PollClock::Pause(kPollPauseMs);
    }
}

void Sequencer::ReadTraces(SeqPage& page)
{
    // Earlier results are dropped even when this call then raises.
    page.receivedTraces.clear();
    const uint32_t start = page.labels.GetParamAddr(kTracePtrLabel);
    AccessMemory();
    // The end-trace word is an offset within parameter memory, and adding kParamMemory makes it an
    // address comparable to start. For example, start 0x80010 and a stored 0x0018 give end
    // 0x80018, so eight words are read.
    const uint32_t end = protocol_->MemRead(page.labels.GetEndTraceAddr()) + kParamMemory;
    // Equal ends mean no traces were written, and receivedTraces stays empty.
    if (end == start)
        return;
    if (end < start)
        RaiseSequencerError("ReadTraces", kTraceOverflow, 0);
    std::vector<uint16_t> words;
    protocol_->MemReadDma(start, end - start, words);

    // Each record is an id word naming an entry of page.traces, then one word per parameter in the
    // metadata's order, or two for a label-kind parameter; a record cut short raises
    // kTraceTruncated.
    std::size_t p = 0;
    while (p < words.size()) {
        const auto found = page.traces.find(words[p]);
        if (found == page.traces.end() || !found->second)
            RaiseSequencerError("ReadTraces", kTraceUnknown, 0);
        // A copy, so the page's metadata templates keep no values and the same id can occur many
        // times.
        auto record = std::make_shared<TraceMetadata>(*found->second);
        ++p;
        for (const std::string& name : record->GetParamOrderVector()) {
            if (p >= words.size())
                RaiseSequencerError("ReadTraces", kTraceTruncated, 0);
            uint32_t value = words[p++];
            const auto& desc = record->GetParamType(name);
            const ILabelType* entry = desc && desc->isName ? page.labels.Find(desc->name) : nullptr;
            // A label's 32-bit value travels as two words, high half first.
            if (entry != nullptr && entry->type == LABEL_KIND_LABEL) {
                if (p >= words.size())
                    RaiseSequencerError("ReadTraces", kTraceTruncated, 0);
                // For example, words 0x0001 then 0x2345 give 0x00012345.
                value = (value << 16) | words[p++];
            }
            record->SetValue(name, value);
        }
        page.receivedTraces.push_back(record);
    }
}

void Sequencer::OutputLogs(SeqPage& page, std::ostream& out)
{
    out << '\n' << std::flush;
    PrintfConversion binary;
    for (const auto& record : page.receivedTraces) {
        // Only records named "log" print; null records are skipped.
        if (!record || record->GetName() != kLogTraceName)
            continue;
        // Each line is file:line, two tabs, the expanded format, then a newline.
        out << record->GetAttribute("filename") << ':' << record->GetAttribute("lineNumber") << "\t\t";
        const std::string format = record->GetAttribute("format");
        const auto& params = record->GetParamOrderVector();
        std::size_t next = 0;
        for (std::size_t i = 0; i < format.size(); ++i) {
            const char c = format[i];
            // A '%' as the last character prints as itself.
            if (c != '%' || i + 1 >= format.size()) {
                out << c;
                continue;
            }
            const char letter = format[++i];
            if (!std::isalpha(static_cast<unsigned char>(letter))) {
                // "%%" is one percent sign; any other pair stands as written.
                out << '%';
                if (letter != '%')
                    out << letter;
                continue;
            }
            // A conversion beyond the record's parameters prints nothing.
            if (next >= params.size())
                continue;
            // Each alphabetic conversion consumes the next parameter in order, including a letter
            // that prints nothing. Example: format "a=%d b=%x" with values 10 and 255 prints "a=10
            // b=ff".
            const uint32_t value = record->GetValue(params[next++]);
            switch (letter) {
            case 'b':
                out << binary.IntToBinaryPresentation(static_cast<int>(value));
                break;
            case 'd':
                out << std::dec << value;
                break;
            case 'l':
            case 'x':
                // Switches back to decimal so the hex flag does not carry into later output on the
                // stream.
                out << std::hex << value << std::dec;
                break;
            default:
                break;
            }
        }
        out << '\n' << std::flush;
    }
}

void Sequencer::OutputLogs(SeqPage& page, const std::string& fileName)
{
    // trunc replaces the contents of an existing file.
    std::ofstream file(fileName, std::ios::out | std::ios::trunc);
    if (!file)
        return;
    OutputLogs(page, file);
}
