/*
 * Builders for the online-engine tests. Brace lists become 1-by-n buffers of measurement records
 * or rows of doubles, and matrices flatten back to vectors for comparison. listsOf replays each
 * slot's tag through updateIndicesListStruct to build the index lists a buffer implies. Slots are
 * addressed from 1, as in b(k).
 */
#pragma once

// Small builders for the online-engine tests.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Algorithms/Online/Driver.h"

namespace OnlineTest {

struct Slot
{
    // The frame defaults to -1 and the location to empty; an empty location leaves the record's
    // Coordinates as constructed.
    Slot(std::string t, double f = -1, std::vector<double> at = {}) : tag(std::move(t)), frame(f), location(std::move(at)) {}
    std::string tag;
    double frame;
    std::vector<double> location; // x, y (and z)
};

inline XMat<struct_avgMeasurements> buffer(std::initializer_list<Slot> slots)
{
    XMat<struct_avgMeasurements> b(1, static_cast<Eigen::Index>(slots.size()));
    Eigen::Index k = 0;
    for (const Slot& s : slots) {
        struct_avgMeasurements& m = b.data()[k++];
        m.Tag = s.tag;
        m.FrameIndex = s.frame;
        if (!s.location.empty()) {
            m.Coordinates.Location = XMat<double>(1, static_cast<Eigen::Index>(s.location.size()));
            for (std::size_t i = 0; i < s.location.size(); ++i)
                m.Coordinates.Location.data()[i] = s.location[i];
        }
    }
    return b;
}

inline XMat<double> row(std::initializer_list<double> values)
{
    XMat<double> m(1, static_cast<Eigen::Index>(values.size()));
    Eigen::Index k = 0;
    for (double v : values)
        m.data()[k++] = v;
    return m;
}

// Copies in storage order, which for a single row or column is the order of its entries.
inline std::vector<double> values(const XMat<double>& m)
{
    return std::vector<double>(m.data(), m.data() + m.size());
}

// Every slot entered in the list its tag names, in buffer order.
inline struct_indices_list_struct listsOf(const XMat<struct_avgMeasurements>& b)
{
    struct_indices_list_struct lists;
    // Positions run from 1 to size and are passed as 1-by-1 matrices; each later slot joins the
    // lists built by the earlier ones.
    for (Eigen::Index k = 1; k <= b.size(); ++k)
        updateIndicesListStruct(XMat<double>(static_cast<double>(k)), b(k).Tag, b, lists);
    return lists;
}

} // namespace OnlineTest
