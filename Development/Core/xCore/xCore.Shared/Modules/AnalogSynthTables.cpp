/*
 * Binds the analog synthesizer's tables to their database and namespace, each with its column list
 * and key columns.
 */
#include "Core/xCore/xCore.Shared/Modules/AnalogSynthTables.h"

// The board prefix is prepended to the name: prefix "B1_" opens "B1_LOGEN_TABLE".
LOGEN_TABLE::LOGEN_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix)
    : TableBase(database, nameSpace, prefix + "LOGEN_TABLE",
                "loFrequency_GHz, band, pll0_frequency_GHz, pll0_enable, pll1_frequency_GHz, pll1_enable",
                "loFrequency_GHz")
{
}
LOGEN_TABLE::~LOGEN_TABLE() = default;

// Keyed by PLL and VCO frequency together.
PLL_TABLE::PLL_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix)
    : TableBase(database, nameSpace, prefix + "PLL_TABLE", "pll, vcoFrequency_GHz, vcoSelect, initialCapacitor, ldoCtrl",
                "pll, vcoFrequency_GHz")
{
}
PLL_TABLE::~PLL_TABLE() = default;

// Keyed by VCO and capacitor together.
Lbw_TABLE::Lbw_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix)
    : TableBase(database, nameSpace, prefix + "Lbw_TABLE", "vcoSelect, capacitor, lbw", "vcoSelect, capacitor")
{
}
Lbw_TABLE::~Lbw_TABLE() = default;

// Takes no prefix: one table per instrument.
IqCalibration_TABLE::IqCalibration_TABLE(Database* database, const std::string& nameSpace)
    : TableBase(database, nameSpace, "IqCalibration_TABLE",
                "LO_MHz, kI0_1, kIm_1, kIp_1, kQ0_1, kQm_1, kQp_1, kI0_2, kIm_2, kIp_2, kQ0_2, kQm_2, kQp_2", "LO_MHz")
{
}
IqCalibration_TABLE::~IqCalibration_TABLE() = default;
