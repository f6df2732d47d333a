/*
 * Maps logical port numbers to antenna-port addresses stored as text in a port table. Each row is
 * parsed by the address factory and must be a port address. The whole-table read walks rows in
 * key-text order and swaps each board UID for its alias when the alias table holds one; the
 * single-port read keeps the board as written.
 */
#include "Core/xCore/xCore.Shared/Model/PortMapper.h"

#include <algorithm>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList PORT_FORMAT = 0x80007;
constexpr const char* PORT_TABLE = "MedusanPortMappingTable";
constexpr const char* ALIAS_TABLE = "HWAddressAliasTable";

// Callers take every row as a port: another kind of address is refused
// rather than handed out as one.
std::unique_ptr<PortHWAddress> ParsePort(const std::string& text)
{
    std::unique_ptr<HWAddress> address = HWAddressFactory::GenerateHWAddress(text);
    auto* port = dynamic_cast<PortHWAddress*>(address.get());
    // Refuses with 0x80007 and the row text; the unique_ptr still owns the address here, so the
    // raise frees it.
    if (!port)
        RAISE_XEXCEPTION(1, PORT_FORMAT, 0, text);
    // Ownership moves only after the cast succeeded: released here, rewrapped as the derived
    // pointer.
    address.release();
    return std::unique_ptr<PortHWAddress>(port);
}

}  // namespace

PortMapper::PortMapper(const std::string& db, const KeyValueTable& aliasTable)
    : portTable_(std::make_unique<KeyValueTable>(db, PORT_TABLE, "PortNumber", "HWAddress")), aliasTable_(&aliasTable)
{
}

// ownedAliasTable_ is declared before aliasTable_, so it already exists when its address is taken.
PortMapper::PortMapper(const std::string& db)
    : portTable_(std::make_unique<KeyValueTable>(db, PORT_TABLE, "PortNumber", "HWAddress")),
      ownedAliasTable_(std::make_unique<KeyValueTable>(db, ALIAS_TABLE, "Alias", "HWAddress")),
      aliasTable_(ownedAliasTable_.get())
{
}

PortMapper::~PortMapper() = default;

std::unique_ptr<PortHWAddress> PortMapper::GetPortHWAddress(int port) const
{
    return ParsePort(portTable_->GetValueAsString(std::to_str(port)));
}

void PortMapper::GetAllPortsToHWAddress(PortMap& ports) const
{
    std::vector<const KeyValueTable::Map::value_type*> rows;
    for (const auto& row : portTable_->SelectAll()) rows.push_back(&row);
    // Key-text order decides which of several keys reading as the same number is stored last: "7"
    // sorts after "07", so its row wins.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* row : rows) {
        std::unique_ptr<PortHWAddress> address = ParsePort(row->second);
        if (aliasTable_->Contains(address->GetDeviceUID()))
            address->SetDeviceUID(aliasTable_->GetValueAsString(address->GetDeviceUID()));
        // A non-numeric key reads as 0. An entry already in ports under the same number is
        // replaced and other entries stay; a row that is not a port raises after earlier rows were
        // stored.
        ports[std::to_num<int>(row->first)] = std::move(address);
    }
}
