/*
 * Tracks one exchange: the transport sets the status and attaches the reply. The readers check the
 * reply against the request id and against the byte count the operation said it needs.
 */
#include "Core/xCore/xCore.Shared/Protocol/RequestDescriptor.h"

#include <algorithm>
#include <utility>

RequestDescriptor::RequestDescriptor(std::shared_ptr<ProtocolReq> request) : request_(std::move(request))
{
}

bool RequestDescriptor::IsDma() const
{
    const uint8_t op = request_->Opcode();
    return op == OP_MEM_WRITE_DMA || op == OP_MEM_READ_DMA || op == OP_MEM_READ_DMA_ALTERNATE;
}

void RequestDescriptor::GetDmaParam(uint32_t& endpoint, uint16_t*& buffer, uint32_t& wordCount) const
{
    endpoint = request_->Opcode() == OP_MEM_WRITE_DMA ? 0x02 : 0x82;
    buffer = request_->hostBuffer;
    // The word count is read from frame bytes 16–19, where the DMA request stored it.
    wordCount = request_->Get32(16);
}

int RequestDescriptor::GetStatus()
{
    // A reply under 4 bytes cannot carry the id, so it also counts as a mismatch; the status is
    // overwritten, so later calls return 9 without checking again.
    if (status_ == REQ_DONE && (replyLength_ < 4 || WireBytes::Get32(reply_.get()) != request_->RequestId()))
        status_ = REQ_ID_MISMATCH;
    return status_;
}

bool RequestDescriptor::IsDeviceTraceAvaiable() const
{
    // Reply byte 11 flags a trace; this needs a reply longer than 11 bytes.
    return reply_ && replyLength_ > 11 && reply_[11] != 0;
}

void RequestDescriptor::AttachReply(std::unique_ptr<uint8_t[]> reply, uint32_t received)
{
    reply_ = std::move(reply);
    replyLength_ = received;
}

uint32_t RequestDescriptor::ReplyNeed(const uint8_t* reply) const
{
    // Never below the 12-byte header. Example: NeedReply(16, 12) with reply[12] == 5 gives 21, so
    // the reply passed must reach the count byte.
    uint32_t need = std::max(needBytes_, kReplyHeader);
    if (needCountOffset_ >= 0)
        need += reply[needCountOffset_];
    return need;
}
