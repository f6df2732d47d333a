#include "Algorithms/Online/Driver/BufferSlots.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Algorithms/Runtime/MatlabError.h"

namespace BufferSlots {

namespace {

Eigen::Index checkedIndex(const XMat<struct_avgMeasurements>& buffer, double position)
{
    if (!(position >= 1) || position > static_cast<double>(buffer.size()) || std::floor(position) != position) {
        char text[160];
        std::snprintf(text, sizeof text, "Measurement buffer position %g is outside the buffer of %lld slots",
                      position, static_cast<long long>(buffer.size()));
        throw MatlabError(text);
    }
    return static_cast<Eigen::Index>(position);
}

// The buffer row grows by one slot a frame while every frame is kept. Eigen
// sizes a matrix's storage exactly, so growing through it allocates the whole
// row again and hands every record over: each frame would cost the whole
// buffer. The row's storage is therefore given room to grow into, twice its
// length when it runs out (the block's usable size tells how much room it has,
// so no count is kept beside the matrix), and the row's dimensions are set in
// its Eigen storage, which offers no other way to change them without
// reallocating. Explicit instantiation may name private members; the tags
// below give those member pointers to this file alone.
using SlotRecord = struct_avgMeasurements;
using SlotRow = XMat<SlotRecord>::Base;
using SlotStorage = Eigen::DenseStorage<SlotRecord, Eigen::Dynamic, Eigen::Dynamic, Eigen::Dynamic, 0>;
static_assert(EIGEN_MALLOC_ALREADY_ALIGNED, "the buffer's room is sized with the system allocator's block sizes");

struct RowStorageMember
{
    using type = SlotStorage Eigen::PlainObjectBase<SlotRow>::*;
    friend type memberOf(RowStorageMember);
};
struct RowDataMember
{
    using type = SlotRecord* SlotStorage::*;
    friend type memberOf(RowDataMember);
};
struct RowRowsMember
{
    using type = Eigen::Index SlotStorage::*;
    friend type memberOf(RowRowsMember);
};
struct RowColsMember
{
    using type = Eigen::Index SlotStorage::*;
    friend type memberOf(RowColsMember);
};
template <typename Tag, typename Tag::type Member> struct GrantMember
{
    friend typename Tag::type memberOf(Tag) { return Member; }
};
template struct GrantMember<RowStorageMember, &Eigen::PlainObjectBase<SlotRow>::m_storage>;
template struct GrantMember<RowDataMember, &SlotStorage::m_data>;
template struct GrantMember<RowRowsMember, &SlotStorage::m_rows>;
template struct GrantMember<RowColsMember, &SlotStorage::m_cols>;

std::size_t slotRoom(const SlotRecord* data)
{
    return data == nullptr ? 0 : malloc_usable_size(const_cast<SlotRecord*>(data)) / sizeof(SlotRecord);
}

} // namespace

struct_avgMeasurements& slot(XMat<struct_avgMeasurements>& buffer, double position)
{
    return buffer.data()[checkedIndex(buffer, position) - 1];
}

const struct_avgMeasurements& slot(const XMat<struct_avgMeasurements>& buffer, double position)
{
    return buffer.data()[checkedIndex(buffer, position) - 1];
}

struct_avgMeasurements& append(XMat<struct_avgMeasurements>& buffer)
{
    if (buffer.rows() > 1)
        throw MatlabError("Expecting the measurement buffer to be a row");
    // A 0 x n matrix grows to 1 x (n + 1) default slots, as the matrix runtime does it.
    if (buffer.rows() == 0 && buffer.cols() != 0)
        return buffer(buffer.cols() + 1);
    SlotStorage& storage = static_cast<SlotRow&>(buffer).*memberOf(RowStorageMember{});
    SlotRecord*& data = storage.*memberOf(RowDataMember{});
    const auto n = static_cast<std::size_t>(buffer.size());
    if (slotRoom(data) < n + 1) {
        const std::size_t room = std::max<std::size_t>(8, 2 * (n + 1));
        auto* grown = static_cast<SlotRecord*>(Eigen::internal::aligned_malloc(room * sizeof(SlotRecord)));
        // A record's swap exchanges its buffers; its move assignment would copy them.
        for (std::size_t k = 0; k < n; ++k) {
            new (grown + k) SlotRecord();
            grown[k].swap(data[k]);
        }
        for (std::size_t k = 0; k < n; ++k)
            data[k].~SlotRecord();
        Eigen::internal::aligned_free(data);
        data = grown;
    }
    new (data + n) SlotRecord();
    storage.*memberOf(RowRowsMember{}) = 1;
    storage.*memberOf(RowColsMember{}) = static_cast<Eigen::Index>(n + 1);
    return data[n];
}

XMat<double>& listOf(struct_indices_list_struct& lists, int code)
{
    // Codes in the order of the tag keywords: reserved for leakage, leakage,
    // reserved for measurement, measurement, buffered, collectmeasurement,
    // measurementbeforelkgsubtraction, trb_training.
    switch (code) {
    case 26: return lists.reserved_for_leakage;
    case 27: return lists.leakage;
    case 28: return lists.reserved_for_measurement;
    case 29: return lists.measurement;
    case 30: return lists.buffered;
    case 31: return lists.collect_measurement;
    case 32: return lists.measurement_before_lkg_subtraction;
    case 33: return lists.trb_training;
    default: throw MatlabError("internal bug - no index list for this tag code");
    }
}

const XMat<double>& listOf(const struct_indices_list_struct& lists, int code)
{
    return listOf(const_cast<struct_indices_list_struct&>(lists), code);
}

} // namespace BufferSlots
