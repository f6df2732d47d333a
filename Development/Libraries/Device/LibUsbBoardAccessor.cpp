/*
 * Enumerates USB devices through libusb and serves each one by an Id. The impl keeps two maps that
 * share device objects: boardMap, the last enumeration, which every per-board call looks up, and
 * openMap, the boards opened here, which Claim, Release and Close require. GetBoards rebuilds
 * boardMap from a fresh device list, carries each open board over under its old Id, then filters
 * by vendor and product and drops phantom boards. Every call takes the recursive lock for writing,
 * except Send, which reads, and GetVersion, which takes none.
 */
#include "Libraries/Device/LibUsbBoardAccessor.h"

#include <exception>
#include <optional>

#include <libusb-1.0/libusb.h>

#include "Libraries/Device/Impl/LibUsbBoardAccessorImpl.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

namespace {

using Korvat::Interface::RaiseError;

// Builds the board map of a fresh device list: every device, whatever its ids,
// with the strings it could give.
BoardMap ListDevices(const Korvat::Interface::Services& services, libusb_context* context,
                     const BoardsFilter& filter)
{
    libusb_device** list = nullptr;
    // A negative count is a libusb error code; the raise comes before the guard exists, so no list
    // is freed.
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        RaiseError(services, LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), "libusb_get_device_list failed",
                                                    static_cast<int32_t>(count)));
    }
    // Every device object takes its own reference, so the list goes at once.
    std::unique_ptr<libusb_device*, void (*)(libusb_device**)> guard(
        list, [](libusb_device** devices) { libusb_free_device_list(devices, 1); });
    // The filter's fd is copied into every device unchanged.
    std::optional<uint64_t> fd;
    if (filter.fd)
        fd = *filter.fd;
    BoardMap boards;
    // Each device is keyed by a new Id from the id generator, so the Ids of a refresh differ from
    // the previous ones.
    for (ssize_t i = 0; i < count; ++i) {
        auto device = std::make_shared<LibUsbDevice>(services, list[i], fd);
        // A device that cannot be opened is still listed and keeps UNKNOWN strings; it is closed
        // either way, so enumeration leaves no handle open.
        try {
            device->open();
            device->readDescriptors();
        } catch (const std::exception&) {
        }
        device->close();
        boards.emplace(services.idGenerator->Create(), std::move(device));
    }
    return boards;
}

}  // namespace

std::shared_ptr<LibUsbDevice> LibUsbBoardAccessorImpl::Find(const Korvat::Interface::Services& services,
                                                            const BoardMap& map, const Korvat::Id& board,
                                                            const char* function)
{
    const auto found = map.find(board);
    if (found == map.end()) {
        // The error names the function the caller passed in, so the report points at the accessor
        // method rather than at Find.
        RaiseError(services, LibUsbUsageError(Korvat::Interface::ErrorSrcInfo::Here(__FILE__, function, __LINE__),
                                              "Unknown board Id " + std::to_string(board.Value())));
    }
    return found->second;
}

std::vector<Korvat::Id> LibUsbBoardAccessorImpl::RemovePhantomBoards(const std::map<Korvat::Id, BoardRecord>& records,
                                                                     const std::vector<Korvat::Id>& boards)
{
    if (boards.size() < 2)
        return boards;
    std::vector<Korvat::Id> kept;
    // The order of `boards` is kept, and each board is tested against the full original list, so
    // dropping one never changes the verdict for another.
    for (const Korvat::Id& board : boards) {
        if (!isPhantomBoard(records, boards, board))
            kept.push_back(board);
    }
    return kept;
}

bool LibUsbBoardAccessorImpl::isPhantomBoard(const std::map<Korvat::Id, BoardRecord>& records,
                                             const std::vector<Korvat::Id>& boards, const Korvat::Id& board)
{
    // at() throws for an Id missing from `records`; GetBoards fills both arguments in the same
    // loop, so every Id is present.
    const BoardRecord& self = records.at(board);
    // Example: A has its identity and B does not, both vendor 1, product 2, bus 1, address 5: B is
    // dropped and A kept; if neither had an identity, both would stay.
    if (self.initialized)
        return false;
    for (const Korvat::Id& other : boards) {
        if (other == board)
            continue;
        const BoardRecord& record = records.at(other);
        if (record.initialized && record.SamePort(self))
            return true;
    }
    return false;
}

LibUsbBoardAccessor::LibUsbBoardAccessor(const Korvat::Interface::Services& services)
    : services_(services), impl_(std::make_unique<LibUsbBoardAccessorImpl>())
{
    KORVAT_LOG(services_.logger, Korvat::Interface::LogSeverity::INFO, "Constructing LibUsbBoardAccessor...");
    // The context is set up before any other call can use it; a failure raises out of the
    // constructor.
    const int rc = libusb_init(&impl_->context);
    if (rc < 0)
        RaiseError(services_, LibUsbCallFailureError(KORVAT_ERROR_SRC_INFO(), "libusb_init failed", rc));
}

LibUsbBoardAccessor::~LibUsbBoardAccessor()
{
    // Release errors are swallowed so that every open board still gets closed.
    QWriteLocker locker(&impl_->lock);
    for (auto& [id, device] : impl_->openMap) {
        try {
            device->release();
        } catch (const std::exception&) {
        }
        device->close();
    }
    impl_->openMap.clear();
    // The devices drop their references before the context goes.
    impl_->boardMap.clear();
    libusb_exit(impl_->context);
}

std::shared_ptr<LibUsbDevice> LibUsbBoardAccessor::Listed(const Korvat::Id& board, const char* function) const
{
    return LibUsbBoardAccessorImpl::Find(services_, impl_->boardMap, board, function);
}

std::vector<Korvat::Id> LibUsbBoardAccessor::GetBoards(const BoardsFilter& filter, bool refresh)
{
    QWriteLocker locker(&impl_->lock);
    // An empty map also triggers a listing, so the first call enumerates even when refresh is
    // false.
    if (refresh || impl_->boardMap.empty()) {
        impl_->boardMap.clear();
        BoardMap fresh;
        try {
            fresh = ListDevices(services_, impl_->context, filter);
        } catch (...) {
            // Open boards stay reachable under their Ids whatever failed.
            impl_->boardMap = impl_->openMap;
            throw;
        }
        // An open board keeps its Id and its device object (handle and claim)
        // while it stays on the same port.
        BoardMap boards = fresh;
        // Open boards whose port no fresh device matches; they are released and closed only after
        // the map swap.
        std::vector<Korvat::Id> vanished;
        for (const auto& [id, device] : impl_->openMap) {
            const BoardRecord own = device->record();
            // Linear search for the first fresh device with the same vendor, product, bus and
            // address.
            auto same = fresh.begin();
            while (same != fresh.end() && !same->second->record().SamePort(own))
                ++same;
            if (same == fresh.end()) {
                vanished.push_back(id);
                continue;
            }
            // The fresh device's Id and object are dropped in favour of the open one; erasing it
            // from `fresh` keeps a second open board from matching the same device.
            boards.erase(same->first);
            fresh.erase(same);
            boards[id] = device;
        }
        // Vanished boards are not in the new map; Release and Close still reach them through
        // openMap.
        impl_->boardMap = std::move(boards);
        for (const Korvat::Id& id : vanished) {
            // A board that left the bus cannot be released; closing its
            // handle drops the claim, so it goes regardless.
            try {
                // Release takes the lock again, which the recursive lock allows.
                Release(id);
            } catch (const std::exception&) {
                // The id was taken from openMap's keys, so at() finds it.
                impl_->openMap.at(id)->forgetClaim();
            }
            // Close erases the board from openMap, so the destructor will not touch it again.
            Close(id);
        }
    }

    std::vector<Korvat::Id> result;
    std::map<Korvat::Id, BoardRecord> records;
    for (const auto& [id, device] : impl_->boardMap) {
        // Only boards that match the filter's vendor and product are returned, and the phantom
        // rule compares only among them.
        if (device->vendorId() == filter.vendorId && device->productId() == filter.productId) {
            result.push_back(id);
            records.emplace(id, device->record());
        }
    }
    return LibUsbBoardAccessorImpl::RemovePhantomBoards(records, result);
}

void LibUsbBoardAccessor::GetVersion(uint32_t& major, uint32_t& minor, uint32_t& micro)
{
    // No lock is taken: this reads libusb's own version data, not the context or the maps.
    const libusb_version* version = libusb_get_version();
    major = version->major;
    minor = version->minor;
    micro = version->micro;
}

void LibUsbBoardAccessor::Open(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    // Opening a board that is already open does nothing and keeps its handle and claim.
    if (impl_->openMap.count(board))
        return;
    auto device = Listed(board, __func__);
    // The device is opened before it is inserted, so a failed open leaves openMap unchanged.
    device->open();
    impl_->openMap.emplace(board, std::move(device));
}

void LibUsbBoardAccessor::Close(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    const auto found = impl_->openMap.find(board);
    // Closing a board that is not open, or an unknown Id, does nothing.
    if (found == impl_->openMap.end())
        return;
    found->second->close();
    impl_->openMap.erase(found);
}

void LibUsbBoardAccessor::Claim(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    const auto found = impl_->openMap.find(board);
    // The board must have been opened through Open; being listed is not enough.
    if (found == impl_->openMap.end())
        RaiseError(services_, LibUsbUsageError(KORVAT_ERROR_SRC_INFO(), "Cannot claim device before opening"));
    // Claiming a device that is already claimed returns at once.
    found->second->claim();
}

void LibUsbBoardAccessor::Release(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    const auto found = impl_->openMap.find(board);
    if (found == impl_->openMap.end())
        RaiseError(services_, LibUsbUsageError(KORVAT_ERROR_SRC_INFO(), "Cannot release device before opening"));
    // Releasing a device that is not claimed returns at once.
    found->second->release();
}

int LibUsbBoardAccessor::GetBusNumber(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    // Bus and address come from the record read at enumeration, so no handle is needed.
    return static_cast<int>(Listed(board, __func__)->busNumber());
}

int LibUsbBoardAccessor::GetDeviceAddress(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    return static_cast<int>(Listed(board, __func__)->deviceAddress());
}

void LibUsbBoardAccessor::Send(const Korvat::Id& board, int endpoint, unsigned char* buffer, uint32_t length,
                               int* transferred, int timeoutMs)
{
    // With a read lock, transfers may run at the same time as one another, but never during
    // enumeration, Open, Close or the other calls.
    QReadLocker locker(&impl_->lock);
    // Uses boardMap's device, which for an open board is the same object as in openMap;
    // RequireOpen raises unless the board was opened.
    Listed(board, __func__)
        ->bulkTransfer(static_cast<unsigned char>(endpoint), buffer, length, transferred, timeoutMs);
}

std::string LibUsbBoardAccessor::GetStringDescriptor(const Korvat::Id& board, int index)
{
    QWriteLocker locker(&impl_->lock);
    // Reads the descriptor live from the open handle; unlike the cached getters, a failed read
    // raises.
    return Listed(board, __func__)->getString(index, false);
}

std::string LibUsbBoardAccessor::GetBoardUid(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    // Cached at enumeration: UNKNOWN when the board could not be opened then.
    return Listed(board, __func__)->boardUid();
}

std::string LibUsbBoardAccessor::GetBoardType(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    return Listed(board, __func__)->boardType();
}

std::string LibUsbBoardAccessor::GetFccLicense(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    return Listed(board, __func__)->fccLicense();
}

std::string LibUsbBoardAccessor::GetHwVersion(const Korvat::Id& board)
{
    QWriteLocker locker(&impl_->lock);
    return Listed(board, __func__)->hwVersion();
}

}  // namespace Korvat::Device
