#pragma once

// Keyword tables of the online engine: from a keyword to the small integer code
// a unit branches on. The tables themselves are data (KeywordTables.def).

#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class KeywordMatch { Exact, AnyCase };

class KeywordTable
{
public:
    static constexpr int kFirstCode = 26;

    KeywordTable(const char* unit, std::vector<std::string> keys);

    const char* unit() const { return unit_; }
    // In code order: keys()[i] has the code kFirstCode + i.
    const std::vector<std::string>& keys() const { return keys_; }

    // 0 for a text that is no key. Looking up never adds to the table.
    int code(const std::string& text, KeywordMatch match) const;

private:
    const char* unit_;
    std::vector<std::string> keys_;
    std::map<std::string, int> codes_;
};

// One function that branches on a table, with how it matches and which codes it
// handles.
struct KeywordUser
{
    const KeywordTable& table;
    const char* name;
    KeywordMatch match;
    int firstCode;
    int lastCode;
    const char* unknown; // error text for any other code ("%s": the keyword), or null: no error

    // The code when this user handles it, else 0.
    int code(const std::string& keyword) const;
    // The code, or MatlabError with the unknown text (0 where the user raises none).
    int require(const std::string& keyword) const;
};

namespace KeywordTables {

#define KEYWORD_TABLE(id, unit, ...) extern const KeywordTable id;
#define KEYWORD_USER(...)
#include "Algorithms/Online/KeywordTables.def"
#undef KEYWORD_TABLE
#undef KEYWORD_USER

const std::vector<const KeywordTable*>& all();
const std::vector<KeywordUser>& users();
// The user of that name; std::logic_error when there is none.
const KeywordUser& user(std::string_view name);

} // namespace KeywordTables
