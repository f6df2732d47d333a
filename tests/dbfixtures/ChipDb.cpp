/*
 * Writes the chip modules' tables into an instrument database and supplies the model rows those
 * modules need. DefaultChipTables holds the rows in memory, so a test can edit them before
 * AddChipTables turns them into one SQL script for a board. Every table in that script carries the
 * board's name as a prefix. Numeric tables declare each column NUMERIC and print their values at
 * full double precision.
 */
#include "dbfixtures/ChipDb.h"

#include <sstream>

namespace DbFixtures {

namespace {

template <std::size_t N>
std::string NumericInserts(const std::string& table, const std::vector<std::array<double, N>>& rows)
{
    std::ostringstream sql;
    // With 17 significant digits each double reads back unchanged; the default of 6 would write
    // 1.1111111111111112 as 1.11111.
    sql.precision(17);
    for (const auto& row : rows) {
        sql << "INSERT INTO " << table << " VALUES(";
        for (std::size_t i = 0; i < N; ++i)
            sql << (i ? ", " : "") << row[i];
        sql << ");";
    }
    return sql.str();
}

// Turns a comma-separated list into NUMERIC column declarations: "a,b" gives "a NUMERIC, b
// NUMERIC".
std::string Columns(const std::string& names)
{
    std::string columns;
    std::istringstream in(names);
    std::string name;
    while (std::getline(in, name, ','))
        columns += (columns.empty() ? "" : ", ") + name + " NUMERIC";
    return columns;
}

}  // namespace

ChipTables DefaultChipTables(const std::string& board)
{
    ChipTables t;
    t.board = board;
    // Not in key order, and one row the modules never read.
    t.init = {{"RF2.PLL0_CFG1_PLL_VCOCAL", "50D2:0802"},  {"RF1.PLL1_CFG1_PLL_VCOCAL", "40D2:0802"},
              {"RF1.PLL1_CFG1_PLL_CFG1", "40D1:8003"},    {"RF2.PLL0_CFG1_PLL_CFG1", "50D1:8003"},
              {"RF2.PLL0_CFG0_PLL_CFG0", "50C0:0908"},    {"RF1.PLL1_CFG0_PLL_CFG0", "40C0:0908"},
              {"RF1.LOGEN_RF1RF2_LPF_CFG", "40E1:0040"},  {"RF1.LOGEN_RF1RF2_DAC_REF", "40E2:0009"},
              {"RF2.BIAS0_CFG0_LONET_BIAS", "5100:2000"}, {"RF1.BIAS1_CFG0_LONET_BIAS", "4100:2000"},
              {"RF1.BIAS1_CFG0_BIAS_CTRL1", "4102:0240"}, {"RF2.BIAS0_CFG0_BIAS_CTRL1", "5102:0240"},
              {"RF2.BIAS0_CFG0_BIAS_CTRL0", "5101:1001"}, {"RF1.BIAS1_CFG0_BIAS_CTRL0", "4101:1001"},
              {"RF1.NOT_AN_INIT_KEY", "4FFF:FFFF"}};
    // The fields follow the order in ChipTables: the LO, the band, then the frequency and enable
    // flag of PLL 0 and of PLL 1.
    t.logen = {{77.012, 1, 20.48, 1, 28.266, 1},
               {77.013, 2, 20.5, 1, 0, 0},
               {8.001, 3, 8.001, 1, 0, 0},
               {20.0, 4, 20.48, 1, 28.266, 1}};
    // The PLL rows meet the Lbw rows through vcoSelect and capacitor. For example, PLL row (0,
    // 8.001, 1, 4, 0) matches Lbw row (1, 4, 50), while Lbw row (1, 1) matches no PLL row.
    t.pll = {{0, 20.48, 1, 5, 1}, {1, 28.266, 2, 7, 2}, {0, 20.5, 2, 6, 3}, {0, 8.001, 1, 4, 0}};
    t.lbw = {{1, 1, 10}, {1, 5, 100}, {2, 7, 200}, {2, 6, 300}, {1, 4, 50}};
    return t;
}

std::vector<std::pair<std::string, std::string>> ChipGeneralParameters()
{
    return {{"DigitalPllCloclInMhz", "160"}, {"ReferenceClockInGHz", "0.04"},   {"PllStabilizationTimeInUs", "20"},
            {"cal_enable", "0"},             {"enableIqCalibration", "0"}, {"SeqCodeBackwardCompetability", "1"}};
}

void AddIqCalibrationTable(const std::string& path, const std::vector<std::array<double, 13>>& rows)
{
    ExecSql(path, "CREATE TABLE IqCalibration_TABLE(" +
                      Columns("LO_MHz,kI0_1,kIm_1,kIp_1,kQ0_1,kQm_1,kQp_1,kI0_2,kIm_2,kIp_2,kQ0_2,kQm_2,kQp_2") +
                      ");" + NumericInserts("IqCalibration_TABLE", rows));
}

void AddChipTables(const std::string& path, const ChipTables& t)
{
    // The board name plus an underscore prefixes every table, so board Chip writes
    // Chip_MedusanInitTable, Chip_LOGEN_TABLE, Chip_PLL_TABLE and Chip_Lbw_TABLE.
    const std::string p = t.board + "_";
    std::string sql = "CREATE TABLE " + p + "MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);";
    for (const auto& [key, value] : t.init)
        sql += "INSERT INTO " + p + "MedusanInitTable VALUES('" + key + "', '" + value + "');";
    sql += "CREATE TABLE " + p + "LOGEN_TABLE(" +
           Columns("loFrequency_GHz,band,pll0_frequency_GHz,pll0_enable,pll1_frequency_GHz,pll1_enable") + ");" +
           NumericInserts(p + "LOGEN_TABLE", t.logen);
    sql += "CREATE TABLE " + p + "PLL_TABLE(" + Columns("pll,vcoFrequency_GHz,vcoSelect,initialCapacitor,ldoCtrl") +
           ");" + NumericInserts(p + "PLL_TABLE", t.pll);
    sql += "CREATE TABLE " + p + "Lbw_TABLE(" + Columns("vcoSelect,capacitor,lbw") + ");" +
           NumericInserts(p + "Lbw_TABLE", t.lbw);
    // The whole script runs through one ExecSql, which opens the file once. The plain CREATE TABLE
    // statements fail if the board's tables already exist.
    ExecSql(path, sql);
}

void AddExternalSynthNeighbours(ModelRows& rows)
{
    // The fourth field is the hardware address, so both neighbours sit on chip 0 of board Chip.
    rows.modules.push_back({"M0_tx", "TxLineupModule", "", "Medusan:Chip:0", ""});
    rows.modules.push_back({"M0_gpio", "GpioModule", "", "Medusan:Chip:0", ""});
    // The fields are the functional name, the hardware address of GPIO module M0_gpio pin 4, the
    // initial value 0 and the initial direction 1.
    rows.gpios.push_back({"SYN_RF_OE", "MedusanGpio:M0_gpio:4", "0", "1"});
}

std::string ExternalSynthInitTableSql()
{
    // Unlike AddChipTables, this table has no board prefix, and it takes the init rows of
    // DefaultChipTables for the default board.
    std::string sql = "CREATE TABLE MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);";
    for (const auto& [key, value] : DefaultChipTables().init)
        sql += "INSERT INTO MedusanInitTable VALUES('" + key + "', '" + value + "');";
    return sql;
}

ModelRows ChipModelRows(std::vector<std::array<std::string, 5>> modules)
{
    ModelRows rows;
    rows.modules = std::move(modules);
    // Only the modules come from the caller. The alias row maps Chip to T, and the single port row
    // points to port 1 of chip 0.
    rows.aliases = {{"Chip", "T"}};
    rows.ports = {{"1", "Port:Chip:0:1"}};
    rows.sequencerCommands = {{"S_test", "RecordingSequencerCommand", "", "", ""}};
    rows.deviceCommands = {{"D_test", "PlainDeviceCommand", "", "", ""}};
    rows.generalParameters = ChipGeneralParameters();
    return rows;
}

}  // namespace DbFixtures
