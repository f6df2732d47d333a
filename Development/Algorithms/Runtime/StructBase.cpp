/*
 * Holds the out-of-line parts of StructBase: empty conversion hooks and the two lookups the
 * header's readers call before reading a field.
 */
#include "Algorithms/Runtime/StructBase.h"

StructBase::~StructBase() = default;

void StructBase::ConvFromDynamic(DynamicObjContainer&) {}

void StructBase::ConvToDynamic(DynamicObjContainer&) {}

DynamicObject* StructBase::presentField(DynamicObjContainer& container, const std::string& name)
{
    DynamicObject* entry = container.find(name);
    // An absent name returns null before the mode check. A present name throws unless the
    // container is in struct mode and the entry exists.
    if (!container.contains(name))
        return nullptr;
    if (container.mode != DynamicObjContainer::kStructMode)
        DynamicObjDetail::throwNotSupportedOperation();
    if (entry == nullptr)
        DynamicObjDetail::throwObjectDoesNotExist();
    return entry;
}

bool StructBase::isEmptyDouble(const DynamicObject* entry)
{
    return DynamicObjContainer::holds<XMat<double>>(entry) &&
           static_cast<const TypedDynamicObject<XMat<double>>*>(entry)->value.size() == 0;
}
