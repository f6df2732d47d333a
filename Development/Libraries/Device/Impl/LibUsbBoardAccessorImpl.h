#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QReadWriteLock>

#include "Libraries/Device/LibUsbDevice.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/Services.h"

struct libusb_context;

namespace Korvat::Device {

using BoardMap = std::map<Korvat::Id, std::shared_ptr<LibUsbDevice>>;

class LibUsbBoardAccessorImpl {
public:
    LibUsbBoardAccessorImpl() : lock(QReadWriteLock::Recursive) {}

    // Drops from `boards` every board that has no identity of its own while
    // another board of the list, on the same port, has one. Lists of fewer
    // than two boards stay as they are.
    static std::vector<Korvat::Id> RemovePhantomBoards(const std::map<Korvat::Id, BoardRecord>& records,
                                                       const std::vector<Korvat::Id>& boards);
    // The device of `board` in `map`; an Id it lacks is a LibUsbUsageError
    // raised on behalf of `function`.
    static std::shared_ptr<LibUsbDevice> Find(const Korvat::Interface::Services& services, const BoardMap& map,
                                              const Korvat::Id& board, const char* function);
    static bool isPhantomBoard(const std::map<Korvat::Id, BoardRecord>& records,
                               const std::vector<Korvat::Id>& boards, const Korvat::Id& board);

    libusb_context* context = nullptr;
    BoardMap boardMap;
    BoardMap openMap;
    QReadWriteLock lock;
};

}  // namespace Korvat::Device
