#pragma once

namespace Korvat::Utils {

// A unit's value is its power of ten relative to the base unit.
enum FrequencyUnit : int { Hz = 0, KHz = 3, MHz = 6, GHz = 9 };
enum TimeUnit : int { Sec = 0, MiliSec = -3, MicroSec = -6, NanoSec = -9 };
enum PowerRatioUnit : int { Db = 0, Linear = 1 };

class UnitsConverter {
public:
    static double ConvertFrequency(double value, FrequencyUnit from, FrequencyUnit to);
    static double ConvertTime(double value, TimeUnit from, TimeUnit to);
    static double ConvertDbToAmplitude(double db);
    static double ConvertAmplitudeToDb(double amplitude);
    static double ConvertDbToPower(double db);
    static double ConvertPowerToDb(double power);
    // Throws std::runtime_error "Unknown PowerRatioUnit" for a target other
    // than Db or Linear; an unknown source is taken as the other unit.
    static double ConvertPower(double value, PowerRatioUnit from, PowerRatioUnit to);
};

}  // namespace Korvat::Utils
