#pragma once

#include "Core/xCore/xCore.Shared/Model/IDeviceCommand.h"

// The instrument's device command under "M000_DeviceInitCommand": board
// bring-up when a device starts, the chips' reset pulse when it stops and
// when its model goes. The board operations are virtual, after the slots of
// IDeviceCommand, so that the device accessor and the model reach them
// through this class whatever command the database built.
class DeviceInitCommand : public IDeviceCommand {
public:
    static constexpr const char* APP_ID = "M000_DeviceInitCommand";

    using IDeviceCommand::IDeviceCommand;

    // Powers up and resets every board of the instrument.
    virtual void InitializeAllConnectedDevices() = 0;
    // Initialises every chip of the instrument, in the model's order.
    virtual void InitializeAllConnectedMedusans() = 0;
    // Pulses the chips' reset line on every board; a board that has left the
    // bus makes it throw.
    virtual void ExtResetAllMedusan() = 0;
};
