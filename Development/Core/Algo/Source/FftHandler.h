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

    static std::map<int, FftHandler> _map_ffts;
    static std::map<int, FftHandler> _map_iffts;
    static std::list<int> _last_used_ffts;
    static std::list<int> _last_used_iffts;
};

}  // namespace Xalgo
