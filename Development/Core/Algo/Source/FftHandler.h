#pragma once

#include <complex>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace Xalgo {

// One complex sample, laid out as std::complex<double> (real part, then
// imaginary part), so vectors of either kind can be handed to the same plan.
struct kiss_fft_cpx {
    double r;
    double i;
};

// One-dimensional complex FFT with plans cached per length and direction.
// The cache is process-wide and unlocked: callers run under the library lock.
class FftHandler {
public:
    FftHandler();
    ~FftHandler();
    FftHandler(const FftHandler&) = delete;
    FftHandler& operator=(const FftHandler&) = delete;

    void configure(int n, bool inverse);
    void perform(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n, bool inverse);
    void perform(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output, int n,
                 bool inverse);
    // The first `count` values of in[0], in[inStride], ... padded with zeros
    // (or cut) to n, transformed into out[0], out[outStride], ...; the
    // inverse divides by n. Works in the plan's own vectors, so a call
    // allocates nothing once the plan has its length.
    void performStrided(const std::complex<double>* in, std::ptrdiff_t count, std::ptrdiff_t inStride,
                        std::complex<double>* out, std::ptrdiff_t outStride, int n, bool inverse);

    // The plan's input vector of length n, all 0, for the caller to fill;
    // TransformFilled then transforms it as performStrided does, told that
    // the caller wrote nothing at or past `filledUpTo`.
    std::complex<double>* ZeroedInput(int n, bool inverse);
    void TransformFilled(std::size_t filledUpTo, std::complex<double>* out, std::ptrdiff_t outStride, int n,
                         bool inverse);

    static FftHandler* get_ptr_ffth(int n);
    static FftHandler* get_ptr_iffth(int n);

    // n < 0 transforms at the input's own length.
    static void fft(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n);
    static void fft(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output, int n);
    static void ifft(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n);
    static void ifft(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output, int n);

    static int get_fft_padding_len(int n, int exponent);
    static void InitStatic();

    // Lengths of the cached plans of one direction, most recently requested
    // first (diagnostics).
    static std::list<int> CachedLengths(bool inverse);
    int Length() const { return length; }
    bool HasPlan() const { return plan != nullptr; }

private:
    struct Plan;
    static FftHandler* Request(std::map<int, FftHandler>& plans, std::list<int>& recency, int n);

    std::unique_ptr<Plan> plan;
    int length = 0;
    std::vector<std::complex<double>> inputBuffer;
    std::vector<std::complex<double>> outputBuffer;
    // inputBuffer is 0 from here on: only what a call wrote past its own
    // values needs clearing again.
    std::size_t written = 0;
    // Gives the plan length n and both work vectors their size.
    void Prepare(int n, bool inverse);
    // The input vector's first `count` values, stride apart, then zeros.
    void Load(const std::complex<double>* in, std::size_t count, std::ptrdiff_t stride);
    // Transforms n values at `in` (not overlapping a contiguous output) into
    // out[0], out[outStride], ...; the inverse divides by n.
    void Emit(const std::complex<double>* in, std::complex<double>* out, std::ptrdiff_t outStride, int n,
              bool inverse);

    static std::map<int, FftHandler> _map_ffts;
    static std::map<int, FftHandler> _map_iffts;
    static std::list<int> _last_used_ffts;
    static std::list<int> _last_used_iffts;
};

}  // namespace Xalgo
