#pragma once

// The rule behind every record's IsEqual: the fields in table order, each by the
// comparison of its type into a scratch list; a differing field becomes one entry
// of the report, titled by the field's name over what its comparison wrote.
// Included by the generated structs_equal_*.cpp only.

#include <string>
#include <vector>

#include "Algorithms/Records/ValueEquality.h"
#include "Algorithms/Records/structs_fields.h"

namespace ValueEquality {

template <typename R>
bool compareFields(const R& left, const R& right, std::vector<std::string>& report, double tol)
{
    bool equal = true;
    std::vector<std::string> scratch; // no allocation until a field differs
    forEachFieldPair(left, right, [&](const char* name, const auto& a, const auto& b) {
        if (compare(a, b, scratch, tol))
            return;
        report.push_back(StringTree::createStringTree(name, scratch));
        scratch.clear();
        equal = false;
    });
    return equal;
}

} // namespace ValueEquality
