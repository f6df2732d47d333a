#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/LibraryServices/Id.h"

namespace Korvat::Device {

// USB access to sensor boards by Id. Failures are raised as the USB error
// classes (LibUsbError.h); nothing returns a status code.
class IBoardAccessor {
public:
    virtual ~IBoardAccessor() = default;

    // Enumerates when `refresh` is set or nothing has been enumerated yet.
    virtual std::vector<Korvat::Id> GetBoards(const BoardsFilter& filter, bool refresh) = 0;
    virtual void GetVersion(uint32_t& major, uint32_t& minor, uint32_t& micro) = 0;
    virtual void Open(const Korvat::Id& board) = 0;
    // Callers release first: closing leaves the claim as it is.
    virtual void Close(const Korvat::Id& board) = 0;
    virtual void Claim(const Korvat::Id& board) = 0;
    virtual void Release(const Korvat::Id& board) = 0;
    virtual int GetBusNumber(const Korvat::Id& board) = 0;
    virtual int GetDeviceAddress(const Korvat::Id& board) = 0;
    // One bulk transfer; bit 7 of the endpoint reads into the buffer. The
    // count moved is reported also when the transfer fails.
    virtual void Send(const Korvat::Id& board, int endpoint, unsigned char* buffer, uint32_t length,
                      int* transferred, int timeoutMs) = 0;
    // Read from the open board now, not from the cache.
    virtual std::string GetStringDescriptor(const Korvat::Id& board, int index) = 0;
    // Descriptors 3, 5, 6 and 7 as read at enumeration.
    virtual std::string GetBoardUid(const Korvat::Id& board) = 0;
    virtual std::string GetBoardType(const Korvat::Id& board) = 0;
    virtual std::string GetFccLicense(const Korvat::Id& board) = 0;
    virtual std::string GetHwVersion(const Korvat::Id& board) = 0;
};

}  // namespace Korvat::Device
