#include "Libraries/Device/DbDeviceLocker.h"

#include <cerrno>
#include <csignal>
#include <optional>

#include <unistd.h>

#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/VirtualInstruments_TABLE.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

namespace {

constexpr int32_t kHeld = 2;
constexpr int32_t kFree = 3;

// A process of another user answers EPERM and is alive all the same. Ids of
// 0 and below name process groups, never a holder.
bool IsRunning(int32_t pid)
{
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

bool HeldByOther(const VirtualInstruments_TABLE::LockColumns& row)
{
    return row.processId != getpid() && row.status == kHeld && IsRunning(row.processId);
}

}  // namespace

DbDeviceLocker::DbDeviceLocker(Korvat::Interface::Services& services, DbDeviceConfigReader& reader)
    : services_(services), reader_(reader)
{
}

bool DbDeviceLocker::IsLocked(const std::string& key)
{
    VirtualInstruments_TABLE& table = *reader_.GetVirtualInstrumentsTable();
    const std::optional<VirtualInstruments_TABLE::LockColumns> row = table.Lookup(key);
    if (!row || row->processId == getpid())
        return false;
    if (HeldByOther(*row))
        return true;
    // Free, or its holder is gone. Cleared only if nobody took it meanwhile;
    // if somebody did, the row now says so.
    if (table.UpdateStatusIf(key, *row, {kFree, 0}))
        return false;
    const auto now = table.Lookup(key);
    return now && HeldByOther(*now);
}

void DbDeviceLocker::Lock(const std::string& key)
{
    VirtualInstruments_TABLE& table = *reader_.GetVirtualInstrumentsTable();
    const VirtualInstruments_TABLE::LockColumns mine{kHeld, static_cast<int32_t>(getpid())};
    const std::optional<VirtualInstruments_TABLE::LockColumns> row = table.Lookup(key);
    if (!row)
        return;
    // One conditional write: it takes the row only while it still holds what
    // was read, so of two processes racing for a free row one loses.
    if (HeldByOther(*row) || !table.UpdateStatusIf(key, *row, mine))
        Korvat::Interface::RaiseError(
            services_, Korvat::Interface::DeviceError(KORVAT_ERROR_SRC_INFO(), "Lock failed, status: LockFailedError"));
}

void DbDeviceLocker::Unlock(const std::string& key)
{
    reader_.GetVirtualInstrumentsTable()->UpdateStatus(key, kFree, 0);
}

}  // namespace Korvat::Device
