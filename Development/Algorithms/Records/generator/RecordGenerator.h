#pragma once

// Reads the records' field table (records.table) and writes the C++ unit
// `structs`: one header with every record's declaration and a few source files
// with their definitions. Built as the tool records_gen and linked into the test
// that checks the committed unit against a fresh generation.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace RecordGenerator {

struct Field
{
    std::string name;
    std::string type; // as the table writes it, e.g. XMat<complex>
    std::string hook; // empty, or the name of a reader of its own
    int line = 0;
};

struct Record
{
    std::string name;
    std::vector<Field> fields;            // conversion order
    std::vector<std::string> declareFirst; // members declared ahead of the others
    int line = 0;
};

struct Table
{
    std::vector<Record> records; // table order
};

class TableError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parses and checks the table: known types, every record type defined once, no
// field twice, the counts the engine's records are known to have.
Table parseTable(const std::string& text);

// File name (without folder) to content.
std::map<std::string, std::string> generate(const Table& table);

// C++ type of a table type: complex -> std::complex<double>, uint16 -> unsigned short, ...
std::string cppType(const std::string& tableType);

} // namespace RecordGenerator
