#pragma once

#include <string>

#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

class DbDeviceConfigReader;

// The lock of a registered device kept in its VirtualInstruments_TABLE row:
// Status 2 and the holder's process id while held, 3 and 0 once free. A
// holder whose process has gone counts as free. A key without a row is
// never locked and never gains one.
class DbDeviceLocker : public IDeviceLocker {
public:
    DbDeviceLocker(Korvat::Interface::Services& services, DbDeviceConfigReader& reader);

    bool IsLocked(const std::string& key) override;
    // Fails while another running process holds the row.
    void Lock(const std::string& key) override;
    void Unlock(const std::string& key) override;

private:
    Korvat::Interface::Services services_;
    DbDeviceConfigReader& reader_;
};

}  // namespace Korvat::Device
