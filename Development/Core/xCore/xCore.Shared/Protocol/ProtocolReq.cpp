/*
 * Fills the request header: a fresh id in bytes 0–3, the frame mark, the opcode and the filler
 * bytes.
 */
#include "Core/xCore/xCore.Shared/Protocol/ProtocolReq.h"

std::atomic<uint32_t> ProtocolReq::count{0};

ProtocolReq::ProtocolReq(uint8_t opcode)
{
    WireBytes::Put32(bytes_.data(), count.fetch_add(1));
    WireBytes::Put16(bytes_.data() + 4, kFrameMark);
    bytes_[7] = opcode;
    bytes_[9] = bytes_[10] = bytes_[11] = kFiller;
}
