#pragma once

#include "Core/Algo/Source/DynamicObjContainer.h"

#include <string>
#include <type_traits>

namespace Xalgo {

// Base of the engine's records. Records derive from it non-publicly and are
// never deleted through it; code that hands a record on as a StructBase
// converts it explicitly (AsStructBase).
class StructBase {
public:
    virtual void ConvFromDynamic(DynamicObjContainer&) {}
    virtual void ConvToDynamic(DynamicObjContainer&) {}

    // Reads the named entry into target; an absent name leaves target as it
    // was. Targets: double, bool, std::string, std::complex<double>,
    // XMat<double>, XMat<std::complex<double>>, XMat<bool>, cube3d<double>,
    // and cell arrays of double, std::string, XMat<double> and
    // cube3d<std::complex<double>>.
    template <typename T>
    static void GetObjValue(DynamicObjContainer& container, const std::string& name, T& target);

    // Reads the named child structure into a record.
    template <typename R>
    static void GetStructValue(DynamicObjContainer& container, const std::string& name, R& record)
    {
        if (!container.HasField(name))
            return;
        record.ConvFromDynamic(container.GetObj<DynamicObjContainer>(name));
    }

    // Reads a structure array into a matrix of records. Same element count:
    // the records stay and are overwritten field by field; another count:
    // the matrix is refilled with default records first.
    template <typename R>
    static void GetStructValue(DynamicObjContainer& container, const std::string& name, XMat<R>& records)
    {
        if (!container.HasField(name))
            return;
        XMat<DynamicObjContainer>& stored = container.GetObj<XMat<DynamicObjContainer>>(name);
        records.resize(stored.rows(), stored.cols());
        for (Eigen::Index i = 0; i < stored.rows(); ++i)
            for (Eigen::Index j = 0; j < stored.cols(); ++j)
                records(i, j).ConvFromDynamic(stored(i, j));
    }

protected:
    StructBase() = default;
    StructBase(const StructBase&) = default;
    StructBase& operator=(const StructBase&) = default;
    ~StructBase() = default;
};

// Field conversion by member type, shared by every record.
namespace RecordIO {

void WriteField(DynamicObjContainer& c, const std::string& name, const double& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const bool& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const std::string& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const std::complex<double>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const XMat<double>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const XMat<std::complex<double>>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const XMat<bool>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const cube3d<double>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const CellArray<double>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const CellArray<std::string>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const CellArray<XMat<double>>& v);
void WriteField(DynamicObjContainer& c, const std::string& name, const CellArray<cube3d<std::complex<double>>>& v);

template <typename R>
    requires std::is_base_of_v<StructBase, R>
void WriteField(DynamicObjContainer& c, const std::string& name, R& record)
{
    record.ConvToDynamic(c.AddEmptyObj<DynamicObjContainer>(name));
}

template <typename R>
    requires std::is_base_of_v<StructBase, R>
void WriteField(DynamicObjContainer& c, const std::string& name, CellArray<R>& records)
{
    DynamicObjContainer& child = c.AddEmptyObj<DynamicObjContainer>(name);
    child.mode = DynamicObjContainer::ArrayMode;
    child.items.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].ConvToDynamic(child.AddEmptyObj<DynamicObjContainer>(i));
}

template <typename T>
void ReadField(DynamicObjContainer& c, const std::string& name, T& target)
{
    if constexpr (std::is_base_of_v<StructBase, T>)
        StructBase::GetStructValue(c, name, target);
    else
        StructBase::GetObjValue(c, name, target);
}

// A list of records takes exactly the child's item count.
template <typename R>
    requires std::is_base_of_v<StructBase, R>
void ReadField(DynamicObjContainer& c, const std::string& name, CellArray<R>& records)
{
    if (!c.HasField(name))
        return;
    DynamicObjContainer& child = c.GetObj<DynamicObjContainer>(name);
    records.resize(child.items.size());
    for (std::size_t i = 0; i < child.items.size(); ++i)
        records[i].ConvFromDynamic(child.GetObj<DynamicObjContainer>(i));
}

}  // namespace RecordIO

}  // namespace Xalgo
