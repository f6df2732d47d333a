/*
 * Maps keyword text to integer codes: each table numbers its keys consecutively from kFirstCode,
 * and each user accepts only one code range of a table. A user can also turn an unknown keyword
 * into a MatlabError. The tables and users are generated from KeywordTables.def, and callers fetch
 * a user once by name.
 */
#include "Algorithms/Online/KeywordTable.h"

#include <stdexcept>

#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

KeywordTable::KeywordTable(const char* unit, std::vector<std::string> keys) : unit_(unit), keys_(std::move(keys))
{
    // Key i gets code kFirstCode + i; emplace keeps the first code when a key repeats.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        codes_.emplace(keys_[i], kFirstCode + static_cast<int>(i));
}

int KeywordTable::code(const std::string& text, KeywordMatch match) const
{
    // AnyCase lowers only the input, so it matches only keys stored in lower case.
    const auto it = codes_.find(match == KeywordMatch::AnyCase ? lower(text) : text);
    return it == codes_.end() ? 0 : it->second;
}

int KeywordUser::code(const std::string& keyword) const
{
    const int c = table.code(keyword, match);
    // Codes outside first..last count as unknown, so a user can accept part of a table.
    return c >= firstCode && c <= lastCode ? c : 0;
}

int KeywordUser::require(const std::string& keyword) const
{
    const int c = code(keyword);
    // Without an unknown message the caller receives 0 and must handle it itself.
    if (c != 0 || unknown == nullptr)
        return c;
    std::string text = unknown;
    // Only the first %s is replaced by the keyword.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, keyword);
    throw MatlabError(text.c_str());
}

namespace KeywordTables {

// Each table entry becomes a namespace constant here; user entries expand to nothing.
#define KEYWORD_TABLE(id, unit, ...) const KeywordTable id{unit, {__VA_ARGS__}};
#define KEYWORD_USER(...)
#include "Algorithms/Online/KeywordTables.def"
#undef KEYWORD_TABLE
#undef KEYWORD_USER

const std::vector<const KeywordTable*>& all()
{
    static const std::vector<const KeywordTable*> tables = {
#define KEYWORD_TABLE(id, unit, ...) &id,
#define KEYWORD_USER(...)
#include "Algorithms/Online/KeywordTables.def"
#undef KEYWORD_TABLE
#undef KEYWORD_USER
    };
    return tables;
}

const std::vector<KeywordUser>& users()
{
    static const std::vector<KeywordUser> list = {
#define KEYWORD_TABLE(...)
#define KEYWORD_USER(table, name, match, first, last, unknown) {table, name, KeywordMatch::match, first, last, unknown},
#include "Algorithms/Online/KeywordTables.def"
#undef KEYWORD_TABLE
#undef KEYWORD_USER
    };
    return list;
}

const KeywordUser& user(std::string_view name)
{
    // A linear search; callers keep the result in a local static, so it runs once per call site.
    for (const KeywordUser& u : users())
        if (name == u.name)
            return u;
    throw std::logic_error("no keyword user " + std::string(name));
}

} // namespace KeywordTables
