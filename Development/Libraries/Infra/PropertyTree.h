#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "Libraries/Infra/Export.h"

namespace Korvat::Infra {

// The configuration tree: text values under dotted paths ("Section.key"),
// read from an INI file or, failing that, from a JSON file, and written back.
// Errors of the readers and writers are Boost.PropertyTree's own exceptions
// (ini_parser_error, json_parser_error, ptree_bad_path); failed typed
// conversions throw boost::bad_lexical_cast.
class SENVARO_EXPORT PropertyTree {
public:
    enum class FileType { Ini = 0, Json = 1 };

    PropertyTree();
    PropertyTree(const PropertyTree& other);
    PropertyTree& operator=(const PropertyTree& other);
    virtual ~PropertyTree();

    // Replaces the tree with the file's content: INI when the INI reader takes
    // the whole file, JSON otherwise. On failure the tree is left empty and
    // the json_parser_error names the file and why: it cannot be opened or
    // read, it is a directory, it is not a JSON document (with the line), or
    // it is JSON nested deeper than 64 levels, which the readers would
    // overflow the stack on.
    void Parse(const std::string& path);
    // The file is replaced whole or not at all: a failed write keeps the
    // earlier file.
    void Serialize(const std::string& path, FileType type) const;

    static bool IsIniFile(const std::string& path);
    static bool IsJsonFile(const std::string& path);
    // Whether Parse would read this text as INI; the stream is read through
    // and must be seekable (a byte-order mark is looked for at its start).
    static bool IsIniText(std::istream& text);

    // T is bool, int, double or std::string.
    template <typename T>
    T GetValue(const std::string& path) const;
    template <typename T>
    T GetValue(const std::string& path, const T& defaultValue) const;
    template <typename T>
    void AddValue(const std::string& path, const T& value);
    // A literal default or value is a text, not a bool.
    std::string GetValue(const std::string& path, const char* defaultValue) const;
    void AddValue(const std::string& path, const char* value);

    // The node's text; when the path is missing, the default text if
    // useDefault is set, else the tree's no-such-node error.
    std::string GetValue_(const std::string& path, const std::string& defaultText, bool useDefault) const;

    // The text forms every typed read and write goes through (see the .cpp).
    static std::string ValueToText(const std::string& value);
    static std::string ValueToText(const char* value);
    static std::string ValueToText(bool value);
    static std::string ValueToText(int value);
    static std::string ValueToText(double value);
    // False when the text is not a valid form of the type; value is then unchanged.
    static bool TextToValue(const std::string& text, std::string& value);
    static bool TextToValue(const std::string& text, bool& value);
    static bool TextToValue(const std::string& text, int& value);
    static bool TextToValue(const std::string& text, double& value);

    // The underlying Boost tree, for callers that need arrays or iteration.
    boost::property_tree::ptree& Tree();
    const boost::property_tree::ptree& Tree() const;

private:
    std::unique_ptr<boost::property_tree::ptree> tree_;
};

}  // namespace Korvat::Infra
