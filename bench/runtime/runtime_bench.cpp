// Each runtime function against the plain Eigen expression (or a direct
// kissfft<double> loop) doing the same work, on the same 64 x 1024 input.

#include <benchmark/benchmark.h>

#include <kissfft.hh>

#include <complex>
#include <vector>

#include "Algorithms/Runtime/Runtime.h"

namespace {

// Shape of every benchmark's input: 64 rows of 1024 samples. The FFT benchmarks treat each row as
// one signal, so kCols is also the transform length.
const Eigen::Index kRows = 64, kCols = 1024;

// Builds the matrix once, on the first call, and returns the same instance afterwards. Every
// benchmark therefore reads identical values.
const XMat<double>& input()
{
    static const XMat<double> m = [] {
        XMat<double> x(kRows, kCols);
        // The seed is fixed, so the input is the same on every run.
        std::uint32_t s = 7;
        for (Eigen::Index i = 0; i < x.size(); ++i) {
            // The state advances with unsigned 32-bit wraparound. Dividing by 2^32 maps it into
            // [0, 1). Starting from s = 7, the first value is 1025555898 / 4294967296 ≈ 0.2388.
            s = s * 1664525u + 1013904223u;
            x.data()[i] = static_cast<double>(s) / 4294967296.0;
        }
        return x;
    }();
    return m;
}

const XMat<std::complex<double>>& complexInput()
{
    // Built once from input(), so every value has a zero imaginary part.
    static const XMat<std::complex<double>> m = input().cast<std::complex<double>>();
    return m;
}

void BM_bsxfun_rowBroadcast(benchmark::State& state)
{
    const XMat<double>& a = input();
    // r is a 1 x 1024 matrix, so bsxfun has to broadcast it down all 64 rows.
    const XMat<double> r = a.row(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(bsxfun(bsxfun_minus, a, r));
}
void BM_eigen_rowBroadcast(benchmark::State& state)
{
    // The reference keeps the row as a RowVectorXd so that rowwise() can subtract it from every
    // row.
    const XMat<double>& a = input();
    const Eigen::RowVectorXd r = a.row(3);
    for (auto _ : state) {
        // Assigning to a MatrixXd forces the expression to be evaluated in each iteration, as
        // bsxfun's returned matrix is.
        Eigen::MatrixXd out = a.rowwise() - r;
        benchmark::DoNotOptimize(out);
    }
}

void BM_bsxfun_colBroadcast(benchmark::State& state)
{
    const XMat<double>& a = input();
    // A 64 x 1 column, broadcast across all 1024 columns.
    const XMat<double> c = a.col(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(bsxfun(bsxfun_times, a, c));
}
void BM_eigen_colBroadcast(benchmark::State& state)
{
    const XMat<double>& a = input();
    const Eigen::VectorXd c = a.col(5);
    for (auto _ : state) {
        // array() makes the product coefficient-wise rather than a matrix product.
        Eigen::MatrixXd out = a.array().colwise() * c.array();
        benchmark::DoNotOptimize(out);
    }
}

// sum over dimension 1 is paired with colwise().sum(), which yields one value per column (1 x
// 1024). Dimension 2 is paired with rowwise(), which yields 64 x 1.
void BM_sum_dim1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sum(input(), 1));
}
void BM_eigen_sum_dim1(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().colwise().sum();
        benchmark::DoNotOptimize(out);
    }
}
void BM_sum_dim2(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sum(input(), 2));
}
void BM_eigen_sum_dim2(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().rowwise().sum();
        benchmark::DoNotOptimize(out);
    }
}

void BM_mean_dim1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mean(input(), 1));
}
void BM_eigen_mean_dim1(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().colwise().mean();
        benchmark::DoNotOptimize(out);
    }
}
void BM_mean_dim2(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mean(input(), 2));
}
void BM_eigen_mean_dim2(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().rowwise().mean();
        benchmark::DoNotOptimize(out);
    }
}

// max_imp is paired with colwise/rowwise maxCoeff in the same way as sum and mean.
void BM_max_dim1(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(max_imp(input(), 1));
}
void BM_eigen_max_dim1(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().colwise().maxCoeff();
        benchmark::DoNotOptimize(out);
    }
}
void BM_max_dim2(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(max_imp(input(), 2));
}
void BM_eigen_max_dim2(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd out = input().rowwise().maxCoeff();
        benchmark::DoNotOptimize(out);
    }
}

// 64 signals of 1024 samples, one per row.
void BM_fft_rows(benchmark::State& state)
{
    const XMat<std::complex<double>>& x = complexInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(MatlabAlgorithms_Eigen::fft(x, std::nan(""), 2));
}
void BM_kissfft_rows(benchmark::State& state)
{
    const XMat<std::complex<double>>& x = complexInput();
    // A forward plan of length 1024, built outside the timed loop. The second argument is
    // kissfft's inverse flag.
    const kissfft<double> plan(static_cast<std::size_t>(kCols), false);
    // The buffers are allocated once. Each row is copied in and out element by element because y
    // is a column-major MatrixXcd, where a row's entries are 64 apart.
    std::vector<std::complex<double>> in(kCols), out(kCols);
    for (auto _ : state) {
        Eigen::MatrixXcd y(kRows, kCols);
        for (Eigen::Index r = 0; r < kRows; ++r) {
            for (Eigen::Index k = 0; k < kCols; ++k)
                in[static_cast<std::size_t>(k)] = x(r, k);
            plan.transform(in.data(), out.data());
            for (Eigen::Index k = 0; k < kCols; ++k)
                y(r, k) = out[static_cast<std::size_t>(k)];
        }
        benchmark::DoNotOptimize(y);
    }
}

// The same signals stored one per column.
void BM_fft_cols(benchmark::State& state)
{
    // The transpose is made once, outside the timing, so each of the 64 signals fills one
    // 1024-long column.
    const XMat<std::complex<double>> x = complexInput().transpose();
    for (auto _ : state)
        benchmark::DoNotOptimize(MatlabAlgorithms_Eigen::fft(x, std::nan(""), 1));
}
void BM_kissfft_cols(benchmark::State& state)
{
    const XMat<std::complex<double>> x = complexInput().transpose();
    const kissfft<double> plan(static_cast<std::size_t>(kCols), false);
    for (auto _ : state) {
        Eigen::MatrixXcd y(kCols, kRows);
        for (Eigen::Index c = 0; c < kRows; ++c)
            plan.transform(x.data() + c * kCols, y.data() + c * kCols);
        benchmark::DoNotOptimize(y);
    }
}

} // namespace

// Each runtime benchmark is registered right before its Eigen or kissfft reference, so the pairs
// sit side by side in the output.
BENCHMARK(BM_bsxfun_rowBroadcast);
BENCHMARK(BM_eigen_rowBroadcast);
BENCHMARK(BM_bsxfun_colBroadcast);
BENCHMARK(BM_eigen_colBroadcast);
BENCHMARK(BM_sum_dim1);
BENCHMARK(BM_eigen_sum_dim1);
BENCHMARK(BM_sum_dim2);
BENCHMARK(BM_eigen_sum_dim2);
BENCHMARK(BM_mean_dim1);
BENCHMARK(BM_eigen_mean_dim1);
BENCHMARK(BM_mean_dim2);
BENCHMARK(BM_eigen_mean_dim2);
BENCHMARK(BM_max_dim1);
BENCHMARK(BM_eigen_max_dim1);
BENCHMARK(BM_max_dim2);
BENCHMARK(BM_eigen_max_dim2);
BENCHMARK(BM_fft_rows);
BENCHMARK(BM_kissfft_rows);
BENCHMARK(BM_fft_cols);
BENCHMARK(BM_kissfft_cols);
