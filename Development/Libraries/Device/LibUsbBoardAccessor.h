#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

class LibUsbBoardAccessorImpl;
class LibUsbDevice;

// The board accessor over libusb: one LibUsbDevice per enumerated USB device.
// An Id that no enumeration handed out, or that the last one dropped, is a
// LibUsbUsageError.
class LibUsbBoardAccessor : public IBoardAccessor {
public:
    explicit LibUsbBoardAccessor(const Korvat::Interface::Services& services);
    ~LibUsbBoardAccessor() override;

    std::vector<Korvat::Id> GetBoards(const BoardsFilter& filter, bool refresh) override;
    void GetVersion(uint32_t& major, uint32_t& minor, uint32_t& micro) override;
    void Open(const Korvat::Id& board) override;
    void Close(const Korvat::Id& board) override;
    void Claim(const Korvat::Id& board) override;
    void Release(const Korvat::Id& board) override;
    int GetBusNumber(const Korvat::Id& board) override;
    int GetDeviceAddress(const Korvat::Id& board) override;
    void Send(const Korvat::Id& board, int endpoint, unsigned char* buffer, uint32_t length, int* transferred,
              int timeoutMs) override;
    std::string GetStringDescriptor(const Korvat::Id& board, int index) override;
    std::string GetBoardUid(const Korvat::Id& board) override;
    std::string GetBoardType(const Korvat::Id& board) override;
    std::string GetFccLicense(const Korvat::Id& board) override;
    std::string GetHwVersion(const Korvat::Id& board) override;

    // Loads a firmware image into the RAM of an open board's USB controller
    // through its boot loader and starts it.
    void FwDownload(const Korvat::Id& board, const std::string& path);

private:
    // The board-map device of an Id that the last enumeration handed out.
    std::shared_ptr<LibUsbDevice> Listed(const Korvat::Id& board, const char* function) const;

    Korvat::Interface::Services services_;
    std::unique_ptr<LibUsbBoardAccessorImpl> impl_;
};

}  // namespace Korvat::Device
