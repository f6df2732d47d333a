#include "Libraries/Device/UsbDeviceCom.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Core/xCore/xCore.Shared/Protocol/RequestDescriptor.h"
#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

namespace {

std::string Hex(int endpoint)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", endpoint & 0xFF);
    return text;
}

}  // namespace

UsbDeviceCom::UsbDeviceCom(const Korvat::Interface::Services& services, std::string deviceName,
                           IBoardAccessor& accessor, Korvat::Id boardId)
    : IDeviceCom(std::move(deviceName)), services_(services), accessor_(accessor), boardId_(boardId)
{
    accessor_.Open(boardId_);
    try {
        accessor_.Claim(boardId_);
        outOfStep_ = !Purge();
    } catch (...) {
        // No link is made, so nothing would ever release or close the board.
        CloseBoard();
        throw;
    }
}

UsbDeviceCom::~UsbDeviceCom()
{
    CloseBoard();
}

void UsbDeviceCom::CloseBoard() noexcept
{
    // A board that left the bus cannot be released; it is closed all the same
    // so the accessor does not keep it open.
    try {
        accessor_.Release(boardId_);
    } catch (...) {
    }
    try {
        accessor_.Close(boardId_);
    } catch (...) {
    }
}

void UsbDeviceCom::Transfer(int endpoint, unsigned char* buffer, uint32_t length, uint32_t atLeast)
{
    int moved = 0;
    accessor_.Send(boardId_, endpoint, buffer, length, &moved, kTimeoutMs);
    if (moved < 0 || static_cast<uint32_t>(moved) < atLeast) {
        Korvat::Interface::RaiseError(
            services_, BoardConnectError(KORVAT_ERROR_SRC_INFO(),
                                         "Endpoint " + Hex(endpoint) + " moved " + std::to_string(moved) +
                                             " bytes of " + std::to_string(atLeast),
                                         kFailure));
    }
}

RequestDescriptor* UsbDeviceCom::SendRcvProtocol(RequestDescriptor* descriptor, int length)
{
    descriptor->SetStatus(REQ_SENT);
    // A failed exchange can leave its reply (and data) queued: a later read
    // would take it for its own, and a data phase carries no id to tell it
    // by. Nothing goes out until a drain has brought the link back in step;
    // while the board keeps sending, every request drains again and fails.
    if (outOfStep_) {
        if (!Purge()) {
            Korvat::Interface::RaiseError(
                services_, BoardConnectError(KORVAT_ERROR_SRC_INFO(),
                                             "Link " + GetName() + " is out of step: its board kept sending through " +
                                                 std::to_string(kResyncLimitMs) +
                                                 " ms of draining, so the request was not sent",
                                             kFailure));
        }
        outOfStep_ = false;
    }
    try {
        Exchange(*descriptor, static_cast<uint32_t>(length));
    } catch (...) {
        outOfStep_ = true;
        throw;
    }
    return descriptor;
}

void UsbDeviceCom::Exchange(RequestDescriptor& descriptor, uint32_t frameBytes)
{
    Transfer(kRequestEndpoint, descriptor.Request().Bytes(), frameBytes, frameBytes);

    if (descriptor.IsDma()) {
        uint32_t endpoint = 0;
        uint16_t* words = nullptr;
        uint32_t count = 0;
        descriptor.GetDmaParam(endpoint, words, count);
        const uint32_t bytes = count * 2;
        Transfer(static_cast<int>(endpoint), reinterpret_cast<unsigned char*>(words), bytes, bytes);
    }

    auto reply = std::make_unique<uint8_t[]>(RequestDescriptor::kReplyCapacity);
    const uint32_t received = ReadReply(descriptor.Request().RequestId(), reply.get());
    // The status bytes and, for an executed request, every byte the operation
    // reads must have arrived: a zero-filled tail would read as data.
    uint32_t need = RequestDescriptor::kReplyHeader;
    if (received >= need && reply[9] != 0)
        need = descriptor.ReplyNeed(reply.get());
    if (received < need) {
        Korvat::Interface::RaiseError(
            services_, BoardConnectError(KORVAT_ERROR_SRC_INFO(),
                                         "Endpoint " + Hex(kReplyEndpoint) + " moved " + std::to_string(received) +
                                             " bytes of " + std::to_string(need),
                                         kFailure));
    }
    if (reply[9] != 0) {
        descriptor.AttachReply(std::move(reply), received);
        descriptor.SetStatus(REQ_DONE);
    } else {
        descriptor.SetDeviceErrorCode(reply[10]);
        descriptor.SetStatus(REQ_DEVICE_FAILED);
    }
}

uint32_t UsbDeviceCom::ReadReply(uint32_t requestId, uint8_t* reply)
{
    // Started at the first stale reply: an exchange in step never reads the
    // clock.
    std::optional<PollDeadline> deadline;
    for (;;) {
        std::memset(reply, 0, RequestDescriptor::kReplyCapacity);
        int moved = 0;
        accessor_.Send(boardId_, kReplyEndpoint, reply, RequestDescriptor::kReplyCapacity, &moved, kTimeoutMs);
        const auto received = static_cast<uint32_t>(moved < 0 ? 0 : moved);
        // Ids count up across the process and wrap: older is behind in the
        // 32-bit circle.
        const bool older = received >= RequestDescriptor::kReplyHeader &&
                           static_cast<int32_t>(WireBytes::Get32(reply) - requestId) < 0;
        if (!older)
            return received;
        if (!deadline)
            deadline.emplace(std::chrono::milliseconds(kResyncLimitMs));
        else if (deadline->Passed()) {
            Korvat::Interface::RaiseError(
                services_, BoardConnectError(KORVAT_ERROR_SRC_INFO(),
                                             "Endpoint " + Hex(kReplyEndpoint) + " brought only stale replies",
                                             kFailure));
        }
    }
}

std::string UsbDeviceCom::GetBoardType()
{
    return accessor_.GetBoardType(boardId_);
}

std::string UsbDeviceCom::GetFccLicense()
{
    return accessor_.GetFccLicense(boardId_);
}

std::string UsbDeviceCom::GetHwVersion()
{
    return accessor_.GetHwVersion(boardId_);
}

std::vector<std::string> UsbDeviceCom::GetDescriptorStrings()
{
    std::vector<std::string> strings;
    for (int index = 0; index < kDescriptorStrings; ++index) {
        try {
            strings.push_back(accessor_.GetStringDescriptor(boardId_, index));
        } catch (const std::exception&) {
            strings.emplace_back();
        }
    }
    return strings;
}

bool UsbDeviceCom::Purge()
{
    auto reply = std::make_unique<unsigned char[]>(RequestDescriptor::kReplyCapacity);
    auto data = std::make_unique<unsigned char[]>(kPurgeDataBytes);
    auto drain = [this](int endpoint, unsigned char* buffer, uint32_t length) {
        int moved = 0;
        try {
            accessor_.Send(boardId_, endpoint, buffer, length, &moved, kPurgeTimeoutMs);
        } catch (const BoardConnectError& error) {
            if (error.Kind() != kNoFailure && error.Kind() != kTimeout)
                throw;
        }
        return moved > 0 ? moved : 0;
    };
    // A board that never stops sending must not hold the link for good.
    std::optional<PollDeadline> deadline;
    for (;;) {
        const int moved = drain(kReplyEndpoint, reply.get(), RequestDescriptor::kReplyCapacity) +
                          drain(kDataInEndpoint, data.get(), kPurgeDataBytes);
        if (moved == 0)
            return true;
        if (!deadline)
            deadline.emplace(std::chrono::milliseconds(kResyncLimitMs));
        else if (deadline->Passed())
            return false;
    }
}

}  // namespace Korvat::Device
