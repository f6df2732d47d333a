/*
 * Reads a device setup from the process's global settings database: board filters from the
 * "VIDPIDList" general parameter, and device records from the rows of VirtualInstruments_TABLE.
 * The constructor builds the table before the locker, because the locker reaches the table back
 * through this reader. Each filter entry is a "vendor:product" pair of hexadecimal ids. A record's
 * USB_UIDs column holds either the template prefix followed by one UID, or a ";"-separated list of
 * UIDs.
 */
#include "Libraries/Device/DbDeviceConfigReader.h"

#include <algorithm>
#include <cctype>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/Device/DbDeviceLocker.h"
#include "Libraries/Device/Impl/AliasRecords.h"
#include "Libraries/Device/VirtualInstruments_TABLE.h"
#include "Libraries/Infra/StringSplitter.h"

namespace Korvat::Device {

namespace {

// An empty text counts as blank too, since all_of holds when there are no characters.
bool IsBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Every piece kept: "" gives one empty piece, a trailing ";" an empty last one.
std::vector<std::string> CutAll(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // With no separator left, the rest of the text is the last piece. For example, "A;B" gives
        // "A", start moves to 2, and then "B" ends the list.
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

}  // namespace

struct DbDeviceConfigReader::Private {
    Database* db = nullptr;
    std::unique_ptr<VirtualInstruments_TABLE> table;
    // Works through the table, so it goes first.
    std::unique_ptr<DbDeviceLocker> locker;
};

DbDeviceConfigReader::DbDeviceConfigReader(Korvat::Interface::Services& services)
    : services_(services), d_(std::make_unique<Private>())
{
    d_->db = Database::GetInstance();
    d_->table = std::make_unique<VirtualInstruments_TABLE>(d_->db, Database::GLOBALS_NAMESPACE);
    d_->table->Create();
    // Made last because the locker reaches the table through GetVirtualInstrumentsTable, which
    // needs d_->table to be set above.
    d_->locker = std::make_unique<DbDeviceLocker>(services_, *this);
}

DbDeviceConfigReader::~DbDeviceConfigReader() = default;

VirtualInstruments_TABLE* DbDeviceConfigReader::GetVirtualInstrumentsTable() const
{
    return d_->table.get();
}

std::vector<BoardsFilter> DbDeviceConfigReader::GetDevicesFilter() const
{
    const GeneralParametersTable parameters(Database::GLOBALS_NAMESPACE, "");
    StringSplitter splitter;
    std::vector<BoardsFilter> filters;
    for (const std::string& entry : splitter.split(parameters.GetValueAsString("VIDPIDList"), ';')) {
        const std::vector<std::string> parts = splitter.split(entry, ':');
        // An entry without both ids names no board: it is skipped rather
        // than read with a made-up id.
        if (parts.size() < 2 || IsBlank(parts[0]) || IsBlank(parts[1]))
            continue;
        BoardsFilter filter;
        // Parsed as hexadecimal, so "1A2B:3C4D" gives vendor 0x1A2B and product 0x3C4D. Any pieces
        // after the second are ignored.
        filter.vendorId = std::hex_to_num<unsigned short>(parts[0]);
        filter.productId = std::hex_to_num<unsigned short>(parts[1]);
        filters.push_back(filter);
    }
    return filters;
}

std::vector<DeviceRecord> DbDeviceConfigReader::GetDeviceRecords() const
{
    VirtualInstruments_TABLE& table = *d_->table;
    const int32_t count = table.Count();
    std::vector<DeviceRecord> records;
    const std::string prefix = TEMPLATE_PREFIX;
    // Rows are numbered from 1. The loop also stops at the first row the cursor cannot reach.
    for (int32_t row = 1; row <= count && table.MoveTo(row); ++row) {
        DeviceRecord record;
        record.uid = table.CursorText(0);
        record.name = table.CursorText(1);
        record.capabilities = table.CursorText(2);
        const std::string usbUids = table.CursorText(3);
        // The column must be longer than the prefix. "TEMPLATE:ABC" is a template with the one UID
        // "ABC", while "TEMPLATE:" alone is read as a plain list.
        if (usbUids.size() > prefix.size() && usbUids.compare(0, prefix.size(), prefix) == 0) {
            record.isTemplate = true;
            record.usbUids = {usbUids.substr(prefix.size())};
        } else {
            // "U1;U2" gives two UIDs; an empty column gives one empty UID.
            record.usbUids = CutAll(usbUids, ';');
        }
        records.push_back(std::move(record));
    }
    // Resets the cursor that MoveTo moved, once all rows are read.
    table.ResetCursor();
    return records;
}

std::vector<BoardAliasRecord> DbDeviceConfigReader::GetBoardAliasRecords(const std::string&) const
{
    Impl::RaiseAliasRecordsNotImplemented(services_);
}

}  // namespace Korvat::Device
