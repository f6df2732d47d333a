/*
 * Builds the device list from the configured records and the boards found by enumeration, and
 * guards device use across processes with per-board locks. GetDeviceInfoVector rebuilds devices_
 * on each call, keeping only devices in use. Lock and Unlock move a listed device between
 * Available and InUse, so a device must be listed before it can be locked. held_ counts, per board
 * lock key, how many of this process's devices hold that board, so a shared board is locked once
 * and released with the last holder. Each call that reads or changes devices_ takes mutex_ or is
 * called from one that does.
 */
#include "Libraries/Device/ConnectionManager.h"

#include <algorithm>
#include <map>
#include <set>

#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/IBoardAccessor.h"
#include "Libraries/Device/IDeviceConfigReader.h"
#include "Libraries/Device/IDeviceLocker.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

using Korvat::Interface::DeviceInfo;
using Korvat::Interface::DeviceStatus;
using Korvat::Interface::DeviceUniqueId;

namespace {

constexpr char kUnknown[] = "UNKNOWN";

// A board's lock key: its UID, which is unique where the type is not. The
// locker names files only by letters, digits and "_", so anything else
// (and "_" itself, to keep the mapping one to one) is written as "_" and two
// hex digits.
std::string BoardLockKey(const std::string& uid)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Example: uid "AB-1_" gives "AB_2D1_5F"; an empty uid gives "_", which no non-empty uid can
    // produce, since each encoded "_" is followed by two hex digits.
    std::string key;
    for (const char c : uid) {
        // The unsigned byte keeps characters above 0x7F from shifting as negatives, so byte >> 4
        // stays within 0 to 15 for the table.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            key += c;
        } else {
            key += '_';
            key += kHex[byte >> 4];
            key += kHex[byte & 0xF];
        }
    }
    return key.empty() ? std::string("_") : key;
}

// The device's model and index form its unique id.
DeviceInfo Info(const ConnectionManager::Device_& device)
{
    return DeviceInfo{DeviceUniqueId{device.model, device.index}, device.name, device.boards, device.status};
}

}  // namespace

ConnectionManager::ConnectionManager(Korvat::Interface::Services& services, IDeviceConfigReader* reader,
                                     IDeviceLocker* locker, IBoardAccessor& boards)
    : services_(services), reader_(reader), locker_(locker), boards_(boards)
{
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::SetConfigReader(IDeviceConfigReader* reader)
{
    reader_ = reader;
}

std::vector<KorvatDeviceId_struct> ConnectionManager::FindKorvatBoards()
{
    std::vector<KorvatDeviceId_struct> found;
    // Only the first filter asks for a refresh; with no filters nothing is enumerated and the list
    // is empty.
    bool refresh = true;
    for (const BoardsFilter& filter : reader_->GetDevicesFilter()) {
        // One fresh enumeration per call; later filters select from it.
        for (const Korvat::Id& id : boards_.GetBoards(filter, refresh))
            found.push_back(KorvatDeviceId_struct{boards_.GetBoardUid(id), boards_.GetBoardType(id), id});
        refresh = false;
    }
    return found;
}

std::vector<DeviceInfo> ConnectionManager::GetDeviceInfoVector()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A device this manager started stays in use, with its identity, until
    // Unlock: its lock is ours and its boards are open.
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [](const Device_& d) { return d.status != Korvat::Interface::InUse; }),
                   devices_.end());
    // Kept devices form the prefix devices_[0, keptCount), and new entries are appended after it
    // during this call.
    const size_t keptCount = devices_.size();
    // Boards of kept devices are skipped in the new enumeration so they are not listed again under
    // another device.
    std::set<int32_t> keptBoards;
    for (const Device_& d : devices_)
        for (const auto& b : d.boards) keptBoards.insert(b.boardId.Value());
    // Looks only at the kept prefix; begin() is taken fresh on each call, so appending to devices_
    // in the loop below leaves no stale iterators here.
    auto heldByKept = [&](const std::string& model, uint32_t index) {
        return std::any_of(devices_.begin(), devices_.begin() + static_cast<std::ptrdiff_t>(keptCount),
                           [&](const Device_& d) { return d.model == model && d.index == index; });
    };
    // Devices sharing one model are numbered 1, 2, ... so that each keeps an
    // identity of its own.
    auto nextIndex = [&](const std::string& model, uint32_t& counter) {
        // Example: if a kept device holds model X index 1, then with the counter at 0 the next X
        // gets 2 and the one after gets 3.
        do
            ++counter;
        while (heldByKept(model, counter));
        return counter;
    };

    const std::vector<KorvatDeviceId_struct> boards = FindKorvatBoards();
    std::vector<Device_> oneBoard;
    std::vector<Device_> multiBoard;
    for (const DeviceRecord& record : reader_->GetDeviceRecords()) {
        Device_ entry;
        entry.model = record.uid;
        entry.name = record.name;
        entry.usbUids = record.usbUids;
        // Records with fewer than two USB uids, and templates, are matched by board type and may
        // produce many devices. Other records describe one multi-board device, always index 1,
        // which is left out when a kept device already holds that index.
        if (record.usbUids.size() < 2 || record.isTemplate) {
            oneBoard.push_back(std::move(entry));
        } else if (!heldByKept(record.uid, 1)) {
            entry.index = 1;
            multiBoard.push_back(std::move(entry));
        }
    }

    std::map<std::string, uint32_t> oneBoardCounters;
    uint32_t unclaimedCounter = 0;
    for (const KorvatDeviceId_struct& b : boards) {
        if (keptBoards.count(b.boardId.Value()))
            continue;
        bool claimed = false;
        // A board joins every multi-board device that lists its uid, not just the first.
        for (Device_& multi : multiBoard) {
            if (std::find(multi.usbUids.begin(), multi.usbUids.end(), b.uid) != multi.usbUids.end()) {
                multi.boards.push_back({b.uid, b.boardId});
                claimed = true;
            }
        }
        // A matching one-board record makes its own device even when a multi-board device also
        // claimed the board, since the claimed test comes after this.
        auto match = std::find_if(oneBoard.begin(), oneBoard.end(), [&](const Device_& d) { return d.model == b.type; });
        if (match != oneBoard.end()) {
            Device_ device = *match;
            device.index = nextIndex(device.model, oneBoardCounters[device.model]);
            device.boards = {{b.uid, b.boardId}};
            devices_.push_back(std::move(device));
            continue;
        }
        if (claimed)
            continue;
        Device_ device;
        // Boards that no record describes become devices named by their type, or Cypress when the
        // type is UNKNOWN. Their indices come from one counter shared by all such types, so types
        // A and B found in turn get 1 and 2.
        device.model = device.name = b.type == kUnknown ? "Cypress" : b.type;
        device.index = nextIndex(device.model, unclaimedCounter);
        device.usbUids = {b.uid};
        // An UNKNOWN uid is listed as Not_Set, and that label is what its lock key is made from.
        device.boards = {{b.uid == kUnknown ? "Not_Set" : b.uid, b.boardId}};
        devices_.push_back(std::move(device));
    }
    // Multi-board devices go after the one-board ones, whatever boards they gathered.
    devices_.insert(devices_.end(), multiBoard.begin(), multiBoard.end());

    std::vector<DeviceInfo> infos;
    for (size_t i = 0; i < devices_.size(); ++i) {
        Device_& device = devices_[i];
        // Only new devices get a status here, and kept devices stay InUse. A new device is Locked
        // when another process holds any of its boards. Otherwise it is Available with all listed
        // boards, NoBoards with none, and MissingBoards with some, such as 2 of 3 USB uids found.
        if (i >= keptCount && AnyBoardLocked(device)) {
            KORVAT_LOG(services_.logger, Korvat::Interface::LogSeverity::INFO,
                       "Device \"" + device.name + "\" is locked");
            device.status = Korvat::Interface::Locked;
        } else if (i >= keptCount) {
            if (device.boards.size() == device.usbUids.size())
                device.status = Korvat::Interface::Available;
            else if (device.boards.empty())
                device.status = Korvat::Interface::NoBoards;
            else
                device.status = Korvat::Interface::MissingBoards;
        }
        infos.push_back(Info(device));
    }
    return infos;
}

bool ConnectionManager::AnyBoardLocked(const Device_& device)
{
    // A board this process holds for another of its devices is shared, not
    // locked against it.
    for (const auto& board : device.boards) {
        const std::string key = BoardLockKey(board.uid);
        // Keys in held_ belong to this process, so they are skipped before the locker is asked.
        if (!held_.count(key) && locker_->IsLocked(key))
            return true;
    }
    return false;
}

// Returns a reference into devices_, valid only until the next GetDeviceInfoVector rebuilds the
// list; each caller uses it under mutex_.
ConnectionManager::Device_& ConnectionManager::Find(const DeviceUniqueId& id)
{
    for (Device_& device : devices_)
        if (device.model == id.model && device.index == id.index)
            return device;
    Korvat::Interface::RaiseError(services_, Korvat::Interface::RequestedDeviceNotFoundError(
                                                 KORVAT_ERROR_SRC_INFO(), "There are no boards of model - " + id.model));
}

DeviceInfo ConnectionManager::GetDeviceInfo(const DeviceUniqueId& id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DeviceInfo info = Info(Find(id));
    info.uniqueId = id;
    return info;
}

DeviceStatus ConnectionManager::GetDeviceStatus(const DeviceUniqueId& id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return Find(id).status;
}

void ConnectionManager::Lock(const DeviceUniqueId& id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device_& device = Find(id);
    if (device.status != Korvat::Interface::Available)
        Korvat::Interface::RaiseError(services_, Korvat::Interface::RequestedDeviceNotConnected(
                                                     KORVAT_ERROR_SRC_INFO(), "Device is not available - " + id.model));
    // All of the device's boards or none: a board that another process holds
    // gives back the ones this call took.
    std::vector<std::string> taken;
    try {
        // taken keeps a key shared by two boards of the same device from being locked twice.
        for (const auto& board : device.boards) {
            const std::string key = BoardLockKey(board.uid);
            if (!held_.count(key) && std::find(taken.begin(), taken.end(), key) == taken.end()) {
                locker_->Lock(key);
                taken.push_back(key);
            }
        }
    } catch (...) {
        for (const std::string& key : taken) locker_->Unlock(key);
        throw;
    }
    // held_ rises once per board, already held or not, and Unlock lowers it once per board, so the
    // two stay balanced. Example: device A with boards u1 and u2 gives {u1:1, u2:1}; device B with
    // u2 then locks nothing new and raises u2 to 2.
    for (const auto& board : device.boards) ++held_[BoardLockKey(board.uid)];
    device.status = Korvat::Interface::InUse;
}

void ConnectionManager::Unlock(const DeviceUniqueId& id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Device_& device = Find(id);
    if (device.status != Korvat::Interface::InUse)
        Korvat::Interface::RaiseError(services_, Korvat::Interface::RequestedDeviceNotConnected(
                                                     KORVAT_ERROR_SRC_INFO(), "Device is not available - " + id.model));
    // A board that another device of this process still uses keeps its lock.
    for (const auto& board : device.boards) {
        const std::string key = BoardLockKey(board.uid);
        auto held = held_.find(key);
        // Continuing the example, unlocking A drops u1 to 0, so it is erased and unlocked in the
        // locker, while u2 falls to 1 and stays locked for B.
        if (held == held_.end() || --held->second > 0)
            continue;
        held_.erase(held);
        locker_->Unlock(key);
    }
    device.status = Korvat::Interface::Available;
}

}  // namespace Korvat::Device
