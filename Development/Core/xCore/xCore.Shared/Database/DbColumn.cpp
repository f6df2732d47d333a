/*
 * Reads one column of the row its statement currently stands on, through sqlite's own column
 * readers and their conversions.
 */
#include "Core/xCore/xCore.Shared/Database/DbColumn.h"

#include <sqlite3.h>

DbColumn::DbColumn(int columnIndex, sqlite3_stmt* statement)
    : columnIndex(columnIndex), statement(statement)
{
}

int DbColumn::AsInt() const
{
    return sqlite3_column_int(statement, columnIndex);
}

unsigned int DbColumn::AsUInt() const
{
    return static_cast<unsigned int>(static_cast<uint64_t>(sqlite3_column_int64(statement, columnIndex)));
}

int16_t DbColumn::AsShort() const
{
    return static_cast<int16_t>(sqlite3_column_int(statement, columnIndex));
}

uint16_t DbColumn::AsUShort() const
{
    // Conversion to an unsigned 16-bit type keeps the low 16 bits, so a stored 70000 comes out as
    // 4464.
    return static_cast<uint16_t>(sqlite3_column_int(statement, columnIndex));
}

double DbColumn::AsDouble() const
{
    return sqlite3_column_double(statement, columnIndex);
}

std::string DbColumn::AsString() const
{
    const unsigned char* text = sqlite3_column_text(statement, columnIndex);
    if (!text)
        return {};
    // The length is taken after the text pointer, so it is the length of that text form, and
    // embedded NUL bytes are kept.
    int length = sqlite3_column_bytes(statement, columnIndex);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

std::vector<uint8_t> DbColumn::AsBlob() const
{
    int length = sqlite3_column_bytes(statement, columnIndex);
    const void* blob = sqlite3_column_blob(statement, columnIndex);
    // A NULL or zero-length blob reads as an empty vector.
    if (!blob || length <= 0)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(blob);
    return std::vector<uint8_t>(bytes, bytes + length);
}
