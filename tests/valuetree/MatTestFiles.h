#pragma once

// Raw matio access for the MAT tests: read a file's variables back without our
// reader, and write variables our writer never makes.

#include <matio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ValueTreeTest {

struct MatVarFree {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatVar = std::unique_ptr<matvar_t, MatVarFree>;

// Every variable of the file by name.
inline std::map<std::string, MatVar> readAll(const std::string& path)
{
    std::map<std::string, MatVar> out;
    mat_t* f = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (f == nullptr)
        return out;
    while (matvar_t* v = Mat_VarReadNext(f))
        out[v->name ? v->name : ""] = MatVar(v);
    Mat_Close(f);
    return out;
}

inline std::vector<std::size_t> dimsOf(const matvar_t* v)
{
    return std::vector<std::size_t>(v->dims, v->dims + v->rank);
}

// Writes the variables (taking them over) into a new MAT 5 file.
inline void writeVars(const std::string& path, std::vector<matvar_t*> vars,
                      matio_compression compression = MAT_COMPRESSION_NONE)
{
    mat_t* f = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    for (matvar_t* v : vars) {
        Mat_VarWrite(f, v, compression);
        Mat_VarFree(v);
    }
    Mat_Close(f);
}

template <typename T>
matvar_t* numeric(const char* name, matio_classes cls, matio_types type, std::vector<std::size_t> dims,
                  std::vector<T> data, int flags = 0)
{
    return Mat_VarCreate(name, cls, type, static_cast<int>(dims.size()), dims.data(), data.empty() ? nullptr : data.data(),
                         flags);
}

} // namespace ValueTreeTest
