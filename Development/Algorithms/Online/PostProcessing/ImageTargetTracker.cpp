/*
 * Tracks up to numTrackedTargets point targets across frames in the magnitude of the first image
 * cube. Each slot holds a per-axis constant-velocity Kalman filter, current and average
 * intensities and a life score. A call predicts every valid slot, drops those passing a flagged
 * entry/exit edge and paints each survivor's expected footprint, its stain. Slots then search in
 * turn the residual left by locked neighbours' stains, correct on the peak and update the life
 * that locks, unlocks or kills them. Finally the noise level is re-estimated and at most one
 * target is born.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kEps = 2.220446049250313e-16;
using Cube = cube3d<double>;

// Event counters, 0-based positions of EventCounts.
enum Event { Locked, Died, Candidate, BornFree, Dropped, ReplacedUnlocked, ReplacedLocked, Exited, BornAtEntry };

void requireLength(const XMat<double>& v, Eigen::Index n, const char* field)
{
    if (v.size() < n) {
        const std::string text =
            std::string("ImageTargetTracker: Cfg.Tracker.") + field + " needs " + std::to_string(n) + " values";
        throw MatlabError(text.c_str());
    }
}

// Refused before anything changes: the steps read these by position, and the
// two switches leave the search without a cube or a noise level.
void validate(const struct_Tracker& t)
{
    requireLength(t.DetectionThresholds, 7, "DetectionThresholds");
    requireLength(t.BabiesCompetitionFactor, 2, "BabiesCompetitionFactor");
    requireLength(t.AssumedPeakResolution, 3, "AssumedPeakResolution");
    requireLength(t.AssumedStainResolution, 3, "AssumedStainResolution");
    requireLength(t.AssumedStainFloordB, 6, "AssumedStainFloordB");
    if (t.ArenaEntryExitEdges.size() < 6)
        throw MatlabError("ImageTargetTracker: Cfg.Tracker.ArenaEntryExitEdges needs 6 values");
    if (t.TreatImageAsLLR)
        throw MatlabError("ImageTargetTracker: Cfg.Tracker.TreatImageAsLLR is not supported");
    if (t.SpatialNoiseLevel)
        throw MatlabError("ImageTargetTracker: Cfg.Tracker.SpatialNoiseLevel is not supported");
}

// Builds N free slots: none valid or locked, numbers NaN, IDs 1..N by position. KState has one 2 x
// 3 matrix per slot, with the position in row 0, the velocity in row 1 and one column per axis.
// KCov has three 2 x 2 covariances per slot, one per axis, at 3k + a.
struct_Targets freshTargets(Eigen::Index N)
{
    struct_Targets t;
    t.isValid = XMat<bool>(N, 1, false);
    t.isLocked = XMat<bool>(N, 1, false);
    t.Location = XMat<double>(N, 3, kNaN);
    t.DbgPrediction = XMat<double>(N, 6, kNaN);
    t.CurrIntensity = XMat<double>(N, 1, kNaN);
    t.AvgIntensity = XMat<double>(N, 1, kNaN);
    t.LifeAccumulator = XMat<double>(N, 1, kNaN);
    t.ID = XMat<double>(N, 1);
    for (Eigen::Index k = 0; k < N; ++k)
        t.ID(k, 0) = static_cast<double>(k + 1);
    t.KState.assign(static_cast<std::size_t>(N), XMat<double>(2, 3, kNaN));
    t.KState.rows = 1;
    t.KState.cols = static_cast<std::uint64_t>(N);
    t.KCov.assign(static_cast<std::size_t>(3 * N), XMat<double>(2, 2, kNaN));
    t.KCov.rows = 3;
    t.KCov.cols = static_cast<std::uint64_t>(N);
    return t;
}

XMat<double>& kcov(struct_Targets& t, int a, Eigen::Index k)
{
    return t.KCov[static_cast<std::size_t>(3 * k + a)];
}

bool anyNaN(const XMat<double>& m)
{
    return m.array().isNaN().any();
}

// max(into, c), element by element; a NaN of `into` stays.
void raiseTo(Cube& into, const Cube& c)
{
    for (std::size_t v = 0; v < into.size(); ++v)
        if (c[v] > into[v])
            into[v] = c[v];
}

// max(img - stains, 0), over max(stains, sigma) when normalising; NaN stays NaN.
Cube residual(const Cube& img, const Cube& stains, bool normalise, double sigma)
{
    // For img 5, stain 2 and sigma 1 the voxel gives 3, or 3 / 2 = 1.5 when normalising. With a
    // stain of 0.5 the sigma floor applies instead, giving 4.5.
    Cube R = img;
    for (std::size_t v = 0; v < R.size(); ++v) {
        double r = img[v] - stains[v];
        r = std::isnan(r) ? r : std::max(r, 0.0);
        if (normalise) {
            const double s = std::isnan(stains[v]) || sigma > stains[v] ? sigma : stains[v];
            r /= s;
        }
        R[v] = r;
    }
    return R;
}

// The first maximum: only a strictly greater value moves it (0-based).
std::size_t firstMaximum(const Cube& c)
{
    std::size_t best = 0;
    for (std::size_t v = 1; v < c.size(); ++v)
        if (c[v] > c[best])
            best = v;
    return best;
}

// Context shared by the steps of one call: the magnitude cube, the frame period, each axis's grid
// step, the noise amplitude and whether the axes are polar (axis_type 2). grids points at the x, y
// and z grids of data.
struct Frame {
    const struct_data& data;
    const struct_Tracker& cfg;
    Cube img;
    double dt = 0;
    double d[3] = {0, 0, 0};
    double sigma = 0;
    bool polar = false;
    const XMat<double>* grids[3];

    double at(int a, std::size_t i) const { return grids[a]->data()[i]; }
    double first(int a) const { return at(a, 0); }
    double last(int a) const { return at(a, static_cast<std::size_t>(grids[a]->size()) - 1); }
    bool edge(int n) const { return cfg.ArenaEntryExitEdges.data()[n]; }
    double apr(int a) const { return cfg.AssumedPeakResolution.data()[a]; }
    // The footprint of a target at the position row of its state.
    Cube mask(const XMat<double>& state) const
    {
        XMat<double> pos(1, 3);
        pos << state(0, 0), state(0, 1), state(0, 2);
        return trackerGetStainMask(data, pos, cfg.AssumedStainResolution, cfg.AssumedStainFloordB);
    }
    // (x, y, z) of the 0-based linear index.
    void subscripts(std::size_t idx, std::size_t s[3]) const
    {
        s[0] = idx % img.d1;
        s[1] = (idx / img.d1) % img.d2;
        s[2] = idx / (img.d1 * img.d2);
    }
};

// Predicts one frame ahead per axis: the position gains dt * velocity, and P becomes F P F' plus q
// * [dt²/4, dt/2; dt/2, 1], with q = (RmsAccelarationPerSec * dt)². In polar mode the first two
// axes divide q by the squared range, read before the update. Every axis also adds the squared
// grid step to the position variance.
void predict(struct_Targets& t, Eigen::Index k, const Frame& f, double rmsAcc)
{
    XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
    const double r = x(0, 2);
    const double dt = f.dt;
    for (int a = 0; a < 3; ++a) {
        double q = rmsAcc * rmsAcc * dt * dt;
        if (f.polar && a < 2)
            q /= r * r;
        x(0, a) += dt * x(1, a);
        XMat<double>& P = kcov(t, a, k);
        const double p11 = P(0, 0) + dt * (P(1, 0) + P(0, 1)) + dt * dt * P(1, 1) + q * dt * dt / 4;
        const double p12 = P(0, 1) + dt * P(1, 1) + q * dt / 2;
        const double p21 = P(1, 0) + dt * P(1, 1) + q * dt / 2;
        const double p22 = P(1, 1) + q;
        P << p11 + f.d[a] * f.d[a], p12, p21, p22;
    }
}

// Returns true once the predicted position lies below the first or above the last grid value of
// any axis whose edge at that end is flagged. Outside an unflagged edge the target stays.
bool exits(const XMat<double>& x, const Frame& f)
{
    for (int a = 0; a < 3; ++a) {
        const double p = x(0, a);
        if ((p < f.first(a) && f.edge(2 * a)) || (p > f.last(a) && f.edge(2 * a + 1)))
            return true;
    }
    return false;
}

// Suppose P(0,0) = 3 and AssumedPeakResolution is 1 on an axis: then S = 4 and g1 = 0.75. The
// position jumps to the peak, the velocity moves by P(1,0) / 3 times the jump, and P(0,0) falls to
// 0.75.
void correct(struct_Targets& t, Eigen::Index k, const double z[3], const Frame& f)
{
    XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
    for (int a = 0; a < 3; ++a) {
        XMat<double>& P = kcov(t, a, k);
        const double S = P(0, 0) + f.apr(a) * f.apr(a);
        const double g1 = P(0, 0) / S;
        const double g2 = P(1, 0) / S;
        const double w = z[a] - x(0, a);
        // The state moves by g / g(1) (the position lands on the peak), the
        // covariance by the gain itself.
        x(0, a) += w;
        x(1, a) += g2 / g1 * w;
        const XMat<double> Pold = P;
        P(0, 0) = Pold(0, 0) - g1 * Pold(0, 0);
        P(0, 1) = Pold(0, 1) - g1 * Pold(0, 1);
        P(1, 0) = Pold(1, 0) - g2 * Pold(0, 0);
        P(1, 1) = Pold(1, 1) - g2 * Pold(0, 1);
    }
}

struct Peak {
    double z[3];
    double v;
    double p;
};

// Finds slot k's measurement in the residual left by the stains of the other valid, locked slots.
// That residual is weighted by each voxel's distance from the prediction, so a peak under a locked
// neighbour, or far from the prior, scores less.
Peak search(const struct_Targets& t, Eigen::Index k, const std::vector<Cube>& stains, const Frame& f)
{
    Cube O(f.img.d1, f.img.d2, f.img.d3);
    for (Eigen::Index j = 0; j < t.isValid.size(); ++j)
        if (j != k && t.isValid(j, 0) && t.isLocked(j, 0))
            raiseTo(O, stains[static_cast<std::size_t>(j)]);
    const Cube R = residual(f.img, O, f.cfg.NormalizeNoiseLevel, f.sigma);
    const XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
    XMat<double> g[3];
    for (int a = 0; a < 3; ++a) {
        const double V = t.KCov[static_cast<std::size_t>(3 * k + a)](0, 0);
        g[a] = XMat<double>(1, f.grids[a]->size());
        for (Eigen::Index i = 0; i < g[a].size(); ++i) {
            const double diff = x(0, a) - f.at(a, static_cast<std::size_t>(i));
            g[a].data()[i] = 0.5 * diff * diff / V;
        }
    }
    // The prior penalty is separable: three vectors, one pass over the cube.
    Cube W = cartesianSum3D(g[0], g[1], g[2]);
    // W is the summed per-axis squared distance over twice the position variance, and 1 / (1 + W +
    // W²/2) takes the first three terms of the series of e^W. W = 0 keeps the residual, while W =
    // 2 scales it by 0.2.
    for (std::size_t v = 0; v < W.size(); ++v)
        W[v] = R[v] * (1 / ((1 + W[v]) + 0.5 * W[v] * W[v]));
    const std::size_t idx = firstMaximum(W);
    std::size_t s[3];
    f.subscripts(idx, s);
    Peak peak{{f.at(0, s[0]), f.at(1, s[1]), f.at(2, s[2])}, f.img[idx], R[idx]};
    if (f.cfg.UseParabolicApproximation) {
        XMat<double> at(1, 3);
        at << double(s[0] + 1), double(s[1] + 1), double(s[2] + 1);
        const XMat<double> o = matrixPeakParabolicFix(W, at);
        for (int a = 0; a < 3; ++a)
            peak.z[a] += o(0, a) * f.d[a];
    }
    return peak;
}

// Samples voxels whose magnitude exceeds three times the largest stain there, with negative stains
// counted as 0. Their squares are averaged, squares at or above four times that mean are dropped,
// and the estimate moves toward the mean of the rest by dt * fraction / T. Here fraction is the
// share of voxels sampled and T the accumulated time, capped by NoiseLevelIntegrationTime. For
// example, a first update with dt 0.1 and fraction 0.5 moves halfway if the cap is at least 0.1.
void updateNoise(struct_TrackerState& state, const std::vector<Cube>& stains, const Frame& f)
{
    Cube A(f.img.d1, f.img.d2, f.img.d3);
    for (const Cube& s : stains)
        raiseTo(A, s);
    std::vector<double> s;
    for (std::size_t v = 0; v < f.img.size(); ++v) {
        const double bound = std::isnan(A[v]) ? A[v] : std::max(A[v], 0.0);
        if (!std::isnan(f.img[v]) && std::abs(f.img[v]) > 3 * bound)
            s.push_back(f.img[v] * f.img[v]);
    }
    // With no sample the accumulated time does not advance either, so ImageTargetTracker keeps
    // reseeding the estimate from each frame.
    if (s.empty())
        return;
    const double T = std::min(f.cfg.NoiseLevelIntegrationTime, state.ImgNoiseLevelAccumTime + f.dt);
    state.ImgNoiseLevelAccumTime = T;
    const double fraction = static_cast<double>(s.size()) / static_cast<double>(f.img.size());
    double m = 0;
    for (double e : s)
        m += e;
    m /= static_cast<double>(s.size());
    double sum = 0, count = 0;
    for (double e : s)
        if (e < 4 * m) {
            sum += e;
            ++count;
        }
    const double m2 = sum / count;
    state.Debug.updateFactor = fraction;
    const double E = state.ImgNoiseLevelEst;
    state.ImgNoiseLevelEst = E + f.dt * fraction / T * (m2 - E);
}

// Tries to birth one target from the strongest residual voxel left after all valid slots' stains.
// That voxel must reach DT[0] to count as a candidate.
void birth(struct_TrackerState& state, const std::vector<Cube>& stains, const Frame& f, const double DT[7])
{
    struct_Targets& t = state.Targets;
    const Eigen::Index N = t.isValid.size();
    Cube V(f.img.d1, f.img.d2, f.img.d3);
    for (Eigen::Index j = 0; j < N; ++j)
        if (t.isValid(j, 0))
            raiseTo(V, stains[static_cast<std::size_t>(j)]);
    const Cube R = residual(f.img, V, f.cfg.NormalizeNoiseLevel, f.sigma);
    const std::size_t idx = firstMaximum(R);
    const double pk = R[idx];
    if (!(pk >= DT[0]))
        return;
    double* counts = state.EventCounts.data();
    ++counts[Candidate];
    std::size_t sub[3];
    f.subscripts(idx, sub);
    const double q[3] = {f.at(0, sub[0]), f.at(1, sub[1]), f.at(2, sub[2])};
    const double v = f.img[idx];

    const double* bcf = f.cfg.BabiesCompetitionFactor.data();
    Eigen::Index s = 0;
    double smallest = kNaN;
    // Chooses the slot with the smallest score, the first one on ties. A valid unlocked slot
    // scores its current intensity times BabiesCompetitionFactor[0]. A valid locked slot scores
    // the larger of its average and current intensity times [1]. A free slot with a Location
    // scores -1 / (1 + squared distance to the candidate), so the nearest earlier target is reused
    // first, and a never-used slot scores 0.
    for (Eigen::Index k = 0; k < N; ++k) {
        double value = 0;
        if (t.isValid(k, 0) && !t.isLocked(k, 0)) {
            value = t.CurrIntensity(k, 0) * bcf[0];
        } else if (t.isValid(k, 0)) {
            value = std::max(t.AvgIntensity(k, 0), t.CurrIntensity(k, 0)) * bcf[1];
        } else if (!std::isnan(t.Location(k, 0))) {
            const XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
            double dist = 0;
            for (int a = 0; a < 3; ++a)
                dist += (x(0, a) - q[a]) * (x(0, a) - q[a]);
            value = -1 / (1 + dist);
        }
        if (std::isnan(smallest) || value < smallest) {
            smallest = value;
            s = k;
        }
    }
    // The candidate's image magnitude must beat that score. Free slots score 0 or below, so while
    // one exists any positive magnitude gets a slot.
    if (!(v > smallest)) {
        ++counts[Dropped];
        return;
    }
    // The event index is 3 + 2·valid + locked: 3 for a free slot, 5 when replacing an unlocked
    // target and 6 when replacing a locked one.
    ++counts[BornFree + 2 * int(t.isValid(s, 0)) + int(t.isLocked(s, 0))];
    t.isValid(s, 0) = true;
    t.isLocked(s, 0) = false;
    XMat<double>& x = t.KState[static_cast<std::size_t>(s)];
    // A newborn starts at the peak voxel's grid position with zero velocity. Its position variance
    // is AssumedPeakResolution² and its velocity variance MaxVelocity², divided by the squared
    // range on the first two polar axes.
    x = XMat<double>::Zero(2, 3);
    double u[3];
    for (int a = 0; a < 3; ++a) {
        t.Location(s, a) = q[a];
        x(0, a) = q[a];
        u[a] = f.cfg.MaxVelocity;
        if (f.polar && a < 2)
            u[a] /= q[2];
    }
    for (int a = 0; a < 3; ++a) {
        XMat<double>& P = kcov(t, a, s);
        P = XMat<double>::Zero(2, 2);
        P(0, 0) = f.apr(a) * f.apr(a);
        P(1, 1) = u[a] * u[a];
    }
    t.CurrIntensity(s, 0) = v;
    t.AvgIntensity(s, 0) = v;
    bool atEntry = false;
    // A birth within one frame of travel plus the peak resolution of a flagged edge counts as an
    // entry, and its life starts from DT[6] instead of DT[4].
    for (int a = 0; a < 3; ++a) {
        const double bounds[2] = {f.first(a), f.last(a)};
        for (int r = 0; r < 2; ++r)
            atEntry = atEntry || (std::abs(q[a] - bounds[r]) < u[a] * f.dt + f.apr(a) && f.edge(r + 2 * a));
    }
    double S0 = DT[4];
    if (atEntry) {
        S0 = DT[6];
        ++counts[BornAtEntry];
    }
    // The life adds this frame's excess over DT[1] to that base, capped at DT[5]. For example, pk
    // 5, DT[1] 2, dt 0.1 and base 1 give 1.3.
    t.LifeAccumulator(s, 0) = std::min(DT[5], (pk - DT[1]) * f.dt + S0);
    for (int a = 0; a < 3; ++a) {
        t.DbgPrediction(s, a) = q[a];
        t.DbgPrediction(s, 3 + a) = std::abs(f.apr(a));
    }
}

} // namespace

struct_TrackerState& ImageTargetTracker(const struct_data& data, struct_TrackerState& TrackerState,
                                        const struct_Cfg& Cfg)
{
    const struct_Tracker& cfg = Cfg.Tracker;
    if (isempty(TrackerState) || isempty(data)) {
        const double N = cfg.numTrackedTargets;
        // Zero slots turns the tracker off: the state is returned untouched and the settings are
        // not checked.
        if (N == 0)
            return TrackerState;
        validate(cfg);
        if (!(N >= 1 && N <= 1e6))
            throw MatlabError("ImageTargetTracker: Cfg.Tracker.numTrackedTargets must be a positive number of slots");
        TrackerState.NumTargets = N;
        TrackerState.Targets = freshTargets(static_cast<Eigen::Index>(N));
        TrackerState.PreviousTime = kNaN;
        TrackerState.EventCounts = XMat<double>::Zero(1, 9);
        TrackerState.ImgNoiseLevelEst = 0;
        TrackerState.ImgNoiseLevelAccumTime = 0;
        if (isempty(data))
            return TrackerState;
    } else {
        validate(cfg);
    }

    if (TrackerState.EventCounts.size() < 9)
        throw MatlabError("ImageTargetTracker: the tracker state holds fewer than 9 event counters");
    TrackerState.axis_type = data.axis_type;
    // dt is one nominal frame period taken from AssumedFrameRate, so 20 fps gives 0.05 s.
    // axis_type 2 selects the polar handling.
    Frame f{data, cfg, Cube(), 1 / Cfg.Common.AssumedFrameRate, {}, 0, data.axis_type == 2,
            {&data.xi_grid, &data.yi_grid, &data.zi_grid}};
    for (int a = 0; a < 3; ++a)
        f.d[a] = getGridStepSize(*f.grids[a]);
    double DT[7];
    std::copy_n(cfg.DetectionThresholds.data(), 7, DT);
    if (!data.images.empty()) {
        const cube3d<std::complex<double>>& I = data.images[0];
        f.img = Cube(I.d1, I.d2, I.d3);
        for (std::size_t v = 0; v < I.size(); ++v)
            f.img[v] = std::abs(I[v]);
    }
    // Only the first image's magnitude is tracked. With no image, or only NaN voxels, the call
    // returns after recording axis_type.
    double sumSquares = 0;
    double numbers = 0;
    for (double v : f.img)
        if (!std::isnan(v)) {
            sumSquares += v * v;
            ++numbers;
        }
    if (numbers == 0)
        return TrackerState;
    if (static_cast<std::uint64_t>(data.xi_grid.size()) != f.img.d1 ||
        static_cast<std::uint64_t>(data.yi_grid.size()) != f.img.d2 ||
        static_cast<std::uint64_t>(data.zi_grid.size()) != f.img.d3)
        throw MatlabError("ImageTargetTracker: the image grids do not match its cube");

    // Until the first noise update the estimate restarts from this frame; NaN
    // voxels are left out, as the update leaves them out.
    if (TrackerState.ImgNoiseLevelAccumTime == 0)
        TrackerState.ImgNoiseLevelEst = sumSquares / numbers;
    TrackerState.img = f.img;
    f.sigma = std::sqrt(TrackerState.ImgNoiseLevelEst);

    struct_Targets& t = TrackerState.Targets;
    const Eigen::Index N = t.isValid.size();
    // Only valid slots get their cube painted below. Birth and search read a cube only for valid
    // slots, while updateNoise takes the maximum over every cube.
    std::vector<Cube> stains(static_cast<std::size_t>(N), Cube(f.img.d1, f.img.d2, f.img.d3));
    double* counts = TrackerState.EventCounts.data();

    for (Eigen::Index k = 0; k < N; ++k) {
        if (!t.isValid(k, 0))
            continue;
        predict(t, k, f, cfg.RmsAccelarationPerSec);
        XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
        if (exits(x, f)) {
            t.isValid(k, 0) = false;
            t.isLocked(k, 0) = false;
            ++counts[Exited];
            continue;
        }
        if (anyNaN(x))
            throw MatlabError("internal");
        for (int a = 0; a < 3; ++a) {
            t.DbgPrediction(k, a) = x(0, a);
            t.DbgPrediction(k, 3 + a) = std::sqrt(kcov(t, a, k)(0, 0));
        }
        stains[static_cast<std::size_t>(k)] = f.mask(x) * t.AvgIntensity(k, 0);
    }

    // This is the display smoothing factor: dt 0.1 with LocationDisplaySmoothingTime 0.5 gives
    // 0.2. A time of 0 gives 1, with kEps keeping the division finite.
    const double alpha = std::min(1.0, f.dt / (kEps + cfg.LocationDisplaySmoothingTime));
    for (Eigen::Index k = 0; k < N; ++k) {
        if (!t.isValid(k, 0))
            continue;
        // Slots run in order, and each survivor's stain is repainted before the next slot
        // searches, so later slots see the corrected stains of earlier ones.
        const Peak peak = search(t, k, stains, f);
        if (peak.p > cfg.DisregardImageThreshold)
            correct(t, k, peak.z, f);
        const double A = t.AvgIntensity(k, 0);
        t.CurrIntensity(k, 0) = peak.v;
        t.AvgIntensity(k, 0) = A + (peak.v - A) * f.dt / cfg.IntensityAvgWinDuration;
        XMat<double>& x = t.KState[static_cast<std::size_t>(k)];
        for (int c = 0; c < 3; ++c)
            t.Location(k, c) += (x(0, c) - t.Location(k, c)) * alpha;
        if (anyNaN(x))
            throw MatlabError("internal");
        double& L = t.LifeAccumulator(k, 0);
        // The life integrates peak score minus DT[1] over time, capped at DT[5]. It locks at
        // DT[2], unlocks below DT[3] and dies at or below DT[4], checked in that order, so a death
        // also clears the lock.
        L = std::min(DT[5], L + (peak.p - DT[1]) * f.dt);
        if (L >= DT[2] && !t.isLocked(k, 0)) {
            t.isLocked(k, 0) = true;
            ++counts[Locked];
        }
        if (DT[3] > L)
            t.isLocked(k, 0) = false;
        if (DT[4] >= L) {
            t.isLocked(k, 0) = false;
            t.isValid(k, 0) = false;
            ++counts[Died];
        }
        // A survivor's stain is repainted at 1.2 times this frame's peak magnitude. A slot that
        // died keeps its predicted stain, which updateNoise still reads.
        if (t.isValid(k, 0))
            stains[static_cast<std::size_t>(k)] = f.mask(x) * (1.2 * std::abs(peak.v));
    }

    updateNoise(TrackerState, stains, f);
    birth(TrackerState, stains, f, DT);
    for (Eigen::Index k = 0; k < N; ++k)
        if (!t.isValid(k, 0))
            t.LifeAccumulator(k, 0) = kNaN;
    return TrackerState;
}
