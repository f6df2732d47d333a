#pragma once

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/LibraryServices/Services.h"
#include "softboard/SoftBus.h"

namespace SoftBoard {

// One software board on its own bus, linked and ready for requests, with the
// link's opening drain taken out of the log.
struct LinkedBoard {
    explicit LinkedBoard(BoardSpec spec = {})
        : id(bus.AddBoard(std::move(spec))),
          link(std::make_unique<Korvat::Device::UsbDeviceCom>(services, "board", bus, id)),
          protocol(link.get())
    {
        bus.ClearLog();
    }

    Board& board() { return bus.GetBoard(id); }
    Chip& chip() { return board().GetChip(); }
    Controller& controller() { return board().GetController(); }

    Korvat::Interface::Services services;
    Bus bus;
    Korvat::Id id;
    std::unique_ptr<Korvat::Device::UsbDeviceCom> link;
    DeviceProtocol protocol;
};

}  // namespace SoftBoard
