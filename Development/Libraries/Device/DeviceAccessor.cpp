/*
 * Implements the USB device accessor over the state kept in DeviceAccessorImpl. That state holds
 * the owned reader, locker and board accessor, the connection manager, the instrument builder, the
 * listed devices by id, and weak references to open board links by board id. GetDevices matches
 * the manager's fresh DeviceInfo list against the listed devices. Connect builds a device's links
 * through BuildDevices, Start hands those links to the builder and runs the device-init command,
 * and Stop resets and destroys the instrument. Most calls take the recursive mutex, so one locked
 * method can call another, as Disconnect calls Stop.
 */
#include "Libraries/Device/DeviceAccessor.h"

#include <algorithm>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Protocol/IDeviceCom.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DeviceAccessorError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/Device/Impl/DeviceAccessorImpl.h"
#include "Libraries/Device/Impl/SharedBoardLink.h"
#include "Libraries/Device/InvalidParameterError.h"
#include "Libraries/Device/LibUsbBoardAccessor.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat::Device {

using Korvat::Interface::BoardLinkMap;
using Korvat::Interface::DeviceInfo;
using Korvat::Interface::ErrorSrcInfo;
using Korvat::Interface::InvalidParameterError;
using Korvat::Interface::LogSeverity;
using Device_ = DeviceAccessorImpl::Device_;

namespace {

constexpr char kWrongDeviceId[] = "Wrong device ID";
constexpr char kNotStarted[] = "Device has not been started";
constexpr char kStarted[] = "Device has been started; stop it before connecting it again";
constexpr char kSameUid[] = "More than one device with same UID";
constexpr char kUidNotRegistered[] = "UID was not registered";
constexpr char kResetFailed[] = "Device disconnected before we could reset it";
// Error code raised when the instrument's model has no usable device-init command.
constexpr ErrorsList DEVICE_COMMAND_NOT_FOUND = 0xE004F;

// The instrument's device-init command; the builder accepts only a
// DeviceInitCommand under its id.
DeviceInitCommand& InitCommand(IConnectedInstrument& instrument, const char* function)
{
    IDeviceCommand* command = instrument.GetModel()->GetDeviceCommandByAppName(DeviceInitCommand::APP_ID);
    // A command registered under the id but of another type counts as missing.
    auto* init = dynamic_cast<DeviceInitCommand*>(command);
    if (!init)
        RaiseXException(1, DEVICE_COMMAND_NOT_FOUND, 0, DeviceInitCommand::APP_ID, __FILE__, function, __LINE__);
    return *init;
}

// The record of a listed id; InvalidParameterError "Wrong device ID",
// reported as raised by `function`, for any other.
Device_& Listed(DeviceAccessorImpl& d, const Korvat::Interface::Services& services, const Korvat::Id& id,
                const char* function)
{
    // Only ids handed out by GetDevices and not dropped since are found here.
    auto found = d.devices.find(id);
    if (found == d.devices.end())
        Korvat::Interface::RaiseError(
            services, InvalidParameterError(ErrorSrcInfo::Here(__FILE__, function, __LINE__), kWrongDeviceId));
    return found->second;
}

}  // namespace

DeviceAccessor::DeviceAccessor(Korvat::Interface::Services& services, IDeviceConfigReader* reader,
                               IDeviceLocker* locker, std::unique_ptr<IBoardAccessor> boardAccessor,
                               std::string rootPublicKey)
    : services_(services), impl_(std::make_unique<DeviceAccessorImpl>())
{
    // Owned from here on, also when a later step fails.
    impl_->reader.reset(reader);
    impl_->locker.reset(locker);
    // A null board accessor falls back to libusb. The manager below gets a reference to whichever
    // one is kept.
    impl_->boardAccessor = boardAccessor ? std::move(boardAccessor) : std::make_unique<LibUsbBoardAccessor>(services_);
    if (!impl_->reader)
        impl_->reader = std::make_unique<DbDeviceConfigReader>(services_);
    if (!impl_->locker)
        impl_->locker = std::make_unique<FileDeviceLocker>(services_, std::string());
    // The manager gets plain pointers and a reference into objects the impl owns.
    impl_->connections = std::make_unique<ConnectionManager>(services_, impl_->reader.get(), impl_->locker.get(),
                                                             *impl_->boardAccessor);
    impl_->builder = rootPublicKey.empty()
                         ? std::make_unique<InstrumentBuilder>(services_, *impl_->connections)
                         : std::make_unique<InstrumentBuilder>(services_, *impl_->connections, std::move(rootPublicKey));
    // Without a data accessor no database verifies, so no device starts.
    if (services_.dataAccessor)
        impl_->builder->InitAuthentication(services_.dataAccessor->GetDbFolder());
}

DeviceAccessor::~DeviceAccessor()
{
    // The session stops its devices first; what is still started goes here,
    // while its links are open.
    for (auto& [id, device] : impl_->devices) {
        if (!device.instrument)
            continue;
        // Errors while destroying are swallowed, so the remaining started devices are still
        // destroyed and the destructor does not throw.
        try {
            impl_->builder->Destroy(device.instrument);
        } catch (...) {
        }
        device.instrument = nullptr;
    }
}

std::vector<Korvat::Id> DeviceAccessor::GetDevices(bool refresh)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    // The cached list is reused unless a refresh is asked for; an empty listing is always rebuilt.
    if (!d.ids.empty() && !refresh)
        return d.ids;
    d.ids.clear();
    std::vector<DeviceInfo> fresh = d.connections->GetDeviceInfoVector();
    // Devices are matched by uniqueId. Example: with A and B listed and A and C fresh, A takes its
    // fresh info, B is dropped unless started, and C stays in fresh to get a new id below.
    for (auto it = d.devices.begin(); it != d.devices.end();) {
        auto found = std::find_if(fresh.begin(), fresh.end(),
                                  [&](const DeviceInfo& info) { return info.uniqueId == it->second.info.uniqueId; });
        if (found != fresh.end()) {
            // Erased from fresh so the loop below does not give the same device a second id.
            it->second.info = std::move(*found);
            fresh.erase(found);
        } else if (!it->second.instrument) {
            // A device that is not started and is no longer found loses its id and its links.
            it = d.devices.erase(it);
            continue;
        }
        // A started device stays, links and all, until it is stopped: its
        // instrument uses the links.
        d.ids.push_back(it->first);
        ++it;
    }
    for (DeviceInfo& info : fresh) {
        // Every device new to this listing gets a fresh id from the generator, including one that
        // was dropped earlier and has been found again.
        const Korvat::Id id = services_.idGenerator->Create();
        d.ids.push_back(id);
        d.devices[id].info = std::move(info);
    }
    return d.ids;
}

void DeviceAccessor::Connect(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    auto found = d.devices.find(id);
    // Unlike the other lookups, an unknown id here throws std::runtime_error instead of raising
    // InvalidParameterError.
    if (found == d.devices.end())
        throw std::runtime_error(kWrongDeviceId);
    Device_& device = found->second;
    if (device.instrument)
        Korvat::Interface::RaiseError(services_, InvalidParameterError(KORVAT_ERROR_SRC_INFO(), kStarted));
    // A board is opened by one link at a time.
    device.links.clear();
    device.links = BuildDevices(id);
}

BoardLinkMap DeviceAccessor::BuildDevices(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    auto found = d.devices.find(id);
    if (found == d.devices.end())
        return {};
    // Asks the manager for the device's current boards instead of trusting the info cached by
    // GetDevices.
    const DeviceInfo current = d.connections->GetDeviceInfo(found->second.info.uniqueId);
    BoardLinkMap links;
    for (const auto& board : current.boards) {
        // Two boards with the same UID in one device would collide in the map, which is keyed by
        // UID.
        if (links.count(board.uid))
            Korvat::Interface::RaiseError(services_, DeviceAccessorError(KORVAT_ERROR_SRC_INFO(), kSameUid));
        // A board already open for another device keeps its one link: a
        // second open would claim it again, and closing either would pull it
        // from under the other.
        std::shared_ptr<IDeviceCom> link = d.openLinks[board.boardId].lock();
        if (!link) {
            // The new link becomes shared here, and only a weak reference is kept, so the handles
            // made below own it.
            link = MakeBoardInterface(board);
            d.openLinks[board.boardId] = link;
        }
        links[board.uid] = std::make_unique<SharedBoardLink>(std::move(link));
    }
    // Entries whose links have closed are removed, so the map does not keep boards that are gone.
    for (auto it = d.openLinks.begin(); it != d.openLinks.end();)
        it = it->second.expired() ? d.openLinks.erase(it) : std::next(it);
    for (const auto& board : current.boards)
        if (links.count(board.uid) != 1)
            Korvat::Interface::RaiseError(services_, DeviceAccessorError(KORVAT_ERROR_SRC_INFO(), kUidNotRegistered));
    return links;
}

std::unique_ptr<IDeviceCom> DeviceAccessor::MakeBoardInterface(const Korvat::Interface::BoardDescriptors& board) const
{
    // Takes the mutex itself because the method is public and can be called outside BuildDevices.
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return std::make_unique<UsbDeviceCom>(services_, board.uid, *impl_->boardAccessor, board.boardId);
}

void DeviceAccessor::Disconnect(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    auto found = d.devices.find(id);
    if (found == d.devices.end())
        return;
    // Closing the links under a started instrument would leave it with
    // dangling boards.
    if (found->second.instrument)
        Stop(id);
    found->second.links.clear();
}

Korvat::Interface::DeviceStatus DeviceAccessor::GetStatus(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    // The status is asked of the connection manager each time, not read from the cached info.
    return d.connections->GetDeviceStatus(Listed(*impl_, services_, id, "GetStatus").info.uniqueId);
}

void DeviceAccessor::Start(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    Device_& device = Listed(*impl_, services_, id, "Start");
    // The builder gets whatever links Connect left, which may be none for a device that was never
    // connected.
    IConnectedInstrument* instrument = d.builder->Create(device.info.uniqueId, device.links);
    try {
        DeviceInitCommand& init = InitCommand(*instrument, "Start");
        // Initialises in order: the instrument, then its connected devices, then its Medusans.
        init.Initialize();
        init.InitializeAllConnectedDevices();
        init.InitializeAllConnectedMedusans();
    } catch (...) {
        // A device that did not come up keeps neither its instrument nor its
        // lock.
        try {
            d.builder->Destroy(instrument);
        } catch (...) {
        }
        // Rethrows the init failure itself, not any failure of the destroy.
        throw;
    }
    // Recorded only after initialisation succeeded, so a failed start leaves device.instrument
    // null.
    device.instrument = instrument;
}

void DeviceAccessor::Stop(const Korvat::Id& id)
{
    DeviceAccessorImpl& d = *impl_;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    Device_& device = Listed(*impl_, services_, id, "Stop");
    if (!device.instrument)
        Korvat::Interface::RaiseError(services_, InvalidParameterError(KORVAT_ERROR_SRC_INFO(), kNotStarted));
    DeviceInitCommand& init = InitCommand(*device.instrument, "Stop");
    try {
        // A failed reset, such as when the board has gone, is only logged, and the instrument is
        // destroyed anyway.
        init.ExtResetAllMedusan();
    } catch (const std::exception&) {
        KORVAT_LOG(services_.logger, LogSeverity::INFO, kResetFailed);
    }
    d.builder->Destroy(device.instrument);
    // Cleared so that a later Stop reports the device as not started and Disconnect no longer
    // stops it.
    device.instrument = nullptr;
}

const DeviceInfo& DeviceAccessor::GetDeviceInfo(const Korvat::Id& id) const
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return Listed(*impl_, services_, id, "GetDeviceInfo").info;
}

void DeviceAccessor::SetConfigReader(IDeviceConfigReader* reader)
{
    std::unique_ptr<IDeviceConfigReader> next(reader);
    // The manager never holds a reader that is gone.
    impl_->connections->SetConfigReader(next.get());
    // The old reader is destroyed only after the manager has switched to the new one.
    impl_->reader = std::move(next);
}

IConnectedInstrument* DeviceAccessor::GetInstrument(const Korvat::Id& id) const
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    auto found = impl_->devices.find(id);
    return found == impl_->devices.end() ? nullptr : found->second.instrument;
}

std::unordered_map<std::string, IDeviceCom*> DeviceAccessor::GetDeviceConnectors(const Korvat::Id& id)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    std::unordered_map<std::string, IDeviceCom*> connectors;
    auto found = impl_->devices.find(id);
    if (found != impl_->devices.end())
        for (const auto& [uid, link] : found->second.links) connectors[uid] = link.get();
    return connectors;
}

IBoardAccessor* DeviceAccessor::GetBoardAccessor()
{
    return impl_->boardAccessor.get();
}

}  // namespace Korvat::Device
