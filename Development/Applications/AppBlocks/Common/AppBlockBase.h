#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Libraries/Device/DeviceRecords.h"

class IConnectedInstrument;

namespace Korvat::Device {
class DeviceAccessor;
}

// The base of the application blocks: sweep settings plus one instrument.
// Opens the process database when built, finds a device through the accessor
// (by identity, by name or the first free one), connects and starts it when
// nobody has, and on Disconnect stops and disconnects only what it started.
// Not copyable; used from one thread at a time.
class AppBlockBase : public SweepParameters {
public:
    // 0x30010 when the database folder cannot be opened.
    AppBlockBase(Korvat::Interface::Services& services, const std::string& settingFolder,
                 const std::string& dbFolder);
    // Runs this class's Disconnect (the derived part is gone by then).
    ~AppBlockBase() override;
    AppBlockBase(const AppBlockBase&) = delete;
    AppBlockBase& operator=(const AppBlockBase&) = delete;

    // Null is accepted: the device operations then raise 19 "Instrument not
    // found" saying that no device accessor is set.
    virtual void SetDeviceAccessor(std::shared_ptr<Korvat::Device::DeviceAccessor> accessor);
    virtual std::vector<Korvat::Interface::DeviceInfo> GetDeviceInfoVector();
    // The first free device (status 1); 19 when there is none.
    virtual void ConnectAny();
    virtual void AttachInstrument(IConnectedInstrument* instrument);
    // A failure after the device was found undoes what this call connected
    // and started and arrives as a plain std::exception; no match gives 19.
    virtual void AttachOrConnect(Korvat::Interface::DeviceUniqueId identity);
    // Index 1 of the model `name`; remembers the name only on success.
    virtual void AttachOrConnect(std::string name);
    virtual void Disconnect();
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Trigger() = 0;

    const std::string& GetLastDeviceId() const;
    IConnectedInstrument* GetAttachedInstrument() const;
    // The device this block connected and started itself, -1 for none.
    const Korvat::Id& GetConnectedDeviceId() const;
    bool IsConnectedByBlock() const;

protected:
    Korvat::Interface::Services& BlockServices() const;
    // The sampling calculator of the device database `dbName`, which must be
    // attached already (the instrument builder attaches it verified when the
    // device starts): the file is never attached here by name.
    void LoadInstrumentCapabilities(const std::string& dbName);

private:
    struct BlockState;
    // The accessor, or 19 saying that none is set.
    Korvat::Device::DeviceAccessor& Accessor(const char* function) const;
    // Steps after a match: the instrument, RF sources and AttachInstrument,
    // rolled back when they fail.
    void AttachFoundDevice(const Korvat::Id& id, const std::string& dbName, bool capabilitiesLoaded,
                           IConnectedInstrument* instrument, bool startedHere);

    std::unique_ptr<BlockState> state;
};
