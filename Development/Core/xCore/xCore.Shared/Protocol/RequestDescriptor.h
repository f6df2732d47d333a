#pragma once

#include <cstdint>
#include <memory>

#include "Core/xCore/xCore.Linux/Event.h"
#include "Core/xCore/xCore.Shared/Protocol/ProtocolReq.h"

enum REQUEST_STATUS : int {
    REQ_SENT = 5,
    REQ_DEVICE_FAILED = 6,
    REQ_DONE = 7,
    REQ_NOT_SENT = 8,
    REQ_ID_MISMATCH = 9,
};

// One request exchange: the frame, the status the transport leaves, and the
// reply of a request the board executed.
class RequestDescriptor {
public:
    static constexpr uint32_t kReplyCapacity = 4880;
    static constexpr uint32_t kReplyHeader = 12;

    explicit RequestDescriptor(std::shared_ptr<ProtocolReq> request);
    RequestDescriptor(const RequestDescriptor&) = delete;
    RequestDescriptor& operator=(const RequestDescriptor&) = delete;

    // The exchange is over when SendRcvProtocol returns.
    int Wait(int /*timeout*/) { return 0; }
    void Notify() { event_.Set(); }

    bool IsDma() const;
    // Endpoint 0x02 for a DMA write, 0x82 for the reads.
    void GetDmaParam(uint32_t& endpoint, uint16_t*& buffer, uint32_t& wordCount) const;
    // A 7 whose reply does not echo the request id becomes 9, and stays so.
    int GetStatus();
    bool IsDeviceTraceAvaiable() const;

    ProtocolReq& Request() { return *request_; }
    const std::shared_ptr<ProtocolReq>& SharedRequest() const { return request_; }

    // The transport's side.
    void SetStatus(int status) { status_ = status; }
    void SetDeviceErrorCode(int code) { deviceErrorCode = code; }
    // Replaces (and frees) an earlier reply.
    void AttachReply(std::unique_ptr<uint8_t[]> reply, uint32_t received);

    // How far into the reply the operation reads: `bytes`, plus, when
    // `countOffset` is set, as many bytes as the reply's count byte there says.
    // The transport refuses an executed reply that stops short of it.
    void NeedReply(uint32_t bytes, int countOffset = -1)
    {
        needBytes_ = bytes;
        needCountOffset_ = countOffset;
    }
    uint32_t ReplyNeed(const uint8_t* reply) const;

    // Null until a reply is attached.
    const uint8_t* Reply() const { return reply_.get(); }
    uint32_t ReplyLength() const { return replyLength_; }
    uint8_t Reply8(uint32_t offset) const { return reply_[offset]; }
    uint16_t Reply16(uint32_t offset) const { return WireBytes::Get16(reply_.get() + offset); }
    uint32_t Reply32(uint32_t offset) const { return WireBytes::Get32(reply_.get() + offset); }

    int deviceErrorCode = 0;

private:
    std::unique_ptr<uint8_t[]> reply_;
    uint32_t replyLength_ = 0;
    int status_ = REQ_NOT_SENT;
    std::shared_ptr<ProtocolReq> request_;
    Event event_;
    uint32_t needBytes_ = kReplyHeader;
    int needCountOffset_ = -1;
};
