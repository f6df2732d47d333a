/*
 * Turns a recording profile into sampling settings, using device limits read from a
 * general-parameters table in the device database. Both constructors open the table through Open.
 * Open turns any std::exception thrown while reading into a library error raised through the
 * services. The profile-level Calculate picks the overload by sampling policy. The stepped-CW
 * overload derives decimation, window length, on-chip and host averaging, and an IF bin. The chirp
 * overload derives chip and host decimation, guard bands, the NCO start, the list of LOs and the
 * averaging that fits the sweep-time budget. Each overload fills a SamplingParams and returns it
 * by value.
 */
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/Infra/Utility.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat::Recording {

namespace {

// Both overloads copy this into parserConstant unchanged.
constexpr unsigned int PARSER_CONSTANT = 1024;
// Severity used by every progress trace on the chirp path.
constexpr TRACE_SEVERITY_ENUM PROGRESS = 3;

// Converts a double toward zero, as the chip-side arithmetic expects.
int Trunc(double x)
{
    // static_cast truncates toward zero, so 2.7 gives 2 and -2.7 gives -2, unlike std::floor.
    return static_cast<int>(x);
}

// sampleFreq_Mhz is the rate fed to the calculations. raw makes the stepped-CW path use no
// decimation (r = 1) and no on-chip averaging.
struct RecordingMode {
    double sampleFreq_Mhz;
    bool raw;
};

// "ADCW" samples at the clock; "RAW" and decimated recording at clock / 12.
RecordingMode ReadRecordingMode(const GeneralParametersTable& table, int clk)
{
    // A missing key counts as "Decimated". Any string other than "ADCW" gets clk / 12, so with clk
    // = 1200 an unknown mode samples at 100 MHz and is not raw.
    const std::string mode = table.GetValueAsStringOrDefault("RecordingMode", "Decimated");
    RecordingMode result;
    result.sampleFreq_Mhz = mode == "ADCW" ? clk : clk / 12.0;
    result.raw = mode == "RAW" || mode == "ADCW";
    return result;
}

// The profile frequencies are in GHz. They are scaled to Hz and rounded to a whole Hz, so
// 2.4000000001 GHz becomes 2400000000. Empty input gives an empty vector.
std::vector<double> ToHzRounded(const std::vector<double>& ghz)
{
    std::vector<double> hz;
    hz.reserve(ghz.size());
    for (double f : ghz) hz.push_back(std::round(f * 1000 * 1000 * 1000));
    return hz;
}

}  // namespace

// The database name is kept so that the copy constructor can open the same database again.
struct SamplingParamsCalculator::Impl {
    std::string deviceDbName;
    std::unique_ptr<GeneralParametersTable> table;
};

SamplingParamsCalculator::SamplingParamsCalculator(Korvat::Interface::Services& services,
                                                   const std::string& deviceDbName)
    : impl_(std::make_unique<Impl>()), services_(services)
{
    Open(deviceDbName);
}

SamplingParamsCalculator::SamplingParamsCalculator(const SamplingParamsCalculator& other)
    : impl_(std::make_unique<Impl>()), services_(other.services_)
{
    Open(other.impl_->deviceDbName);
}

void SamplingParamsCalculator::Open(const std::string& deviceDbName)
{
    // The name is stored only after the table has been built, so a failed open leaves it as it
    // was.
    try {
        impl_->table = std::make_unique<GeneralParametersTable>(deviceDbName, "");
        impl_->deviceDbName = deviceDbName;
    } catch (const std::exception& caught) {
        Korvat::Interface::RaiseError(
            services_, Korvat::Interface::ErrorSubclassWithExceptionInfo<Korvat::Interface::Error>(
                           KORVAT_ERROR_SRC_INFO(), caught, "Exception in general params DB reading"));
    }
}

SamplingParamsCalculator& SamplingParamsCalculator::operator=(SamplingParamsCalculator other)
{
    // other is a by-value copy that already holds its own freshly opened table. Swapping hands
    // that table to this object, and the old Impl is destroyed along with other.
    std::swap(impl_, other.impl_);
    services_ = other.services_;
    return *this;
}

SamplingParamsCalculator::~SamplingParamsCalculator() = default;

SamplingParams SamplingParamsCalculator::Calculate(const Korvat::RecordingProfile& profile) const
{
    // boost::get throws boost::bad_get when sweepProfile does not hold the type the policy
    // implies.
    if (profile.samplingPolicy == Korvat::CHIRP)
        return Calculate(boost::get<Korvat::ChirpProfile>(profile.sweepProfile));
    // Both -1 values are below the thresholds that fix the CIC ratio and the IF index, so both are
    // derived.
    return Calculate(boost::get<Korvat::StepCwProfile>(profile.sweepProfile), profile.samplingPolicy, -1, -1);
}

SamplingParams SamplingParamsCalculator::Calculate(const Korvat::StepCwProfile& profile, Korvat::SamplingPolicy policy,
                                                   int cicDecimationRatio, int ifIndex) const
{
    const GeneralParametersTable& t = *impl_->table;
    // Read in a fixed order so that the first missing key is the one reported.
    const int clk = t.GetValueAsInt("DigitalPllCloclInMhz");
    const double rbwMin = t.GetValueAsDouble("RBW_Mhz_min");
    const double rbwMax = t.GetValueAsDouble("RBW_Mhz_max");
    const int averagingMax = t.GetValueAsInt("N_averaging_max");
    const int windowMin = t.GetValueAsInt("N_window_min");
    const int windowMaxDesired = t.GetValueAsInt("N_window_max_desired");
    const int windowMaxAbsolute = t.GetValueAsInt("N_window_max_absolute");
    const int cicMax = t.GetValueAsInt("m_cicDecimationRatio_max");
    const int cicMin = t.GetValueAsInt("m_cicDecimationRatio_min");
    const int fixedCic = t.GetValueAsInt("FixedWindow_cicDecimationRatio");
    const int fixedWindow = t.GetValueAsInt("FixedWindow_recording_N_window");
    const int tptDesired = t.GetValueAsInt("TPT_per_stream_desired_Mhz");
    const double ifRolloff = t.GetValueAsDouble("IF_rolloff");
    const double ifTolerance = t.GetValueAsDouble("IF_tolerance");
    // Defaults to 1 when the key is absent.
    const unsigned int lowSpectral = t.GetValueAsUnsignedIntOrDefault("Low_Spectral_Signature_Mode", 1);
    const RecordingMode mode = ReadRecordingMode(t, clk);
    const double fs = mode.sampleFreq_Mhz;

    // rbw_Khz is converted to MHz and clamped to [rbwMin, rbwMax]. With limits 0.001 to 1, a 10
    // kHz request gives 0.01 MHz.
    const double rbw = std::min(rbwMax, std::max(rbwMin, profile.rbw_Khz / 1000));
    // With fs = 100 and rbw = 0.01, k = 10000.
    const double k = fs / rbw;  // samples per RBW period

    // Working values. cic is the CIC ratio and r the total decimation. q counts on-chip averages
    // and s host recordings. v is the window in decimated samples, and u the recorded length in
    // input samples.
    int cic = 0;
    int r = 1;
    int q = 1;
    int s = 1;
    int v = 0;
    int u = 0;
    if (policy == Korvat::SLOW_STEP_CW) {
        // The target window is the throughput over the RBW, clamped to the window limits. With
        // tptDesired = 100, rbw = 0.01 and windowMaxDesired = 1024, the target is min(1024, 10000)
        // = 1024.
        const double target =
            std::min(static_cast<double>(windowMaxDesired), std::max(static_cast<double>(windowMin), tptDesired / rbw));
        // With k = 10000 and target = 1024, floor(10000 / 2048) gives cic = 4, kept within
        // [cicMin, cicMax] unless the caller fixed it.
        cic = cicDecimationRatio >= 0
                  ? cicDecimationRatio
                  : Trunc(std::min<double>(cicMax, std::max<double>(cicMin, std::floor(k / (2 * target)))));
        if (mode.raw) {
            r = 1;
            q = 1;
            // The window is ceil(k) rounded up to a multiple of 12. k = 2000 gives 167 × 12 =
            // 2004. cic is still set on this path but r stays 1.
            v = 12 * static_cast<int>(std::ceil(std::ceil(k) / 12));
        } else {
            r = 2 * cic;
            // Continuing the example: r = 8. q = floor(10000 / 8192) = 1, held in [1,
            // averagingMax]. v = ceil(10000 / 8) = 1250.
            q = Trunc(std::min<double>(averagingMax, std::max(1.0, std::floor(k / (r * target)))));
            v = static_cast<int>(std::ceil(k / (r * q)));
        }
        // Also catches a caller-fixed CIC ratio that pushes the window outside the absolute
        // limits.
        if (v > windowMaxAbsolute || v < windowMin)
            RAISE_XEXCEPTION(1, 0xE0042, 0, "N_Window out of bounds");
        s = 1;
        u = v * r;
    } else if (policy == Korvat::FAST_STEP_CW) {
        // The CIC ratio and window come from the table. The averaging that k still needs is split
        // between on-chip and host recordings.
        cic = fixedCic;
        v = fixedWindow;
        if (mode.raw) {
            r = 1;
            q = 1;
            s = 1;
            u = v;
        } else {
            r = 2 * cic;
            u = v * r;
            // Take k = 10000, cic = 4 and v = 256. Then u = 2048 and a = 5. With averagingMax = 4,
            // s = ceil(5 / 4) = 2, and q truncates 2.5 to 2, so the product q·s can fall short of
            // a.
            const double a = std::ceil(k / u);
            s = std::max(1, static_cast<int>(std::ceil(a / averagingMax)));
            q = Trunc(std::min<double>(averagingMax, std::max(1.0, a / s)));
        }
    } else {
        // Any other policy raises, CHIRP included.
        RAISE_XEXCEPTION(1, 0xE0043, 0, "");
    }

    // IF window: below half the window, cut by the roll-off, and no lower
    // than the tolerance allows.
    int maxIdx = static_cast<int>(std::floor((v - 1) * 0.5));
    // With ifTolerance = 0.5, minIdx = ceil(312) = 312, and it is never below 1.
    const int minIdx = std::max(1, static_cast<int>(std::ceil(maxIdx * (1 - ifTolerance))));
    // v / 2 is integer division. With v = 1250 and ifRolloff = 0.2, roll = ceil(625 × 0.8) = 500.
    const int roll = std::max(1, static_cast<int>(std::ceil((v / 2) * (1 - ifRolloff))));
    // The roll-off limit replaces the top only when it lies inside [minIdx, maxIdx]. Otherwise
    // maxIdx stays at half the window.
    if (minIdx <= roll && roll <= maxIdx) maxIdx = roll;

    // The smallest index sharing the fewest factors with the recorded length
    // keeps the IF bin clear of the length's harmonics.
    int chosen = maxIdx;
    // The strict < keeps the lowest index among equal GCDs. An index is taken only if its GCD is
    // below maxIdx. With u = 10000 over [312, 500], 312 has GCD 8 and 313 has GCD 1, so 313 is
    // chosen. If maxIdx <= minIdx, maxIdx is used.
    if (maxIdx > minIdx) {
        int bestGcd = maxIdx;
        for (int i = minIdx; i <= maxIdx; ++i) {
            const int g = Korvat::Infra::Utility::GCD(i, u);
            if (g < bestGcd) {
                bestGcd = g;
                chosen = i;
            }
        }
    }

    SamplingParams p;
    p.samplingPolicy = policy;
    p.cicDecimationRatio = cic;
    p.N_window = static_cast<unsigned int>(v);
    p.N_averaging_int = q;
    p.N_averaging_ext = s;
    // A caller-fixed index overrides the choice, but ifIndexMin and ifIndexMax still report the
    // derived range.
    p.ifIndex = ifIndex >= 1 ? ifIndex : chosen;
    // One bin is fs / u. 100 / 10000 gives 0.01 MHz, so bin 313 sits at 3.13 MHz.
    p.binSpacing_Mhz = fs / u;
    p.ifFrequency_Mhz = p.ifIndex * p.binSpacing_Mhz;
    p.ifIndexMin = static_cast<unsigned int>(minIdx);
    p.ifIndexMax = maxIdx;
    p.decimatedSampleFreq_Mhz = fs / r;
    // With v = 1250, cic = 4 and q = s = 1, this gives 100 / 10000 = 0.01 MHz.
    p.effectiveRbw_Mhz = fs / (2.0 * v * cic * q * s);
    p.sampleFreq_Mhz = fs;
    p.lowSpectralSignatureMode = lowSpectral;
    p.parserConstant = PARSER_CONSTANT;
    p.gainIfFrequency_Mhz = p.ifIndex * p.binSpacing_Mhz;
    p.tuneFrequencies_Hz = ToHzRounded(profile.frequencyVector);
    // Stepped CW yields one phasor per tune frequency, so the two lists are equal.
    p.outputFrequencies_Hz = p.tuneFrequencies_Hz;
    return p;
}

SamplingParams SamplingParamsCalculator::Calculate(const Korvat::ChirpProfile& profile) const
{
    const GeneralParametersTable& t = *impl_->table;
    const int clk = t.GetValueAsInt("DigitalPllCloclInMhz");
    const int cicMax = t.GetValueAsInt("m_cicDecimationRatio_max");
    const int pllSettle_us = t.GetValueAsInt("PllStabilizationTimeInUs");
    const int averagingMax = t.GetValueAsInt("N_averaging_max");
    const unsigned int lowSpectral = t.GetValueAsUnsignedIntOrDefault("Low_Spectral_Signature_Mode", 1);
    const int sub = t.GetValueAsInt("chirp_subBand_Mhz");
    const int maxNco = t.GetValueAsInt("chirp_maxNco_Mhz");
    const int minNco = t.GetValueAsInt("chirp_minNco_Mhz");
    const int prefixGuard = t.GetValueAsInt("chirp_samplesPrefixGuard");
    const int suffixGuard = t.GetValueAsInt("chirp_samplesSuffixGuard");
    const int txRate = t.GetValueAsInt("chirp_txRate_Mhzus");
    const RecordingMode mode = ReadRecordingMode(t, clk);
    const double fs = mode.sampleFreq_Mhz;
    const double start = profile.frequencyRange.startFreq;
    const double stop = profile.frequencyRange.stopFreq;

    const double rate0 = txRate;
    // MHz/µs times µs gives MHz. With txRate = 10 and maxDelay = 0.2 µs, beat = 2 MHz. Anything
    // above 3 raises.
    const double beat = rate0 * profile.maxDelay_us;
    if (beat > 3.0) RAISE_XEXCEPTION(1, 0xE0062, 0, "");

    // The bandwidth is twice the beat, at least 0.5 MHz. Here it is 4.
    const double bw = std::max(0.5, 2 * std::fabs(beat));
    // With clk = 1200, floor(1200 / 384) = 3, so d = 6. d is capped at twice cicMax.
    int d = 2 * Trunc(std::floor(clk / (96 * bw)));
    if (static_cast<uint32_t>(2 * cicMax) < static_cast<uint32_t>(d)) d = 2 * cicMax;
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_DecimationRatio %d", d);

    // floor(1200 / (24 × 2 × 6)) gives h = 4. A zero beat, or a beat too large for any host
    // decimation, gives 0 and raises below.
    const int h = beat == 0 ? 0 : Trunc(std::floor(clk / (24 * std::fabs(beat) * d)));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_hostDecimationRatio %d", h);
    if (h == 0) RAISE_XEXCEPTION(1, 0xE0063, 0, "");

    // 1200 / (12 × 6 × 4) gives effFs ≈ 4.1667 MHz.
    const double effFs = clk / static_cast<double>(static_cast<uint32_t>(12 * d * h));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_effectiveSampleFreq_Mhz %lf", effFs);
    // With sub = 20, floor(20 × 4.1667 / 10) gives n = 8.
    const int n = Trunc(std::floor(sub * effFs / std::fabs(rate0)));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_effectiveBBSampleNum %d", n);
    // The rate at which n samples span exactly one sub-band.
    const double rate = sub * effFs / n;
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_effectiveRate_Mhzuz %lf", rate);
    // In effect this is sub / n: 20 / 8 = 2.5 MHz.
    const double step = std::fabs(rate) / effFs;  // MHz per sample
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_freqStep_Mhz %lf", step);

    // Guard sample counts are converted to MHz at the host-decimated rate. A prefix of 10 gives 10
    // × 2.5 / 4 = 6.25.
    double pre = prefixGuard * step / h;
    double suf = suffixGuard * step / h;
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_bandPrefixGuard_Mhz %lf", pre);
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_bandSuffixGuard_Mhz %lf", suf);
    // Rounded up to whole steps, so 6.25 becomes 7.5 and each guard holds a whole number of
    // samples.
    pre = std::ceil(pre / step) * step;
    suf = std::ceil(suf / step) * step;
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_bandPrefixGuard_Mhz %lf", pre);
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_bandSuffixGuard_Mhz %lf", suf);

    // With 10 MHz guards on both sides, total = 40.
    const double total = pre + sub + suf;
    // 20 / 2.5 gives 8 samples, which equals n.
    const unsigned int subBandSamples = static_cast<unsigned int>(Trunc(sub / step));
    const unsigned int prefixSamples = static_cast<unsigned int>(Trunc(pre / step));
    const unsigned int suffixSamples = static_cast<unsigned int>(Trunc(suf / step));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_subBandTotalWidth_Mhz %lf", total);

    // 4 × 40 / 2.5 gives a window of 64.
    const int nw = Trunc(h * total / step);
    TraceClass::__Trace__(PROGRESS, "Calculate", "N_window %d", nw);
    const int cic = d / 2;
    // ceil(4 × 40 / 10.4167) gives m = 16.
    const int m = Trunc(std::ceil(bw * total / rate));
    TraceClass::__Trace__(PROGRESS, "Calculate", "M %d", m);

    // The NCO starts as high as the span allows while still ending at or below maxNco, and never
    // below minNco.
    double ncoFirst = std::max(static_cast<double>(minNco), maxNco - total);
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_ncoStart_MHz %lf", ncoFirst);
    // LO arithmetic in whole MHz on unsigned 32-bit values.
    const uint32_t firstLo = Korvat::Infra::Utility::RoundUpToMultiply(
        static_cast<uint32_t>(Trunc(start * 1000) - Trunc(ncoFirst)), static_cast<uint32_t>(sub));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_firstLo_Mhz %lf", static_cast<double>(firstLo));

    // Align the first LO plus the NCO start to whole multiples of the step
    // rounded to a whole Hz.
    const double stepR = std::round(step * 1000 * 1000) / 1000000;
    // The NCO start is moved up so that firstLo + ncoFirst is a whole multiple of stepR.
    ncoFirst = std::ceil((ncoFirst + firstLo) / stepR) * stepR - firstLo;
    TraceClass::__Trace__(PROGRESS, "Calculate", "final chirp_ncoStart_MHz %lf", ncoFirst);
    const double ncoEnd = ncoFirst + total;
    TraceClass::__Trace__(PROGRESS, "Calculate", "final chirp_ncoEnd_MHz %lf", ncoEnd);

    // The stop side mirrors the start side: the stop frequency minus the NCO end is passed to
    // RoundDownToMultiply.
    const uint32_t lastLo = Korvat::Infra::Utility::RoundDownToMultiply(
        static_cast<uint32_t>(Trunc(stop * 1000) - Trunc(ncoEnd)), static_cast<uint32_t>(sub));
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_lastLo_Mhz %lf", static_cast<double>(lastLo));

    std::vector<double> los;  // GHz
    // A 64-bit counter cannot wrap as it passes lastLo. If firstLo > lastLo, the list is empty.
    for (uint64_t x = firstLo; x <= lastLo; x += static_cast<uint32_t>(sub)) los.push_back(x / 1000.0);

    // Each LO costs one chirp across total MHz plus the PLL settling time. Ten LOs with a 50 µs
    // settle take about 10 × (3.84 + 50) = 538.4 µs.
    const double sweepTime = los.size() * (total / std::fabs(rate) + pllSettle_us);
    TraceClass::__Trace__(PROGRESS, "Calculate", "chirp_sweepTime_us %lf", sweepTime);
    // The number of whole sweeps that fit the profile's time budget, capped at averagingMax. A
    // budget shorter than one sweep gives 0 and raises.
    const int navg =
        Trunc(std::min<double>(averagingMax, std::floor(profile.maxSweepTime_us / sweepTime)));
    TraceClass::__Trace__(PROGRESS, "Calculate", "N_averaging_int %d", navg);
    if (navg <= 0) RAISE_XEXCEPTION(1, 0xE0064, 0, "");

    SamplingParams p;
    p.samplingPolicy = Korvat::CHIRP;
    p.cicDecimationRatio = cic;
    p.N_window = static_cast<unsigned int>(nw);
    p.N_averaging_int = navg;
    p.N_averaging_ext = 1;
    // fs = 100, cic = 3 and nw = 64 give 100 / 384 ≈ 0.26 MHz per bin.
    p.binSpacing_Mhz = fs / (2.0 * cic * nw);
    p.ifIndex = m;
    p.ifFrequency_Mhz = -(m * p.binSpacing_Mhz);
    p.ifIndexMin = static_cast<unsigned int>(m);
    p.ifIndexMax = m;
    p.decimatedSampleFreq_Mhz = fs / (2.0 * cic);
    p.effectiveRbw_Mhz = nw * std::fabs(rate) / (navg * h * total);
    p.sampleFreq_Mhz = fs;
    p.lowSpectralSignatureMode = lowSpectral;
    p.parserConstant = PARSER_CONSTANT;
    p.chirpRate_MhzPerUs = rate;
    p.chirpRate2_MhzPerUs = rate;
    // A non-positive transmit rate starts from the top of the NCO span.
    p.ncoStart_Mhz = txRate > 0 ? ncoFirst : ncoEnd;
    p.chirpRotationFreq_Mhz = effFs * m * step / total + beat / 2;
    p.chipOutputSampleFreq_Mhz = clk / (12.0 * d);
    p.maxBeatFreq_Mhz = beat;
    p.hostDecimationRatio = static_cast<unsigned int>(h);
    p.subBandSamples = subBandSamples;
    p.prefixGuardSamples = prefixSamples;
    p.suffixGuardSamples = suffixSamples;
    p.gainIfFrequency_Mhz = m * p.binSpacing_Mhz + beat / 2;
    // Each LO adds one tune frequency and subBandSamples output frequencies, spaced stepR apart
    // from LO + ncoStart. Ten LOs and 8 samples give 80 phasors.
    for (double lo : los) {
        p.tuneFrequencies_Hz.push_back(lo * 1e9);
        for (unsigned int k = 0; k < subBandSamples; ++k)
            p.outputFrequencies_Hz.push_back(lo * 1e9 + p.ncoStart_Mhz * 1e6 + k * stepR * 1e6);
    }
    return p;
}

}  // namespace Korvat::Recording
