/*
 * Builds the calibration fixture's parts: the general parameter rows, SQL that replaces the band
 * table with one row per chip, and LOGEN and PLL rows for three local oscillator frequencies.
 */
#include "dbfixtures/CalibrationDb.h"

#include <cstdio>

namespace DbFixtures {

ParameterRows CalibrationGeneralParameters()
{
    // cal_ncoRx is written with 17 significant digits, so it reads back as the double nearest to
    // 10 / 9.
    return {{"cal_enable", "1"},
            {"cal_GetDebuggingData", "0"},
            {"cal_recordingTime_us", "10"},
            {"cal_ncoTx", "2"},
            {"cal_ncoRx", "1.1111111111111112"},
            {"cal_cic_decimationFactor", "4"},
            {"ReferenceClockInGHz", "0.04"},
            {"cal_Nconstellation", "5"},
            {"cal_txPower", "10"},
            {"cal_enableLoopback", "1"},
            {"cal_txPort", "22"},
            {"cal_rxPort", "23"},
            {"cal_SanityCheck", "0"}};
}

std::string CalibrationBandsSql(int chips)
{
    std::string sql = "DELETE FROM MultiBandFrequencyRangeTable;";
    for (int c = 0; c < chips; ++c) {
        char prefix[16];
        // Chip numbers are zero-padded to three digits, so chip 1 gets the table prefix M001_.
        std::snprintf(prefix, sizeof prefix, "M%03d_", c);
        // Starts differ: the start is the table's key.
        sql += "INSERT INTO MultiBandFrequencyRangeTable VALUES(" + std::to_string(c == 0 ? 6010 : 6000 - c + 1) +
               ", 6100, '" + prefix + "TuneFrequency');";
        // Only chips from 1 up get an init table here, and it holds one row. IF NOT EXISTS lets
        // the script run against a file that already has the table.
        if (c > 0)
            sql += std::string("CREATE TABLE IF NOT EXISTS ") + prefix +
                   "MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);INSERT INTO " + prefix +
                   "MedusanInitTable VALUES('RF1.LOGEN_RF1RF2_DAC_REF', '40E2:0009');";
    }
    return sql;
}

void AddCalibrationPlan(ChipTables& tables)
{
    for (double lo : {6.0, 6.08, 6.16}) {
        // Each LO row uses band 3 with PLL 0 enabled at twice the LO and PLL 1 off. The matching
        // PLL row uses VCO select 1, initial capacitor 4 and LDO control 0.
        tables.logen.push_back({lo, 3, 2 * lo, 1, 0, 0});
        tables.pll.push_back({0, 2 * lo, 1, 4, 0});
    }
}

}  // namespace DbFixtures
