/*
 * Simulates the LO leakage tone for calibration tests. The Scene closure picks the lineup whose
 * DC-offset pair was written last and decodes PLL 0 from chip registers. It returns a tone scaled
 * from the DC offset's distance to the test's optimum.
 */
#include "softboard/LeakageScene.h"

#include <algorithm>
#include <optional>

namespace SoftBoard {

namespace {

constexpr uint32_t kPll0Divider = 0x50D0;
constexpr uint32_t kPll0FractionHigh = 0x50C3;
constexpr uint32_t kPll0FractionLow = 0x50C2;
constexpr uint32_t kDcRegisters[2][2] = {{0x2046, 0x2047}, {0x2056, 0x2057}};

// Missing writes count as 0; nullopt only when neither register of the pair was written.
std::optional<uint32_t> LastOfPair(const RecordingContext& at, const uint32_t (&pair)[2])
{
    const std::optional<uint32_t> i = at.LastWrite(pair[0]);
    const std::optional<uint32_t> q = at.LastWrite(pair[1]);
    if (!i && !q)
        return std::nullopt;
    return std::max(i.value_or(0), q.value_or(0));
}

double DcValue(const Chip& chip, uint32_t address)
{
    // The low 16 bits are read as signed: 0x4000 gives 0.5 and 0x8000 gives -1.0.
    return static_cast<int16_t>(chip.Peek(address)) / 32768.0;
}

}  // namespace

double DecodedPll0GHz(const Chip& chip, double referenceClockGHz)
{
    // Bits 11-15 of the high register become fraction bits 16-20: a high value of 0x0800 adds 1 <<
    // 16.
    const uint32_t fraction = ((chip.Peek(kPll0FractionHigh) >> 11) & 0x1Fu) << 16 | chip.Peek(kPll0FractionLow);
    return 2 * referenceClockGHz * (64 + chip.Peek(kPll0Divider) + fraction / 2097152.0);
}

Scene LeakageScene(LeakageSettings settings)
{
    return [settings = std::move(settings)](const RecordingContext& at) -> std::optional<Tone> {
        const std::optional<uint32_t> last0 = LastOfPair(at, kDcRegisters[0]);
        const std::optional<uint32_t> last1 = LastOfPair(at, kDcRegisters[1]);
        if (!last0 && !last1)
            return std::nullopt;
        // Lineup 1 wins only if written strictly later than lineup 0; a tie picks 0.
        const int lineup = last1 && (!last0 || *last1 > *last0) ? 1 : 0;
        const auto [bestI, bestQ] = settings.optimum(lineup, DecodedPll0GHz(at.chip, settings.referenceClockGHz));
        const std::complex<double> offset(DcValue(at.chip, kDcRegisters[lineup][0]) - bestI,
                                          DcValue(at.chip, kDcRegisters[lineup][1]) - bestQ);
        return Tone{settings.gain * offset, settings.cyclesPerSample};
    };
}

std::pair<double, double> TestLeakageOptimum(int lineup, double pll0GHz)
{
    // At 12.16 GHz and lineup 1 this gives (0.05, -0.05).
    const double d = pll0GHz - 12.16;
    return {0.1 - 0.05 * lineup + 0.3 * d, -0.1 + 0.05 * lineup - 0.2 * d};
}

Scene CalibrationLeakageScene()
{
    return LeakageScene(LeakageSettings{0.04, 8000, 1.0 / 6, TestLeakageOptimum});
}

}  // namespace SoftBoard
