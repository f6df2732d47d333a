#include "Libraries/Infra/PropertyTree.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>
#include <typeinfo>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace Korvat::Infra {

namespace {

using boost::property_tree::ptree;

bool EqualsNoCase(const std::string& text, size_t from, size_t length, const char* word)
{
    for (size_t i = 0; i < length; ++i) {
        if (word[i] == '\0' || std::tolower(static_cast<unsigned char>(text[from + i])) != word[i])
            return false;
    }
    return word[length] == '\0';
}

// nan, nan(...), inf and infinity in any case, with an optional sign: the
// forms a stream does not read.
bool ParseSpecialDouble(const std::string& text, double& value)
{
    size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    const size_t rest = text.size() - start;
    if (rest >= 3 && EqualsNoCase(text, start, 3, "nan")) {
        const size_t after = start + 3;
        const bool plain = after == text.size();
        const bool withPayload = !plain && text[after] == '(' && text.back() == ')' &&
                                 text.find_first_of("()", after + 1) == text.size() - 1;
        if (!plain && !withPayload)
            return false;
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    if (EqualsNoCase(text, start, rest, "inf") || EqualsNoCase(text, start, rest, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// The JSON reader, and the tree's copy and destruction, recurse once per
// level: a file nested some ten thousand levels deep would overflow the stack.
// No configuration needs more than a few levels.
constexpr int kMaxJsonNesting = 64;

void CheckJsonNesting(const std::string& text, const std::string& path)
{
    int depth = 0;
    unsigned long line = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\n')
            ++line;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting)
                throw boost::property_tree::json_parser_error(
                    "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels", path, line);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// read_json over the file's bytes, after checking how deep they nest; its
// errors name the file as read_json(path) does.
void ReadJsonFile(const std::string& path, ptree& tree)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        boost::property_tree::read_json(path, tree);  // its "cannot open file" error
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CheckJsonNesting(text, path);
    std::istringstream in(text);
    try {
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        throw boost::property_tree::json_parser_error(e.message(), path, e.line());
    }
}

template <typename T>
[[noreturn]] void ThrowBadCast()
{
    throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
}

}  // namespace

std::string PropertyTree::ValueToText(const std::string& value)
{
    return value;
}

std::string PropertyTree::ValueToText(const char* value)
{
    return value ? value : "";
}

std::string PropertyTree::ValueToText(bool value)
{
    return value ? "1" : "0";
}

std::string PropertyTree::ValueToText(int value)
{
    return std::to_string(value);
}

std::string PropertyTree::ValueToText(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << value;
    return out.str();
}

bool PropertyTree::TextToValue(const std::string& text, std::string& value)
{
    value = text;
    return true;
}

// An optional "+" (or "-" before a zero value), any number of "0", then the
// last digit 0 or 1. Words such as "true" are not bool texts here.
bool PropertyTree::TextToValue(const std::string& text, bool& value)
{
    if (text.empty())
        return false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        if (text[0] == '-' && text.back() != '0')
            return false;
        i = 1;
    }
    if (i >= text.size())
        return false;
    for (size_t k = i; k + 1 < text.size(); ++k) {
        if (text[k] != '0')
            return false;
    }
    const char last = text.back();
    if (last != '0' && last != '1')
        return false;
    value = last == '1';
    return true;
}

bool PropertyTree::TextToValue(const std::string& text, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t{std::numeric_limits<int>::max()} + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

bool PropertyTree::TextToValue(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    if (ParseSpecialDouble(text, value))
        return true;
    const char last = text.back();
    if (last == 'e' || last == 'E' || last == '+' || last == '-')
        return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::noskipws;
    double parsed = 0;
    in >> parsed;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return false;
    value = parsed;
    return true;
}

PropertyTree::PropertyTree() : tree_(std::make_unique<ptree>()) {}

PropertyTree::PropertyTree(const PropertyTree& other) : tree_(std::make_unique<ptree>(*other.tree_)) {}

PropertyTree& PropertyTree::operator=(const PropertyTree& other)
{
    if (this != &other)
        *tree_ = *other.tree_;
    return *this;
}

PropertyTree::~PropertyTree() = default;

void PropertyTree::Parse(const std::string& path)
{
    tree_->clear();
    ptree parsed;
    if (IsIniFile(path))
        boost::property_tree::read_ini(path, parsed);
    else
        ReadJsonFile(path, parsed);
    tree_->swap(parsed);
}

void PropertyTree::Serialize(const std::string& path, FileType type) const
{
    if (type == FileType::Ini)
        boost::property_tree::write_ini(path, *tree_);
    else
        boost::property_tree::write_json(path, *tree_, std::locale(), true);
}

bool PropertyTree::IsIniFile(const std::string& path)
{
    try {
        ptree probe;
        boost::property_tree::read_ini(path, probe);
        return true;
    } catch (...) {
        return false;
    }
}

bool PropertyTree::IsJsonFile(const std::string& path)
{
    try {
        ptree probe;
        ReadJsonFile(path, probe);
        return true;
    } catch (...) {
        return false;
    }
}

std::string PropertyTree::GetValue_(const std::string& path, const std::string& defaultText, bool useDefault) const
{
    if (useDefault) {
        const auto node = tree_->get_child_optional(path);
        return node ? node->data() : defaultText;
    }
    return tree_->get_child(path).data();
}

template <typename T>
T PropertyTree::GetValue(const std::string& path) const
{
    T value{};
    if (!TextToValue(GetValue_(path, std::string(), false), value))
        ThrowBadCast<T>();
    return value;
}

template <typename T>
T PropertyTree::GetValue(const std::string& path, const T& defaultValue) const
{
    T value{};
    if (!TextToValue(GetValue_(path, ValueToText(defaultValue), true), value))
        return defaultValue;
    return value;
}

std::string PropertyTree::GetValue(const std::string& path, const char* defaultValue) const
{
    return GetValue<std::string>(path, std::string(defaultValue ? defaultValue : ""));
}

template <typename T>
void PropertyTree::AddValue(const std::string& path, const T& value)
{
    tree_->put(path, ValueToText(value));
}

void PropertyTree::AddValue(const std::string& path, const char* value)
{
    AddValue<std::string>(path, std::string(value ? value : ""));
}

boost::property_tree::ptree& PropertyTree::Tree()
{
    return *tree_;
}

const boost::property_tree::ptree& PropertyTree::Tree() const
{
    return *tree_;
}

#define KORVAT_PROPERTY_TREE_TYPE(T)                                                   \
    template SENVARO_EXPORT T PropertyTree::GetValue<T>(const std::string&) const;      \
    template SENVARO_EXPORT T PropertyTree::GetValue<T>(const std::string&, const T&) const; \
    template SENVARO_EXPORT void PropertyTree::AddValue<T>(const std::string&, const T&);
KORVAT_PROPERTY_TREE_TYPE(bool)
KORVAT_PROPERTY_TREE_TYPE(int)
KORVAT_PROPERTY_TREE_TYPE(double)
KORVAT_PROPERTY_TREE_TYPE(std::string)
#undef KORVAT_PROPERTY_TREE_TYPE

}  // namespace Korvat::Infra
