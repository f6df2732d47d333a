/*
 * Reads named entries of a dynamic container into typed record fields, and writes record fields
 * back, for the fixed set of field types the records use. GetObjValue looks the name up among the
 * container's fields and returns quietly when it is absent. Cell-array targets are filled item by
 * item from the child container. Every other target needs a struct-mode container and a non-null
 * holder, and then takes the container's own typed conversion. Failures are thrown as message
 * strings.
 */
#include "Core/Algo/Source/StructBase.h"

namespace Xalgo {

namespace {

// Messages leave as bare const char* pointers, so callers catch that type.
[[noreturn]] void Fail(const char* text)
{
    throw text;
}

template <typename T>
struct IsCellArray : std::false_type {};
template <typename T>
struct IsCellArray<CellArray<T>> : std::true_type {};

// Items of a cell child, read into a list that only grows.
template <typename E>
void ReadCells(DynamicObjContainer& outer, DynamicObjectPtr& holder, CellArray<E>& cells)
{
    // The holder must hold a container whose items list the cells in order.
    DynamicObjContainer& child = outer.getTypedObject<DynamicObjContainer>(holder);
    for (std::size_t i = 0; i < child.items.size(); ++i) {
        // With three cells already held and a two-item child, cells 0 and 1 are overwritten and
        // cell 2 keeps its earlier value.
        if (cells.size() < i + 1)
            cells.resize(i + 1);
        const DynamicObjectPtr& item = child.items[i];
        if (!item)
            Fail(Msg::kNoObject);
        if constexpr (std::is_same_v<E, XMat<double>>) {
            // A single number is a 1x1 matrix; the widened copy belongs to the
            // outer container.
            cells[i] = outer.getTypedObject<XMat<double>>(item);
        } else {
            // Items other than matrices must hold exactly E; a stored value of another type fails
            // even if it would convert, and the static_cast below relies on this check.
            if (item->Type() != typeid(E))
                Fail(Msg::kWrongType);
            cells[i] = static_cast<TypedDynamicObject<E>&>(*item).value;
        }
    }
}

}  // namespace

template <typename T>
void StructBase::GetObjValue(DynamicObjContainer& container, const std::string& name, T& target)
{
    DynamicObjectPtr* holder = container.fields.find(name);
    if (holder == nullptr)
        return;
    // The cell path reads the holder's items directly, without the struct-mode and null-holder
    // checks the other targets get.
    if constexpr (IsCellArray<T>::value) {
        ReadCells(container, *holder, target);
    } else {
        if (container.mode != DynamicObjContainer::StructMode)
            Fail(Msg::kWrongMode);
        if (!*holder)
            Fail(Msg::kNoObject);
        target = container.getTypedObject<T>(*holder);
    }
}

// GetObjValue is defined only in this file, so a target type outside this list fails to link.
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, double&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, bool&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, std::string&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, std::complex<double>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, XMat<double>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, XMat<std::complex<double>>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, XMat<bool>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, cube3d<double>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, CellArray<double>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, CellArray<std::string>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&, CellArray<XMat<double>>&);
template void StructBase::GetObjValue(DynamicObjContainer&, const std::string&,
                                      CellArray<cube3d<std::complex<double>>>&);

namespace RecordIO {

#define XALGO_WRITE_LEAF(T)                                                     \
    void WriteField(DynamicObjContainer& c, const std::string& name, const T& v) \
    {                                                                           \
        c.AddObjValue(name, v);                                                 \
    }
XALGO_WRITE_LEAF(double)
XALGO_WRITE_LEAF(bool)
XALGO_WRITE_LEAF(std::string)
XALGO_WRITE_LEAF(std::complex<double>)
XALGO_WRITE_LEAF(XMat<double>)
XALGO_WRITE_LEAF(XMat<std::complex<double>>)
XALGO_WRITE_LEAF(XMat<bool>)
XALGO_WRITE_LEAF(cube3d<double>)
XALGO_WRITE_LEAF(CellArray<double>)
XALGO_WRITE_LEAF(CellArray<std::string>)
XALGO_WRITE_LEAF(CellArray<XMat<double>>)
XALGO_WRITE_LEAF(CellArray<cube3d<std::complex<double>>>)
#undef XALGO_WRITE_LEAF

}  // namespace RecordIO

}  // namespace Xalgo
