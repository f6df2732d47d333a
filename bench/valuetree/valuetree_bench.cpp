// Save + Load of a value tree (a 64 x 64 x 32 complex cube and a 200-cell array)
// against raw matio calls that write and read the same arrays. Prints the ratio.

#include <benchmark/benchmark.h>
#include <matio.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "support/RatioMain.h"

namespace {

using C = std::complex<double>;
// The number of cells. Each cell holds a 1 x 8 row of doubles.
constexpr std::size_t kCells = 200;

struct Data {
    // 64 * 64 * 32 = 131072 complex values.
    cube3d<C> cube{64, 64, 32};
    CellArray<XMat<double>> cells;
    std::string folder;

    Data()
    {
        // Fixed seed, so both benchmarks see the same data on every run.
        std::mt19937 rng(7);
        std::normal_distribution<double> n;
        for (C& v : cube)
            v = C(n(rng), n(rng));
        for (std::size_t k = 0; k < kCells; ++k) {
            XMat<double> m(1, 8);
            for (Eigen::Index j = 0; j < 8; ++j)
                m(0, j) = n(rng);
            cells.push_back(m);
        }
        // The cell array's shape is set separately from its element count, as a single row of 200.
        cells.rows = 1;
        cells.cols = kCells;
        // mkdtemp replaces the Xs in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/valuetree-bench-XXXXXX";
        folder = mkdtemp(pattern);
    }
    // Removes the folder and both .mat files when the static instance is destroyed at exit.
    ~Data() { std::filesystem::remove_all(folder); }
};

// Shared by both benchmarks, so the data is generated once and both write into the same folder.
Data& data()
{
    static Data d;
    return d;
}

void ValueTreeSaveLoad(benchmark::State& state)
{
    Data& d = data();
    // The tree is built once. Only Save and a fresh Load are timed.
    MatFileHandler out;
    out.container.AddObjValue("cube", d.cube);
    out.container.AddObjValue("cells", d.cells);
    const std::string path = d.folder + "/tree.mat";
    for (auto _ : state) {
        out.Save(path);
        MatFileHandler in;
        in.Load(path);
        benchmark::DoNotOptimize(in.container.namedItems.size());
    }
}

void RawMatio(benchmark::State& state)
{
    Data& d = data();
    const std::string path = d.folder + "/raw.mat";
    for (auto _ : state) {
        mat_t* f = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        // matio's split complex layout needs separate real and imaginary arrays. Splitting is done
        // inside the loop, as part of the raw path's work.
        std::vector<double> re(d.cube.size()), im(d.cube.size());
        for (std::size_t k = 0; k < d.cube.size(); ++k) {
            re[k] = d.cube[k].real();
            im[k] = d.cube[k].imag();
        }
        mat_complex_split_t split{re.data(), im.data()};
        std::size_t cubeDims[] = {64, 64, 32};
        matvar_t* cube = Mat_VarCreate("cube", MAT_C_DOUBLE, MAT_T_DOUBLE, 3, cubeDims, &split, MAT_F_COMPLEX);
        std::vector<matvar_t*> cells;
        std::size_t rowDims[] = {1, 8};
        for (const XMat<double>& m : d.cells)
            cells.push_back(Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, rowDims, const_cast<double*>(m.data()), 0));
        std::size_t cellDims[] = {1, kCells};
        matvar_t* cell = Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, cellDims, cells.data(), 0);
        Mat_VarWrite(f, cube, MAT_COMPRESSION_NONE);
        Mat_VarWrite(f, cell, MAT_COMPRESSION_NONE);
        Mat_VarFree(cube);
        Mat_VarFree(cell);
        Mat_Close(f);

        f = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
        cube3d<C> cubeBack;
        std::vector<XMat<double>> cellsBack;
        // Reads variables until matio returns null. Anything that is not the cell array is taken
        // as the cube.
        while (matvar_t* v = Mat_VarReadNext(f)) {
            if (v->class_type == MAT_C_CELL) {
                for (std::size_t k = 0; k < kCells; ++k) {
                    // Each cell is copied as 8 doubles into a 1 x 8 matrix.
                    matvar_t* c = Mat_VarGetCell(v, static_cast<int>(k));
                    XMat<double> m(1, 8);
                    std::copy_n(static_cast<const double*>(c->data), 8, m.data());
                    cellsBack.push_back(std::move(m));
                }
            } else {
                const auto* s = static_cast<const mat_complex_split_t*>(v->data);
                cubeBack = cube3d<C>(64, 64, 32);
                for (std::size_t k = 0; k < cubeBack.size(); ++k)
                    cubeBack[k] = C(static_cast<const double*>(s->Re)[k], static_cast<const double*>(s->Im)[k]);
            }
            Mat_VarFree(v);
        }
        Mat_Close(f);
        benchmark::DoNotOptimize(cellsBack.size());
    }
}

BENCHMARK(ValueTreeSaveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(RawMatio)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Prints ValueTreeSaveLoad's time divided by RawMatio's, using medians when the run is
    // repeated.
    return BenchSupport::RunAndPrintRatio(argc, argv, "ValueTreeSaveLoad", "RawMatio", "value tree / raw matio");
}
