/*
 * Frequency and time scale by ten to the difference of the enum exponents. Decibels use 20·log10
 * for amplitude and 10·log10 for power ratios, and ConvertPower chooses by the target unit.
 */
#include "Libraries/Infra/UnitsConverter.h"

#include <cmath>
#include <stdexcept>

namespace Korvat::Utils {

namespace {

double ScaleByPowerOfTen(double value, int from, int to)
{
    // Example: 2.5 GHz to MHz is 2.5 * 10^(9-6) = 2500.
    return value * std::pow(10.0, from - to);
}

}  // namespace

double UnitsConverter::ConvertFrequency(double value, FrequencyUnit from, FrequencyUnit to)
{
    return ScaleByPowerOfTen(value, from, to);
}

double UnitsConverter::ConvertTime(double value, TimeUnit from, TimeUnit to)
{
    return ScaleByPowerOfTen(value, from, to);
}

double UnitsConverter::ConvertDbToAmplitude(double db)
{
    // Example: 6 dB is about 1.995 as amplitude but about 3.98 as power.
    return std::pow(10.0, db / 20.0);
}

double UnitsConverter::ConvertAmplitudeToDb(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

double UnitsConverter::ConvertDbToPower(double db)
{
    return std::pow(10.0, db / 10.0);
}

double UnitsConverter::ConvertPowerToDb(double power)
{
    return 10.0 * std::log10(power);
}

double UnitsConverter::ConvertPower(double value, PowerRatioUnit from, PowerRatioUnit to)
{
    switch (to) {
    case Db:
        return from == Db ? value : ConvertPowerToDb(value);
    case Linear:
        return from == Linear ? value : ConvertDbToPower(value);
    }
    throw std::runtime_error("Unknown PowerRatioUnit");
}

}  // namespace Korvat::Utils
