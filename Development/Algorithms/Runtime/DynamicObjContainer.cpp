/*
 * Out-of-line parts of the value tree: the MatlabError throwers, clearing, name lookup and the
 * empty-matrix test.
 */
#include "Algorithms/Runtime/DynamicObjContainer.h"

#include <string>

DynamicObject::~DynamicObject() = default;

namespace DynamicObjDetail {

const char* const kNotSupportedOperation = "DynamicObjContainer: This container type does not support this operation";
const char* const kObjectDoesNotExist = "DynamicObjContainer: object does not exists!";

void throwNotSupportedOperation()
{
    throw MatlabError(kNotSupportedOperation);
}

void throwObjectDoesNotExist()
{
    throw MatlabError(kObjectDoesNotExist);
}

// The digit identifies the type the caller asked for, as chosen by mismatchDigit.
void throwTypeMismatch(int digit)
{
    const std::string text = "DynamicObjContainer: Error! variable type is different than given " + std::to_string(digit);
    throw MatlabError(text.c_str());
}

} // namespace DynamicObjDetail

// Entries are shared, not copied: both containers see in-place changes of a value.
DynamicObjContainer& DynamicObjContainer::operator=(const DynamicObjContainer& other) = default;

DynamicObjContainer::~DynamicObjContainer()
{
    Clear();
}

// Drops this container's references to all entries. Values shared with other containers stay alive
// through their shared_ptr, and mode is left unchanged.
void DynamicObjContainer::Clear()
{
    namedItems.clear();
    items.clear();
    convertedItems.clear();
    rows = 0;
    cols = 0;
}

// The pointer is owned by namedItems and stays valid only while that name keeps the same entry.
DynamicObject* DynamicObjContainer::find(const std::string& name) const
{
    const auto it = namedItems.find(name);
    return it == namedItems.end() ? nullptr : it->second.get();
}

bool DynamicObjContainer::IsEmptyMatrix(const std::string& name)
{
    requireMode(kStructMode);
    const DynamicObject* entry = find(name);
    // False when the name is missing or its entry is not exactly XMat<double>. No conversion is
    // tried, so an empty XMat<bool> reports false.
    return holds<XMat<double>>(entry) && static_cast<const TypedDynamicObject<XMat<double>>*>(entry)->value.size() == 0;
}
