/*
 * Finds buffer positions whose slot carries a given tag. It uses the per-tag index lists when they
 * exist and otherwise scans the tags stored in the slots. On the list path the tag selects a list
 * through a keyword table, the list is narrowed to positions also in searchIn, and the preference
 * keeps the first, the last or all of them. No match gives an empty matrix.
 */
#include <vector>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/KeywordTable.h"

namespace {

enum Preference { kAll = 34, kFirst = 35, kLast = 36 };

// Compares every element exactly, whatever the shape; an empty m gives false.
bool contains(const XMat<double>& m, double v)
{
    for (Eigen::Index k = 0; k < m.size(); ++k)
        if (m.data()[k] == v)
            return true;
    return false;
}

// Filtering keeps the list's own order, so first and last follow list order, not searchIn's: list
// [3 5 7], searchIn [7 3] and "last" keep [3 7] and return 7.
XMat<double> fromList(const XMat<double>& list, const XMat<double>& searchIn, const std::string& preference)
{
    // Looked up once per process; require maps the preference keyword to an enum value, and any
    // value other than kFirst or kLast returns the whole list.
    static const KeywordUser& preferences = KeywordTables::user("findMeasurementWithTag preference");
    XMat<double> L = list;
    if (searchIn.size() != 0) {
        std::vector<double> kept;
        for (Eigen::Index k = 0; k < L.size(); ++k)
            if (contains(searchIn, L.data()[k]))
                kept.push_back(L.data()[k]);
        L = XMat<double>(1, static_cast<Eigen::Index>(kept.size()));
        for (std::size_t k = 0; k < kept.size(); ++k)
            L.data()[k] = kept[k];
    }
    // Returning here means an empty result never reaches require.
    if (L.size() == 0)
        return L;
    switch (preferences.require(preference)) {
    case kFirst: return XMat<double>(L.data()[0]);
    case kLast: return XMat<double>(L.data()[L.size() - 1]);
    default: return L;
    }
}

// Without lists: the stored tags, compared exactly; only the preference's first
// character counts, as a lower-case f or l.
XMat<double> byScanning(const XMat<struct_avgMeasurements>& buffer, const std::string& tag,
                        const XMat<double>& searchIn, const std::string& preference)
{
    // A preference starting with neither 'l' nor 'f', including an empty one, returns every match.
    const bool last = !preference.empty() && preference[0] == 'l';
    const bool single = last || (!preference.empty() && preference[0] == 'f');
    std::vector<double> candidates;
    // Given searchIn, the scan follows its order as given, so first and last here refer to
    // searchIn's order, unlike the list path.
    if (searchIn.size() != 0) {
        candidates.assign(searchIn.data(), searchIn.data() + searchIn.size());
    } else {
        const Eigen::Index n = BufferSlots::length(buffer);
        for (Eigen::Index k = 1; k <= n; ++k)
            candidates.push_back(static_cast<double>(k));
    }
    // Reversing lets the same stop-at-first-hit loop serve "last": slots 1..4 tagged A,B,A,B
    // searched for A are visited as 4,3,2,1 and the loop stops at 3.
    if (last)
        candidates.assign(candidates.rbegin(), candidates.rend());

    std::vector<double> found;
    for (double p : candidates) {
        if (BufferSlots::slot(buffer, p).Tag == tag) {
            found.push_back(p);
            if (single)
                break;
        }
    }
    if (found.empty())
        return XMat<double>();
    XMat<double> row(1, static_cast<Eigen::Index>(found.size()));
    for (std::size_t k = 0; k < found.size(); ++k)
        row.data()[k] = found[k];
    return row;
}

} // namespace

XMat<double> findMeasurementWithTag(const XMat<struct_avgMeasurements>& buffer, const std::string& tag,
                                    const XMat<double>& searchIn, const std::string& preference,
                                    const struct_indices_list_struct& lists)
{
    // Empty index lists mean searching the stored tags; otherwise the tag's keyword picks the
    // list.
    if (isempty(lists))
        return byScanning(buffer, tag, searchIn, preference);
    static const KeywordUser& tags = KeywordTables::user("findMeasurementWithTag");
    return fromList(BufferSlots::listOf(lists, tags.require(tag)), searchIn, preference);
}
