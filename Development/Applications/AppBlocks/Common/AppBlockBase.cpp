/*
 * Manages one block's link to a measurement device, with its state held in a BlockState owned
 * through a unique_ptr. The constructor initialises the database singleton. SetDeviceAccessor must
 * come before any connect call, because those reach the device only through Accessor, which raises
 * when none is set. AttachOrConnect finds a device by identity, connects and starts it if it is
 * not running, loads its capabilities and attaches its instrument, rolling back what it started on
 * failure. connectedByBlock records whether this block started the device. Disconnect and the
 * destructor stop and release a device only when that flag is set.
 */
#include "Applications/AppBlocks/Common/AppBlockBase.h"

#include <exception>
#include <utility>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

namespace {

constexpr ErrorsList DB_INIT_FAILED = 0x30010;
constexpr ErrorsList INSTRUMENT_NOT_FOUND = 19;
// The kind an attach by name looks for.
constexpr uint32_t NAMED_DEVICE_INDEX = 1;


}  // namespace

// connectedDeviceId is -1 when no device is recorded. connectedByBlock is true only for a device
// this block started, so a device started elsewhere is never stopped by it.
struct AppBlockBase::BlockState {
    Korvat::Interface::Services services;
    std::string lastDeviceId;
    IConnectedInstrument* attachedInstrument = nullptr;
    std::shared_ptr<Korvat::Device::DeviceAccessor> deviceAccessor;
    Korvat::Id connectedDeviceId{-1};
    bool connectedByBlock = false;
};

AppBlockBase::AppBlockBase(Korvat::Interface::Services& services, const std::string& settingFolder,
                           const std::string& dbFolder)
    : SweepParameters(services, settingFolder), state(std::make_unique<BlockState>())
{
    state->services = services;
    try {
        // Any exception from Init_ is replaced by an XException carrying DB_INIT_FAILED, and the
        // original message is not kept.
        Database::GetInstance()->Init_(dbFolder);
    } catch (...) {
        RAISE_XEXCEPTION_FOR(DB_INIT_FAILED, "AppBlockBase");
    }
}

AppBlockBase::~AppBlockBase()
{
    // Stop and Disconnect can fail on a device that went away; a destructor
    // has nowhere to pass that.
    try {
        // The qualified call runs this class's own Disconnect; only std::exception is caught and
        // traced.
        AppBlockBase::Disconnect();
    } catch (const std::exception& e) {
        TraceClass::__Trace__(1, "~AppBlockBase", "Releasing the block's device failed: %s", e.what());
    }
}

void AppBlockBase::SetDeviceAccessor(std::shared_ptr<Korvat::Device::DeviceAccessor> accessor)
{
    state->deviceAccessor = std::move(accessor);
}

Korvat::Device::DeviceAccessor& AppBlockBase::Accessor(const char* function) const
{
    // Every device call passes through here, so using the block before SetDeviceAccessor raises
    // INSTRUMENT_NOT_FOUND naming the calling function.
    if (!state->deviceAccessor) RAISE_XEXCEPTION_FOR(INSTRUMENT_NOT_FOUND, function, "No device accessor is set");
    return *state->deviceAccessor;
}

std::vector<Korvat::Interface::DeviceInfo> AppBlockBase::GetDeviceInfoVector()
{
    Korvat::Device::DeviceAccessor& accessor = Accessor("GetDeviceInfoVector");
    std::vector<Korvat::Interface::DeviceInfo> infos;
    for (const Korvat::Id& id : accessor.GetDevices(true)) infos.push_back(accessor.GetDeviceInfo(id));
    return infos;
}

void AppBlockBase::ConnectAny()
{
    Korvat::Device::DeviceAccessor& accessor = Accessor("ConnectAny");
    for (const Korvat::Id& id : accessor.GetDevices(true)) {
        // The first Available device is passed on by identity, and AttachOrConnect searches for it
        // again. If that attach throws, no other device is tried.
        if (accessor.GetStatus(id) == Korvat::Interface::Available) {
            AttachOrConnect(accessor.GetDeviceInfo(id).uniqueId);
            return;
        }
    }
    RAISE_XEXCEPTION_FOR(INSTRUMENT_NOT_FOUND, "ConnectAny");
}

void AppBlockBase::AttachOrConnect(Korvat::Interface::DeviceUniqueId identity)
{
    Korvat::Device::DeviceAccessor& accessor = Accessor("AttachOrConnect");
    for (const Korvat::Id& id : accessor.GetDevices(false)) {
        if (accessor.GetDeviceInfo(id).uniqueId != identity) continue;
        const std::string& dbName = identity.model;
        // The device's database is attached verified by whoever started the
        // device; one nobody started yet is read after this call starts it.
        const bool capabilitiesLoaded = Database::GetInstance()->IsNamespaceAttached(dbName);
        // Capabilities are loaded early only when the database is already attached; otherwise
        // AttachFoundDevice loads them after the device has started.
        if (capabilitiesLoaded) LoadInstrumentCapabilities(dbName);

        IConnectedInstrument* instrument = nullptr;
        bool startedHere = false;
        try {
            instrument = accessor.GetInstrument(id);
            if (!instrument) {
                accessor.Connect(id);
                try {
                    accessor.Start(id);
                } catch (...) {
                    // When Start fails the device is still connected, so it is disconnected before
                    // the error is passed on.
                    accessor.Disconnect(id);
                    throw;
                }
                startedHere = true;
                instrument = accessor.GetInstrument(id);
            }
        } catch (const std::exception&) {
            // Any std::exception from lookup, Connect or Start clears the recorded connection. It
            // is then rethrown as a bare std::exception without its message.
            state->connectedDeviceId = Korvat::Id(-1);
            state->connectedByBlock = false;
            throw std::exception();
        }
        if (!instrument) {
            // Nobody else holds this device: leaving it started would lock it
            // with nothing to stop it.
            accessor.Stop(id);
            accessor.Disconnect(id);
            // Moves on to the next listed device with the same identity, if there is one.
            continue;
        }
        AttachFoundDevice(id, dbName, capabilitiesLoaded, instrument, startedHere);
        return;
    }
    RAISE_XEXCEPTION_FOR(INSTRUMENT_NOT_FOUND, "AttachOrConnect");
}

void AppBlockBase::AttachFoundDevice(const Korvat::Id& id, const std::string& dbName, bool capabilitiesLoaded,
                                     IConnectedInstrument* instrument, bool startedHere)
{
    Korvat::Device::DeviceAccessor& accessor = *state->deviceAccessor;
    // Undoes only this attempt's work. The device is stopped and disconnected only if it was
    // started here, but the record is always cleared.
    auto rollBack = [&] {
        if (startedHere) {
            accessor.Stop(id);
            accessor.Disconnect(id);
        }
        state->connectedDeviceId = Korvat::Id(-1);
        state->connectedByBlock = false;
    };
    // Recorded before loading so that Disconnect can later stop the device; a device found already
    // running leaves the existing record as it was.
    if (startedHere) {
        state->connectedDeviceId = id;
        state->connectedByBlock = true;
    }
    if (!capabilitiesLoaded) {
        try {
            LoadInstrumentCapabilities(dbName);
        } catch (...) {
            rollBack();
            // A capability-loading failure is rethrown as is, unlike the attach failure below.
            throw;
        }
    }
    try {
        // The default RF sources are sized from the instrument's device count before the
        // instrument is stored.
        RFSources().SetDefaultRFSources(static_cast<int>(instrument->GetAllDevices().size()));
        AttachInstrument(instrument);
    } catch (const std::exception&) {
        rollBack();
        throw std::exception();
    }
}

void AppBlockBase::AttachOrConnect(std::string name)
{
    AttachOrConnect(Korvat::Interface::DeviceUniqueId{name, NAMED_DEVICE_INDEX});
    // Stored only after AttachOrConnect returns, so a failed attach keeps the previous name.
    state->lastDeviceId = std::move(name);
}

void AppBlockBase::AttachInstrument(IConnectedInstrument* instrument)
{
    // Only the pointer is kept; nothing in this class frees it.
    state->attachedInstrument = instrument;
}

void AppBlockBase::Disconnect()
{
    // A device this block did not start is left running. Stop precedes Disconnect, and if either
    // throws the record stays set.
    if (!state->connectedByBlock) return;
    Korvat::Device::DeviceAccessor& accessor = *state->deviceAccessor;
    accessor.Stop(state->connectedDeviceId);
    accessor.Disconnect(state->connectedDeviceId);
    state->connectedDeviceId = Korvat::Id(-1);
    state->connectedByBlock = false;
}

void AppBlockBase::LoadInstrumentCapabilities(const std::string& dbName)
{
    // Replaces the sampling calculator with one built from the block's services for dbName.
    SetSamplingCalculator(Korvat::Recording::SamplingParamsCalculator(state->services, dbName));
}

Korvat::Interface::Services& AppBlockBase::BlockServices() const
{
    return state->services;
}

const std::string& AppBlockBase::GetLastDeviceId() const
{
    return state->lastDeviceId;
}

IConnectedInstrument* AppBlockBase::GetAttachedInstrument() const
{
    return state->attachedInstrument;
}

const Korvat::Id& AppBlockBase::GetConnectedDeviceId() const
{
    return state->connectedDeviceId;
}

bool AppBlockBase::IsConnectedByBlock() const
{
    return state->connectedByBlock;
}
