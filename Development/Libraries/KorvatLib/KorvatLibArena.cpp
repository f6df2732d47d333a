/*
 * Checks and applies per-axis arena limits for the Cartesian (X, Y, Z) and polar (R, Theta, Phi)
 * arenas. Each SetArena* and GetArena* wrapper passes its axis number to SetArenaAxis or
 * GetArenaAxis, which look up that axis's bounds, positions and unit factor in kRules. Under the
 * tracker profile, one triple of the tracker's arena record is converted to metres or radians and
 * written, or read back and converted. Otherwise the block's current nine values are read, one
 * triple is replaced, and the whole set goes back through SetArenaDimensions or
 * SetArenaPolarDimensions, which cap the cell count. Polar changes must also pass a resolution
 * limit that grows with the antenna pair count.
 */
#include <cmath>
#include <numbers>
#include <string>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

// Axis values index kRules, so the enum and the table must stay in the same order.
enum Axis { X = 0, Y = 1, Z = 2, R = 3, Theta = 4, Phi = 5 };

// Limits are inclusive: minimum at least lowest, maximum at most highest, and resolution between
// finest and coarsest.
struct AxisRule {
    const char* setter;
    const char* getter;
    double lowest;
    double highest;
    double finest;
    double coarsest;
    // Position of the axis's triple in the block's nine values (Cartesian
    // for X, Y, Z; polar Theta, Phi, R order otherwise).
    int blockTriple;
    // Position in the tracker's record and its unit factor (cm or degrees
    // to metres or radians).
    int trackerTriple;
    double toTracker;
    bool polar;
};

constexpr double kDegToRad = std::numbers::pi / 180.0;

// In the block's polar order Theta, Phi, R, the R triple is at position 2. In the tracker's record
// X, Y, Z come first and Theta, Phi, R follow at 3, 4 and 5.
const AxisRule kRules[6] = {
    {"SetArenaX", "GetArenaX", -10, 10, 0.1, 10, 0, 0, 0.01, false},
    {"SetArenaY", "GetArenaY", -10, 10, 0.1, 10, 1, 1, 0.01, false},
    {"SetArenaZ", "GetArenaZ", 1, 20, 0.1, 10, 2, 2, 0.01, false},
    {"SetArenaR", "GetArenaR", 1, 1000, 0.1, 10, 2, 5, 0.01, true},
    {"SetArenaTheta", "GetArenaTheta", -90, 90, 1, 10, 0, 3, kDegToRad, true},
    {"SetArenaPhi", "GetArenaPhi", -90, 90, 1, 10, 1, 4, kDegToRad, true},
};

// Inclusive cap on the product of the three step counts and the antenna pairs when a whole arena
// is set.
constexpr double kMaxCells = 6000000.0;
// Exclusive cap on the product of the polar step counts and the pairs, divided by 90.
constexpr double kMaxPolarResolution = 58500.0;

double Steps(const double* triple)
{
    // A fractional step count that is never rounded: -10 to 10 at 0.1 gives about 200, and 1 to 20
    // at 0.1 about 190.
    return (triple[1] - triple[0]) / triple[2];
}

// For example, SetArenaX with -5, 5, 0.5 gives "KorvatLib: SetArenaX(-5, 5, 0.5)".
std::string CallText(const char* name, double a, double b, double c)
{
    return std::string("KorvatLib: ") + name + "(" + FormatArgument(a) + ", " + FormatArgument(b) + ", " +
           FormatArgument(c) + ")";
}

}  // namespace

void KorvatLibImpl::SetArenaAxis(const char* function, int axis, double minimum, double maximum, double resolution)
{
    const AxisRule& rule = kRules[axis];
    // The connection is checked before the call is logged, and the Configured state only after.
    RequireConnected(function);
    auto timer = Enter(CallText(function, minimum, maximum, resolution));
    RequireConfigured(function);
    // Written so that a NaN fails every test instead of passing them all.
    const bool inBounds = minimum >= rule.lowest && maximum <= rule.highest && minimum < maximum &&
                          resolution >= rule.finest && resolution <= rule.coarsest;
    if (!inBounds)
        FailUser(function, "Arena parameters are out of bounds");
    // Counts the session's antennaPairs, while SetArenaDimensions and SetArenaPolarDimensions
    // count the recorder's pairs.
    const double pairs = static_cast<double>(antennaPairs.size());

    // The tracker path changes only the tracker's record and never applies the whole-arena cell
    // cap.
    if (IsTracker()) {
        ITrackerAlgorithm& tracker = TrackerAlgo(function);
        TrackerArenaParams params;
        // The current record is read first, so the other axes keep their values.
        tracker.GetArenaParams(params);
        double* triple = params.Triple(rule.trackerTriple);
        triple[0] = minimum * rule.toTracker;
        triple[1] = maximum * rule.toTracker;
        triple[2] = resolution * rule.toTracker;
        if (rule.polar) {
            // Uses the record after the change. For example, Theta and Phi from -90 to 90 in steps
            // of 1 degree (still 180 steps in radians) and R from 1 to 1000 cm in steps of 10
            // (99.9 steps), with 2 pairs, give 180*180*99.9*2/90 = 71928, which fails; with 1 pair
            // the result is 35964, which passes.
            const double n = Steps(params.Triple(3)) * Steps(params.Triple(4)) * Steps(params.Triple(5)) * pairs / 90.0;
            // Written as a negated less-than, so a NaN count fails too.
            if (!(n < kMaxPolarResolution))
                FailUser(function,
                         "Arena resolution is too high! Give lower resolution or smaller arena values");
        }
        tracker.SetArenaParams(params);
        return;
    }

    IImagingBlock& block = Block(function);
    double v[9] = {};
    if (rule.polar) {
        // A block without an arena region reports no polar arena: the
        // triples left at zero make the check refuse every change.
        block.GetArenaPolarDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    } else {
        block.GetArenaDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    // blockTriple 0, 1 or 2 selects v[0..2], v[3..5] or v[6..8].
    double* triple = v + 3 * rule.blockTriple;
    triple[0] = minimum;
    triple[1] = maximum;
    triple[2] = resolution;
    if (rule.polar) {
        // Same limit as on the tracker path, over Theta, Phi and R in the block's polar order.
        const double n = Steps(v) * Steps(v + 3) * Steps(v + 6) * pairs / 90.0;
        if (!(n < kMaxPolarResolution))
            FailUser(function, "Arena resolution is too high! Give lower resolution or smaller arena values");
        // Goes through the public setter, so the connection and the Configured state are checked
        // again and the cell cap applies. The 1-pair example gives 180*180*99.9 = 3236760 cells,
        // below 6000000.
        owner.SetArenaPolarDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    } else {
        // With one pair, X and Y over their full range at 0.1 and Z from 1 to 20 at 0.1 give
        // 200*200*190 = 7600000 cells, which exceeds kMaxCells, so all three cannot be at their
        // finest at once.
        owner.SetArenaDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
}

std::tuple<double, double, double> KorvatLibImpl::GetArenaAxis(const char* function, int axis)
{
    const AxisRule& rule = kRules[axis];
    RequireConnected(function);
    // Getters need only a working state, while setters need exactly Configured.
    auto timer = Enter(std::string("KorvatLib: ") + function + "()");
    RequireWorkingState(function);
    if (IsTracker()) {
        TrackerArenaParams params;
        TrackerAlgo(function).GetArenaParams(params);
        const double* triple = params.Triple(rule.trackerTriple);
        // Reverses the tracker units: a factor of 0.01 marks a centimetre axis (metres times 100),
        // and any other factor a degree axis (radians times 180/pi); for example, 0.05 m reads
        // back as 5.
        const double factor = rule.toTracker == 0.01 ? 100.0 : 180.0 / std::numbers::pi;
        return {triple[0] * factor, triple[1] * factor, triple[2] * factor};
    }
    IImagingBlock& block = Block(function);
    double v[9] = {};
    if (rule.polar)
        block.GetArenaPolarDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    else
        block.GetArenaDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    const double* triple = v + 3 * rule.blockTriple;
    return {triple[0], triple[1], triple[2]};
}

void KorvatLib::SetArenaDimensions(double xMin, double xMax, double xRes, double yMin, double yMax, double yRes,
                                   double zMin, double zMax, double zRes)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("SetArenaDimensions");
    d.RequireConfigured("SetArenaDimensions");
    const double pairs = static_cast<double>(d.Recorder("SetArenaDimensions").GetAntennaPairs().size());
    // Product of the three step counts and the recorder's pair count. Zero pairs with finite steps
    // give 0 cells and pass, and a NaN product fails because the test is a negated less-or-equal.
    const double cells = (xMax - xMin) / xRes * ((yMax - yMin) / yRes) * ((zMax - zMin) / zRes) * pairs;
    if (!(cells <= kMaxCells))
        d.FailUser("SetArenaDimensions", "Arena is too big");
    // The block is looked up only after the size test, so an oversized arena fails with "Arena is
    // too big" even when there is no block.
    d.Block("SetArenaDimensions").SetArenaDimensions(xMin, xMax, xRes, yMin, yMax, yRes, zMin, zMax, zRes);
}

void KorvatLib::SetArenaPolarDimensions(double thetaMin, double thetaMax, double thetaRes, double phiMin,
                                        double phiMax, double phiRes, double rMin, double rMax, double rRes)
{
    KorvatLibImpl& d = *impl_;
    d.RequireConnected("SetArenaPolarDimensions");
    d.RequireConfigured("SetArenaPolarDimensions");
    const double pairs = static_cast<double>(d.Recorder("SetArenaPolarDimensions").GetAntennaPairs().size());
    const double cells =
        (thetaMax - thetaMin) / thetaRes * ((phiMax - phiMin) / phiRes) * ((rMax - rMin) / rRes) * pairs;
    if (!(cells <= kMaxCells))
        d.FailUser("SetArenaPolarDimensions", "Arena is too big");
    d.Block("SetArenaPolarDimensions")
        .SetArenaPolarDimensions(thetaMin, thetaMax, thetaRes, phiMin, phiMax, phiRes, rMin, rMax, rRes);
}

// The name passed here is used in the log text and in every error message of the call.
void KorvatLib::SetArenaX(double a, double b, double c) { impl_->SetArenaAxis("SetArenaX", X, a, b, c); }
void KorvatLib::SetArenaY(double a, double b, double c) { impl_->SetArenaAxis("SetArenaY", Y, a, b, c); }
void KorvatLib::SetArenaZ(double a, double b, double c) { impl_->SetArenaAxis("SetArenaZ", Z, a, b, c); }
void KorvatLib::SetArenaR(double a, double b, double c) { impl_->SetArenaAxis("SetArenaR", R, a, b, c); }
void KorvatLib::SetArenaTheta(double a, double b, double c) { impl_->SetArenaAxis("SetArenaTheta", Theta, a, b, c); }
void KorvatLib::SetArenaPhi(double a, double b, double c) { impl_->SetArenaAxis("SetArenaPhi", Phi, a, b, c); }

std::tuple<double, double, double> KorvatLib::GetArenaX() { return impl_->GetArenaAxis("GetArenaX", X); }
std::tuple<double, double, double> KorvatLib::GetArenaY() { return impl_->GetArenaAxis("GetArenaY", Y); }
std::tuple<double, double, double> KorvatLib::GetArenaZ() { return impl_->GetArenaAxis("GetArenaZ", Z); }
std::tuple<double, double, double> KorvatLib::GetArenaR() { return impl_->GetArenaAxis("GetArenaR", R); }
std::tuple<double, double, double> KorvatLib::GetArenaTheta() { return impl_->GetArenaAxis("GetArenaTheta", Theta); }
std::tuple<double, double, double> KorvatLib::GetArenaPhi() { return impl_->GetArenaAxis("GetArenaPhi", Phi); }

}  // namespace Korvat
