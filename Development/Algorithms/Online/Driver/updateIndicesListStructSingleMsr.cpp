#include <algorithm>
#include <vector>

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

std::vector<double> entries(const XMat<double>& list)
{
    return std::vector<double>(list.data(), list.data() + list.size());
}

// A list keeps its orientation; a new or empty one is a row.
XMat<double> asList(const std::vector<double>& values, const XMat<double>& former)
{
    const auto n = static_cast<Eigen::Index>(values.size());
    const bool column = former.cols() == 1 && former.rows() > 1;
    XMat<double> out = column ? XMat<double>(n, 1) : XMat<double>(1, n);
    for (std::size_t k = 0; k < values.size(); ++k)
        out.data()[k] = values[k];
    return out;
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
    XMat<double> removedFrom;
    if (count == 1) {
        std::vector<double> rest = entries(BufferSlots::listOf(lists, holder));
        std::erase(rest, position);
        removedFrom = asList(rest, BufferSlots::listOf(lists, holder));
    }
    const int code = tags.code(tag);
    if (code == 0) {
        if (count == 1)
            BufferSlots::listOf(lists, holder) = removedFrom;
        tags.require(tag);
    }

    const XMat<double>& target = code == holder ? removedFrom : BufferSlots::listOf(lists, code);
    std::vector<double> values = entries(target);
    auto at = values.end();
    if (isOrdered(code)) {
        const double f = entered.FrameIndex;
        at = std::find_if(values.begin(), values.end(),
                          [&](double p) { return BufferSlots::slot(buffer, p).FrameIndex > f; });
    }
    values.insert(at, position);
    XMat<double> result = asList(values, target);
    if (count == 1)
        BufferSlots::listOf(lists, holder) = removedFrom;
    BufferSlots::listOf(lists, code) = std::move(result);
    return lists;
}
