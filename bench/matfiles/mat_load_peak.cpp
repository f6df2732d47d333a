// The most memory a load of one compressed variable costs: a file whose one
// double variable inflates to N MiB (default 1024) from about a thousandth of
// that, loaded by matio alone (the reference) and by each reader, each in a
// process of its own. Prints each process's peak resident size and its ratio
// to the variable's size. Not a Google Benchmark program: its figure is
// memory, not time.

#include <matio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Algo/Source/MatFileHandler.h"
#include "MatWalkBench.h"
#include "support/TempDir.h"

namespace {

void WriteCompressed(const std::string& path, std::size_t mib)
{
    std::vector<double> zeros(mib * (1u << 20) / sizeof(double), 0.0);
    std::size_t dims[] = {1024, zeros.size() / 1024};
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    matvar_t* v = Mat_VarCreate("big", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, zeros.data(), MAT_F_DONT_COPY_DATA);
    if (file == nullptr || v == nullptr || Mat_VarWrite(file, v, MAT_COMPRESSION_ZLIB) != 0) {
        std::fprintf(stderr, "matio cannot write %s\n", path.c_str());
        std::exit(1);
    }
    Mat_VarFree(v);
    Mat_Close(file);
}

void MatioRead(const std::string& path)
{
    mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    while (matvar_t* v = Mat_VarReadNext(file))
        Mat_VarFree(v);
    Mat_Close(file);
}

void ImagingReader(const std::string& path)
{
    Xalgo::MatFileHandler h;
    h.Load(path);
}

// The peak resident size, in KiB, of a child that runs `load`.
long PeakOf(const std::function<void()>& load)
{
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            load();
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    TestSupport::TempDir dir;
    const std::string path = dir.file("big.mat");
    // In a child of its own: the writer's copy is not the readers' peak.
    if (PeakOf([&] { WriteCompressed(path, mib); }) < 0)
        return 1;
    std::printf("file of %ld bytes inflating to %zu MiB\n", static_cast<long>(std::filesystem::file_size(path)), mib);
    const long baseline = PeakOf([] {});
    std::printf("%-16s %10s %8s\n", "load", "peak MiB", "/ size");
    const std::vector<std::pair<const char*, std::function<void()>>> loads = {
        {"matio", [&] { MatioRead(path); }},
        {"online reader", [&] { MatWalkBench::LoadThroughOnlineReader(path); }},
        {"imaging reader", [&] { ImagingReader(path); }},
    };
    for (const auto& [name, load] : loads) {
        const long peak = PeakOf(load);
        if (peak < 0) {
            std::printf("%-16s failed\n", name);
            return 1;
        }
        std::printf("%-16s %10.1f %8.2f\n", name, (peak - baseline) / 1024.0, (peak - baseline) / 1024.0 / mib);
    }
    return 0;
}
