#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

// A chip's init table: prefix + "MedusanInitTable" of an instrument
// namespace. Each value is "<address>:<value>", both hexadecimal: the
// register address and the 16-bit value it receives.
class MedusanInitTable : public KeyValueTable {
public:
    MedusanInitTable(const std::string& nameSpace, const std::string& prefix);
    ~MedusanInitTable();

    std::string tableName;
    std::string keyColumnName;
    std::string valueColumnName;
};

// The init keys the chip's modules write, in the order they are written.
const std::vector<std::string>& MedusanInitKeys();

// One "<address>:<value>" row of a chip-init table, both hexadecimal
// ("0x" optional). False when the text is not exactly two pieces at ':' (each
// caller names that fault in its own way); a piece without a hexadecimal
// digit raises 0xD0004, as it would otherwise address register 0x0000.
struct MedusanInitRow {
    uint32_t address = 0;
    uint32_t value = 0;
};
bool ParseMedusanInitRow(const std::string& text, MedusanInitRow& row);

// The IL writing the rows of MedusanInitKeys() in key order, tagged `tag`.
// The keys only select rows: the register written is the address stored in
// the value. A value that is not exactly two pieces at ':' or a piece without
// a hexadecimal digit raises 0xD0004; a missing key raises 0x3000F.
PILFunc InitializeParametersFromMedusanInitTable(const KeyValueTable& table, const std::string& tag);
