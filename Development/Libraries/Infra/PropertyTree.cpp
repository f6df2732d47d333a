/*
 * Holds a configuration tree in a boost property tree and moves it between files, text values and
 * typed values. Parse reads the whole file and tries INI first. It falls back to JSON only after a
 * non-recursive scan has ruled out deep nesting. Serialize renders the tree in memory and then
 * replaces the file. Typed reads and writes go through the ValueToText and TextToValue overloads,
 * which are strict and kept in step so a written value reads back unchanged. Both constructors
 * allocate the tree behind a unique_ptr, so copies are deep.
 */
#include "Libraries/Infra/PropertyTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <typeinfo>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "Libraries/Infra/Descriptor.h"
#include "Libraries/Infra/FileSystem.h"

namespace Korvat::Infra {

namespace {

using boost::property_tree::ptree;

// True only when text[from, from+length) equals word, ignoring the case of text; word must be
// lower case and the caller keeps from+length within text. A shorter word stops at its '\0', and a
// longer one fails the final check.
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
        // A payload is accepted only as one pair of parentheses that closes the text: "nan(1)" and
        // "nan()" pass, while "nan(", "nan((a))" and "nan(a)b" do not.
        const bool withPayload = !plain && text[after] == '(' && text.back() == ')' &&
                                 text.find_first_of("()", after + 1) == text.size() - 1;
        if (!plain && !withPayload)
            return false;
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    // The whole rest must be the word, so "infx" and "in" are refused here.
    if (EqualsNoCase(text, start, rest, "inf") || EqualsNoCase(text, start, rest, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// Editors on some systems begin a UTF-8 text file with a byte-order mark;
// neither reader expects one.
std::size_t ByteOrderMarkLength(const std::string& text)
{
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// The JSON reader, and the tree's copy and destruction, recurse once per
// level: a file nested some ten thousand levels deep would overflow the stack.
// No configuration needs more than a few levels.
constexpr int kMaxJsonNesting = 64;

bool IsJsonScalarChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

struct JsonDepthScan {
    bool tooDeep = false;
    // Line where the walk stopped, counting from 1 and including newlines inside strings; it is
    // reported with a too-deep error.
    unsigned long line = 1;
};

// Walks the text as JSON for as long as it reads as JSON, without recursion,
// and stops where it cannot be JSON or where it nests too deep. The walk
// accepts at least what the JSON reader accepts (a run of letters, digits,
// signs and points stands for any number or literal), so the reader never
// gets further, nor deeper, than this walk did before it stopped.
JsonDepthScan ScanJsonDepth(const std::string& text)
{
    // ValueOrClose and KeyOrClose follow an opening bracket, CommaOrClose follows a finished value
    // inside a container, and Nothing follows a finished top-level value, after which any
    // non-space text stops the walk.
    enum class Want { Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose, Nothing };
    JsonDepthScan scan;
    std::string open;  // the '{' and '[' not yet closed
    Want want = Want::Value;
    const std::size_t n = text.size();
    std::size_t i = ByteOrderMarkLength(text);
    auto afterValue = [&] { want = open.empty() ? Want::Nothing : Want::CommaOrClose; };
    // Leaves i just past the closing quote and returns true, or returns false for an unterminated
    // string.
    auto skipString = [&] {  // i on the opening quote
        for (++i; i < n; ++i) {
            if (text[i] == '\\' && i + 1 < n)
                ++i;  // an escaped quote does not end the string
            else if (text[i] == '"')
                return ++i, true;
            if (text[i] == '\n')
                ++scan.line;
        }
        return false;
    };
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            scan.line += c == '\n';
            ++i;
            continue;
        }
        const bool closes = !open.empty() && c == (open.back() == '{' ? '}' : ']');
        switch (want) {
        case Want::Nothing:
            return scan;
        case Want::Colon:
            if (c != ':')
                return scan;
            want = Want::Value;
            ++i;
            continue;
        case Want::CommaOrClose:
        case Want::KeyOrClose:
            if (closes) {
                open.pop_back();
                afterValue();
                ++i;
                continue;
            }
            if (want == Want::CommaOrClose) {
                if (c != ',')
                    return scan;
                // After a comma an object needs a key and an array needs a value, so trailing
                // commas such as "[1,]" stop the walk.
                want = open.back() == '{' ? Want::Key : Want::Value;
                ++i;
                continue;
            }
            [[fallthrough]];
        case Want::Key:
            if (c != '"' || !skipString())
                return scan;
            want = Want::Colon;
            continue;
        case Want::ValueOrClose:
            if (closes) {
                open.pop_back();
                afterValue();
                ++i;
                continue;
            }
            [[fallthrough]];
        case Want::Value:
            if (c == '{' || c == '[') {
                // Up to 64 brackets may be open at once; the 65th opening bracket marks the text
                // too deep, at the line where that bracket stands.
                if (open.size() == kMaxJsonNesting) {
                    scan.tooDeep = true;
                    return scan;
                }
                open.push_back(c);
                want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
                ++i;
            } else if (c == '"') {
                if (!skipString())
                    return scan;
                afterValue();
            } else if (IsJsonScalarChar(c)) {
                // Consumes the whole run, e.g. "-1.5e+3" or "true", as one value without checking
                // its form.
                while (i < n && IsJsonScalarChar(text[i]))
                    ++i;
                afterValue();
            } else {
                // Any other character ends the walk without a depth verdict; the JSON reader then
                // reports the error itself.
                return scan;
            }
            continue;
        }
    }
    return scan;
}

// The whole file. Its errors name the file and the reason; a directory opens
// but cannot be read, so it is told apart first.
std::string ReadConfigBytes(const std::string& path)
{
    using boost::property_tree::json_parser_error;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.fd;
    // The message carries the system reason, e.g. "cannot open file: No such file or directory",
    // with no line number.
    if (fd < 0)
        throw json_parser_error(std::string("cannot open file: ") + std::strerror(errno), path, 0);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw json_parser_error("is a directory", path, 0);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return text;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw json_parser_error(std::string("cannot read the file: ") + std::strerror(errno), path, 0);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ReadIni(std::istream& in, ptree& tree)
{
    // Skips a leading byte-order mark; otherwise the stream is rewound to where it stood. The
    // flags that a read of fewer than three bytes sets are cleared first so that seekg can work,
    // and a stream that cannot seek back counts as not INI.
    const std::istream::pos_type start = in.tellg();
    char mark[3] = {};
    if (!in.read(mark, sizeof mark) || ByteOrderMarkLength(std::string(mark, sizeof mark)) == 0) {
        in.clear();
        in.seekg(start);
        if (!in)
            return false;
    }
    try {
        boost::property_tree::read_ini(in, tree);
        return true;
    } catch (const boost::property_tree::ptree_error&) {
        tree.clear();
        return false;
    }
}

bool ReadIniText(const std::string& text, ptree& tree)
{
    std::istringstream in(text);
    return ReadIni(in, tree);
}

// The nesting is judged only on text that reads as JSON up to the deep
// point; anything else is refused for what it is.
void ReadJsonText(const std::string& text, const std::string& path, ptree& tree)
{
    using boost::property_tree::json_parser_error;
    const JsonDepthScan scan = ScanJsonDepth(text);
    if (scan.tooDeep)
        throw json_parser_error("nested deeper than " + std::to_string(kMaxJsonNesting) + " levels", path, scan.line);
    std::istringstream in(text);
    try {
        boost::property_tree::read_json(in, tree);
    } catch (const json_parser_error& e) {
        // Rethrown with the file path, and with the reader's line folded into the message, leaving
        // the error's own line at 0.
        throw json_parser_error("not a JSON document at line " + std::to_string(e.line()) + ": " + e.message(), path,
                                0);
    }
}

// Written beside the target and renamed over it once whole, so a failed
// write (a full disk) keeps the earlier file instead of leaving a cut one.
// Where no new file may be made in the folder, the file is rewritten in place.
void ReplaceFile(const std::string& path, const std::string& text, bool json)
{
    auto fail = [&](const std::string& message) {
        if (json)
            throw boost::property_tree::json_parser_error(message, path, 0);
        throw boost::property_tree::ini_parser_error(message, path, 0);
    };
    std::string temp;
    int fd = FileSystem::create_fresh_beside(path, temp);
    bool inPlace = false;
    // Why the folder took no new file is the cause to report: the file
    // rewritten in place may not exist yet.
    const int refusal = errno;
    // Only a permission or read-only refusal falls back to rewriting in place; other errors fail
    // below.
    if (fd < 0 && (refusal == EACCES || refusal == EPERM || refusal == EROFS)) {
        // Without O_CREAT this open fails when the target does not exist, and refusal is then the
        // reason reported.
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        inPlace = fd >= 0;
    }
    if (fd < 0)
        fail(std::string("cannot open file: ") + std::strerror(refusal));
    const char* data = text.data();
    std::size_t left = text.size();
    int error = 0;
    while (left > 0) {
        const ssize_t put = ::write(fd, data, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so it is taken as a full disk (ENOSPC).
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        data += put;
        left -= static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !inPlace && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        if (!inPlace)
            ::unlink(temp.c_str());
        fail(std::string("write error: ") + std::strerror(error));
    }
}

template <typename T>
[[noreturn]] void ThrowBadCast()
{
    // Throws the exception a failing boost::lexical_cast from std::string to T would throw, so
    // callers catch one type for bad values.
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
    // The classic locale and 17 significant digits keep the text independent of the locale and
    // exact on the way back: 0.1 is written "0.10000000000000001" and reads back as the same
    // double.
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
    // All digits before the last must be '0': "+001" is true, "-000" is false, and "10", "2" and
    // "-1" are refused.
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
        // Bounding at the int maximum plus one lets the lowest int through, e.g. "-2147483648"
        // with a 32-bit int. It also stops long digit runs before int64_t could overflow.
        if (magnitude > int64_t{std::numeric_limits<int>::max()} + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // Only the positive side can exceed int here: with a 32-bit int, "2147483648" passes the loop
    // and is refused.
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
    // A text cut after an exponent mark or a sign is refused up front, so "1e" and "2e+" fail
    // whatever the stream would make of them.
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
    // The tree is cleared first and filled by swap only after a successful parse, so a failing
    // read or parse leaves it empty.
    tree_->clear();
    const std::string text = ReadConfigBytes(path);
    ptree parsed;
    // INI is tried first: a text that INI accepts is never read as JSON, and a text that neither
    // accepts raises the JSON error.
    if (!ReadIniText(text, parsed))
        ReadJsonText(text, path, parsed);
    tree_->swap(parsed);
}

void PropertyTree::Serialize(const std::string& path, FileType type) const
{
    const bool json = type == FileType::Json;
    std::ostringstream text;
    // Rendering in memory first means a tree the format cannot express throws before the file is
    // touched; the error is rethrown naming the path.
    try {
        if (json)
            boost::property_tree::write_json(text, *tree_, true);
        else
            boost::property_tree::write_ini(text, *tree_);
    } catch (const boost::property_tree::json_parser_error& e) {
        throw boost::property_tree::json_parser_error(e.message(), path, e.line());
    } catch (const boost::property_tree::ini_parser_error& e) {
        throw boost::property_tree::ini_parser_error(e.message(), path, e.line());
    }
    ReplaceFile(path, text.str(), json);
}

bool PropertyTree::IsIniFile(const std::string& path)
{
    try {
        ptree probe;
        return ReadIniText(ReadConfigBytes(path), probe);
    } catch (...) {
        return false;
    }
}

bool PropertyTree::IsIniText(std::istream& text)
{
    ptree probe;
    // Reads from the stream's current position and consumes it; a byte-order mark there is
    // skipped.
    return ReadIni(text, probe);
}

bool PropertyTree::IsJsonFile(const std::string& path)
{
    try {
        ptree probe;
        // Only JSON is tried, so a text that is also valid INI can answer true here as well.
        ReadJsonText(ReadConfigBytes(path), path, probe);
        return true;
    } catch (...) {
        return false;
    }
}

std::string PropertyTree::GetValue_(const std::string& path, const std::string& defaultText, bool useDefault) const
{
    // With a default, a missing path yields defaultText; without one, get_child throws
    // ptree_bad_path.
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
    // Throws ptree_bad_path for a missing path and bad_lexical_cast for text that does not
    // convert.
    if (!TextToValue(GetValue_(path, std::string(), false), value))
        ThrowBadCast<T>();
    return value;
}

template <typename T>
T PropertyTree::GetValue(const std::string& path, const T& defaultValue) const
{
    T value{};
    // For a missing path the default's own text is converted back. Present text that does not
    // convert returns defaultValue unchanged.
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

// Explicit instantiations: the template bodies live in this file, so only bool, int, double and
// std::string can be used from other files.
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
