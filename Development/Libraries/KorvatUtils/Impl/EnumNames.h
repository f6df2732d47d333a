/*
 * Maps each enum value to its names in order, primary first, and keeps each row's extra data by
 * value. ToString returns a value's first name, and ToEnum scans every name of every value for an
 * exact, case-sensitive match. The constructor throws on a repeated value or a repeated text,
 * including a primary equal to some alias.
 */
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Korvat {

// Two-way table between the values of an enumeration and their names. Each
// value has a primary name and optional aliases; no text occurs twice in the
// whole table. Built once, then only read.
template <class Enum, class Extras = std::tuple<>>
class EnumNames {
public:
    // (value, name, aliases separated by "|", extra data)
    using Row = std::tuple<Enum, std::string, std::string, Extras>;

    explicit EnumNames(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            const Enum value = std::get<0>(row);
            // Values are checked before names[value] creates the entry.
            if (names.count(value)) throw std::runtime_error("Duplicated enum value");
            std::vector<std::string>& list = names[value];
            std::vector<std::string> pieces{std::get<1>(row)};
            SplitAliases(std::get<2>(row), pieces);
            for (const std::string& piece : pieces) {
                // Empty pieces are skipped. With an empty primary the first alias becomes the
                // primary, and with no names at all ToString throws for that value.
                if (piece.empty()) continue;
                // The search also covers this row's earlier pieces, so "a|a" throws.
                if (Contains(piece)) throw std::runtime_error("Duplicated enum string");
                list.push_back(piece);
            }
            extras.emplace(value, std::get<3>(row));
        }
    }

    Enum ToEnum(std::string text) const
    {
        // The scan is linear in map order, over every name of every value.
        for (const auto& [value, list] : names) {
            for (const std::string& name : list)
                if (name == text) return value;
        }
        throw std::runtime_error("Unknown enum string");
    }

    std::string ToString(Enum value) const
    {
        auto it = names.find(value);
        if (it == names.end() || it->second.empty()) throw std::runtime_error("Unknown enum value");
        return it->second.front();
    }

private:
    static void SplitAliases(const std::string& text, std::vector<std::string>& out)
    {
        std::size_t pos = 0;
        // Because of the <= test, a piece after the last bar is still read, and a trailing bar
        // ends the loop. Example: "x||y" yields "x" and "y", since empty gaps fail bar > pos.
        while (pos <= text.size()) {
            std::size_t bar = text.find('|', pos);
            if (bar == std::string::npos) bar = text.size();
            if (bar > pos) out.push_back(text.substr(pos, bar - pos));
            pos = bar + 1;
        }
    }

    bool Contains(const std::string& text) const
    {
        for (const auto& entry : names)
            for (const std::string& name : entry.second)
                if (name == text) return true;
        return false;
    }

    std::map<Enum, std::vector<std::string>> names;
    std::map<Enum, Extras> extras;
};

}  // namespace Korvat
