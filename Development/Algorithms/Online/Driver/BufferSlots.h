#pragma once

// Checked access to the measurement buffer's slots and to the index list of a
// tag code, shared by the driver's units.

#include <algorithm>

#include "Algorithms/Records/structs.h"

namespace BufferSlots {

// The buffer's length: the larger of its two dimensions, 0 when empty.
inline Eigen::Index length(const XMat<struct_avgMeasurements>& buffer)
{
    return buffer.size() == 0 ? 0 : std::max(buffer.rows(), buffer.cols());
}

// The slot at a 1-based position. Positions reach the buffer from index lists
// and from configuration (pair selections), so one outside the buffer, or not
// a whole number, is a MatlabError rather than a stray read. Inline: the index
// lists' upkeep looks up every entry of a list.
[[noreturn]] void throwOutside(const XMat<struct_avgMeasurements>& buffer, double position);

inline Eigen::Index checkedIndex(const XMat<struct_avgMeasurements>& buffer, double position)
{
    if (!(position >= 1) || position > static_cast<double>(buffer.size()) ||
        static_cast<double>(static_cast<Eigen::Index>(position)) != position)
        throwOutside(buffer, position);
    return static_cast<Eigen::Index>(position);
}

inline struct_avgMeasurements& slot(XMat<struct_avgMeasurements>& buffer, double position)
{
    return buffer.data()[checkedIndex(buffer, position) - 1];
}

inline const struct_avgMeasurements& slot(const XMat<struct_avgMeasurements>& buffer, double position)
{
    return buffer.data()[checkedIndex(buffer, position) - 1];
}

// A new slot at the end of the row (a default record), as assigning element
// length + 1 grows it. The buffer must be a row.
struct_avgMeasurements& append(XMat<struct_avgMeasurements>& buffer);

// The index list that a tag code of the index-list tables names (26 to 33).
XMat<double>& listOf(struct_indices_list_struct& lists, int code);
const XMat<double>& listOf(const struct_indices_list_struct& lists, int code);

} // namespace BufferSlots
