#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/PortHWAddress.h"

// Logical port number to the "Port" address of that antenna port, from the
// instrument's "MedusanPortMappingTable" (PortNumber, HWAddress). Both
// snapshots are read once, at construction.
class PortMapper {
public:
    using PortMap = std::unordered_map<int, std::unique_ptr<PortHWAddress>>;

    // Borrows the alias table, which must outlive the mapper.
    PortMapper(const std::string& db, const KeyValueTable& aliasTable);
    // Reads its own alias snapshot of "HWAddressAliasTable".
    explicit PortMapper(const std::string& db);
    ~PortMapper();

    // The row keyed by the number's decimal text, the board as written; a
    // number without a row raises 0x3000F.
    std::unique_ptr<PortHWAddress> GetPortHWAddress(int port) const;
    // Every row under its key read as a number, the board resolved through
    // the alias table. Keys reading as the same number: the last key in
    // byte order wins.
    void GetAllPortsToHWAddress(PortMap& ports) const;

private:
    std::unique_ptr<KeyValueTable> portTable_;
    std::unique_ptr<KeyValueTable> ownedAliasTable_;
    const KeyValueTable* aliasTable_;
};
