#pragma once

#include "Core/Algo/Source/DynamicObjContainer.h"
#include "Core/Algo/Source/StructBase.h"

#include <initializer_list>
#include <string>
#include <vector>

typedef struct _mat_t mat_t;
struct matvar_t;

namespace Xalgo {

// Writes a value tree to a MAT file (version 5, one variable per entry) and
// reads MAT files into one.
class MatFileHandler {
public:
    DynamicObjContainer container;
    mapDynamicObjectType typeMap;

    MatFileHandler();
    ~MatFileHandler();

    // Writes every entry of the container. The file is written next to its
    // final name and moved into place only once complete, so a failed save
    // leaves an earlier file as it was. Failures throw std::string
    // "MatContainer - Could not write to file <path>! (<reason>)" or the
    // engine's type texts.
    void Save(const std::string& path);

    // Reads every variable, or only the named ones (stopping at the first
    // name the file lacks). "x.mat" and "x" both try "x" first, then
    // "x.mat". Loaded variables replace entries of the same name.
    void Load(const std::string& path);
    template <typename... Names>
    void Load(const std::string& path, const char* first, Names... rest)
    {
        LoadNames(path, {first, rest...});
    }

    void CreateElements(mat_t* file, std::vector<matvar_t*>& list, DynamicObjContainer& source);
    matvar_t* CreateElementsInMatFile(mat_t* file, const DynamicObjectPtr& holder, const char* name,
                                      DynamicObjContainer& source);
    static void AddElement(DynamicObjContainer& target, matvar_t* variable);
    static void AddMatElement(DynamicObjContainer& target, matvar_t* variable);
    static void AddDynamicObjContainerElement(DynamicObjContainer& target, matvar_t* variable);
    // Array mode: appends a fresh struct-mode child; struct mode: stores one
    // under name.
    static DynamicObjContainer& AddEmptyObj(DynamicObjContainer& target, const char* name);

    template <typename T>
    static T* AllocateDataAndCreatePointerFromVec(const std::vector<T>& values)
    {
        T* data = new T[values.size()];
        for (std::size_t k = 0; k < values.size(); ++k)
            data[k] = values[k];
        return data;
    }

private:
    void LoadNames(const std::string& path, std::initializer_list<const char*> names);
    void LoadImpl(const std::string& path, const std::vector<std::string>* names);
};

// Loads a MAT file (".mat" is appended when the path holds no ".mat") and
// reads its top-level variables as the record's fields.
void load(StructBase& record, const std::string& path);
template <typename... Names>
void load(StructBase& record, const std::string& path, const char* first, Names... rest)
{
    MatFileHandler handler;
    const std::string p = path.find(".mat") == std::string::npos ? path + ".mat" : path;
    handler.Load(p, first, rest...);
    record.ConvFromDynamic(handler.container);
}

}  // namespace Xalgo
