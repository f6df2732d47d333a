#pragma once

// Process-wide cache of FFT plans by length, one cache per direction, each
// holding the 10 most recently requested lengths. Not thread-safe: the engine
// runs its algorithm code on one thread at a time.

#include <complex>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

template <typename scalar_t> class kissfft;

using kiss_fft_cpx = std::complex<double>;

class FftHandler
{
public:
    static constexpr std::size_t kMaxPlans = 10;

    FftHandler();
    ~FftHandler();
    FftHandler(const FftHandler&) = delete;
    FftHandler& operator=(const FftHandler&) = delete;

    // Replaces the plan with one of length n and the given direction.
    void configure(std::int32_t n, bool inverse);
    // out = n-point transform of in (truncated or zero-padded); the inverse is scaled by 1/n.
    void perform(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n, bool inverse);
    // The same over raw storage: in holds inCount values, out receives n values.
    void perform(const kiss_fft_cpx* in, std::int64_t inCount, kiss_fft_cpx* out, std::int32_t n, bool inverse);

    // Length of the plan this handler holds, 0 before its first use.
    std::int32_t length() const { return length_; }

    static FftHandler* get_ptr_ffth(std::int32_t n);
    static FftHandler* get_ptr_iffth(std::int32_t n);
    // n < 0 means the length of in.
    static void fft(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n = -1);
    static void ifft(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n = -1);
    // n rounded up to a power of two and multiplied by 2^b; b = -1 returns n.
    static std::int32_t get_fft_padding_len(std::int32_t n, std::int32_t b);
    // Drops every cached plan, once per process.
    static void InitStatic();

    static std::map<std::int32_t, FftHandler> _map_ffts;
    static std::map<std::int32_t, FftHandler> _map_iffts;
    static std::list<std::int32_t> _last_used_ffts;
    static std::list<std::int32_t> _last_used_iffts;

private:
    std::unique_ptr<kissfft<double>> plan_;
    std::int32_t length_ = 0;
    std::vector<kiss_fft_cpx> inputBuffer_;
    std::vector<kiss_fft_cpx> outputBuffer_;
};
