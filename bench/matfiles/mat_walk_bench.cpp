// Loading MAT files with and without the layout walk that both readers run
// before matio: matio's own read of each file (the reference), the walk
// alone, the walk followed by matio's read, and each reader's whole load. The
// files are the demo's settings and two uncompressed arrays of 10^5
// elements, a structure array and a cell array. Prints, per file, the walk
// and matio's read over matio's read alone.

#include <benchmark/benchmark.h>
#include <matio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Libraries/Infra/MatFileLayout.h"
#include "MatWalkBench.h"
#include "demo_settings/DemoSettings.h"
#include "support/RatioMain.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t kElements = 100000;

void MatioRead(const std::string& path)
{
    mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (file == nullptr)
        throw std::runtime_error("matio cannot open " + path);
    while (matvar_t* v = Mat_VarReadNext(file)) {
        benchmark::DoNotOptimize(v->data);
        Mat_VarFree(v);
    }
    Mat_Close(file);
}

void Walk(const std::string& path)
{
    const Korvat::Infra::MatFileLayout layout = Korvat::Infra::ReadMatFileLayout(path);
    if (layout.shape != Korvat::Infra::MatFileShape::Whole)
        throw std::runtime_error("the walk refuses " + path);
    benchmark::DoNotOptimize(layout.elements.data());
}

void LoadThroughImagingReader(const std::string& path)
{
    Xalgo::MatFileHandler h;
    h.Load(path);
    benchmark::DoNotOptimize(h.container.fields.size());
}

matvar_t* Scalar(double value)
{
    std::size_t one[] = {1, 1};
    return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &value, 0);
}

void WriteVariable(const std::string& path, matvar_t* v)
{
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    if (file == nullptr || v == nullptr || Mat_VarWrite(file, v, MAT_COMPRESSION_NONE) != 0)
        throw std::runtime_error("matio cannot write " + path);
    Mat_VarFree(v);
    Mat_Close(file);
}

// A 1 x 10^5 structure array of two fields, each a double.
void WriteStructArray(const std::string& path)
{
    const char* names[] = {"gain", "phase"};
    std::size_t dims[] = {1, kElements};
    matvar_t* s = Mat_VarCreateStruct("s", 2, dims, names, 2);
    for (std::size_t k = 0; k < kElements; ++k) {
        Mat_VarSetStructFieldByName(s, "gain", k, Scalar(static_cast<double>(k)));
        Mat_VarSetStructFieldByName(s, "phase", k, Scalar(-static_cast<double>(k)));
    }
    WriteVariable(path, s);
}

// A 1 x 10^5 cell array of doubles.
void WriteCellArray(const std::string& path)
{
    std::vector<matvar_t*> cells;
    for (std::size_t k = 0; k < kElements; ++k)
        cells.push_back(Scalar(static_cast<double>(k)));
    cells.push_back(nullptr);
    std::size_t dims[] = {1, kElements};
    WriteVariable(path, Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, dims, cells.data(), 0));
}

struct Files {
    TestSupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    // Read by both readers: no need to try them.
    std::vector<std::string> arrays = {dir.file("struct_array_1e5.mat"), dir.file("cell_array_1e5.mat")};

    Files()
    {
        DemoSettings::Write(dir.str(), 1);
        WriteStructArray(arrays[0]);
        WriteCellArray(arrays[1]);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.path().extension() == ".mat")
                files.emplace_back(entry.path().filename().string(), entry.path().string());
        std::sort(files.begin(), files.end());
    }
    bool ReadByBoth(const std::string& path) const
    {
        return std::find(arrays.begin(), arrays.end(), path) != arrays.end();
    }
};

bool Reads(const std::function<void(const std::string&)>& load, const std::string& path)
{
    try {
        load(path);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Files data;
    using Load = std::function<void(const std::string&)>;
    const std::vector<std::pair<std::string, Load>> ways = {
        {"Matio", MatioRead},
        {"Walk", Walk},
        {"WalkThenMatio",
         [](const std::string& path) {
             Walk(path);
             MatioRead(path);
         }},
        {"OnlineReader", MatWalkBench::LoadThroughOnlineReader},
        {"ImagingReader", LoadThroughImagingReader},
    };
    for (const auto& [name, path] : data.files)
        for (const auto& [way, load] : ways) {
            // Each reader reads the files of its own engine's writer.
            if (way.ends_with("Reader") && !data.ReadByBoth(path) && !Reads(load, path))
                continue;
            benchmark::RegisterBenchmark((way + "/" + name).c_str(), [load = load, path = path](benchmark::State& state) {
                for (auto _ : state)
                    load(path);
            })->Unit(benchmark::kMillisecond);
        }
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, path] : data.files) {
        const double matio = reporter.Time("Matio/" + name);
        if (matio <= 0)
            continue;
        std::printf("ratio %-32s walk then matio / matio: %.3f", name.c_str(),
                    reporter.Time("WalkThenMatio/" + name) / matio);
        for (const char* reader : {"OnlineReader", "ImagingReader"}) {
            const double t = reporter.Time(std::string(reader) + "/" + name);
            if (t > 0)
                std::printf(", %s / matio: %.3f", reader, t / matio);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
