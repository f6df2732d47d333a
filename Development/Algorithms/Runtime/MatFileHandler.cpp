/*
 * Saves a DynamicObjContainer tree to a MAT5 file through matio and loads one back. On saving,
 * CreateElements turns each entry into a matio variable by way of CreateElementsInMatFile, which
 * dispatches on the entry's type code and recurses through createCell and createStructArray. The
 * file is written under a temporary name and renamed only after it checks whole. On loading, a
 * layout pass over the file gives each variable a budget of stored bytes; AddElement then checks
 * the variable's class and data against that budget before dispatching to a typed reader. The
 * complex split buffers and the byte budget are thread-local state that Save and Load reset.
 */
#include "Algorithms/Runtime/MatFileHandler.h"

#include <cerrno>
#include <climits>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Libraries/Infra/MatFileLayout.h"

namespace {

const char* const kTypeNotSupported = "DynamicObjContainer: Type is not supported!";
const char* const kUnknownType = "DynamicObjContainer: Unknown type!";
const char* const kUnknownClass = "DynamicObjContainer: Unknown type";
const char* const kNotSupportedCurrently = "DynamicObjContainer: Not supported currently";
const char* const kNotImplemented = "DynamicObjContainer: Not implemented yet!";
const char* const kModeNotSupported = "DynamicObjContainer: This mode is not supported";
const char* const kMalformed = "DynamicObjContainer: Variable data does not match its dimensions";
const char* const kRankBelowTwo = "DynamicObjContainer: Variables of rank below 2 are not supported";
const char* const kEmptyStructWithFields = "DynamicObjContainer: A structure array without elements cannot hold fields";
const char* const kUnequalStructElements = "DynamicObjContainer: Elements of a structure array must have the same fields";
const char* const kFieldlessStructArray =
    "DynamicObjContainer: A structure array without fields may hold at most 65536 elements";

// Marked noreturn, so switch defaults and checks that call it need no return value after them.
[[noreturn]] void fail(const char* text)
{
    throw MatlabError(text);
}

// The file and why: the words reach the application.
[[noreturn]] void failWrite(const std::string& path, const std::string& reason)
{
    const std::string text = "DynamicObjContainer: MatContainer - Could not write to file " + path + "! (" + reason + ")";
    throw MatlabError(text.c_str());
}

// Variables built but not yet handed to matio or to a caller are freed on the
// way out of a failure.
class VarList
{
public:
    VarList() = default;
    VarList(const VarList&) = delete;
    VarList& operator=(const VarList&) = delete;
    // Frees every variable still listed. Once a parent struct or cell has been created over the
    // list, release() is called so those variables are reached only through the parent.
    ~VarList()
    {
        for (matvar_t* v : vars)
            Mat_VarFree(v);
    }
    void add(matvar_t* v) { vars.push_back(v); }
    // Exposes the vector so callers can append the nullptr terminator matio expects and pass
    // data() as a field or cell array.
    std::vector<matvar_t*>& list() { return vars; }
    // matio took the variables over.
    void release() { vars.clear(); }

private:
    std::vector<matvar_t*> vars;
};

struct VarFree {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using VarPtr = std::unique_ptr<matvar_t, VarFree>;

// dims is taken by value and outlives the call. A null result from matio becomes the "Type is not
// supported" error.
matvar_t* create(const char* name, matio_classes cls, matio_types type, std::vector<std::size_t> dims, const void* data,
                 int flags)
{
    matvar_t* v = Mat_VarCreate(name, cls, type, static_cast<int>(dims.size()), dims.data(), const_cast<void*>(data),
                                flags);
    if (v == nullptr)
        fail(kTypeNotSupported);
    return v;
}

std::vector<std::size_t> dims2(Eigen::Index rows, Eigen::Index cols)
{
    return {static_cast<std::size_t>(rows), static_cast<std::size_t>(cols)};
}

template <typename T> std::vector<std::size_t> dims3(const cube3d<T>& c)
{
    return {static_cast<std::size_t>(c.d1), static_cast<std::size_t>(c.d2), static_cast<std::size_t>(c.d3)};
}

// The cast is unchecked: callers must have matched the type code for T first.
template <typename T> const T& valueOf(const std::shared_ptr<DynamicObject>& entry)
{
    return static_cast<const TypedDynamicObject<T>*>(entry.get())->value;
}

// No MAT_F_DONT_COPY_DATA flag here, so matio copies and a temporary such as a widened vector may
// die after the call.
template <typename T> matvar_t* plain(const char* name, matio_classes cls, matio_types type, std::vector<std::size_t> dims,
                                      const T* data, std::size_t count, int flags = 0)
{
    return create(name, cls, type, std::move(dims), count == 0 ? nullptr : data, flags);
}

// Arrays the container holds are handed to matio as they are: it copies
// whatever it is given otherwise, and the container stays untouched until
// the variables are written and freed.
template <typename T> matvar_t* borrowed(const char* name, matio_classes cls, matio_types type,
                                         std::vector<std::size_t> dims, const T* data, std::size_t count)
{
    // An empty array passes no pointer and no flag, so matio keeps nothing borrowed for it.
    return create(name, cls, type, std::move(dims), count == 0 ? nullptr : data, count == 0 ? 0 : MAT_F_DONT_COPY_DATA);
}

// Complex arrays are split into halves that live until the save ends. The
// halves keep their room from save to save on the thread, so a frame saved
// every few milliseconds does not fault in fresh pages each time.
struct SplitBuffers {
    // Earlier variables in the same save keep &split. A deque keeps element addresses stable when
    // new halves are appended, which a vector would not.
    struct Halves {
        std::vector<double> re, im;
        mat_complex_split_t split{};
    };
    std::deque<Halves> halves;
    // Number of halves handed out in the current save. Save sets it to 0, so halves from the
    // previous save are overwritten in place.
    std::size_t used = 0;
};

SplitBuffers& splitBuffers()
{
    thread_local SplitBuffers buffers;
    return buffers;
}

matvar_t* splitComplex(const char* name, std::vector<std::size_t> dims, const std::complex<double>* data,
                       std::size_t count)
{
    if (count == 0)
        return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, std::move(dims), nullptr, MAT_F_COMPLEX);
    SplitBuffers& buffers = splitBuffers();
    // Only grows when every existing pair of halves is already in use in this save.
    if (buffers.used == buffers.halves.size())
        buffers.halves.emplace_back();
    SplitBuffers::Halves& h = buffers.halves[buffers.used++];
    // resize keeps earlier capacity, so a save of the same shape allocates nothing.
    h.re.resize(count);
    h.im.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        h.re[k] = data[k].real();
        h.im[k] = data[k].imag();
    }
    h.split = {h.re.data(), h.im.data()};
    return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, std::move(dims), &h.split, MAT_F_COMPLEX | MAT_F_DONT_COPY_DATA);
}

// Element counts of outside data. A count or dimension past the signed index
// range of a matrix can never be backed by data.
std::size_t product(const std::size_t* dims, int n)
{
    constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    std::size_t total = 1;
    for (int i = 0; i < n; ++i)
        if (dims[i] > kMaxIndex || __builtin_mul_overflow(total, dims[i], &total) || total > kMaxIndex)
            fail(kMalformed);
    return total;
}

std::size_t bytesFor(std::size_t count, std::size_t width)
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, width, &total))
        fail(kMalformed);
    return total;
}

// matio fills a variable whose stored data is shorter than its dimensions with
// zeros, and sizes its buffers from the dimensions alone. Every stored element
// takes at least one byte, so the elements of the variable being loaded may not
// outnumber the bytes its file element can hold.
thread_local std::size_t t_storedBytesLeft = std::numeric_limits<std::size_t>::max();

void spendStored(std::size_t elements)
{
    if (elements > t_storedBytesLeft)
        fail(kMalformed);
    t_storedBytesLeft -= elements;
}

// The variable's data holds at least count elements of width bytes each.
void requireData(const matvar_t* v, std::size_t count, std::size_t width)
{
    if (count == 0)
        return;
    // A complex element counts two bytes, one per part: 1000 complex doubles spend 2000, real ones
    // 1000.
    spendStored(v->isComplex ? bytesFor(count, 2) : count);
    const std::size_t need = bytesFor(count, width);
    // A data_size that differs from the reader's element width means the bytes cannot be read as
    // T.
    if (v->data == nullptr || v->nbytes < need || static_cast<std::size_t>(v->data_size) != width)
        fail(kMalformed);
    if (v->isComplex) {
        const auto* split = static_cast<const mat_complex_split_t*>(v->data);
        if (split->Re == nullptr || split->Im == nullptr)
            fail(kMalformed);
    }
}

void requireHandles(const matvar_t* v, std::size_t count)
{
    if (count == 0)
        return;
    // Cell and struct data is an array of matvar_t pointers, one per cell or per element-field
    // pair.
    if (v->data == nullptr || v->nbytes < bytesFor(count, sizeof(matvar_t*)))
        fail(kMalformed);
}

// The most element bytes one file element can stand for; deflate packs at most
// about 1032 bytes into one.
std::size_t storedBytesOf(const Korvat::Infra::MatFileElement& span)
{
    // 100 compressed bytes may thus stand for up to 103200 elements; uncompressed, the stored byte
    // count is the limit.
    constexpr std::uint64_t kMaxDeflateRatio = 1032;
    return static_cast<std::size_t>(span.compressed ? span.bytes * kMaxDeflateRatio : span.bytes);
}

} // namespace

MatFileHandler::MatFileHandler() = default;

MatFileHandler::~MatFileHandler() = default;

// ---------------------------------------------------------------------------
// Writer

void MatFileHandler::Save(const std::string& path)
{
    // Variables are built before the file is touched: a value that cannot be
    // written leaves an existing file as it was.
    splitBuffers().used = 0;
    VarList vars;
    // No file is passed; the list comes back owning every top-level variable, ending with nullptr.
    CreateElements(nullptr, vars.list(), container);

    // Writing under a temporary name means path is replaced only by a file that was written and
    // checked whole.
    const std::string partial = path + ".partial";
    // Cleared so the reason reported for a failure comes from this call.
    errno = 0;
    mat_t* file = Mat_CreateVer(partial.c_str(), nullptr, MAT_FT_MAT5);
    if (file == nullptr)
        failWrite(path, Korvat::Infra::MatFileCreateFailureReason(errno));
    errno = 0;
    bool written = true;
    std::size_t variables = 0;
    for (matvar_t* v : vars.list()) {
        // Skips the nullptr terminator that CreateElements appends.
        if (v == nullptr)
            continue;
        ++variables;
        if (Mat_VarWrite(file, v, MAT_COMPRESSION_NONE) != 0)
            written = false;
    }
    // The file is closed even after a failed write, and a failed close also counts as a failed
    // save.
    if (Mat_Close(file) != 0)
        written = false;
    // Saved before the whole-file check, which may itself change errno.
    const int writeError = errno;
    // The partial file must hold as many variables as were written above.
    written = written && Korvat::Infra::MatFileWrittenWhole(partial, variables);
    std::error_code ec;
    if (written)
        std::filesystem::rename(partial, path, ec);
    if (!written || ec) {
        const std::string reason = written ? ec.message() : Korvat::Infra::MatFileWriteFailureReason(writeError);
        // Removal reuses ec, so its own failure is not reported over the first reason.
        std::filesystem::remove(partial, ec);
        failWrite(path, reason);
    }
}

void MatFileHandler::CreateElements(mat_t* file, std::vector<matvar_t*>& list, DynamicObjContainer& source)
{
    VarList built;
    // Non-struct containers hold unnamed items; struct mode writes namedItems under their names.
    if (source.mode != DynamicObjContainer::kStructMode) {
        for (auto& entry : source.items)
            built.add(CreateElementsInMatFile(file, entry, nullptr, source));
    } else {
        for (auto& [name, entry] : source.namedItems)
            built.add(CreateElementsInMatFile(file, entry, name.c_str(), source));
    }
    list.clear();
    // Ownership moves to list only after every entry was built; on a throw, built frees what
    // exists.
    list.swap(built.list());
    list.push_back(nullptr);
}

matvar_t* MatFileHandler::CreateElementsInMatFile(mat_t* file, std::shared_ptr<DynamicObject>& value, const char* name,
                                                  DynamicObjContainer&)
{
    using C = std::complex<double>;
    using T = mapDynamicObjectType;
    if (!value)
        DynamicObjDetail::throwObjectDoesNotExist();
    // The entry's type is looked up from the hash of its stored type info.
    const auto code = typeMap.getType(static_cast<unsigned long>(value->typeInfo->hash_code()));
    switch (code) {
    case T::eBool: {
        // A bool is written as a 1 x 1 uint8 marked logical.
        const std::uint8_t byte = valueOf<bool>(value) ? 1 : 0;
        return create(name, MAT_C_UINT8, MAT_T_UINT8, {1, 1}, &byte, MAT_F_LOGICAL);
    }
    case T::eInt: {
        // int is widened to int64 and copied by matio, since no borrow flag is given.
        const std::int64_t wide = valueOf<int>(value);
        return create(name, MAT_C_INT64, MAT_T_INT64, {1, 1}, &wide, 0);
    }
    case T::eDouble:
        return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 1}, &valueOf<double>(value), 0);
    case T::eComplexDouble:
        return splitComplex(name, {1, 1}, &valueOf<C>(value), 1);
    case T::eString: {
        const std::string& s = valueOf<std::string>(value);
        // Text is a 1 x N char array with one byte per character, borrowed from the string.
        return borrowed(name, MAT_C_CHAR, MAT_T_UINT8, {1, s.size()}, s.data(), s.size());
    }
    case T::eXMatInt: {
        const XMat<int>& m = valueOf<XMat<int>>(value);
        // Widened into a temporary, which plain() has matio copy.
        std::vector<std::int64_t> wide(m.data(), m.data() + m.size());
        return plain(name, MAT_C_INT64, MAT_T_INT64, dims2(m.rows(), m.cols()), wide.data(), wide.size());
    }
    case T::eXMatDouble: {
        const XMat<double>& m = valueOf<XMat<double>>(value);
        return borrowed(name, MAT_C_DOUBLE, MAT_T_DOUBLE, dims2(m.rows(), m.cols()), m.data(), m.size());
    }
    case T::eXMatFloat: {
        const XMat<float>& m = valueOf<XMat<float>>(value);
        return borrowed(name, MAT_C_SINGLE, MAT_T_SINGLE, dims2(m.rows(), m.cols()), m.data(), m.size());
    }
    case T::eXMatUint16: {
        const XMat<unsigned short>& m = valueOf<XMat<unsigned short>>(value);
        return borrowed(name, MAT_C_UINT16, MAT_T_UINT16, dims2(m.rows(), m.cols()), m.data(), m.size());
    }
    case T::eXMatBool: {
        const XMat<bool>& m = valueOf<XMat<bool>>(value);
        // bool storage is not a byte array matio can read, so each value is copied into one byte.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m.size()));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = m.data()[k] ? 1 : 0;
        return plain(name, MAT_C_UINT8, MAT_T_UINT8, dims2(m.rows(), m.cols()), bytes.data(), bytes.size(),
                     MAT_F_LOGICAL);
    }
    case T::eXMatComplexDouble: {
        const XMat<C>& m = valueOf<XMat<C>>(value);
        return splitComplex(name, dims2(m.rows(), m.cols()), m.data(), static_cast<std::size_t>(m.size()));
    }
    case T::eCubeDouble: {
        const cube3d<double>& c = valueOf<cube3d<double>>(value);
        return borrowed(name, MAT_C_DOUBLE, MAT_T_DOUBLE, dims3(c), c.data(), c.size());
    }
    case T::eCubeUint8: {
        const cube3d<unsigned char>& c = valueOf<cube3d<unsigned char>>(value);
        return borrowed(name, MAT_C_UINT8, MAT_T_UINT8, dims3(c), c.data(), c.size());
    }
    case T::eCubeComplexDouble: {
        const cube3d<C>& c = valueOf<cube3d<C>>(value);
        return splitComplex(name, dims3(c), c.data(), c.size());
    }
    case T::eContainer: {
        // The recursive builders take non-const containers; the value is read here, not changed.
        auto& child = const_cast<DynamicObjContainer&>(valueOf<DynamicObjContainer>(value));
        if (child.mode != DynamicObjContainer::kStructMode)
            return createCell(file, name, child);
        VarList fields;
        CreateElements(file, fields.list(), child);
        // 1 x 1: a MAT array has at least two dimensions, and other readers
        // take a single one for a vector.
        matvar_t* v = create(name, MAT_C_STRUCT, MAT_T_STRUCT, {1, 1}, fields.list().data(), 0);
        // The struct now owns the fields, so the list must not free them.
        fields.release();
        return v;
    }
    case T::eXMatContainer:
        return createStructArray(file, name,
                                 const_cast<XMat<DynamicObjContainer>&>(valueOf<XMat<DynamicObjContainer>>(value)));
    case T::eXMatUint8: {
        const XMat<unsigned char>& m = valueOf<XMat<unsigned char>>(value);
        return borrowed(name, MAT_C_UINT8, MAT_T_UINT8, dims2(m.rows(), m.cols()), m.data(), m.size());
    }
    case T::eXMatInt8: {
        const XMat<signed char>& m = valueOf<XMat<signed char>>(value);
        return borrowed(name, MAT_C_INT8, MAT_T_INT8, dims2(m.rows(), m.cols()), m.data(), m.size());
    }
    case T::eEmptyMatrix:
        return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, {0, 0}, nullptr, 0);
    default:
        fail(kUnknownType);
    }
}

matvar_t* MatFileHandler::createCell(mat_t* file, const char* name, DynamicObjContainer& cell)
{
    // A cell with no items is written 0 x 0 whatever its rows and cols say.
    const std::size_t count = cell.items.empty() ? 0 : static_cast<std::size_t>(cell.rows * cell.cols);
    VarList elements;
    for (std::size_t k = 0; k < count; ++k) {
        if (k < cell.items.size()) {
            elements.add(CreateElementsInMatFile(file, cell.items[k], nullptr, cell));
        } else {
            // More cells than entries: the missing cells are written as [].
            elements.add(create(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, {0, 0}, nullptr, 0));
        }
    }
    // matio reads a cell list up to a nullptr.
    elements.list().push_back(nullptr);
    const std::vector<std::size_t> dims =
        count == 0 ? std::vector<std::size_t>{0, 0}
                   : std::vector<std::size_t>{static_cast<std::size_t>(cell.rows), static_cast<std::size_t>(cell.cols)};
    matvar_t* v = create(name, MAT_C_CELL, MAT_T_CELL, dims, count == 0 ? nullptr : elements.list().data(), 0);
    elements.list().pop_back();
    elements.release();
    return v;
}

matvar_t* MatFileHandler::createStructArray(mat_t* file, const char* name, XMat<DynamicObjContainer>& elements)
{
    // matio takes the field names from the first element and splits the combined
    // list evenly, so every element is written in the first element's field order.
    std::vector<std::string> names;
    // An empty array has no field names and is written as a struct with no fields.
    if (elements.size() > 0) {
        const DynamicObjContainer& first = elements.data()[0];
        for (const auto& item : first.namedItems)
            names.push_back(item.first);
    }
    VarList combined;
    // Elements go in storage order with fields inside each one: for fields a and b, the list is
    // a0, b0, a1, b1, nullptr.
    for (Eigen::Index k = 0; k < elements.size(); ++k) {
        DynamicObjContainer& element = elements.data()[k];
        // An equal field count plus finding every name of the first element means the same field
        // set; {a, b} followed by {a, c} fails on b.
        if (element.mode != DynamicObjContainer::kStructMode || element.namedItems.size() != names.size())
            fail(kUnequalStructElements);
        for (const std::string& field : names) {
            auto it = element.namedItems.find(field);
            if (it == element.namedItems.end())
                fail(kUnequalStructElements);
            combined.add(CreateElementsInMatFile(file, it->second, field.c_str(), element));
        }
    }
    combined.list().push_back(nullptr);
    matvar_t* v = create(name, MAT_C_STRUCT, MAT_T_STRUCT, dims2(elements.rows(), elements.cols()),
                         combined.list().data(), 0);
    combined.release();
    return v;
}

// ---------------------------------------------------------------------------
// Reader

void MatFileHandler::Load(const std::string& path)
{
    const std::string ext = ".mat";
    std::string base = path;
    // "x.mat" and "x" both become base "x". The bare name is tried first, then the name with .mat.
    if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
        base.resize(base.size() - ext.size());
    mat_t* file = Mat_Open(base.c_str(), MAT_ACC_RDONLY);
    if (file == nullptr)
        file = Mat_Open((base + ext).c_str(), MAT_ACC_RDONLY);
    if (file == nullptr) {
        const std::string text = "Can't open mat file " + path;
        throw MatlabError(text.c_str());
    }
    struct Closer {
        mat_t* f;
        // Closes the file on every exit, including the throws below.
        ~Closer() { Mat_Close(f); }
    } closer{file};

    // matio ends the walk the same way at the end of the file and at an element
    // it cannot read, and fills what is missing with zeros: a damaged file
    // must not pass for a shorter or a different one.
    const std::string damaged = "DynamicObjContainer: Could not read every variable of mat file " + path;
    // The layout is read from the file matio actually opened, which may be either name tried.
    const Korvat::Infra::MatFileLayout layout = Korvat::Infra::ReadMatFileLayout(Mat_GetFilename(file));
    if (layout.shape == Korvat::Infra::MatFileShape::Damaged)
        throw MatlabError(damaged.c_str());
    if (!layout.refusal.empty()) {
        const std::string text = "DynamicObjContainer: Mat file " + path + " is refused: " + layout.refusal;
        throw MatlabError(text.c_str());
    }
    const std::vector<Korvat::Infra::MatFileElement>& spans = layout.elements;
    struct BudgetReset {
        // Restores the unlimited budget however Load ends, so later work on the thread is not
        // limited by it.
        ~BudgetReset() { t_storedBytesLeft = std::numeric_limits<std::size_t>::max(); }
    } budgetReset;
    std::size_t read = 0;
    while (VarPtr v{Mat_VarReadNext(file)}) {
        // Each variable gets the budget of its own file element. A variable beyond the known
        // elements gets 0, so any data it holds fails.
        t_storedBytesLeft = read < spans.size() ? storedBytesOf(spans[read]) : 0;
        // A variable lands in the tree only when it was read whole.
        DynamicObjContainer staged;
        // Reading into a scratch container keeps a variable that fails halfway out of the tree. A
        // name read again replaces the earlier value.
        AddElement(staged, v.get(), false);
        for (auto& [name, entry] : staged.namedItems)
            container.namedItems[name] = entry;
        ++read;
    }
    // Fewer variables read than elements found means matio stopped at one it could not read.
    if (spans.size() != read)
        throw MatlabError(damaged.c_str());
}

void MatFileHandler::place(DynamicObjContainer& target, const char* name, std::shared_ptr<DynamicObject> holder)
{
    // Struct members need a name; cell members are appended in read order.
    if (target.mode == DynamicObjContainer::kStructMode) {
        if (name == nullptr)
            fail(kMalformed);
        target.namedItems[name] = std::move(holder);
    } else if (target.mode == DynamicObjContainer::kCellMode) {
        target.items.push_back(std::move(holder));
    } else {
        DynamicObjDetail::throwNotSupportedOperation();
    }
}

void MatFileHandler::AddElement(DynamicObjContainer& target, matvar_t* v, bool complexFlag)
{
    // A negative rank, or dims missing for a positive rank, cannot describe an array.
    if (v == nullptr || v->rank < 0 || (v->rank > 0 && v->dims == nullptr))
        fail(kMalformed);
    const int cls = v->class_type;
    if (cls == MAT_C_EMPTY) {
        // An empty variable becomes an empty XMat<double>.
        AddEmptyObj<XMat<double>>(target, v->name);
        return;
    }
    if (cls == MAT_C_STRUCT) {
        AddDynamicObjContainerElement(target, v);
        return;
    }
    // These checks run before the rank check, so an unsupported class reports its class error
    // first.
    if (cls == MAT_C_OBJECT || cls == MAT_C_SPARSE)
        fail(kNotSupportedCurrently);
    if (cls > MAT_C_FUNCTION)
        fail(kUnknownClass);
    const bool readable = cls == MAT_C_CELL || cls == MAT_C_CHAR || cls == MAT_C_DOUBLE || cls == MAT_C_SINGLE ||
                          cls == MAT_C_INT8 || cls == MAT_C_UINT8 || cls == MAT_C_UINT16;
    if (!readable)
        fail(kNotImplemented);
    if (v->rank < 2)
        fail(kRankBelowTwo);
    // Integer, text and cell data is never split into real and imaginary parts here.
    if (v->isComplex && cls != MAT_C_DOUBLE && cls != MAT_C_SINGLE)
        fail(kNotSupportedCurrently);

    switch (cls) {
    case MAT_C_CELL: AddCellArrayContainerElement(target, v); break;
    case MAT_C_CHAR: AddStringElement(target, v); break;
    case MAT_C_DOUBLE: AddMatElement(target, v, complexFlag); break;
    case MAT_C_SINGLE: AddMatFloatElement(target, v, complexFlag); break;
    case MAT_C_INT8: AddInt8MatElement(target, v, complexFlag); break;
    case MAT_C_UINT16: AddUint16MatElement(target, v, complexFlag); break;
    // Non-logical uint8 is read only as a cube; a 2-D non-logical uint8 variable fails.
    case MAT_C_UINT8:
        if (v->isLogical)
            AddBoolMatElement(target, v);
        else if (v->rank > 2)
            AddUint8CubeElement(target, v);  // masks such as an arena mask, saved as cube3d<unsigned char>
        else
            fail(kNotSupportedCurrently);
        break;
    default: fail(kNotImplemented);
    }
}

template <typename T>
void MatFileHandler::readNumeric(DynamicObjContainer& target, matvar_t* v, bool complexFlag)
{
    using C = std::complex<T>;
    // complexFlag makes a real variable complex when an earlier cell of the same cell array was
    // complex.
    const bool complex = v->isComplex != 0 || complexFlag;
    const bool cube = v->rank > 2;
    // Cubes count only the first three dimensions; the budget and data checks below use this
    // count.
    const std::size_t count = product(v->dims, cube ? 3 : 2);
    requireData(v, count, sizeof(T));
    const T* re = nullptr;
    const T* im = nullptr;
    if (count > 0) {
        if (v->isComplex) {
            const auto* split = static_cast<const mat_complex_split_t*>(v->data);
            re = static_cast<const T*>(split->Re);
            im = static_cast<const T*>(split->Im);
        } else {
            re = static_cast<const T*>(v->data);
        }
    }
    // A real variable read as complex gets zero imaginary parts.
    auto at = [&](std::size_t k) { return C(re[k], im != nullptr ? im[k] : T(0)); };

    // A 1 x 1 variable becomes a plain scalar, not a 1 x 1 matrix.
    if (!cube && count == 1) {
        if (complex)
            AddEmptyObj<C>(target, v->name) = at(0);
        else
            AddEmptyObj<T>(target, v->name) = re[0];
        return;
    }
    if (!cube) {
        const auto rows = static_cast<Eigen::Index>(v->dims[0]), cols = static_cast<Eigen::Index>(v->dims[1]);
        if (complex) {
            XMat<C>& m = AddEmptyObj<XMat<C>>(target, v->name);
            m.resize(rows, cols);
            for (std::size_t k = 0; k < count; ++k)
                m.data()[k] = at(k);
        } else {
            XMat<T>& m = AddEmptyObj<XMat<T>>(target, v->name);
            m.resize(rows, cols);
            std::copy(re, re + count, m.data());
        }
        return;
    }
    // Generic so one body fills both the real and the complex cube; if constexpr picks the element
    // conversion.
    auto fill = [&](auto& c) {
        c.d1 = v->dims[0];
        c.d2 = v->dims[1];
        c.d3 = v->dims[2];
        c.resize(count);
        auto* out = c.data();
        if constexpr (XMatDetail::IsComplex<typename std::decay_t<decltype(c)>::value_type>::value) {
            for (std::size_t k = 0; k < count; ++k)
                out[k] = C(re[k], im != nullptr ? im[k] : T(0));
        } else {
            std::copy(re, re + count, out);
        }
    };
    if (complex)
        fill(AddEmptyObj<cube3d<C>>(target, v->name));
    else
        fill(AddEmptyObj<cube3d<T>>(target, v->name));
}

void MatFileHandler::AddMatElement(DynamicObjContainer& target, matvar_t* v, bool complexFlag)
{
    readNumeric<double>(target, v, complexFlag);
}

void MatFileHandler::AddMatFloatElement(DynamicObjContainer& target, matvar_t* v, bool complexFlag)
{
    readNumeric<float>(target, v, complexFlag);
}

void MatFileHandler::AddBoolMatElement(DynamicObjContainer& target, matvar_t* v)
{
    // A logical array with more than two dimensions is kept as a byte cube, not as bools.
    if (v->rank > 2) {
        AddUint8CubeElement(target, v);
        return;
    }
    const std::size_t count = product(v->dims, 2);
    requireData(v, count, 1);
    const auto* bytes = static_cast<const std::uint8_t*>(v->data);
    // A single logical becomes a bool scalar.
    if (count == 1) {
        AddEmptyObj<bool>(target, v->name) = bytes[0] != 0;
        return;
    }
    XMat<bool>& m = AddEmptyObj<XMat<bool>>(target, v->name);
    m.resize(static_cast<Eigen::Index>(v->dims[0]), static_cast<Eigen::Index>(v->dims[1]));
    for (std::size_t k = 0; k < count; ++k)
        m.data()[k] = bytes[k] != 0;
}

void MatFileHandler::AddUint8CubeElement(DynamicObjContainer& target, matvar_t* v)
{
    const std::size_t count = product(v->dims, 3);
    requireData(v, count, 1);
    cube3d<unsigned char>& c = AddEmptyObj<cube3d<unsigned char>>(target, v->name);
    c.d1 = v->dims[0];
    c.d2 = v->dims[1];
    c.d3 = v->dims[2];
    const auto* bytes = static_cast<const unsigned char*>(v->data);
    // Bytes are copied in file order, which is the cube's column-major order.
    c.assign(bytes, bytes + count);
}

template <typename T> void MatFileHandler::readSmallInteger(DynamicObjContainer& target, matvar_t* v)
{
    // Only the first two dimensions are counted.
    const std::size_t count = product(v->dims, 2);
    requireData(v, count, sizeof(T));
    const T* data = static_cast<const T*>(v->data);
    if (count == 1) {
        AddEmptyObj<T>(target, v->name) = data[0];
        return;
    }
    XMat<T>& m = AddEmptyObj<XMat<T>>(target, v->name);
    m.resize(static_cast<Eigen::Index>(v->dims[0]), static_cast<Eigen::Index>(v->dims[1]));
    std::copy(data, data + count, m.data());
}

void MatFileHandler::AddUint16MatElement(DynamicObjContainer& target, matvar_t* v, bool)
{
    readSmallInteger<unsigned short>(target, v);
}

void MatFileHandler::AddInt8MatElement(DynamicObjContainer& target, matvar_t* v, bool)
{
    readSmallInteger<signed char>(target, v);
}

void MatFileHandler::AddStringElement(DynamicObjContainer& target, matvar_t* v)
{
    // One character per element. matio hands text over in the width it was
    // stored in (Octave stores 16-bit units); the low byte is the character.
    const std::size_t count = product(v->dims, v->rank);
    std::size_t width = 0;
    switch (v->data_type) {
    case MAT_T_UINT8:
    case MAT_T_INT8:
    case MAT_T_UTF8: width = 1; break;
    case MAT_T_UINT16:
    case MAT_T_INT16:
    case MAT_T_UTF16: width = 2; break;
    case MAT_T_UINT32:
    case MAT_T_INT32:
    case MAT_T_UTF32: width = 4; break;
    default:
        // An unknown width is tolerated only when there is nothing to read.
        if (count != 0)
            fail(kMalformed);
    }
    if (count != 0 && (v->data == nullptr || v->nbytes < bytesFor(count, width)))
        fail(kMalformed);
    // Each character spends one byte of budget whatever its stored width.
    spendStored(count);
    std::string& text = AddEmptyObj<std::string>(target, v->name);
    text.resize(count);
    const auto* bytes = static_cast<const unsigned char*>(v->data);
    for (std::size_t k = 0; k < count; ++k) {
        unsigned value = 0;
        if (width == 1)
            value = bytes[k];
        else if (width == 2) {
            std::uint16_t unit;
            std::memcpy(&unit, bytes + 2 * k, 2);
            value = unit;
        } else {
            std::uint32_t unit;
            std::memcpy(&unit, bytes + 4 * k, 4);
            value = unit;
        }
        // A 16-bit unit 0x0041 gives 'A'; bits above the low byte are dropped.
        text[k] = static_cast<char>(value & 0xFFu);
    }
}

void MatFileHandler::AddCellArrayContainerElement(DynamicObjContainer& target, matvar_t* v)
{
    const std::size_t count = product(v->dims, 2);
    // Mat_VarGetCell takes an int index, so larger counts could not be reached.
    if (count > static_cast<std::size_t>(INT_MAX))
        fail(kMalformed);
    requireHandles(v, count);
    DynamicObjContainer& child = AddEmptyObj<DynamicObjContainer>(target, v->name);
    child.mode = DynamicObjContainer::kCellMode;
    // The cell is emptied and takes the file's rows and cols; cells are then appended in
    // column-major order.
    child.Clear();
    child.rows = v->dims[0];
    child.cols = v->dims[1];
    // Once one cell is complex, later real cells are stored as complex too.
    bool complexFlag = v->isComplex != 0;
    // For cells {1, 2+3i, 4}, the first stays real while the third is read as complex.
    for (std::size_t k = 0; k < count; ++k) {
        matvar_t* cell = Mat_VarGetCell(v, static_cast<int>(k));
        if (cell == nullptr)
            fail(kMalformed);
        if (cell->isComplex)
            complexFlag = true;
        AddElement(child, cell, complexFlag);
    }
}

void MatFileHandler::AddDynamicObjContainerElement(DynamicObjContainer& target, matvar_t* v)
{
    const std::size_t fields = Mat_VarGetNumberOfFields(v);
    // Each element is built whether or not the file holds anything of it.
    if (fields == 0 && v->rank > 1 && product(v->dims, v->rank) > Korvat::Infra::kMaxFieldlessStructElements)
        fail(kFieldlessStructArray);
    // An array has more than one element in its first two dimensions; a 1 x 1 or empty struct
    // takes the scalar path.
    const bool array = v->rank > 1 && product(v->dims, 2) > 1;
    if (array) {
        if (v->rank > 2)
            fail(kModeNotSupported);
        const std::size_t rows = v->dims[0], cols = v->dims[1];
        // One handle per element and field; the product of the first two dims was already checked,
        // so rows * cols cannot overflow.
        requireHandles(v, bytesFor(rows * cols, fields));
        XMat<DynamicObjContainer>& matrix = AddEmptyObj<XMat<DynamicObjContainer>>(target, v->name);
        matrix.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j)
                for (std::size_t k = 0; k < fields; ++k) {
                    // Element (i, j) is linear index i + j * rows, the column-major position matio
                    // uses.
                    matvar_t* field = Mat_VarGetStructFieldByIndex(v, k, i + j * rows);
                    if (field == nullptr)
                        fail(kMalformed);
                    AddElement(matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)), field, false);
                }
        return;
    }
    const std::size_t elements = product(v->dims, v->rank);
    // Fields with no element have no values to read into the single container.
    if (fields > 0 && elements == 0)
        fail(kEmptyStructWithFields);
    if (fields > 0)
        requireHandles(v, bytesFor(elements, fields));
    DynamicObjContainer& child = AddEmptyObj<DynamicObjContainer>(target, v->name);
    for (std::size_t k = 0; k < fields; ++k) {
        // A struct with at most one element reads its fields from element 0.
        matvar_t* field = Mat_VarGetStructFieldByIndex(v, k, 0);
        if (field == nullptr)
            fail(kMalformed);
        AddElement(child, field, false);
    }
}
