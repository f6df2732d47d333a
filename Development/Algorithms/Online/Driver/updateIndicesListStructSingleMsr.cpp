#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

constexpr int kFirstList = 26, kLastList = 33;

// Lists keyed by frame index; the others keep the order of arrival.
bool isOrdered(int code)
{
    return code == 29 || code == 30 || code == 31 || code == 32;
}

// A list keeps its orientation; a new or empty one is a row. Rows and columns
// change in place, so a frame's update does not copy the long lists.
bool isColumn(const XMat<double>& list)
{
    return list.cols() == 1 && list.rows() > 1;
}

void resizeList(XMat<double>& list, Eigen::Index n, bool column)
{
    if (column)
        list.conservativeResize(n, 1);
    else
        list.conservativeResize(1, n);
}

// Takes `position` out of the list.
void removeFrom(XMat<double>& list, double position)
{
    const bool column = isColumn(list);
    if (list.rows() != 1 && !column)
        list = XMat<double>(list.reshaped(1, list.size()));
    double* const end = std::remove(list.data(), list.data() + list.size(), position);
    resizeList(list, end - list.data(), column);
}

// Puts `position` at entry `at` (0-based) of the list.
void insertInto(XMat<double>& list, Eigen::Index at, double position)
{
    const bool column = isColumn(list);
    if (list.size() != 0 && list.rows() != 1 && !column)
        list = XMat<double>(list.reshaped(1, list.size()));
    const Eigen::Index n = list.size();
    resizeList(list, n + 1, column);
    std::copy_backward(list.data() + at, list.data() + n, list.data() + n + 1);
    list.data()[at] = position;
}

// How often the list names `position`, a slot's number. Every update searches
// every list, and a long session's lists are long: the values are compared as
// bits, which for a whole number is the same and leaves the loop no floating
// point to order.
Eigen::Index occurrences(const XMat<double>& list, double position)
{
    std::uint64_t key;
    std::memcpy(&key, &position, sizeof key);
    const double* const d = list.data();
    Eigen::Index n = 0;
    for (Eigen::Index k = 0, size = list.size(); k < size; ++k) {
        std::uint64_t v;
        std::memcpy(&v, d + k, sizeof v);
        n += v == key ? 1 : 0;
    }
    return n;
}

// The entries at or before a frame all come before the later ones.
template <typename AtOrBefore> [[maybe_unused]] bool inFrameOrder(Eigen::Index n, const AtOrBefore& atOrBefore)
{
    Eigen::Index v = 0;
    while (v < n && atOrBefore(v))
        ++v;
    while (v < n && !atOrBefore(v))
        ++v;
    return v == n;
}

} // namespace

struct_indices_list_struct& updateIndicesListStructSingleMsr(double position, const std::string& tag,
                                                             const XMat<struct_avgMeasurements>& buffer,
                                                             struct_indices_list_struct& lists)
{
    static const KeywordUser& tags = KeywordTables::user("updateIndicesListStructSingleMsr");
    const struct_avgMeasurements& entered = BufferSlots::slot(buffer, position);

    int holder = 0;
    Eigen::Index count = 0;
    for (int code = kFirstList; code <= kLastList; ++code) {
        const Eigen::Index hits = occurrences(BufferSlots::listOf(lists, code), position);
        if (hits != 0) {
            count += hits;
            holder = code;
        }
    }
    if (count > 1)
        throw MatlabError("Expecting the meausrement to be at most in one list!!!");
    // The removal stands even when the tag turns out unknown; the entry is made
    // only once its place is found, which reads the slots it is placed by.
    const int code = tags.code(tag);
    if (code == 0) {
        if (count == 1)
            removeFrom(BufferSlots::listOf(lists, holder), position);
        tags.require(tag);
    }

    // Where the entry goes, counted in the target list as it is after the removal.
    const XMat<double>& target = BufferSlots::listOf(lists, code);
    const bool removingHere = count == 1 && holder == code;
    Eigen::Index at = target.size() - (removingHere ? 1 : 0);
    if (isOrdered(code)) {
        // Without the entry being moved, the list is in frame order: every entry
        // was put in its place here, and a slot's frame index changes only when
        // it receives a new frame, which moves it. So the place, after the
        // entries at or before the entered frame, is found by halving; a long
        // session's list is not read entry by entry.
        const double f = entered.FrameIndex;
        const double* const d = target.data();
        const Eigen::Index skipped = removingHere ? std::find(d, d + target.size(), position) - d : target.size();
        const auto atOrBefore = [&](Eigen::Index v) {
            return !(BufferSlots::slot(buffer, d[v < skipped ? v : v + 1]).FrameIndex > f);
        };
        assert(inFrameOrder(at, atOrBefore));
        Eigen::Index lo = 0, hi = at;
        while (lo < hi) {
            const Eigen::Index mid = lo + (hi - lo) / 2;
            if (atOrBefore(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        at = lo;
    }
    if (count == 1)
        removeFrom(BufferSlots::listOf(lists, holder), position);
    insertInto(BufferSlots::listOf(lists, code), at, position);
    return lists;
}
