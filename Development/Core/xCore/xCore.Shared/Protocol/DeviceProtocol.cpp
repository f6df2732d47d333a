/*
 * Carries host requests to the controller board through device_. Each operation fills a
 * ProtocolReq frame with an opcode and fields at fixed byte offsets, wraps it in a
 * RequestDescriptor, sends it and reads status and reply fields back from the descriptor.
 * Operations take the device's USB lock before exchanging. The lock is a recursive mutex because
 * MemRead re-enters it on the same thread through RfRead. Failures come back as a status or false,
 * or are raised as XExceptions with the codes below. Bulk writes are chunked, and DMA transfers
 * split at a boundary.
 */
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/MemoryMap.h"

namespace {

// Every Raise reports this path as the error's source.
const char* const kFile = "Development/Core/xCore/xCore.Shared/ProtocolBase";
// Prefix for each controller trace line that GetTraceBuffer forwards.
const char* const kControllerTraceName = "Controller FW:";

constexpr ErrorsList kReadFailed = 0x10003;
constexpr ErrorsList kI2cPreambleSize = 0x10004;
constexpr ErrorsList kI2cBufferSize = 0x10005;
constexpr ErrorsList kSetGpioDirection = 0x10006;
constexpr ErrorsList kSetGpio = 0x10007;
constexpr ErrorsList kGetGpio = 0x10008;
constexpr ErrorsList kRfReadTimeout = 0x80002;

// An RF read is redirected: status register 3 reads 01 in its low two bits while busy, and the
// data then comes from register 4 for RF1 or register 5 for RF2.
constexpr uint32_t kRfStatusRegister = 0x0003;
constexpr uint32_t kRf1DataRegister = 0x0004;
constexpr uint32_t kRf2DataRegister = 0x0005;
constexpr uint16_t kRfBusyMask = 0x3;
constexpr uint16_t kRfBusy = 0x1;

// In each 76-byte trace record, the format text occupies the first 64 bytes, with severity at +64
// and the value at +68.
constexpr uint32_t kTraceRecordBytes = 76;
constexpr uint32_t kTraceFormatBytes = 64;

using Lock = std::lock_guard<std::recursive_mutex>;

[[noreturn]] void Raise(const char* function, ErrorsList code, int32_t reason)
{
    // Severity 1 with the code and reason, and an empty message.
    RaiseXException(1, code, reason, std::string(), kFile, function, __LINE__);
}

std::shared_ptr<ProtocolReq> Frame(uint8_t opcode)
{
    return std::make_shared<ProtocolReq>(opcode);
}

// A text field of the reply: up to its first zero byte or `width` bytes.
std::string ReplyText(const RequestDescriptor& descriptor, uint32_t offset, uint32_t width)
{
    const char* text = reinterpret_cast<const char*>(descriptor.Reply() + offset);
    // strnlen stops at width, so a field with no zero byte yields exactly width characters without
    // reading past it.
    return std::string(text, strnlen(text, width));
}

// The controller's trace texts are printf formats meant for one integer
// value. Anything else (a %s, a %n, a length modifier, a second conversion)
// must not reach printf.
bool IsSingleIntegerFormat(const std::string& format)
{
    // Counts conversions, returning false at the first unacceptable one or at a second one.
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // "%%" is a literal percent sign. A lone % at the end falls through to the check below and
        // fails.
        if (++i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        // h and hh only narrow an int that the call promotes anyway.
        for (int h = 0; h < 2 && i < format.size() && format[i] == 'h'; ++h)
            ++i;
        // For example, "%5d" and "100%% done" pass, "%ld" fails at l, "%s" fails at s, and "%d %d"
        // fails at its second conversion.
        if (i >= format.size() || std::strchr("diouxXc", format[i]) == nullptr)
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<RequestDescriptor> DeviceProtocol::Exchange(std::shared_ptr<ProtocolReq> request, int length,
                                                            uint32_t replyNeed)
{
    // The descriptor takes over the request, and the reply length needed is set before sending. It
    // is returned so callers can read status and reply fields.
    auto descriptor = std::make_unique<RequestDescriptor>(std::move(request));
    descriptor->NeedReply(replyNeed);
    Send(*descriptor, length);
    return descriptor;
}

int DeviceProtocol::Send(RequestDescriptor& descriptor, int length)
{
    // The status is read only after Wait(0) on the descriptor.
    device_->SendRcvProtocol(&descriptor, length);
    descriptor.Wait(0);
    return descriptor.GetStatus();
}

int DeviceProtocol::Simple(uint8_t opcode, uint32_t word12)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(opcode);
    // The word at offset 12 is the only operand, and the exchange status is returned as is.
    request->Put32(12, word12);
    return Exchange(std::move(request), ProtocolReq::kFrameSize)->GetStatus();
}

bool DeviceProtocol::MemWrite(uint32_t address, uint32_t value)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_MEM_WRITE);
    request->Put32(12, address);
    // Only the low 16 bits of value are sent, at offset 16.
    request->Put16(16, static_cast<uint16_t>(value));
    return Exchange(std::move(request), ProtocolReq::kFrameSize)->GetStatus() == REQ_DONE;
}

bool DeviceProtocol::MemRead(uint32_t address, uint16_t& value)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_MEM_READ);
    request->Put32(12, address);
    {
        // A 14-byte reply covers the 16-bit value at 12. A failed status is raised with that
        // status as the reason, and the block releases the descriptor before RfRead runs.
        auto descriptor = Exchange(std::move(request), ProtocolReq::kFrameSize, 14);
        const int status = descriptor->GetStatus();
        if (status != REQ_DONE)
            Raise("MemRead", kReadFailed, status);
        value = descriptor->Reply16(12);
    }
    // For an address on an RF bus, the value just read is replaced by the RF data register's
    // contents; otherwise it is left as read.
    RfRead(address, value);
    return true;
}

uint16_t DeviceProtocol::MemRead(uint32_t address)
{
    uint16_t value = 0;
    // The two-argument form raises rather than returning false, so a returned value was always
    // read.
    MemRead(address, value);
    return value;
}

void DeviceProtocol::RfRead(uint32_t address, uint16_t& value)
{
    BusTypeAttr bus = BUS_NONE;
    // Only addresses that MemoryMap places on the RF1 or RF2 bus go further.
    MemoryMap::Instance().Find(address, bus);
    if (bus != BUS_RF1 && bus != BUS_RF2)
        return;
    Lock lock(device_->GetUsbLock());
    const PollDeadline deadline{std::chrono::milliseconds(kRfReadTimeoutMs)};
    // For example, status 0x0001 keeps polling, while 0x0000 or 0x0003 ends the loop. Each poll
    // pauses one PollClock unit, and kRfReadTimeoutMs counts from entry.
    while ((MemRead(kRfStatusRegister) & kRfBusyMask) == kRfBusy) {
        if (deadline.Passed())
            Raise("RfRead", kRfReadTimeout, 0);
        PollClock::Pause(1);
    }
    // The RF data register read replaces value.
    value = MemRead(bus == BUS_RF1 ? kRf1DataRegister : kRf2DataRegister);
}

bool DeviceProtocol::BigMemBulkWrite(int count, const std::vector<ProtocolAddressDataPair_Struct>& pairs,
                                     int* failedStatus)
{
    // REQ_NOT_SENT stays as the reported status when the count is rejected below.
    if (failedStatus != nullptr)
        *failedStatus = REQ_NOT_SENT;
    // A negative count, or one beyond what pairs holds, returns false with nothing sent.
    if (count < 0 || static_cast<std::size_t>(count) > pairs.size())
        return false;
    int first = REQ_DONE;
    Lock lock(device_->GetUsbLock());
    for (int done = 0; done < count;) {
        // Pairs go in chunks of at most kMaxBulkPairs. Later chunks are still sent after a
        // failure, and only the first failing status is kept.
        const int n = std::min(count - done, kMaxBulkPairs);
        auto request = Frame(OP_BIG_MEM_BULK_WRITE);
        request->Put32(12, static_cast<uint32_t>(n));
        request->Put32(16, 0);
        std::memcpy(request->Bytes() + 20, &pairs[static_cast<std::size_t>(done)],
                    static_cast<std::size_t>(n) * sizeof(ProtocolAddressDataPair_Struct));
        // The frame length is the 20-byte header plus 6 bytes per pair: the pair count sits at 12
        // and a zero word at 16.
        const int status = Exchange(std::move(request), 20 + 6 * n)->GetStatus();
        if (status != REQ_DONE && first == REQ_DONE)
            first = status;
        done += n;
    }
    if (failedStatus != nullptr)
        *failedStatus = first;
    return first == REQ_DONE;
}

bool DeviceProtocol::MemWriteDma(uint32_t address, uint32_t wordCount, uint16_t* data, int* failedStatus)
{
    // r counts words up to the next boundary. With a boundary every B words and an address 10
    // short of it, r is 10, so 25 words go as 10, then 15 at address+10. An aligned address gives
    // r == B and no split.
    const uint32_t r = kDmaBoundaryWords - address % kDmaBoundaryWords;
    const bool split = r != kDmaBoundaryWords && wordCount > r;
    Lock lock(device_->GetUsbLock());
    // Both parts go with one frame and one descriptor, so under one request id.
    auto request = Frame(OP_MEM_WRITE_DMA);
    request->Put32(12, address);
    request->Put32(16, split ? r : wordCount);
    request->hostBuffer = data;
    RequestDescriptor descriptor(request);
    // Both parts are always sent, and the reported status is the first failing one.
    int first = Send(descriptor, ProtocolReq::kFrameSize);
    if (split) {
        request->Put32(12, address + r);
        request->Put32(16, wordCount - r);
        request->hostBuffer = data + r;
        const int second = Send(descriptor, ProtocolReq::kFrameSize);
        if (first == REQ_DONE)
            first = second;
    }
    if (failedStatus != nullptr)
        *failedStatus = first;
    return first == REQ_DONE;
}

bool DeviceProtocol::MemWriteDma(uint32_t address, std::vector<uint16_t>& data, int* failedStatus)
{
    return MemWriteDma(address, static_cast<uint32_t>(data.size()), data.data(), failedStatus);
}

void DeviceProtocol::MemReadDma(uint32_t address, uint32_t wordCount, uint16_t* data, bool alternate)
{
    const uint8_t opcode = alternate ? OP_MEM_READ_DMA_ALTERNATE : OP_MEM_READ_DMA;
    const uint32_t r = kDmaBoundaryWords - address % kDmaBoundaryWords;
    const bool split = r != kDmaBoundaryWords && wordCount > r;
    Lock lock(device_->GetUsbLock());
    // Each part is a separate request. A failing part raises kReadFailed with its status, so a
    // failed first part stops the second from being sent.
    auto part = [&](uint32_t at, uint32_t words, uint16_t* into) {
        auto request = Frame(opcode);
        request->Put32(12, at);
        request->Put32(16, words);
        request->hostBuffer = into;
        const int status = Exchange(std::move(request), ProtocolReq::kFrameSize)->GetStatus();
        if (status != REQ_DONE)
            Raise("MemReadDma", kReadFailed, status);
    };
    part(address, split ? r : wordCount, data);
    if (split)
        part(address + r, wordCount - r, data + r);
}

void DeviceProtocol::MemReadDma(uint32_t address, uint32_t wordCount, std::vector<uint16_t>& data, bool alternate)
{
    // The vector is sized to wordCount before its buffer is handed over; elements it already held
    // keep their values until the read fills them.
    data.resize(wordCount, 0);
    MemReadDma(address, wordCount, data.data(), alternate);
}

void DeviceProtocol::SetGpio(uint8_t opcode, uint8_t pin, uint8_t setting, const char* function, int32_t code)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(opcode);
    request->Put8(12, pin);
    request->Put8(13, setting);
    auto descriptor = Exchange(std::move(request), ProtocolReq::kFrameSize);
    // The device's error code becomes the reason, and the caller's function name and code tell
    // direction failures from value failures.
    if (descriptor->GetStatus() != REQ_DONE)
        Raise(function, code, descriptor->deviceErrorCode);
}

void DeviceProtocol::SetGpioDirection(uint8_t pin, uint8_t direction)
{
    SetGpio(OP_SET_GPIO_DIRECTION, pin, direction, "SetGpioDirection", kSetGpioDirection);
}

void DeviceProtocol::SetGpioValue(uint8_t pin, uint8_t value)
{
    SetGpio(OP_SET_GPIO_VALUE, pin, value, "SetGpioValue", kSetGpio);
}

bool DeviceProtocol::GetGpioValue(uint8_t pin, uint8_t& value)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_GET_GPIO_VALUE);
    request->Put8(12, pin);
    // A 13-byte reply holds the pin value at byte 12.
    auto descriptor = Exchange(std::move(request), ProtocolReq::kFrameSize, 13);
    if (descriptor->GetStatus() != REQ_DONE)
        Raise("GetGpioValue", kGetGpio, descriptor->deviceErrorCode);
    value = descriptor->Reply8(12);
    return true;
}

void DeviceProtocol::SetGpioMapping(uint8_t mapping)
{
    Simple(OP_SET_GPIO_MAPPING, mapping);
}

bool DeviceProtocol::I2CTransaction(uint8_t isRead, std::vector<uint8_t>& preamble, uint32_t length,
                                    std::vector<uint8_t>& data, uint32_t* received)
{
    // Zeroed first, so any exit before a completed read reports 0 bytes received.
    if (received != nullptr)
        *received = 0;
    // Oversize lists raise before anything is sent, whereas a failed exchange only returns false.
    if (preamble.size() > kI2cMaxPreamble)
        Raise("I2CTransaction", kI2cPreambleSize, 0);
    if (data.size() > kI2cMaxData)
        Raise("I2CTransaction", kI2cBufferSize, 0);
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_I2C_TRANSACTION);
    request->Put8(12, isRead);
    // Layout: read flag at 12, preamble length at 13, preamble from 14, length byte at 27, data
    // from 28.
    request->Put8(13, static_cast<uint8_t>(preamble.size()));
    std::copy(preamble.begin(), preamble.end(), request->Bytes() + 14);
    request->Put8(27, static_cast<uint8_t>(length));
    std::copy(data.begin(), data.end(), request->Bytes() + 28);
    auto descriptor = std::make_unique<RequestDescriptor>(std::move(request));
    // A read reaches as far as the count byte at 12 says.
    if (isRead != 0)
        descriptor->NeedReply(13, 12);
    const int status = Send(*descriptor, ProtocolReq::kFrameSize);
    if (status != REQ_DONE)
        return false;
    if (isRead != 0) {
        // The count is the board's word: what the list cannot hold is a
        // failed read, after what fits is stored.
        const uint8_t got = descriptor->Reply8(12);
        const std::size_t fits = std::min<std::size_t>(got, data.size());
        for (std::size_t i = 0; i < fits; ++i)
            data[i] = descriptor->Reply8(13 + static_cast<uint32_t>(i));
        if (got > data.size())
            RaiseXException(1, kReadFailed, 0,
                            "I2C reply of " + std::to_string(got) + " bytes, more than the " +
                                std::to_string(data.size()) + " the list holds",
                            kFile, "I2CTransaction", __LINE__);
        if (received != nullptr)
            *received = got;
    }
    return true;
}

void DeviceProtocol::SPITransaction(uint8_t, uint8_t, uint32_t, uint8_t, uint8_t*)
{
    Simple(OP_SPI_TRANSACTION);
}

void DeviceProtocol::SetupSetDiscipline(uint8_t read2Write, uint8_t readSetup, uint8_t readStrobe, uint8_t readHold,
                                        uint8_t write2Read, uint8_t writeSetup, uint8_t writeStrobe,
                                        uint8_t writeHold)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_SETUP_SET_DISCIPLINE);
    // The eight cycle counts go out in this order at bytes 12 to 19, and the reply status is not
    // read.
    const uint8_t cycles[] = {read2Write, readSetup, readStrobe, readHold,
                              write2Read, writeSetup, writeStrobe, writeHold};
    std::copy(std::begin(cycles), std::end(cycles), request->Bytes() + 12);
    Exchange(std::move(request), ProtocolReq::kFrameSize);
}

void DeviceProtocol::ResetDevice()
{
    Simple(OP_RESET_DEVICE);
}

FwVersionParam DeviceProtocol::GetFWVersion()
{
    Lock lock(device_->GetUsbLock());
    // 146 bytes is 82 + 64, reaching the end of the second text field.
    auto descriptor = Exchange(Frame(OP_GET_FW_VERSION), ProtocolReq::kFrameSize, 146);
    FwVersionParam result;
    if (descriptor->GetStatus() != REQ_DONE)
        return result;
    // For example, bytes 1 and 2 with a 16-bit 300 give "1.2.300". On a failed exchange, the
    // default-constructed result is returned.
    result.version = std::to_string(descriptor->Reply8(12)) + "." + std::to_string(descriptor->Reply8(13)) + "." +
                     std::to_string(descriptor->Reply16(14));
    // A vendor word of 0 selects the first name, and any other value the second.
    result.vendor = descriptor->Reply16(16) == 0 ? "Korvat" : "Zul";
    // The two 64-byte texts at 18 and 82 are joined with a space.
    result.description = ReplyText(*descriptor, 18, 64) + " " + ReplyText(*descriptor, 82, 64);
    return result;
}

bool DeviceProtocol::FlashEraseSector(uint32_t sector)
{
    return Simple(OP_FLASH_ERASE_SECTOR, sector) == REQ_DONE;
}

std::unique_ptr<RequestDescriptor> DeviceProtocol::FlashReadCommon(uint32_t a, uint32_t b, uint32_t offset,
                                                                   char* /*data*/, bool flag)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_FLASH_READ);
    // An offset beyond the page returns a descriptor that was never sent.
    if (offset > kFlashPageBytes)
        return std::make_unique<RequestDescriptor>(std::move(request));
    request->Put32(12, offset);
    request->Put32(16, b);
    request->Put32(20, a);
    request->Put32(24, flag ? 1 : 0);
    // The reply needed is a 12-byte header plus the page bytes from offset onward, so offset 0
    // asks for the whole page.
    return Exchange(std::move(request), ProtocolReq::kFrameSize, 12 + kFlashPageBytes - offset);
}

std::unique_ptr<RequestDescriptor> DeviceProtocol::FlashWriteCommon(uint32_t a, uint32_t b, uint32_t c,
                                                                    const char* data, std::size_t size, bool flag)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_FLASH_WRITE);
    // Null or short data returns a descriptor that was never sent. A longer buffer still has
    // exactly one page copied.
    if (data == nullptr || size < kFlashPageBytes)
        return std::make_unique<RequestDescriptor>(std::move(request));
    request->Put32(12, c);
    request->Put32(16, b);
    request->Put32(20, a);
    request->Put32(24, kFlashPageBytes);
    std::memcpy(request->Bytes() + 28, data, kFlashPageBytes);
    request->Put32(284, flag ? 1 : 0);
    // The result reads the word at 12 and byte 16.
    return Exchange(std::move(request), ProtocolReq::kFrameSize, 17);
}

bool DeviceProtocol::FlashWrite(uint32_t a, uint32_t b, uint32_t c, const char* data, std::size_t size, bool flag)
{
    auto descriptor = FlashWriteCommon(a, b, c, data, size, flag);
    descriptor->Wait(0);
    // Success needs a done status, bit 0 of byte 16 clear and the top bit of the word at 12 clear.
    return descriptor->GetStatus() == REQ_DONE && (descriptor->Reply8(16) & 0x1) == 0 &&
           (descriptor->Reply32(12) & 0x80000000u) == 0;
}

bool DeviceProtocol::FlashRead(uint32_t a, uint32_t b, uint32_t offset, char* data)
{
    auto descriptor = FlashReadCommon(a, b, offset, data, false);
    descriptor->Wait(0);
    if (descriptor->GetStatus() != REQ_DONE)
        return false;
    // The rest of the page is copied from reply offset 12, so data must hold kFlashPageBytes -
    // offset bytes.
    std::memcpy(data, descriptor->Reply() + 12, kFlashPageBytes - offset);
    return true;
}

bool DeviceProtocol::FlashRead(uint32_t b, char* data)
{
    // Reads the whole page, using offset 0 and a zero first argument.
    return FlashRead(0, b, 0, data);
}

bool DeviceProtocol::FlashGetStatus(uint32_t& first, uint32_t& second)
{
    Lock lock(device_->GetUsbLock());
    // A 28-byte reply covers the word at 24, which goes to first, while the word at 12 goes to
    // second.
    auto descriptor = Exchange(Frame(OP_FLASH_GET_STATUS), ProtocolReq::kFrameSize, 28);
    if (descriptor->GetStatus() != REQ_DONE)
        return false;
    first = descriptor->Reply32(24);
    second = descriptor->Reply32(12);
    return true;
}

bool DeviceProtocol::FlashConfigure(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    Lock lock(device_->GetUsbLock());
    auto request = Frame(OP_FLASH_CONFIGURE);
    // The four words go at bytes 12 to 27 in argument order.
    request->Put32(12, a);
    request->Put32(16, b);
    request->Put32(20, c);
    request->Put32(24, d);
    return Exchange(std::move(request), ProtocolReq::kFrameSize)->GetStatus() == REQ_DONE;
}

bool DeviceProtocol::FlashEraseChip()
{
    return Simple(OP_FLASH_ERASE_CHIP) == REQ_DONE;
}

std::vector<std::string> DeviceProtocol::GetTraceBuffer()
{
    Lock lock(device_->GetUsbLock());
    auto descriptor = Exchange(Frame(OP_GET_TRACE_BUFFER), ProtocolReq::kFrameSize, 16);
    if (descriptor->GetStatus() != REQ_DONE)
        return {};
    // Only what the reply holds, whatever count it claims.
    const uint32_t held = (descriptor->ReplyLength() - 16) / kTraceRecordBytes;
    const uint32_t records = std::min({descriptor->Reply32(12), held, kMaxTraceRecords});
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t at = 16 + kTraceRecordBytes * i;
        const std::string format = ReplyText(*descriptor, at, kTraceFormatBytes);
        const auto severity = static_cast<TRACE_SEVERITY_ENUM>(descriptor->Reply32(at + 64));
        const uint32_t value = descriptor->Reply32(at + 68);
        // A text that fails the check is passed as a %s argument, never as a format, followed by
        // its value.
        if (IsSingleIntegerFormat(format))
            TraceClass::__Trace__(severity, kControllerTraceName, format.c_str(), value);
        else
            TraceClass::__Trace__(severity, kControllerTraceName, "%s %u", format.c_str(), value);
    }
    return {};
}
