#pragma once

// Moves a value tree to and from a MAT file (version 5) through matio: one MAT
// variable per top-level entry of `container`.
//
// MAT files come from outside (configuration files, replayed recordings), so the
// reader checks every variable's data against its dimensions before it copies
// anything, and refuses the classes and shapes it has no reading for.

#include <matio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Algorithms/Runtime/DynamicObjContainer.h"
#include "Algorithms/Runtime/mapDynamicObjectType.h"

class MatFileHandler
{
public:
    DynamicObjContainer container;
    mapDynamicObjectType typeMap;

    MatFileHandler();
    ~MatFileHandler();
    MatFileHandler(const MatFileHandler&) = delete;
    MatFileHandler& operator=(const MatFileHandler&) = delete;

    // Writes `container` to path (no extension added), uncompressed. The file at
    // path is replaced only once every variable has been written.
    void Save(const std::string& path);

    // Adds every variable of the file to `container`. "cfg.mat" first tries "cfg",
    // then "cfg.mat"; "cfg" tries "cfg", then "cfg.mat".
    void Load(const std::string& path);

    // Writer steps; the variables handed out belong to the caller (Mat_VarFree).
    // `list` ends with a null handle, as matio expects of a field list.
    void CreateElements(mat_t* file, std::vector<matvar_t*>& list, DynamicObjContainer& source);
    matvar_t* CreateElementsInMatFile(mat_t* file, std::shared_ptr<DynamicObject>& value, const char* name,
                                      DynamicObjContainer& owner);

    // New arrays (new[]) holding a copy of the source; the caller releases them.
    template <typename T> static T* AllocateDataAndCreatePointerFromVecPtr(const T* source, unsigned long count)
    {
        T* out = new T[count];
        std::copy(source, source + count, out);
        return out;
    }
    template <typename T> static T* AllocateDataAndCreatePointerFromVec(const std::vector<T>& source)
    {
        return AllocateDataAndCreatePointerFromVecPtr(source.data(), static_cast<unsigned long>(source.size()));
    }

    // Reader steps: one variable into target (stored under its name in a struct-mode
    // target, appended in a cell-mode one). `complexFlag` stores real data as complex.
    void AddElement(DynamicObjContainer& target, matvar_t* variable, bool complexFlag);
    void AddMatElement(DynamicObjContainer& target, matvar_t* variable, bool complexFlag);
    void AddMatFloatElement(DynamicObjContainer& target, matvar_t* variable, bool complexFlag);
    void AddBoolMatElement(DynamicObjContainer& target, matvar_t* variable);
    void AddUint8CubeElement(DynamicObjContainer& target, matvar_t* variable);
    void AddUint16MatElement(DynamicObjContainer& target, matvar_t* variable, bool unused);
    void AddInt8MatElement(DynamicObjContainer& target, matvar_t* variable, bool unused);
    void AddStringElement(DynamicObjContainer& target, matvar_t* variable);
    void AddCellArrayContainerElement(DynamicObjContainer& target, matvar_t* variable);
    void AddDynamicObjContainerElement(DynamicObjContainer& target, matvar_t* variable);

    // A new empty T placed in target as the reader places every value.
    template <typename T> static T& AddEmptyObj(DynamicObjContainer& target, const char* name)
    {
        auto holder = std::make_shared<TypedDynamicObject<T>>();
        T& value = holder->value;
        place(target, name, std::move(holder));
        return value;
    }

private:
    static void place(DynamicObjContainer& target, const char* name, std::shared_ptr<DynamicObject> holder);
    template <typename T> void readNumeric(DynamicObjContainer& target, matvar_t* variable, bool complexFlag);
    template <typename T> void readSmallInteger(DynamicObjContainer& target, matvar_t* variable);
    matvar_t* createStructArray(mat_t* file, const char* name, XMat<DynamicObjContainer>& elements);
    matvar_t* createCell(mat_t* file, const char* name, DynamicObjContainer& cell);
};
