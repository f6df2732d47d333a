#include <algorithm>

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

} // namespace

struct_indices_list_struct& updateIndicesListStructSingleMsr(double position, const std::string& tag,
                                                             const XMat<struct_avgMeasurements>& buffer,
                                                             struct_indices_list_struct& lists)
{
    static const KeywordUser& tags = KeywordTables::user("updateIndicesListStructSingleMsr");
    const struct_avgMeasurements& entered = BufferSlots::slot(buffer, position);

    int holder = 0, count = 0;
    for (int code = kFirstList; code <= kLastList; ++code) {
        const XMat<double>& list = BufferSlots::listOf(lists, code);
        for (Eigen::Index k = 0; k < list.size(); ++k)
            if (list.data()[k] == position) {
                ++count;
                holder = code;
            }
    }
    if (count > 1)
        throw MatlabError("Expecting the meausrement to be at most in one list!!!");
    // The removal stands even when the tag turns out unknown; the entry is made
    // only once every frame index it is ordered by has been read.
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
        const double f = entered.FrameIndex;
        Eigen::Index k = 0;
        for (Eigen::Index j = 0; j < target.size(); ++j) {
            const double p = target.data()[j];
            if (removingHere && p == position)
                continue;
            if (BufferSlots::slot(buffer, p).FrameIndex > f) {
                at = k;
                break;
            }
            ++k;
        }
    }
    if (count == 1)
        removeFrom(BufferSlots::listOf(lists, holder), position);
    insertInto(BufferSlots::listOf(lists, code), at, position);
    return lists;
}
