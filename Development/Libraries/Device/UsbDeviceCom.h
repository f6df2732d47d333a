#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// The link to one open board: one request exchange per call over its bulk
// endpoints. Made open, claimed and drained; destroying it releases and
// closes the board.
class UsbDeviceCom : public IDeviceCom {
public:
    static constexpr int kRequestEndpoint = 0x01;
    static constexpr int kReplyEndpoint = 0x81;
    static constexpr int kDataInEndpoint = 0x82;
    static constexpr int kTimeoutMs = 5000;
    static constexpr int kPurgeTimeoutMs = 50;
    static constexpr uint32_t kPurgeDataBytes = 4096;
    static constexpr int kDescriptorStrings = 16;
    // How long, on the poll clock, draining or skipping stale replies may
    // take before the link gives up on a board that keeps sending.
    static constexpr int kResyncLimitMs = 1000;

    // The accessor must outlive the link. A failure releases and closes what
    // the constructor had opened before it propagates.
    UsbDeviceCom(const Korvat::Interface::Services& services, std::string deviceName, IBoardAccessor& accessor,
                 Korvat::Id boardId);
    ~UsbDeviceCom() override;

    RequestDescriptor* SendRcvProtocol(RequestDescriptor* descriptor, int length) override;
    std::string GetBoardType() override;
    std::string GetFccLicense() override;
    std::string GetHwVersion() override;
    std::vector<std::string> GetDescriptorStrings() override;

private:
    // Reads both in-endpoints until a pass brings nothing, or until
    // kResyncLimitMs have passed; false when it had to give up.
    bool Purge();
    // Every transfer of an exchange moves exactly what it asks; a short one
    // fails the exchange as a transport failure.
    void Transfer(int endpoint, unsigned char* buffer, uint32_t length, uint32_t atLeast);
    void CloseBoard() noexcept;
    void Exchange(RequestDescriptor& descriptor, uint32_t frameBytes);
    // Reads replies into `reply` until one is not older than the request:
    // a reply left by an exchange that failed is dropped here.
    uint32_t ReadReply(uint32_t requestId, uint8_t* reply);

    Korvat::Interface::Services services_;
    IBoardAccessor& accessor_;
    Korvat::Id boardId_;
    // Set by an exchange that failed part-way, or by a drain that gave up:
    // what is queued on the board is drained before the next request goes
    // out, and the request fails, unsent, while the drain cannot finish.
    // Guarded, like the exchange, by the device lock.
    bool outOfStep_ = false;
};

}  // namespace Korvat::Device
