/*
 * Decides whether the whole array sees a correlating surface. IsFullArrayCorrelating preprocesses
 * the block's current measurement, then compares the pairs each group lists, using the normalised
 * correlation of their time-domain signals against per-row thresholds. For each group,
 * CalculateNMean first stores the group's unit-norm mean signal in correlationNMean.
 * GetCorrelation reads it when special leakage is on, so that order must hold. The answer is true
 * only when every group and the array as a whole pass their percentage limits. Each group's
 * correlatingCount is rewritten on every call.
 */
#include <cmath>
#include <complex>
#include <limits>

#include "Core/Algo/Source/Runtime.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

using Pair = std::pair<int32_t, int32_t>;

// MATLAB's first..last with the tolerance of its colon operator.
Eigen::Index RangeLength(double first, double last)
{
    // The small tolerance keeps a length such as 4.9999999999999991 from flooring to 4. Example:
    // 3..6 gives 4, and 5..4.5 gives 0.
    const double count = std::floor(last - first + 1.0 + 2.220446049250313e-15);
    return count > 0.0 ? static_cast<Eigen::Index>(count) : 0;
}

ComplexMat FirstSamples(const ComplexMat& signal, Eigen::Index count)
{
    // The count is clamped to [0, size]: a negative count gives an empty row, and a count past the
    // end gives the whole signal.
    const Eigen::Index n = std::min<Eigen::Index>(std::max<Eigen::Index>(count, 0), signal.size());
    ComplexMat out(1, static_cast<std::uint64_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        out(k) = signal(k);
    return out;
}

double Norm(const ComplexMat& signal)
{
    // Euclidean norm: the square root of the sum of squared magnitudes.
    double sum = 0.0;
    for (Eigen::Index k = 0; k < signal.size(); ++k)
        sum += std::norm(signal(k));
    return std::sqrt(sum);
}

ComplexMat Signal(IImagingBlock& block, const ComplexMat& source, const Pair& pair)
{
    ComplexMat signal;
    std::vector<double> time;
    // Only the signal is kept; the time axis is dropped.
    block.GetSignalTimeCalibratedComplex(pair.first, pair.second, signal, time, source);
    return signal;
}

Pair AntPair(const Xalgo::XMat<double>& ants, Eigen::Index row)
{
    // Table values are truncated toward zero; column 0 is tx and column 1 is rx.
    return {static_cast<int32_t>(std::trunc(ants(row, 0))), static_cast<int32_t>(std::trunc(ants(row, 1)))};
}

}  // namespace

// Sample standard deviation of a complex vector.
double stDev(ComplexMat v)
{
    const ComplexMat meanValue = Xalgo::mean(v, 0);
    // More than one mean value is refused with the scalar-conversion text; an empty mean makes the
    // mean NaN.
    if (meanValue.size() > 1)
        throw static_cast<const char*>(Xalgo::Msg::kScalarConversion);
    const std::complex<double> m =
        meanValue.size() == 0 ? std::complex<double>(std::numeric_limits<double>::quiet_NaN(), 0.0) : meanValue(0);
    double q = 0.0;
    for (Eigen::Index k = 0; k < v.size(); ++k)
        q += std::norm(v(k) - m);
    // n is the longer dimension, and dividing by n - 1 gives the sample estimate. Example: values
    // 1 and 3 have mean 2, q = 2, and the result is sqrt(2).
    const uint32_t n = static_cast<uint32_t>(std::max(v.rows(), v.cols()));
    return std::sqrt(q / static_cast<double>(n - 1));
}

void CalculateNMean(KorvatLibImpl& d, const struct_correlationGroupCfg& group, const ComplexMat& s)
{
    IImagingBlock& block = d.Block("CalculateNMean");
    const Eigen::Index a = group.ants.rows();
    const auto k = static_cast<Eigen::Index>(std::trunc(group.final_idx));
    ComplexMat m = Signal(block, s, AntPair(group.ants, 0));
    // The sum keeps the first pair's length. Samples of a later signal past that length are
    // ignored, and a shorter signal adds only to the leading samples.
    for (Eigen::Index row = 1; row < a; ++row) {
        const ComplexMat next = Signal(block, s, AntPair(group.ants, row));
        for (Eigen::Index i = 0; i < m.size() && i < next.size(); ++i)
            m(i) += next(i);
    }
    // The sum is cut to final_idx samples, divided by the pair count to give the mean, then scaled
    // to unit norm.
    m = FirstSamples(m, k);
    for (Eigen::Index i = 0; i < m.size(); ++i)
        m(i) /= static_cast<double>(a);
    const double norm = Norm(m);
    for (Eigen::Index i = 0; i < m.size(); ++i)
        m(i) /= norm;
    d.correlationNMean = m;
}

double GetCorrelation(KorvatLibImpl& d, const struct_correlationGroupCfg& group, const ComplexMat& s,
                      const Pair& first, const Pair& second, double lambda, bool doSpecialLeakage)
{
    IImagingBlock& block = d.Block("GetCorrelation");
    const auto k = static_cast<Eigen::Index>(std::trunc(group.final_idx));
    ComplexMat s1 = FirstSamples(Signal(block, s, first), k);
    ComplexMat s2 = FirstSamples(Signal(block, s, second), k);
    // Each signal loses the mean shape scaled by its own norm. A noise level is then measured over
    // the tail, and lambda times it is added to every sample.
    if (doSpecialLeakage) {
        const ComplexMat& mean = d.correlationNMean;
        const double n1 = Norm(s1);
        const double n2 = Norm(s2);
        for (Eigen::Index i = 0; i < s1.size() && i < mean.size(); ++i)
            s1(i) -= n1 * mean(i);
        for (Eigen::Index i = 0; i < s2.size() && i < mean.size(); ++i)
            s2(i) -= n2 * mean(i);
        const auto tail = [&group](const ComplexMat& v) {
            // The tail runs over 1-based samples std_idx..final_idx inclusive; positions outside
            // the signal read as zero. Example: std_idx 3 and final_idx 6 give 0-based samples
            // 2..5.
            const Eigen::Index start = static_cast<Eigen::Index>(std::trunc(group.std_idx)) - 1;
            const Eigen::Index length = RangeLength(group.std_idx, group.final_idx);
            ComplexMat out(1, static_cast<std::uint64_t>(std::max<Eigen::Index>(0, length)));
            for (Eigen::Index i = 0; i < length; ++i)
                out(i) = (start + i >= 0 && start + i < v.size()) ? v(start + i) : std::complex<double>(0.0, 0.0);
            return out;
        };
        const double sigma1 = stDev(tail(s1));
        const double sigma2 = stDev(tail(s2));
        for (Eigen::Index i = 0; i < s1.size(); ++i)
            s1(i) += lambda * sigma1;
        for (Eigen::Index i = 0; i < s2.size(); ++i)
            s2(i) += lambda * sigma2;
    }
    const auto c = static_cast<Eigen::Index>(std::trunc(group.corr_idx));
    s1 = FirstSamples(s1, c);
    s2 = FirstSamples(s2, c);
    std::complex<double> sum(0.0, 0.0);
    for (Eigen::Index i = 0; i < s1.size() && i < s2.size(); ++i)
        sum += std::conj(s1(i)) * s2(i);
    // |sum conj(s1) s2| / (|s1| |s2|), which lies in [0, 1] and equals 1 when one signal is a
    // complex multiple of the other, up to corr_idx samples.
    return std::abs(sum) / (Norm(s1) * Norm(s2));
}

bool KorvatLib::IsFullArrayCorrelating(struct_correlationCfg& cfg)
{
    KorvatLibImpl& d = *impl_;
    IImagingBlock& block = d.Block("IsFullArrayCorrelating");
    // doLeakage chooses between the block's two preprocessing paths before the time-domain signals
    // are read.
    if (cfg.doLeakage)
        block.MeasurementsPreprocessingTD();
    else
        block.MeasurementsPreprocessingTDNoLeakage();
    ComplexMat s = block.GetCurrentMeasurementTD();
    if (cfg.cancelLeakageTd) {
        const ComplexMat leakage = block.get_lkg_td();
        // The block's time-domain leakage matrix is added element by element over the overlap; an
        // empty matrix changes nothing.
        if (leakage.rows() > 0 && leakage.cols() > 0)
            for (Eigen::Index i = 0; i < s.size() && i < leakage.size(); ++i)
                s(i) += leakage(i);
    }
    bool allGroups = true;
    int correlatingTotal = 0;
    int rowTotal = 0;
    for (struct_correlationGroupCfg& group : cfg.groups) {
        // The count is reset first, so a group that is reported keeps 0 rather than the last
        // call's value.
        group.correlatingCount = 0;
        // An empty ants table is reported here, before CalculateNMean would read its row 0.
        if (group.ants.rows() == 0)
            d.FailLibrary("IsFullArrayCorrelating",
                          "Surface correlation group " + group.name + " has no antenna pairs");
        CalculateNMean(d, group, s);
        const Eigen::Index rows = group.antIndices.rows();
        int count = 0;
        for (Eigen::Index j = 0; j < rows; ++j) {
            // antIndices holds 1-based rows of ants; they are converted to 0-based and
            // range-checked.
            const auto a = static_cast<Eigen::Index>(std::trunc(group.antIndices(j, 0))) - 1;
            const auto b = static_cast<Eigen::Index>(std::trunc(group.antIndices(j, 1))) - 1;
            if (a < 0 || b < 0 || a >= group.ants.rows() || b >= group.ants.rows())
                d.FailLibrary("IsFullArrayCorrelating",
                              "Surface correlation group " + group.name + " names a row that is not in ants");
            const double c = GetCorrelation(d, group, s, AntPair(group.ants, a), AntPair(group.ants, b),
                                            group.lambda, cfg.doSpecialLeakage);
            // A row without a threshold gets NaN, and c >= NaN is false, so that row never counts.
            const double threshold = j < group.corrThreshold.size() ? group.corrThreshold(j)
                                                                    : std::numeric_limits<double>::quiet_NaN();
            if (c >= threshold)
                ++count;
        }
        group.correlatingCount = count;
        // The comparison is negated so that a NaN ratio, from a group with no rows, also fails.
        // The test is strict: 7 of 10 against 0.6 passes, but 6 of 10 fails.
        if (!(static_cast<double>(count) / static_cast<double>(rows) > group.percentageThreshold))
            allGroups = false;
        correlatingTotal += count;
        rowTotal += static_cast<int>(rows);
    }
    // The global ratio pools all rows. Example: 7/10 and 3/5 give 10/15 = 0.667. With no groups
    // the ratio is 0/0 = NaN, so the result is false.
    return allGroups && static_cast<double>(correlatingTotal) / static_cast<double>(rowTotal) > cfg.globalPercentage;
}

}  // namespace Korvat
