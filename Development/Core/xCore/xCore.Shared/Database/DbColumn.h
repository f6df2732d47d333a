#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

// One column of whatever row its statement stands on when a reader runs.
// Conversions between sqlite's storage classes are sqlite's own.
class DbColumn {
public:
    DbColumn(int columnIndex, sqlite3_stmt* statement);

    int AsInt() const;
    // Read as 64 bits and cut, so 2^31 .. 2^32-1 come out whole.
    unsigned int AsUInt() const;
    int16_t AsShort() const;
    uint16_t AsUShort() const;
    double AsDouble() const;
    // NULL reads as the empty text.
    std::string AsString() const;
    std::vector<uint8_t> AsBlob() const;

private:
    int columnIndex;
    sqlite3_stmt* statement;
};
