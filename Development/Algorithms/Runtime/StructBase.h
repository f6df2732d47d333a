#pragma once

// Base of the online engine's records and the readers their ConvFromDynamic uses.
// Readers are tolerant: a field the container lacks, or one stored as MATLAB's []
// (an empty double matrix), leaves a leaf member as it was.

#include <string>
#include <type_traits>
#include <utility>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/DynamicObjContainer.h"
#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

class StructBase
{
public:
    virtual ~StructBase();
    virtual void ConvFromDynamic(DynamicObjContainer& container);
    virtual void ConvToDynamic(DynamicObjContainer& container);

    // One leaf or cell field of a record, read by its MATLAB name.
    template <typename T> static void GetObjValue(DynamicObjContainer& container, const std::string& name, T& target)
    {
        DynamicObject* entry = presentField(container, name);
        if (entry == nullptr || isEmptyDouble(entry))
            return;
        if constexpr (DynamicObjDetail::IsCellArray<T>::value) {
            DynamicObjContainer& child = container.getTypedObject<DynamicObjContainer>(entry);
            readCell(container, child, target);
        } else {
            assignLeaf(target, container.getTypedObject<T>(entry));
        }
    }

    // A nested record. [] resets it to its cleared state; a struct fills it
    // without clearing it first, so fields the struct lacks keep their values.
    template <typename T> static void GetStructValue(DynamicObjContainer& container, const std::string& name, T& member)
    {
        if (!container.contains(name))
            return;
        if (container.IsEmptyMatrix(name)) {
            member = T(EmptyMatrix());
            return;
        }
        DynamicObjContainer& child = container.GetObj<DynamicObjContainer>(name);
        member.ConvFromDynamic(child);
    }

    // A cell array of records: sized by the cell's dimensions, not its item count.
    template <typename T>
    static void GetStructValue(DynamicObjContainer& container, const std::string& name, CellArray<T>& member)
    {
        if (!container.contains(name))
            return;
        DynamicObjContainer& child = container.GetObj<DynamicObjContainer>(name);
        const std::uint64_t count = child.rows * child.cols;
        member.rows = child.rows;
        member.cols = child.cols;
        member.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            if (k >= child.items.size())
                DynamicObjDetail::throwObjectDoesNotExist();
            DynamicObject* item = child.items[static_cast<std::size_t>(k)].get();
            T& element = member[static_cast<std::size_t>(k)];
            if (isEmptyDouble(item)) {
                element = T(EmptyMatrix());
                continue;
            }
            if (child.mode != DynamicObjContainer::kCellMode)
                DynamicObjDetail::throwNotSupportedOperation();
            element.ConvFromDynamic(child.getTypedObject<DynamicObjContainer>(item));
        }
    }

    // A matrix of records (a MATLAB structure array); each element is cleared
    // before it is read.
    template <typename T> static void GetStructValue(DynamicObjContainer& container, const std::string& name, XMat<T>& member)
    {
        if (!container.contains(name))
            return;
        if (container.IsEmptyMatrix(name)) {
            member = XMat<T>();
            return;
        }
        XMat<DynamicObjContainer>& source = container.GetObj<XMat<DynamicObjContainer>>(name);
        member.resize(source.rows(), source.cols());
        for (Eigen::Index i = 0; i < source.rows(); ++i)
            for (Eigen::Index j = 0; j < source.cols(); ++j) {
                member(i, j).clear();
                member(i, j).ConvFromDynamic(source(i, j));
            }
    }

private:
    // The entry under name, or null when the name is absent; a present name needs
    // a struct-mode container.
    static DynamicObject* presentField(DynamicObjContainer& container, const std::string& name);
    static bool isEmptyDouble(const DynamicObject* entry);

    template <typename T, typename S> static void assignLeaf(T& target, const S& source)
    {
        if constexpr (DynamicObjDetail::IsCube<T>::value) {
            // The guard words of the member stay as they are.
            target.assign(source.begin(), source.end());
            target.d1 = source.d1;
            target.d2 = source.d2;
            target.d3 = source.d3;
        } else {
            target = source;
        }
    }

    template <typename E>
    static void readCell(DynamicObjContainer& outer, DynamicObjContainer& child, CellArray<E>& target)
    {
        for (std::size_t i = 0; i < child.items.size(); ++i) {
            DynamicObject* item = child.items[i].get();
            if constexpr (DynamicObjDetail::IsCellArray<E>::value) {
                DynamicObjContainer& inner = DynamicObjContainer::exactValue<DynamicObjContainer>(item);
                readCell(outer, inner, target(i + 1));
            } else if constexpr (std::is_same_v<E, EmptyMatrix> || std::is_same_v<E, std::string>) {
                const E& value = DynamicObjContainer::exactValue<E>(item);
                target(i + 1) = value;
            } else {
                const E& value = outer.getTypedObject<E>(item);
                assignLeaf(target(i + 1), value);
            }
        }
    }
};
