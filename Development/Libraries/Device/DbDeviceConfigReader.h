#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

class VirtualInstruments_TABLE;

// Board filters from the "VIDPIDList" general parameter of the global
// settings database, registered devices from its VirtualInstruments_TABLE,
// which construction creates when missing.
class DbDeviceConfigReader : public IDeviceConfigReader {
public:
    explicit DbDeviceConfigReader(Korvat::Interface::Services& services);
    ~DbDeviceConfigReader() override;

    std::vector<DeviceRecord> GetDeviceRecords() const override;
    std::vector<BoardsFilter> GetDevicesFilter() const override;
    std::vector<BoardAliasRecord> GetBoardAliasRecords(const std::string& boardUid) const override;

    // Stays the reader's; its locker works through it.
    VirtualInstruments_TABLE* GetVirtualInstrumentsTable() const;

private:
    struct Private;
    Korvat::Interface::Services services_;
    std::unique_ptr<Private> d_;
};

// The text of a USB_UIDs column that marks a template.
inline constexpr const char* TEMPLATE_PREFIX = "TEMPLATE:";

}  // namespace Korvat::Device
