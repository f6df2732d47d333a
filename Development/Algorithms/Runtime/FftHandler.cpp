/*
 * Keeps kissfft plans per transform length in two static maps, one per direction, each paired with
 * a recency list that decides eviction. get_ptr_ffth and get_ptr_iffth create a handler on first
 * request and evict the least recently requested lengths beyond kMaxPlans; fft and ifft route
 * through them to perform. perform builds the plan lazily, pads or truncates the input to n points
 * and scales the inverse by 1/n. A handler pointer stays valid until its length is evicted or
 * InitStatic clears the maps.
 */
#include "Algorithms/Runtime/FftHandler.h"

#include <kissfft.hh>

#include <algorithm>
#include <cmath>

std::map<std::int32_t, FftHandler> FftHandler::_map_ffts;
std::map<std::int32_t, FftHandler> FftHandler::_map_iffts;
std::list<std::int32_t> FftHandler::_last_used_ffts;
std::list<std::int32_t> FftHandler::_last_used_iffts;

namespace {

bool initStaticDone = false;

// n is moved to the front of recency, and eviction removes from the back, so the length just
// requested is evicted last. Map nodes do not move, so the returned pointer survives insertion of
// other lengths.
FftHandler* lookup(std::map<std::int32_t, FftHandler>& plans, std::list<std::int32_t>& recency, std::int32_t n)
{
    auto it = plans.find(n);
    if (it == plans.end())
        it = plans.try_emplace(n).first;
    if (recency.empty() || recency.front() != n) {
        recency.remove(n);
        recency.push_front(n);
    }
    while (plans.size() > FftHandler::kMaxPlans && !recency.empty()) {
        const std::int32_t oldest = recency.back();
        recency.pop_back();
        plans.erase(oldest);
    }
    return &it->second;
}

} // namespace

FftHandler::FftHandler() = default;
FftHandler::~FftHandler() = default;

void FftHandler::configure(std::int32_t n, bool inverse)
{
    // The old plan is freed before the new one is built, so two plans never exist at once.
    plan_.reset();
    plan_ = std::make_unique<kissfft<double>>(static_cast<std::size_t>(n), inverse);
    length_ = n;
}

void FftHandler::perform(const kiss_fft_cpx* in, std::int64_t inCount, kiss_fft_cpx* out, std::int32_t n,
                         bool inverse)
{
    // A transform of no points has nothing to compute (and no plan).
    if (n <= 0)
        return;
    // The plan is rebuilt only when the length changes, so the direction given on the first call
    // for a length stays in force for later calls with the same n.
    if (n != length_ || !plan_) {
        configure(n, inverse);
        inputBuffer_.resize(static_cast<std::size_t>(n));
    }
    // With n = 8, 5 inputs are copied and followed by 3 zeros, while 12 inputs contribute only
    // their first 8.
    if (inCount == n) {
        plan_->transform(in, out);
    } else {
        const std::int64_t used = std::min<std::int64_t>(n, inCount);
        std::copy(in, in + used, inputBuffer_.begin());
        std::fill(inputBuffer_.begin() + used, inputBuffer_.end(), kiss_fft_cpx(0, 0));
        plan_->transform(inputBuffer_.data(), out);
    }
    if (inverse) {
        const double scale = static_cast<double>(n);
        for (std::int32_t k = 0; k < n; ++k)
            out[k] = kiss_fft_cpx(out[k].real() / scale, out[k].imag() / scale);
    }
}

void FftHandler::perform(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n,
                         bool inverse)
{
    // When in and out are the same vector, the result goes to outputBuffer_ first and is copied
    // back afterwards.
    if (&in == &out) {
        // kissfft does not transform in place.
        outputBuffer_.resize(static_cast<std::size_t>(std::max<std::int32_t>(n, 0)));
        perform(in.data(), static_cast<std::int64_t>(in.size()), outputBuffer_.data(), n, inverse);
        out = outputBuffer_;
        return;
    }
    // out gets exactly n elements, or none for n <= 0.
    out.resize(static_cast<std::size_t>(std::max<std::int32_t>(n, 0)));
    perform(in.data(), static_cast<std::int64_t>(in.size()), out.data(), n, inverse);
}

FftHandler* FftHandler::get_ptr_ffth(std::int32_t n)
{
    return lookup(_map_ffts, _last_used_ffts, n);
}

FftHandler* FftHandler::get_ptr_iffth(std::int32_t n)
{
    return lookup(_map_iffts, _last_used_iffts, n);
}

void FftHandler::fft(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n)
{
    if (n < 0)
        n = static_cast<std::int32_t>(in.size());
    get_ptr_ffth(n)->perform(in, out, n, false);
}

void FftHandler::ifft(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out, std::int32_t n)
{
    if (n < 0)
        n = static_cast<std::int32_t>(in.size());
    get_ptr_iffth(n)->perform(in, out, n, true);
}

std::int32_t FftHandler::get_fft_padding_len(std::int32_t n, std::int32_t b)
{
    if (b == -1)
        return n;
    // p is an exponent derived from n and shifted by b. 2 << (p - 1) equals 2^p, so p = 4 gives
    // 16.
    const std::int32_t p = static_cast<std::int32_t>(std::ceil(std::log10(static_cast<double>(n)) / 0.3010299956639812)) + b;
    // Exponents outside 1..30 have no 32-bit power of two; clamp to the nearest one.
    if (p <= 0)
        return 1;
    if (p >= 31)
        return 1 << 30;
    return 2 << (p - 1);
}

void FftHandler::InitStatic()
{
    // Later calls return at once. Handlers are destroyed with the maps, so pointers obtained
    // earlier must not be used after the first call.
    if (initStaticDone)
        return;
    initStaticDone = true;
    _map_ffts.clear();
    _map_iffts.clear();
    // The recency lists go with the maps so that no entry names a missing handler.
    _last_used_ffts.clear();
    _last_used_iffts.clear();
}
