/*
 * Wraps kissfft plans in handlers cached per transform length, with separate forward and inverse
 * caches that each hold at most kMaxPlans lengths. A recency list decides which length is evicted
 * first. A call passes through Request (find or create the handler), Prepare (plan and work
 * vectors of length n), Load (input copied and zero-padded) and Emit (transform, then for the
 * inverse a division by n). Each handler keeps `written` as a high-water mark, so a repeated call
 * clears only the input slots the last call filled. fft and ifft pick the length and the cache,
 * then delegate.
 */
#include "Core/Algo/Source/FftHandler.h"

#include <kissfft.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Xalgo {

// This layout check is what makes the reinterpret_casts in AsComplex valid for whole vectors of
// either sample type.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<double>) &&
                  alignof(kiss_fft_cpx) == alignof(std::complex<double>),
              "kiss_fft_cpx must share the layout of std::complex<double>");

namespace {
// Bound on the plans kept per direction: plans of many lengths would
// otherwise pile up for the process's lifetime.
constexpr std::size_t kMaxPlans = 10;

const std::complex<double>* AsComplex(const kiss_fft_cpx* p)
{
    return reinterpret_cast<const std::complex<double>*>(p);
}
std::complex<double>* AsComplex(kiss_fft_cpx* p)
{
    return reinterpret_cast<std::complex<double>*>(p);
}
}  // namespace

struct FftHandler::Plan {
    Plan(int n, bool inverse) : fft(static_cast<std::size_t>(n), inverse) {}
    kissfft<double> fft;
};

std::map<int, FftHandler> FftHandler::_map_ffts;
std::map<int, FftHandler> FftHandler::_map_iffts;
std::list<int> FftHandler::_last_used_ffts;
std::list<int> FftHandler::_last_used_iffts;

FftHandler::FftHandler() = default;
FftHandler::~FftHandler() = default;

void FftHandler::configure(int n, bool inverse)
{
    // The old plan is freed before the new one is built, so two plans of different lengths never
    // coexist. A length of 0 or less leaves the handler with no plan.
    plan.reset();
    // A zero-length transform has nothing to plan; perform returns an empty result.
    if (n > 0)
        plan = std::make_unique<Plan>(n, inverse);
    length = n;
}

void FftHandler::perform(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n,
                         bool inverse)
{
    if (n <= 0) {
        output.clear();
        return;
    }
    Prepare(n, inverse);
    const std::size_t len = static_cast<std::size_t>(n);
    const std::size_t m = input.size();
    // New slots are zero, so a shorter input is padded with zeros. When input and output are the
    // same vector its size already equals len, so no reallocation moves the data.
    output.resize(len, kiss_fft_cpx{0.0, 0.0});
    const std::complex<double>* source = AsComplex(input.data());
    // Input is copied when it must be padded or cut to n, or when it shares memory with the
    // output, because Emit requires an input that does not overlap a contiguous output.
    if (m != len || input.data() == output.data()) {
        Load(source, m, 1);
        source = inputBuffer.data();
    }
    Emit(source, AsComplex(output.data()), 1, n, inverse);
}

void FftHandler::Prepare(int n, bool inverse)
{
    const auto len = static_cast<std::size_t>(n);
    // The plan keeps the direction it was first configured with; get_ptr_ffth and get_ptr_iffth
    // give each length one handler per direction. The work vectors are reset whenever their size
    // differs, and `written` returns to 0 because assign leaves them all zero.
    if (n != length || !plan || inputBuffer.size() != len) {
        if (n != length || !plan)
            configure(n, inverse);
        inputBuffer.assign(len, std::complex<double>(0.0, 0.0));
        outputBuffer.resize(len);
        written = 0;
    }
}

void FftHandler::Load(const std::complex<double>* in, std::size_t count, std::ptrdiff_t stride)
{
    const std::size_t copied = std::min(count, inputBuffer.size());
    for (std::size_t k = 0; k < copied; ++k)
        inputBuffer[k] = in[static_cast<std::ptrdiff_t>(k) * stride];
    // Only the slots past this call's values that the last call filled are cleared. For example, 8
    // written before and 5 now clears slots 5 to 7.
    if (written > copied)
        std::fill(inputBuffer.begin() + static_cast<std::ptrdiff_t>(copied),
                  inputBuffer.begin() + static_cast<std::ptrdiff_t>(written), std::complex<double>(0.0, 0.0));
    written = copied;
}

void FftHandler::perform(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output,
                         int n, bool inverse)
{
    if (n <= 0) {
        output.clear();
        return;
    }
    // The input may be the output: it is read before the output is sized.
    Prepare(n, inverse);
    // Load copies at most n values, so a longer input is cut to n.
    Load(input.data(), input.size(), 1);
    output.resize(static_cast<std::size_t>(n));
    Emit(inputBuffer.data(), output.data(), 1, n, inverse);
}

void FftHandler::performStrided(const std::complex<double>* in, std::ptrdiff_t count, std::ptrdiff_t inStride,
                                std::complex<double>* out, std::ptrdiff_t outStride, int n, bool inverse)
{
    if (n <= 0)
        return;
    Prepare(n, inverse);
    // A whole contiguous input apart from a contiguous output needs no copy.
    if (count == n && inStride == 1 && outStride == 1 && (in + n <= out || out + n <= in)) {
        Emit(in, out, outStride, n, inverse);
        return;
    }
    // A negative count is clamped to 0, which transforms an all-zero input.
    Load(in, static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0)), inStride);
    Emit(inputBuffer.data(), out, outStride, n, inverse);
}

std::complex<double>* FftHandler::ZeroedInput(int n, bool inverse)
{
    Prepare(n, inverse);
    // With count 0 the null pointer is never read; this only clears what earlier calls left in the
    // input vector.
    Load(nullptr, 0, 1);
    return inputBuffer.data();
}

void FftHandler::TransformFilled(std::size_t filledUpTo, std::complex<double>* out, std::ptrdiff_t outStride, int n,
                                 bool inverse)
{
    // Recording how far the caller wrote lets the next Load clear exactly that range. A value past
    // the vector's end is clamped.
    written = std::min(filledUpTo, inputBuffer.size());
    Emit(inputBuffer.data(), out, outStride, n, inverse);
}

void FftHandler::Emit(const std::complex<double>* in, std::complex<double>* out, std::ptrdiff_t outStride, int n,
                      bool inverse)
{
    // A contiguous output takes the transform itself; a strided one goes
    // through the plan's output vector. kissfft leaves the inverse unscaled.
    const bool contiguous = outStride == 1;
    // For a contiguous inverse, the transform lands in out and is then scaled in place by the loop
    // below. For example, n = 4 turns an unscaled 8 into 2.
    std::complex<double>* to = contiguous ? out : outputBuffer.data();
    plan->fft.transform(in, to);
    if (contiguous && !inverse)
        return;
    for (std::ptrdiff_t k = 0; k < n; ++k)
        out[k * outStride] = inverse ? std::complex<double>(to[k].real() / n, to[k].imag() / n) : to[k];
}

FftHandler* FftHandler::Request(std::map<int, FftHandler>& plans, std::list<int>& recency, int n)
{
    // try_emplace builds a handler without a plan, and Prepare creates the plan on first use.
    // std::map nodes do not move, so the returned pointer stays valid until this length is
    // evicted.
    auto it = plans.try_emplace(n).first;
    if (recency.empty() || recency.front() != n) {
        recency.remove(n);
        recency.push_front(n);
    }
    // The length just requested is at the front of the list, so the evicted back entry is always a
    // different length. The size can only exceed the limit by one per call.
    if (plans.size() > kMaxPlans) {
        const int oldest = recency.back();
        recency.pop_back();
        plans.erase(oldest);
    }
    return &it->second;
}

FftHandler* FftHandler::get_ptr_ffth(int n)
{
    return Request(_map_ffts, _last_used_ffts, n);
}

FftHandler* FftHandler::get_ptr_iffth(int n)
{
    return Request(_map_iffts, _last_used_iffts, n);
}

void FftHandler::fft(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n)
{
    // A negative n takes the input's own size, so the transform is neither padded nor cut.
    if (n < 0)
        n = static_cast<int>(input.size());
    get_ptr_ffth(n)->perform(input, output, n, false);
}

void FftHandler::fft(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output,
                     int n)
{
    if (n < 0)
        n = static_cast<int>(input.size());
    get_ptr_ffth(n)->perform(input, output, n, false);
}

void FftHandler::ifft(const std::vector<kiss_fft_cpx>& input, std::vector<kiss_fft_cpx>& output, int n)
{
    if (n < 0)
        n = static_cast<int>(input.size());
    get_ptr_iffth(n)->perform(input, output, n, true);
}

void FftHandler::ifft(const std::vector<std::complex<double>>& input, std::vector<std::complex<double>>& output,
                      int n)
{
    if (n < 0)
        n = static_cast<int>(input.size());
    get_ptr_iffth(n)->perform(input, output, n, true);
}

int FftHandler::get_fft_padding_len(int n, int exponent)
{
    // An exponent of -1 returns n unchanged. Otherwise the result is the power of two at or above
    // n, times 2^exponent. For example, n = 1000 and exponent 0 give ceil(9.97) = 10, so 1024; n =
    // 1 gives 2^exponent, or 1 when that power is not positive.
    if (exponent == -1)
        return n;
    if (n <= 0)
        return 0;
    // log2 through log10 keeps the rounding of exact powers of two as the
    // engine has always had it.
    const int power = static_cast<int>(std::ceil(std::log10(static_cast<double>(n)) / 0.3010299956639812)) + exponent;
    if (power <= 0)
        return 1;
    // A power of 31 or more would not fit 2 << (power - 1) in an int.
    if (power > 30)
        throw std::length_error("FFT padding length exceeds the int range");
    return 2 << (power - 1);
}

void FftHandler::InitStatic()
{
    // The caches are cleared only on the first call in the process; every later call returns at
    // once, leaving the cached plans in place.
    static bool done = false;
    if (done)
        return;
    done = true;
    _map_ffts.clear();
    _map_iffts.clear();
    _last_used_ffts.clear();
    _last_used_iffts.clear();
}

std::list<int> FftHandler::CachedLengths(bool inverse)
{
    // A copy is returned, so callers cannot reorder the recency list.
    return inverse ? _last_used_iffts : _last_used_ffts;
}

}  // namespace Xalgo
