/*
 * Out-of-line helpers used when generated records are read from the dynamic value tree: the
 * pointer-error throw, looking up a named entry, recognising the empty forms a MAT file produces,
 * and reading a cell of cells of matrices.
 */
#include "Algorithms/Records/RecordFields.h"

#include <string>

namespace RecordFields {

void throwIllegalPointer(const char* recordName)
{
    throw MatlabError((std::string("Illegal pointer assignment of ") + recordName).c_str());
}

DynamicObject* presentEntry(DynamicObjContainer& container, const char* name)
{
    // A missing name gives null; a name that is present in a non-struct container, or that cannot
    // be found, throws.
    if (!container.contains(name))
        return nullptr;
    if (container.mode != DynamicObjContainer::kStructMode)
        DynamicObjDetail::throwNotSupportedOperation();
    DynamicObject* entry = container.find(name);
    if (entry == nullptr)
        DynamicObjDetail::throwObjectDoesNotExist();
    return entry;
}

bool isEmptyDouble(const DynamicObject* entry)
{
    // True only for a double matrix with no elements; an empty value of any other type gives
    // false.
    return DynamicObjContainer::holds<XMat<double>>(entry) &&
           static_cast<const TypedDynamicObject<XMat<double>>*>(entry)->value.size() == 0;
}

bool isFieldlessStruct(const DynamicObject* entry)
{
    if (!DynamicObjContainer::holds<DynamicObjContainer>(entry))
        return false;
    const DynamicObjContainer& value = static_cast<const TypedDynamicObject<DynamicObjContainer>*>(entry)->value;
    return value.mode == DynamicObjContainer::kStructMode && value.namedItems.empty();
}

void readListOfMatrixLists(DynamicObjContainer& container, const char* name, CellArray<CellArray<XMat<double>>>& target)
{
    DynamicObject* entry = presentEntry(container, name);
    // A missing entry or a [] leaves the target exactly as it was.
    if (entry == nullptr || isEmptyDouble(entry))
        return;
    DynamicObjContainer& outer = container.getTypedObject<DynamicObjContainer>(entry);
    for (std::size_t i = 0; i < outer.items.size(); ++i) {
        DynamicObjContainer& inner = outer.getTypedObject<DynamicObjContainer>(outer.items[i].get());
        for (std::size_t j = 0; j < inner.items.size(); ++j) {
            const XMat<double>& matrix = inner.getTypedObject<XMat<double>>(inner.items[j].get());
            // Indexing is 1-based and grows the lists as needed, so an inner list with no matrices
            // adds nothing. Elements past those read, and ones already present, are kept.
            target(i + 1)(j + 1) = matrix;
        }
    }
}

} // namespace RecordFields
