#include "Libraries/LibraryServices/SlotListWithId.h"

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

namespace Korvat {

// The map keeps bare numbers, not the issued ids: an entry holding a
// reference to its own pool would keep the pool alive for ever unless its
// owner remembered to clean it.
struct SlotIdMap::Map {
    boost::bimap<boost::bimaps::set_of<int32_t>, boost::bimaps::set_of<int>> ids;
};

SlotIdMap::SlotIdMap() : map_(std::make_unique<Map>()) {}

SlotIdMap::~SlotIdMap() = default;

int SlotIdMap::SlotOf(const SlotId& id) const
{
    const auto it = map_->ids.left.find(id.Value());
    if (it == map_->ids.left.end()) throw std::invalid_argument("Invalid id");
    return it->second;
}

bool SlotIdMap::Contains(int32_t number) const
{
    return map_->ids.left.find(number) != map_->ids.left.end();
}

void SlotIdMap::Insert(int32_t number, int slot)
{
    map_->ids.insert({number, slot});
}

void SlotIdMap::EraseSlot(int slot)
{
    map_->ids.right.erase(slot);
}

void SlotIdMap::Clear()
{
    map_->ids.clear();
}

}  // namespace Korvat
