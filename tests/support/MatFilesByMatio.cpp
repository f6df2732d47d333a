/*
 * Uses matio to write test MAT files and measures a load's memory in a forked child.
 * OtherMatVersions writes three refused-version files through Write. WriteCompressedZeros writes
 * one zlib-compressed double variable of zeros. RunsWithinMemory caps a child's address space at
 * what it holds plus a budget, and ExpectALoadCostsOneCopyBeyondMatio combines the last two: the
 * load must fit in two and a half copies of 32 MiB, and one extra copy held beforehand must break
 * that bound.
 */
#include "support/MatFilesByMatio.h"

#include <gtest/gtest.h>

#include <matio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <stdexcept>

#include "support/TempDir.h"

namespace TestSupport {

namespace {

void Write(const std::string& path, mat_ft version, const std::string& name, std::size_t rows, std::size_t cols,
           bool stored)
{
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, version);
    if (file == nullptr)
        throw std::runtime_error("matio could not make " + path);
    double values[4] = {1.5, -2, 3, 4};
    std::size_t dims[2] = {rows, cols};
    // With stored false the data pointer is null, so the variable declares rows x cols elements
    // but is given no values, as the 20000 x 20000 file needs.
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, stored ? values : nullptr, 0);
    const bool written = v != nullptr && Mat_VarWrite(file, v, MAT_COMPRESSION_NONE) == 0;
    Mat_VarFree(v);
    Mat_Close(file);
    if (!written)
        throw std::runtime_error("matio could not write " + path);
}

}  // namespace

std::vector<OtherMatVersion> OtherMatVersions(const std::string& folder, const std::string& name)
{
    const std::string hdf5 = "it is a MAT file of version 7.3 (HDF5); only version 5 is read";
    std::vector<OtherMatVersion> files = {
        {"version 7.3, 2 x 2", folder + "/small_v73.mat", hdf5},
        {"version 7.3, 20000 x 20000 declared, nothing stored", folder + "/declared_v73.mat", hdf5},
        {"version 4, 2 x 2", folder + "/small_v4.mat",
         "it is not a MAT file of version 5 (version 4 or another format); only version 5 is read"},
    };
    Write(files[0].path, MAT_FT_MAT73, name, 2, 2, true);
    Write(files[1].path, MAT_FT_MAT73, name, 20000, 20000, false);
    Write(files[2].path, MAT_FT_MAT4, name, 2, 2, true);
    return files;
}

void WriteCompressedZeros(const std::string& path, const std::string& name, std::size_t bytes, bool complex,
                          bool cube)
{
    const std::size_t parts = complex ? 2 : 1;
    // Rounds down to a multiple of 2048 so both 1024 x n and 1024 x n/2 x 2 divide exactly. 32 MiB
    // real gives 4194304 doubles; complex gives 2097152 per part.
    std::vector<double> zeros(bytes / parts / sizeof(double) / 2048 * 2048, 0.0);
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    if (file == nullptr)
        throw std::runtime_error("matio could not make " + path);
    std::vector<std::size_t> dims = {1024, zeros.size() / 1024};
    if (cube)
        dims = {1024, zeros.size() / 2048, 2};
    // Both parts point at the same zeros. MAT_F_DONT_COPY_DATA makes matio use these buffers
    // instead of copying them, so zeros must live until Mat_VarFree.
    mat_complex_split_t split{zeros.data(), zeros.data()};
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(dims.size()), dims.data(),
                                complex ? static_cast<void*>(&split) : zeros.data(),
                                MAT_F_DONT_COPY_DATA | (complex ? MAT_F_COMPLEX : 0));
    const bool written = v != nullptr && Mat_VarWrite(file, v, MAT_COMPRESSION_ZLIB) == 0;
    Mat_VarFree(v);
    Mat_Close(file);
    if (!written)
        throw std::runtime_error("matio could not write " + path);
}

namespace {

// The address space the process holds, in bytes; 0 when it cannot be read.
std::size_t AddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        // Skips the rest of the line, up to 1 MiB, so the next key read is the first word of the
        // next line.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

}  // namespace

bool RunsWithinMemory(const std::function<void()>& work, std::size_t bytes)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::size_t held = AddressSpace();
        // Setting the hard limit as well keeps the work from raising the soft limit again.
        const struct rlimit limit {held + bytes, held + bytes};
        // Exit code 3 marks a child that could not read or set its limit; the parent only sees a
        // non-zero status, so this counts as failure too.
        if (held == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    // Only a normal exit with status 0 counts; a failed fork, a signal or an exception in work all
    // give false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ExpectALoadCostsOneCopyBeyondMatio(const std::function<void(const std::string&)>& load)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory is address space: no bound on it tells copies apart";
#endif
    constexpr std::size_t kBytes = std::size_t{32} << 20;
    // matio's copy and one more, with half a copy to spare.
    constexpr std::size_t kBound = kBytes * 5 / 2;
    struct Case {
        const char* what;
        bool complex, cube;
    };
    TempDir dir;
    const std::string path = dir.file("zeros.mat");
    for (const Case& c : {Case{"real matrix", false, false}, Case{"complex matrix", true, false},
                          Case{"real cube", false, true}, Case{"complex cube", true, true}}) {
        SCOPED_TRACE(c.what);
        WriteCompressedZeros(path, "big", kBytes, c.complex, c.cube);
        EXPECT_TRUE(RunsWithinMemory([&] { load(path); }, kBound));
    }
    // It loads the file from the last case, the complex cube. Holding a third copy first must push
    // that load past the bound, which shows the bound is tight enough.
    EXPECT_FALSE(RunsWithinMemory(
        [&] {
            std::vector<char> third(kBytes, 1);
            load(path);
        },
        kBound));
}

}  // namespace TestSupport
