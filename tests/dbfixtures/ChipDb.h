#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "dbfixtures/DbFixtures.h"

// The chip modules' tables of an instrument database, on top of the model's
// tables: per board the init table and the frequency plan of the analog
// synthesizer, the image calibration table and the general parameters the
// modules read. Later module and command tests add their rows here.
namespace DbFixtures {

struct ChipTables {
    // The board as the chip addresses write it: the prefix of its tables.
    std::string board = "Chip";
    // InitParamName, InitParamAddressAndValue.
    std::vector<std::pair<std::string, std::string>> init;
    // loFrequency_GHz, band, pll0_frequency_GHz, pll0_enable, pll1_frequency_GHz, pll1_enable.
    std::vector<std::array<double, 6>> logen;
    // pll, vcoFrequency_GHz, vcoSelect, initialCapacitor, ldoCtrl.
    std::vector<std::array<double, 5>> pll;
    // vcoSelect, capacitor, lbw.
    std::vector<std::array<double, 3>> lbw;
};

// The 14 init rows (each register the tune writes by bits gets a value, so
// a compile of the chip's init reaches it first) and a small frequency plan:
// LO 77.012 GHz (band 1, PLL 0 at 20.48 GHz, PLL 1 at 28.266 GHz), 77.013 GHz
// (band 2, PLL 1 off), 8.001 GHz (band 3, PLL 1 off) and 20 GHz (band 4, PLL 1
// above the LO); the Lbw row (1, 1).
ChipTables DefaultChipTables(const std::string& board = "Chip");

// The general parameters the chip modules read: clock 160 MHz, reference
// 0.04 GHz, stabilisation 20 us, calibrations off, backward-compatible code.
std::vector<std::pair<std::string, std::string>> ChipGeneralParameters();

// IqCalibration_TABLE with rows LO_MHz followed by the twelve coefficients.
void AddIqCalibrationTable(const std::string& path, const std::vector<std::array<double, 13>>& rows);

// Writes the board's tables into the database file.
void AddChipTables(const std::string& path, const ChipTables& tables);

// Model rows of one board "Chip" (alias resolved to the first board) with
// `modules`, a port, and the test-support commands "RecordingSequencerCommand"
// and "PlainDeviceCommand" that every model needs (register them with
// ModelTest's scoped registry override).
ModelRows ChipModelRows(std::vector<std::array<std::string, 5>> modules);

// The external synthesizer's neighbours on board "Chip": the transmit lineup
// "M0_tx", the GPIO module "M0_gpio" and the GPIO mapping row "SYN_RF_OE" of
// its RF output-enable pin 4 on that module.
void AddExternalSynthNeighbours(ModelRows& rows);

// The unprefixed init table the external synthesizer opens, holding the
// default chip init rows.
std::string ExternalSynthInitTableSql();

}  // namespace DbFixtures
