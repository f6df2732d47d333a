/*
 * Maps a GPIO functional name to its row and to its parsed address. Lookup never raises for a
 * missing name and returns a default entry instead. LookupAddress uses the empty address text as
 * the sign of a missing row, then parses the text through HWAddressFactory and accepts only a GPIO
 * kind.
 */
#include "Core/xCore/xCore.Shared/Model/GpioMappingTable.h"

#include "Core/xCore/xCore.Shared/Model/GpioHWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Column positions follow the constructor's list: name, address, value, direction.
GpioInfo ReadGpioRow(DbQueryResult& row)
{
    // The two numbers are TEXT columns read by the engine's integer conversion.
    return GpioInfo(row.Column(0)->AsString(), row.Column(1)->AsString(), static_cast<uint32_t>(row.Column(2)->AsInt()),
                    static_cast<uint32_t>(row.Column(3)->AsInt()));
}

}  // namespace

// ordered is false, so SelectAllGpio returns rows in whatever order the database yields them.
GpioMappingTable::GpioMappingTable(const std::string& nameSpace)
    : DefinitionTable(nameSpace, "GpioMappingTable", {"GpioFunctionalName", "HWAddress", "InitValue", "InitDirection"},
                      false)
{
}

passable_ptr<GpioInfo> GpioMappingTable::Lookup(const std::string& functionalName)
{
    passable_ptr<GpioInfo> info(new GpioInfo());
    // WithRow's result is ignored on purpose: with no row, the default GpioInfo (empty texts,
    // zeros) is returned.
    WithRow(functionalName, [&](DbQueryResult& row) { *info = ReadGpioRow(row); });
    return info;
}

std::vector<GpioInfo> GpioMappingTable::SelectAllGpio()
{
    std::vector<GpioInfo> rows;
    ForEachRow([&](DbQueryResult& row) { rows.push_back(ReadGpioRow(row)); });
    return rows;
}

std::unique_ptr<GpioHWAddress> GpioMappingTable::LookupAddress(const std::string& functionalName)
{
    const std::string text = Lookup(functionalName)->GetGpioHWAddress();
    // Empty text also covers a row whose address column is empty; both raise 0x80004.
    if (text.empty())
        RAISE_XEXCEPTION(1, 0x80004, 0, "no GPIO row " + functionalName);
    std::unique_ptr<HWAddress> address = HWAddressFactory::GenerateHWAddress(text);
    // The factory can also return Medusan or Port addresses; only MedusanGpio and CypressGpio
    // texts pass this check.
    if (dynamic_cast<GpioHWAddress*>(address.get()) == nullptr)
        RAISE_XEXCEPTION(1, 0x80003, 0, functionalName + ": " + text);
    // release() hands ownership to the new pointer. The static_cast matches the type the
    // dynamic_cast has just confirmed.
    return std::unique_ptr<GpioHWAddress>(static_cast<GpioHWAddress*>(address.release()));
}
