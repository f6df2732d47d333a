/*
 * Writes a tree of dynamically typed values to a MAT version 5 file through matio, and reads such
 * files back into that tree. Save builds one matio variable per top-level entry with
 * CreateElements, which recurses through CreateElementsInMatFile for nested containers. It writes
 * them to a temporary file beside the target, checks the written file and only then renames it
 * onto the path. LoadImpl refuses a damaged file by its layout and hands each variable to
 * AddElement. AddElement dispatches by class to text, numeric, logical, cell and struct readers
 * that place values by name or position, checking that matio's data holds the declared elements.
 */
#include "Core/Algo/Source/MatFileHandler.h"

#include <matio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "Core/Algo/Source/XalgoError.h"
#include "Libraries/Infra/MatFileLayout.h"

namespace Xalgo {

namespace {

// The message pointer itself is thrown, so a handler sees a const char*.
[[noreturn]] void FailMatFile(const char* text)
{
    throw text;
}

using Type = mapDynamicObjectType;

// Unchecked downcast: the caller must already know the holder's type, as CreateElementsInMatFile
// does through typeMap.
template <typename T>
const T& MatValueOf(const DynamicObjectPtr& holder)
{
    return static_cast<const TypedDynamicObject<T>&>(*holder).value;
}

// The file and why: a debug file that could not be written is told to the
// application with these words.
std::string WriteError(const std::string& path, const std::string& reason)
{
    return "MatContainer - Could not write to file " + path + "! (" + reason + ")";
}

// On scope exit it frees every non-null variable still listed unless disarmed, so a throw midway
// does not leak the variables made so far.
struct VarListGuard {
    std::vector<matvar_t*>& list;
    bool armed = true;
    ~VarListGuard()
    {
        if (!armed)
            return;
        for (matvar_t* v : list)
            if (v != nullptr)
                Mat_VarFree(v);
        list.clear();
    }
};

// matio's null return becomes bad_alloc, so callers never hold a null variable.
matvar_t* Create(const char* name, matio_classes cls, matio_types type, int rank, size_t* dims, void* data,
                 int flags)
{
    matvar_t* v = Mat_VarCreate(name, cls, type, rank, dims, data, flags);
    if (v == nullptr)
        throw std::bad_alloc();
    return v;
}

matvar_t* CreateDouble(const char* name, int rank, size_t* dims, const double* values, std::size_t count)
{
    std::vector<double> data(values, values + count);
    // For zero elements matio is given a null data pointer.
    return Create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, rank, dims, count ? data.data() : nullptr, 0);
}

matvar_t* CreateComplex(const char* name, int rank, size_t* dims, const std::complex<double>* values,
                        std::size_t count)
{
    // matio takes complex data as separate real and imaginary arrays, so the interleaved values
    // are split.
    std::vector<double> re(count), im(count);
    for (std::size_t k = 0; k < count; ++k) {
        re[k] = values[k].real();
        im[k] = values[k].imag();
    }
    mat_complex_split_t split{re.data(), im.data()};
    return Create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, rank, dims, count ? &split : nullptr, MAT_F_COMPLEX);
}

// Places a value read from a file: appended in array mode, by name in
// struct mode.
void Place(DynamicObjContainer& target, const char* name, DynamicObjectPtr holder)
{
    if (target.mode == DynamicObjContainer::ArrayMode)
        target.items.push_back(std::move(holder));
    else if (target.mode == DynamicObjContainer::StructMode)
        target.fields.set(name ? name : "", std::move(holder));
    else
        FailMatFile(Msg::kWrongMode);
}

// Returns a reference into the newly placed holder, so the caller can fill the value after it is
// already in the container.
template <typename T>
T& PlaceNew(DynamicObjContainer& target, const char* name, T value = T())
{
    auto holder = std::make_shared<TypedDynamicObject<T>>(std::move(value));
    T& ref = holder->value;
    Place(target, name, holder);
    return ref;
}

// The elements the dimensions declare. matio may hand over a variable whose
// dimensions declare far more than its data holds, so a product that
// overflows is refused like missing data.
std::size_t ElementCount(const matvar_t* v)
{
    // Dimensions 3 x 4 give 12; rank 0 gives 1.
    std::size_t n = 1;
    for (int k = 0; k < v->rank; ++k)
        if (__builtin_mul_overflow(n, v->dims[k], &n))
            FailMatFile(Msg::kNoVariableData);
    return n;
}

// Refuses a variable whose data (each part of a complex one) holds fewer than
// `count` elements of `width` bytes.
void RequireData(const matvar_t* v, const void* data, std::size_t count, std::size_t width)
{
    if (count == 0)
        return;
    // Dividing nbytes instead of multiplying count by width cannot overflow: 16 bytes of width 8
    // hold 2 elements, so a count of 3 is refused.
    if (data == nullptr || width == 0 || v->nbytes / width < count)
        FailMatFile(Msg::kNoVariableData);
}

// Bytes per character for the types a char variable is stored in; 0 for
// any other type.
std::size_t CharUnitBytes(int type)
{
    switch (type) {
    case MAT_T_UINT8:
    case MAT_T_INT8:
    case MAT_T_UTF8:
        return 1;
    case MAT_T_UINT16:
    case MAT_T_INT16:
    case MAT_T_UTF16:
        return 2;
    case MAT_T_UINT32:
    case MAT_T_INT32:
    case MAT_T_UTF32:
        return 4;
    default:
        return 0;
    }
}

// One code point as one to four UTF-8 bytes; 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One character per element: files written by other tools store characters
// as 16-bit units, so the byte count is not the length.
std::string ReadText(const matvar_t* v)
{
    const std::size_t n = ElementCount(v);
    std::string text;
    if (n == 0)
        return text;
    // UTF-8 text takes its length from nbytes, so only a null pointer is refused there.
    if (v->data_type != MAT_T_UTF8)
        RequireData(v, v->data, n, CharUnitBytes(v->data_type));
    else if (v->data == nullptr)
        FailMatFile(Msg::kNoVariableData);
    switch (v->data_type) {
    case MAT_T_UTF8:
        text.assign(static_cast<const char*>(v->data), v->nbytes);
        break;
    case MAT_T_UINT16:
    case MAT_T_INT16:
    case MAT_T_UTF16: {
        const auto* units = static_cast<const std::uint16_t*>(v->data);
        for (std::size_t k = 0; k < n; ++k)
            AppendUtf8(text, units[k]);
        break;
    }
    case MAT_T_UINT32:
    case MAT_T_INT32:
    case MAT_T_UTF32: {
        const auto* units = static_cast<const std::uint32_t*>(v->data);
        for (std::size_t k = 0; k < n; ++k)
            AppendUtf8(text, units[k]);
        break;
    }
    default:
        // Any other accepted type is read as one byte per character.
        text.assign(static_cast<const char*>(v->data), n);
        break;
    }
    return text;
}

std::string TempNameFor(const std::string& path)
{
    // Atomic, so saves on different threads draw different numbers; with the process id, "out.mat"
    // becomes "out.mat.tmp<pid>_0", and a name that already exists is skipped.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(path);
    for (;;) {
        std::filesystem::path candidate = p;
        candidate += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec))
            return candidate.string();
    }
}

}  // namespace

MatFileHandler::MatFileHandler() = default;
MatFileHandler::~MatFileHandler() = default;

void MatFileHandler::Save(const std::string& path)
{
    const std::string temp = TempNameFor(path);
    // Cleared so that the reason reported reflects only this create.
    errno = 0;
    mat_t* file = Mat_CreateVer(temp.c_str(), nullptr, MAT_FT_MAT5);
    if (file == nullptr)
        throw WriteError(path, Korvat::Infra::MatFileCreateFailureReason(errno));
    errno = 0;
    std::vector<matvar_t*> list;
    bool ok = true;
    std::size_t variables = 0;
    try {
        VarListGuard guard{list};
        CreateElements(file, list, container);
        for (matvar_t*& v : list) {
            if (v == nullptr)
                continue;
            ++variables;
            // A failed write stops the loop; the guard frees the variables not yet written.
            if (Mat_VarWrite(file, v, MAT_COMPRESSION_NONE) != 0)
                ok = false;
            Mat_VarFree(v);
            // Nulled so the guard does not free it a second time.
            v = nullptr;
            if (!ok)
                break;
        }
    } catch (...) {
        Mat_Close(file);
        std::remove(temp.c_str());
        throw;
    }
    if (Mat_Close(file) != 0)
        ok = false;
    // Captured right after closing, before later calls can change errno.
    const int writeError = errno;
    // The written file is checked against the number of variables actually written.
    ok = ok && Korvat::Infra::MatFileWrittenWhole(temp, variables);
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        std::remove(temp.c_str());
        throw WriteError(path, ok ? ec.message() : Korvat::Infra::MatFileWriteFailureReason(writeError));
    }
}

void MatFileHandler::CreateElements(mat_t* file, std::vector<matvar_t*>& list, DynamicObjContainer& source)
{
    // On success the list ends with a null entry and the caller owns it; a throw midway frees what
    // was built.
    list.clear();
    VarListGuard guard{list};
    if (source.mode == DynamicObjContainer::StructMode) {
        for (const auto& [name, holder] : source.fields)
            list.push_back(CreateElementsInMatFile(file, holder, name.c_str(), source));
    } else {
        for (const DynamicObjectPtr& holder : source.items)
            list.push_back(CreateElementsInMatFile(file, holder, nullptr, source));
    }
    list.push_back(nullptr);
    guard.armed = false;
}

matvar_t* MatFileHandler::CreateElementsInMatFile(mat_t* file, const DynamicObjectPtr& holder, const char* name,
                                                  DynamicObjContainer&)
{
    if (!holder)
        FailMatFile(Msg::kNoObject);
    // The case is chosen from the hash of the holder's runtime type.
    const Type::eDynamicObjectType code = typeMap.getType(holder->Type().hash_code());
    size_t scalarDims[2] = {1, 1};
    switch (code) {
    case Type::eBool: {
        // A bool is stored as a one-byte logical.
        std::uint8_t byte = MatValueOf<bool>(holder) ? 1 : 0;
        return Create(name, MAT_C_UINT8, MAT_T_UINT8, 2, scalarDims, &byte, MAT_F_LOGICAL);
    }
    case Type::eInt: {
        std::int32_t value = MatValueOf<int>(holder);
        return Create(name, MAT_C_INT32, MAT_T_INT32, 2, scalarDims, &value, 0);
    }
    case Type::eDouble:
        return CreateDouble(name, 2, scalarDims, &MatValueOf<double>(holder), 1);
    case Type::eComplex:
        return CreateComplex(name, 2, scalarDims, &MatValueOf<std::complex<double>>(holder), 1);
    case Type::eString: {
        const std::string& text = MatValueOf<std::string>(holder);
        size_t dims[2] = {1, text.size()};
        std::vector<char> bytes(text.begin(), text.end());
        // The string's bytes are stored one per character as 1 x N.
        return Create(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, bytes.empty() ? nullptr : bytes.data(), 0);
    }
    case Type::eXMatInt: {
        const XMat<int>& m = MatValueOf<XMat<int>>(holder);
        size_t dims[2] = {static_cast<size_t>(m.rows()), static_cast<size_t>(m.cols())};
        std::vector<std::int32_t> data(m.data(), m.data() + m.size());
        return Create(name, MAT_C_INT32, MAT_T_INT32, 2, dims, data.empty() ? nullptr : data.data(), 0);
    }
    case Type::eXMatDouble: {
        const XMat<double>& m = MatValueOf<XMat<double>>(holder);
        size_t dims[2] = {static_cast<size_t>(m.rows()), static_cast<size_t>(m.cols())};
        return CreateDouble(name, 2, dims, m.data(), static_cast<std::size_t>(m.size()));
    }
    case Type::eXMatComplex: {
        const XMat<std::complex<double>>& m = MatValueOf<XMat<std::complex<double>>>(holder);
        size_t dims[2] = {static_cast<size_t>(m.rows()), static_cast<size_t>(m.cols())};
        return CreateComplex(name, 2, dims, m.data(), static_cast<std::size_t>(m.size()));
    }
    case Type::eCubeDouble: {
        const cube3d<double>& c = MatValueOf<cube3d<double>>(holder);
        size_t dims[3] = {c.d1, c.d2, c.d3};
        return CreateDouble(name, 3, dims, c.data(), c.size());
    }
    case Type::eCubeComplex: {
        const cube3d<std::complex<double>>& c = MatValueOf<cube3d<std::complex<double>>>(holder);
        size_t dims[3] = {c.d1, c.d2, c.d3};
        return CreateComplex(name, 3, dims, c.data(), c.size());
    }
    case Type::eContainer: {
        DynamicObjContainer& child = const_cast<DynamicObjContainer&>(MatValueOf<DynamicObjContainer>(holder));
        std::vector<matvar_t*> parts;
        VarListGuard guard{parts};
        CreateElements(file, parts, child);
        // CreateElements disarmed its own guard, so this one is re-armed to free the parts if
        // creating the parent throws.
        guard.armed = true;
        matvar_t* v = nullptr;
        if (child.mode == DynamicObjContainer::ArrayMode) {
            // Three items give a list of four entries, n = 3 and a 1 x 3 cell; no items give a 0 x
            // 0 cell.
            const std::size_t n = parts.size() - 1;  // without the closing null
            size_t dims[2] = {n ? 1u : 0u, n};
            std::unique_ptr<matvar_t*[]> cells(AllocateDataAndCreatePointerFromVec(parts));
            v = Create(name, MAT_C_CELL, MAT_T_CELL, 2, dims, n ? cells.get() : nullptr, 0);
        } else {
            // Written as a 1x1 structure: a MAT array needs two dimensions.
            std::unique_ptr<matvar_t*[]> fieldVars(AllocateDataAndCreatePointerFromVec(parts));
            v = Create(name, MAT_C_STRUCT, MAT_T_STRUCT, 2, scalarDims, fieldVars.get(), 0);
        }
        // The new variable owns the parts now.
        guard.armed = false;
        return v;
    }
    // Holders of pointer types are refused.
    case Type::ePtrInt:
    case Type::ePtrDouble:
    case Type::ePtrString:
    case Type::ePtrCubeDouble:
    case Type::ePtrCubeComplex:
    case Type::ePtrXMatInt:
    case Type::ePtrXMatDouble:
    case Type::ePtrXMatComplex:
    case Type::ePtrContainer:
        FailMatFile(Msg::kUnknownTypeSave);
    }
    // Reached for any type code not handled above.
    FailMatFile(Msg::kNotSupportedSave);
}

void MatFileHandler::Load(const std::string& path)
{
    LoadImpl(path, nullptr);
}

void MatFileHandler::LoadNames(const std::string& path, std::initializer_list<const char*> names)
{
    std::vector<std::string> list(names.begin(), names.end());
    LoadImpl(path, &list);
}

void MatFileHandler::LoadImpl(const std::string& path, const std::vector<std::string>* names)
{
    std::string p = path;
    // "a.mat" is tried as "a" first, then as "a.mat".
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".mat") == 0)
        p.erase(p.size() - 4);
    mat_t* file = Mat_Open(p.c_str(), MAT_ACC_RDONLY);
    if (file == nullptr)
        file = Mat_Open((p + ".mat").c_str(), MAT_ACC_RDONLY);
    if (file == nullptr)
        throw std::runtime_error("Failed to load mat file: " + path);
    // Closes the file on every exit from here, including the errors thrown below.
    struct Closer {
        mat_t* f;
        ~Closer() { Mat_Close(f); }
    } closer{file};
    struct VarFree {
        void operator()(matvar_t* v) const { Mat_VarFree(v); }
    };
    // matio reads up to a damaged element as up to the end of the file, and
    // fills data it could not read with zeros: a file cut short is refused
    // rather than loaded with variables missing or invented.
    const Korvat::Infra::MatFileLayout layout = Korvat::Infra::ReadMatFileLayout(Mat_GetFilename(file));
    const std::string damaged = "Damaged mat file: " + path;
    if (layout.shape == Korvat::Infra::MatFileShape::Damaged)
        error(damaged);
    if (!layout.refusal.empty())
        error("Mat file " + path + " is refused: " + layout.refusal);
    if (names == nullptr) {
        std::size_t read = 0;
        while (matvar_t* raw = Mat_VarReadNext(file)) {
            std::unique_ptr<matvar_t, VarFree> v(raw);
            AddElement(container, v.get());
            ++read;
        }
        // Fewer variables read than the layout lists means matio stopped early, so the file is
        // refused.
        if (read != layout.elements.size())
            error(damaged);
        return;
    }
    for (const std::string& name : *names) {
        matvar_t* raw = Mat_VarRead(file, name.c_str());
        // A name that is not found ends loading without error; names listed after it are not read.
        if (raw == nullptr)
            return;
        std::unique_ptr<matvar_t, VarFree> v(raw);
        AddElement(container, v.get());
    }
}

void MatFileHandler::AddElement(DynamicObjContainer& target, matvar_t* variable)
{
    const int cls = variable->class_type;
    if (cls > 16)
        FailMatFile(Msg::kUnknownTypeLoad);
    switch (cls) {
    case MAT_C_CELL: {
        DynamicObjContainer& child = PlaceNew<DynamicObjContainer>(target, variable->name);
        child.mode = DynamicObjContainer::ArrayMode;
        // A cell of rank below 2 is read as having no cells.
        const std::size_t count = variable->rank >= 2 ? ElementCount(variable) : 0;
        // Every cell is a pointer in the variable's data; matio indexes them
        // by int.
        RequireData(variable, variable->data, count, sizeof(matvar_t*));
        // Mat_VarGetCell takes an int index, so larger counts are refused.
        if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            FailMatFile(Msg::kNoVariableData);
        for (std::size_t k = 0; k < count; ++k) {
            matvar_t* cell = Mat_VarGetCell(variable, static_cast<int>(k));
            // Missing cells are skipped, so later cells move up in the array.
            if (cell != nullptr)
                AddElement(child, cell);
        }
        return;
    }
    case MAT_C_STRUCT:
        AddDynamicObjContainerElement(target, variable);
        return;
    case MAT_C_CHAR:
        PlaceNew<std::string>(target, variable->name, ReadText(variable));
        return;
    case MAT_C_DOUBLE:
        AddMatElement(target, variable);
        return;
    case MAT_C_UINT8: {
        // Only two-dimensional logical arrays are accepted for this class.
        if (!variable->isLogical || variable->rank != 2)
            FailMatFile(Msg::kNotSupportedCurrently);
        const auto* bytes = static_cast<const std::uint8_t*>(variable->data);
        const std::size_t d0 = variable->dims[0], d1 = variable->dims[1];
        RequireData(variable, bytes, ElementCount(variable), 1);
        // A 1 x 1 logical becomes a plain bool.
        if (d0 * d1 == 1) {
            PlaceNew<bool>(target, variable->name, bytes != nullptr && bytes[0] != 0);
            return;
        }
        XMat<bool> m(d0, d1);
        for (std::size_t k = 0; k < d0 * d1; ++k)
            m(static_cast<Eigen::Index>(k)) = bytes[k] != 0;
        PlaceNew<XMat<bool>>(target, variable->name, std::move(m));
        return;
    }
    default:
        FailMatFile(Msg::kNotImplemented);
    }
}

void MatFileHandler::AddMatElement(DynamicObjContainer& target, matvar_t* variable)
{
    const bool complex = variable->isComplex != 0;
    const double* re = nullptr;
    const double* im = nullptr;
    if (variable->data != nullptr) {
        if (complex) {
            const auto* split = static_cast<const mat_complex_split_t*>(variable->data);
            re = static_cast<const double*>(split->Re);
            im = static_cast<const double*>(split->Im);
        } else {
            re = static_cast<const double*>(variable->data);
        }
    }
    // A variable whose data matio could not read has elements but no data.
    const std::size_t count = ElementCount(variable);
    RequireData(variable, re, count, sizeof(double));
    if (complex)
        RequireData(variable, im, count, sizeof(double));
    // The imaginary array is read only for complex variables.
    auto value = [&](std::size_t k) { return std::complex<double>(re[k], complex ? im[k] : 0.0); };
    if (variable->rank == 2) {
        const std::size_t d0 = variable->dims[0], d1 = variable->dims[1];
        // A 1 x 1 variable is placed as a scalar, not a matrix.
        if (d0 * d1 == 1) {
            if (complex)
                PlaceNew<std::complex<double>>(target, variable->name, value(0));
            else
                PlaceNew<double>(target, variable->name, re[0]);
            return;
        }
        if (complex) {
            XMat<std::complex<double>> m(d0, d1);
            for (std::size_t k = 0; k < d0 * d1; ++k)
                m(static_cast<Eigen::Index>(k)) = value(k);
            PlaceNew<XMat<std::complex<double>>>(target, variable->name, std::move(m));
        } else {
            XMat<double> m(d0, d1);
            std::copy(re, re + d0 * d1, m.data());
            PlaceNew<XMat<double>>(target, variable->name, std::move(m));
        }
        return;
    }
    // Rank 3 or more: the first three dimensions make the cube; elements of
    // later dimensions do not fit it and are left out. A later dimension of 0
    // leaves no elements at all, so the cube is checked against the data too.
    if (variable->rank < 1)
        FailMatFile(Msg::kNoVariableData);
    // Dimensions 2 x 3 x 4 x 5 make a 2 x 3 x 4 cube of 24 elements, and the data must hold at
    // least 24.
    const std::size_t d1 = variable->dims[0];
    const std::size_t d2 = variable->rank > 1 ? variable->dims[1] : 1;
    const std::size_t d3 = variable->rank > 2 ? variable->dims[2] : 1;
    std::size_t n = 0;
    if (__builtin_mul_overflow(d1, d2, &n) || __builtin_mul_overflow(n, d3, &n))
        FailMatFile(Msg::kNoVariableData);
    RequireData(variable, re, n, sizeof(double));
    if (complex)
        RequireData(variable, im, n, sizeof(double));
    if (complex) {
        cube3d<std::complex<double>> c(d1, d2, d3);
        for (std::size_t k = 0; k < n; ++k)
            c[k] = value(k);
        PlaceNew<cube3d<std::complex<double>>>(target, variable->name, std::move(c));
    } else {
        cube3d<double> c(d1, d2, d3);
        if (n > 0)
            std::copy(re, re + n, c.begin());
        PlaceNew<cube3d<double>>(target, variable->name, std::move(c));
    }
}

void MatFileHandler::AddDynamicObjContainerElement(DynamicObjContainer& target, matvar_t* variable)
{
    const unsigned fieldCount = Mat_VarGetNumberOfFields(variable);
    const std::size_t d0 = variable->rank >= 1 ? variable->dims[0] : 0;
    const std::size_t d1 = variable->rank >= 2 ? variable->dims[1] : 1;
    // Each element's fields are pointers in the variable's data.
    std::size_t fieldSlots = 0;
    // A 2 x 3 struct with 4 fields needs 24 field pointers.
    if (__builtin_mul_overflow(ElementCount(variable), std::size_t{fieldCount}, &fieldSlots))
        FailMatFile(Msg::kNoVariableData);
    RequireData(variable, variable->data, fieldSlots, sizeof(matvar_t*));
    // Each element is built whether or not the file holds anything of it.
    if (fieldCount == 0 && ElementCount(variable) > Korvat::Infra::kMaxFieldlessStructElements)
        FailMatFile(Msg::kFieldlessStructArray);
    // A struct array of more than one element becomes a matrix of containers; elements are indexed
    // column-major, so i = 1, j = 2 with d0 = 2 reads element 5.
    if (variable->rank >= 2 && d0 * d1 > 1) {
        if (variable->rank != 2)
            FailMatFile(Msg::kModeNotSupported);
        XMat<DynamicObjContainer>& m = PlaceNew<XMat<DynamicObjContainer>>(target, variable->name,
                                                                            XMat<DynamicObjContainer>(d0, d1));
        for (std::size_t i = 0; i < d0; ++i)
            for (std::size_t j = 0; j < d1; ++j) {
                DynamicObjContainer& element = m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
                for (unsigned f = 0; f < fieldCount; ++f) {
                    matvar_t* field = Mat_VarGetStructFieldByIndex(variable, f, i + j * d0);
                    if (field != nullptr)
                        AddElement(element, field);
                }
            }
        return;
    }
    DynamicObjContainer& child = PlaceNew<DynamicObjContainer>(target, variable->name);
    // An empty struct still places an empty container under its name.
    if (d0 * d1 == 0)
        return;
    for (unsigned f = 0; f < fieldCount; ++f) {
        matvar_t* field = Mat_VarGetStructFieldByIndex(variable, f, 0);
        if (field != nullptr)
            AddElement(child, field);
    }
}

DynamicObjContainer& MatFileHandler::AddEmptyObj(DynamicObjContainer& target, const char* name)
{
    // Checked before placing so that an invalid mode fails without adding anything.
    if (target.mode != DynamicObjContainer::ArrayMode && target.mode != DynamicObjContainer::StructMode)
        FailMatFile(Msg::kWrongMode);
    return PlaceNew<DynamicObjContainer>(target, name);
}

void load(StructBase& record, const std::string& path)
{
    MatFileHandler handler;
    // ".mat" is appended only when it appears nowhere in the path, so a path such as "dir.mat/x"
    // is left as it is.
    const std::string p = path.find(".mat") == std::string::npos ? path + ".mat" : path;
    handler.Load(p);
    // The record is filled from the loaded tree only after the whole file has been read.
    record.ConvFromDynamic(handler.container);
}

}  // namespace Xalgo
