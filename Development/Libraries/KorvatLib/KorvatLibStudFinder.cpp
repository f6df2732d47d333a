/*
 * Turns the imaging block's calibrated time signals into stud and metal targets.
 * GetStudTarget_Sums adds the peak magnitudes of each antenna group and keeps the strongest
 * group's index in sumMaxRegion. RunStudFinderNeuralNetwork feeds each group's peaks and distances
 * to a small network and flags the groups it detects. DecideImagingTargets runs both, for the
 * stud, 90-degree and metal networks, and DecideStudPosition picks a position from the flags
 * through three tables. The position becomes coordinates: 1 to 5 along X at 0 degrees, 6 to 10
 * along Y at 90 degrees.
 */
#include <cmath>
#include <string>
#include <vector>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Libraries/KorvatLib/StudFinder.h"

namespace Korvat {

namespace {

constexpr char kBadConfig[] = "Stud finder configuration does not match the measurement";

// Flag names of the stud and metal networks, and of the 90-degree network.
enum StudFlag { MM = 0, MR, ML, UM, UR, UL };
// Indices into the flag vectors; Region values are compared with sumMaxRegion, the index of the
// strongest sum group.
enum Flag90 { LM90 = 0, ML90, RM90, MR90 };
enum Region { L = 0, M, R, L90, M90, R90 };

bool Has(const std::vector<bool>& flags, int index)
{
    // An index past the end reads as clear, so a network with fewer groups than the names here is
    // allowed.
    return index < static_cast<int>(flags.size()) && flags[static_cast<std::size_t>(index)];
}

// Stud network with two or more detections and none of the 90-degree one.
int StudTable(const std::vector<bool>& f, int32_t& region)
{
    // Rows are tried in order and the first matching pair decides: UM and MM with region L and UL
    // set give 2, and with region R but no right flag give -1.
    if (Has(f, UM) && Has(f, MM)) {
        if (region == M)
            return 3;
        if (region == L && (Has(f, UL) || Has(f, ML)))
            return 2;
        if (region == R && (Has(f, UR) || Has(f, MR)))
            return 4;
        return -1;
    }
    if (Has(f, UL) && Has(f, ML)) {
        if (region == L)
            return 1;
        if (region == M && (Has(f, UM) || Has(f, MM)))
            return 2;
        return -1;
    }
    // This pair moves the region to R whatever it was; region is a reference, so the caller sees
    // the change.
    if (Has(f, UR) && Has(f, MR)) {
        region = R;
        return 5;
    }
    if ((Has(f, UM) && Has(f, MR)) || (Has(f, UR) && Has(f, MM)))
        return region == M || region == R ? 4 : -1;
    if ((Has(f, UM) && Has(f, ML)) || (Has(f, UL) && Has(f, MM)))
        return region == L || region == M ? 2 : -1;
    return -1;
}

// Returns the position and whether it came from the first three rows.
int CombinedTable(const std::vector<bool>& s, const std::vector<bool>& n, int32_t region, bool& firstRows)
{
    // The first three rows need the stud pair that matches the region; only then are the 90-degree
    // flags tried.
    firstRows = true;
    if (Has(s, UM) && Has(s, MM) && region == M)
        return 3;
    if (Has(s, UR) && Has(s, MR) && region == R)
        return 5;
    if (Has(s, UL) && Has(s, ML) && region == L)
        return 1;
    firstRows = false;
    if ((Has(n, MR90) || Has(n, ML90)) && region == M90)
        return 8;
    if (Has(n, LM90) && region == L90)
        return 6;
    if (Has(n, RM90) && region == R90)
        return 10;
    return -1;
}

int Table90(const std::vector<bool>& n, int32_t count, int32_t region)
{
    if (count == 0)
        return -1;
    // Both outer 90-degree flags at once give no position.
    if (Has(n, RM90) && Has(n, LM90))
        return -1;
    const bool mr = Has(n, MR90);
    const bool ml = Has(n, ML90);
    if (mr && ml)
        return region == M90 && !Has(n, LM90) && !Has(n, RM90) ? 8 : -1;
    // Exactly one middle flag: region M90 gives 8 outright, and an outer flag with its own region
    // gives 7 or 9.
    if (mr != ml) {
        if (region == M90)
            return 8;
        if (Has(n, LM90) && region == L90)
            return 7;
        if (Has(n, RM90) && region == R90)
            return 9;
        return -1;
    }
    if (Has(n, LM90) && region == L90)
        return 6;
    if (Has(n, RM90) && region == R90)
        return 10;
    return -1;
}

}  // namespace

int IntensitySumPosition(double ratio, int middle)
{
    // Bands of the ratio: 0.45 with middle 3 gives 4, -0.8 gives 1. Exactly 0.3, ±0.6 and anything
    // outside (-1, 1), NaN included, fall through to 0.
    if (ratio > -0.3 && ratio < 0.3)
        return middle;
    if (ratio > -1.0 && ratio < -0.6)
        return middle - 2;
    if (ratio > 0.6 && ratio < 1.0)
        return middle + 2;
    if (ratio > -0.6 && ratio <= -0.3)
        return middle - 1;
    if (ratio > 0.3 && ratio < 0.6)
        return middle + 1;
    return 0;
}

StudDecision DecideStudPosition(const StudDecisionInputs& in)
{
    StudDecision out;
    out.sumMaxRegion = in.sumMaxRegion;
    // Branches by priority: two metal flags win over any stud flags, then two stud flags with no
    // 90-degree one, then stud flags with 90-degree ones, and last 90-degree flags alone. One stud
    // flag and no 90-degree one sets no position, leaving StudDecision's default.
    if (in.metalCount >= 2) {
        out.targetType = 4;
        // Missing sums (fewer groups configured) give no position.
        if (in.sums.size() < 6)
            return out;
        const std::vector<double>& s = in.sums;
        out.intensityRule = true;
        // Normalised difference of a line's outer sums: sums 1, 2, 3 give (3-1)/6 = 0.33, which
        // IntensitySumPosition maps to 4 on the first line.
        out.centroid = (s[2] - s[0]) / (s[0] + s[1] + s[2]);
        out.centroid90 = (s[5] - s[3]) / (s[3] + s[4] + s[5]);
        // Groups 0 to 2 form the first line, with middle position 3; the others form the 90-degree
        // line, with middle 8.
        const bool firstLine = in.sumMaxRegion <= 2;
        int position = IntensitySumPosition(firstLine ? out.centroid : out.centroid90, firstLine ? 3 : 8);
        out.suspectedPos = position;
        // With exactly two metal flags on one side, the neighbouring position snaps outward: 2
        // becomes 1 on the left, 4 becomes 5 on the right.
        if (in.metalCount == 2) {
            if (Has(in.metal, UL) && Has(in.metal, ML)) {
                if (position == 1 || position == 2)
                    position = 1;
            } else if (Has(in.metal, UR) && Has(in.metal, MR)) {
                if (position == 4 || position == 5)
                    position = 5;
            }
        }
        out.position = position;
    } else if (in.studCount >= 2 && in.count90 == 0) {
        // StudTable may change out.sumMaxRegion, which the caller writes back.
        out.position = StudTable(in.stud, out.sumMaxRegion);
        out.targetType = 2;
    } else if (in.studCount >= 1) {
        if (in.count90 != 0) {
            bool firstRows = false;
            out.position = CombinedTable(in.stud, in.flags90, in.sumMaxRegion, firstRows);
            out.targetType = firstRows ? 2 : 3;
        }
    } else {
        out.position = Table90(in.flags90, in.count90, in.sumMaxRegion);
        out.targetType = 3;
    }
    return out;
}

std::vector<double> KorvatLibImpl::PairSignal(int32_t tx, int32_t rx, std::vector<double>& time)
{
    ComplexMat signal;
    Block("PairSignal").GetSignalTimeCalibratedComplex(tx, rx, signal, time, ComplexMat());
    // time is filled by the block together with the signal; only magnitudes are returned.
    std::vector<double> magnitudes(static_cast<std::size_t>(signal.size()));
    for (Eigen::Index k = 0; k < signal.size(); ++k)
        magnitudes[static_cast<std::size_t>(k)] = std::abs(signal(k));
    return magnitudes;
}

// Peak within the first `count` samples: first position of the largest.
std::size_t KorvatLibImpl::PeakWithin(const std::vector<double>& signal, double count, double& value)
{
    // The count is truncated and must lie in 1..size, with NaN failing too: 3.9 searches samples 0
    // to 2. Ties keep the earliest sample.
    const double k = std::trunc(count);
    if (!(k >= 1.0 && k <= static_cast<double>(signal.size())))
        FailUser("PeakWithin", kBadConfig);
    std::size_t position = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(k); ++i)
        if (signal[i] > signal[position])
            position = i;
    value = signal[position];
    return position;
}

void KorvatLibImpl::PairOf(const Xalgo::XMat<double>& group, Eigen::Index row, int32_t& tx, int32_t& rx)
{
    // Entries must be finite and within ±1e6 so the casts to int32 are defined; fractions are
    // truncated toward zero.
    if (group.cols() < 2 || !std::isfinite(group(row, 0)) || !std::isfinite(group(row, 1)) ||
        std::abs(group(row, 0)) > 1e6 || std::abs(group(row, 1)) > 1e6)
        FailUser("PairOf", kBadConfig);
    tx = static_cast<int32_t>(group(row, 0));
    rx = static_cast<int32_t>(group(row, 1));
}

void KorvatLib::GetStudTarget_Sums(const struct_maxIntensitySumCfg& cfg)
{
    KorvatLibImpl& d = *impl_;
    d.studSumSamples.clear();
    // Stays 0 when there are no groups or no sum is above 0; a tie keeps the earlier group.
    d.sumMaxRegion = 0;
    double best = 0.0;
    for (std::size_t i = 0; i < cfg.antGroups.size(); ++i) {
        const Xalgo::XMat<double>& group = cfg.antGroups[i];
        double sum = 0.0;
        for (Eigen::Index row = 0; row < group.rows(); ++row) {
            int32_t tx = 0;
            int32_t rx = 0;
            d.PairOf(group, row, tx, rx);
            std::vector<double> time;
            const std::vector<double> signal = d.PairSignal(tx, rx, time);
            double peak = 0.0;
            d.PeakWithin(signal, cfg.maxTimeIdx, peak);
            sum += peak;
        }
        d.studSumSamples.push_back(sum);
        if (sum > best) {
            best = sum;
            d.sumMaxRegion = static_cast<int32_t>(i);
        }
    }
}

StudNetworkResult KorvatLib::RunStudFinderNeuralNetwork(const struct_NNCfg& nn)
{
    KorvatLibImpl& d = *impl_;
    StudNetworkResult result;
    result.flags.assign(nn.antGroups.size(), false);
    for (std::size_t i = 0; i < nn.antGroups.size(); ++i) {
        const Xalgo::XMat<double>& group = nn.antGroups[i];
        const Eigen::Index pairs = group.rows();
        // The first half holds each pair's peak magnitude, the second half its distance.
        Xalgo::XMat<double> x(2 * pairs, 1);
        for (Eigen::Index j = 0; j < pairs; ++j) {
            int32_t tx = 0;
            int32_t rx = 0;
            d.PairOf(group, j, tx, rx);
            std::vector<double> time;
            const std::vector<double> signal = d.PairSignal(tx, rx, time);
            double peak = 0.0;
            // The peak's index must also be valid in the time vector.
            const std::size_t position = d.PeakWithin(signal, nn.matTimeIdx, peak);
            if (position >= time.size())
                d.FailUser("RunStudFinderNeuralNetwork", kBadConfig);
            x(j, 0) = peak;
            // Round-trip time to one-way distance at 3e8 m/s: a peak at 2 ns gives 0.3 m.
            x(pairs + j, 0) = 3e8 * time[position] * 0.5;
        }
        Xalgo::XMat<double> ymin(1, 1);
        ymin(0, 0) = nn.x1_step1_ymin;
        Xalgo::XMat<double> xn;
        Xalgo::XMat<double> hidden;
        try {
            xn = mapminmax_apply(x, nn.x1_step1_gain, nn.x1_step1_xoffset, ymin);
            // Size mismatches in the weights and invalid_argument from the apply helpers both end
            // as the same user error.
            if (nn.IW1_1.cols() != xn.rows() || nn.b1.rows() != nn.IW1_1.rows() || nn.b1.cols() != 1 ||
                nn.L2W_1.cols() != nn.IW1_1.rows())
                throw std::invalid_argument(kBadConfig);
            hidden = tansig_apply(Xalgo::XMat<double>(nn.IW1_1 * xn + nn.b1));
        } catch (const std::invalid_argument&) {
            d.FailUser("RunStudFinderNeuralNetwork", kBadConfig);
        }
        Xalgo::XMat<double> output = nn.L2W_1 * hidden;
        // b2 is added to every output element.
        output.array() += nn.b2;
        output = logsig_apply(output);
        // An empty output leaves the group's flag clear; a larger one throws a bare text.
        if (output.size() > 1)
            throw "Can't convert a matrix with more than one element to scalar";
        if (output.size() == 1 && output(0, 0) > nn.a2Threshold) {
            result.flags[i] = true;
            ++result.count;
            result.anyDetected = true;
        }
    }
    return result;
}

std::vector<KorvatLib::ImagingTarget> KorvatLibImpl::DecideImagingTargets(bool runStudFinder)
{
    std::vector<KorvatLib::ImagingTarget> result;
    if (runStudFinder) {
        // All three networks read the same frame's signals; their flags and counts stay in members
        // for the debug dictionary.
        owner.GetStudTarget_Sums(studFinder.maxIntensitySumCfg);
        StudNetworkResult stud = owner.RunStudFinderNeuralNetwork(studFinder.studNNCfg);
        StudNetworkResult stud90 = owner.RunStudFinderNeuralNetwork(studFinder.stud90NNCfg);
        StudNetworkResult metal = owner.RunStudFinderNeuralNetwork(studFinder.metalStudNNCfg);
        studNNFlags = std::move(stud.flags);
        studNNCount = stud.count;
        stud90NNFlags = std::move(stud90.flags);
        stud90NNCount = stud90.count;
        metalStudNNFlags = std::move(metal.flags);
        metalStudNNCount = metal.count;
    } else {
        studNNCount = stud90NNCount = metalStudNNCount = 0;
    }
    // Without a run every flag counts as clear; the members keep theirs for
    // the debug dictionary.
    static const std::vector<bool> kClear;
    const std::vector<bool>& studFlags = runStudFinder ? studNNFlags : kClear;
    const std::vector<bool>& flags90 = runStudFinder ? stud90NNFlags : kClear;
    const std::vector<bool>& metalFlags = runStudFinder ? metalStudNNFlags : kClear;
    const int32_t a = studNNCount;
    const int32_t n = stud90NNCount;
    const int32_t m = metalStudNNCount;

    // With no detection off an imaging surface, the result is the pipe target alone, if any, with
    // codes 999. On an imaging surface the decision still runs: Table90 with count 0 gives -1, so
    // no target is added.
    if (a == 0 && n == 0 && m == 0 && !isImagingSurface) {
        const KorvatLib::ImagingTarget pipe = GetPipeTarget();
        if (pipe.targetType != 0)
            result.push_back(pipe);
        studFinderPosition = 999;
        studFinderTargetType = 999;
        return result;
    }
    // These three keep 666 unless the metal intensity rule runs.
    studFinderSuspectedPos = 666;
    studFinderIntensCentroid = 666.0;
    studFinderIntensCentroid90 = 666.0;

    const StudDecision decision =
        DecideStudPosition({studFlags, a, flags90, n, metalFlags, m, studSumSamples, sumMaxRegion});
    // Takes back a region that StudTable may have moved to R.
    sumMaxRegion = decision.sumMaxRegion;
    if (decision.intensityRule) {
        studFinderIntensCentroid = decision.centroid;
        studFinderIntensCentroid90 = decision.centroid90;
        studFinderSuspectedPos = decision.suspectedPos;
    }
    const int position = decision.position;
    const int32_t targetType = decision.targetType;

    // A position the configured tables do not hold counts as none.
    const bool firstLine = position >= 1 && position <= 5;
    const bool line90 = position >= 6 && position <= 10;
    const Xalgo::XMat<double>& table = firstLine ? studFinder.studFinderPositionX : studFinder.studFinderPositionY;
    const int element = firstLine ? position : position - 5;
    if ((firstLine || line90) && element <= table.size()) {
        KorvatLib::ImagingTarget target;
        target.targetType = targetType;
        target.angleDegrees = firstLine ? 0.0 : 90.0;
        (firstLine ? target.posX : target.posY) = table(element - 1);
        target.posZ = studFinder.studFinderPositionZ;
        target.spare = 0.0;
        target.amplitude = 1.0;
        result.push_back(target);
        studFinderPosition = position;
        // Metal targets report 1, all others 2.
        studFinderTargetType = targetType == 4 ? 1 : 2;
        return result;
    }
    // No usable position: codes -1 and 4, and off an imaging surface a type-5 target holding only
    // posZ and amplitude.
    studFinderPosition = -1;
    studFinderTargetType = 4;
    if (!isImagingSurface) {
        KorvatLib::ImagingTarget target;
        target.targetType = 5;
        target.posZ = studFinder.studFinderPositionZ;
        target.amplitude = 1.0;
        result.push_back(target);
    }
    return result;
}

}  // namespace Korvat
