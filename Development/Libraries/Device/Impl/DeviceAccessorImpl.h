#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Libraries/Device/ConnectionManager.h"
#include "Libraries/Device/DeviceRecords.h"
#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/Device/Impl/InstrumentBuilder.h"
#include "Libraries/LibraryServices/Id.h"

class IConnectedInstrument;
class IDeviceCom;

namespace Korvat::Device {

// The device accessor's private state.
class DeviceAccessorImpl {
public:
    // The accessor's record of one listed device.
    struct Device_ {
        Korvat::Interface::DeviceInfo info;
        // Owned by the instrument builder; set while the device is started.
        IConnectedInstrument* instrument = nullptr;
        Korvat::Interface::BoardLinkMap links;
    };

    // Members go in reverse order: the instrument builder first, since the
    // models it still holds reset their chips through the links, then the
    // locker, the reader and the connection manager, then the links, and the
    // board accessor they use last.
    std::vector<Korvat::Id> ids;
    std::unique_ptr<IBoardAccessor> boardAccessor;
    // The one open link of each board, while some device holds a handle on
    // it (SharedBoardLink).
    std::map<Korvat::Id, std::weak_ptr<IDeviceCom>> openLinks;
    std::map<Korvat::Id, Device_> devices;
    std::unique_ptr<ConnectionManager> connections;
    std::unique_ptr<IDeviceConfigReader> reader;
    std::unique_ptr<IDeviceLocker> locker;
    std::unique_ptr<InstrumentBuilder> builder;
    mutable std::recursive_mutex mutex;
};

}  // namespace Korvat::Device
