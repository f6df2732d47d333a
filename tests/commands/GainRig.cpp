/*
 * Builds the SQL for the gain tables and the rig that loads it. GainTables::Sql creates the four
 * tables and fills both step tables with fixed rows. It then appends each optional default row
 * ahead of the caller's rows for that table. The GainRig constructor sets the module, port and
 * gain-command rows and the GainPolicy parameter. Build then appends the table statements to the
 * rig's sql and hands over to ChipRig::Build, so any change to rows must happen before Build.
 */
#include "commands/GainRig.h"

#include <sstream>

namespace CommandTest {

namespace {

// Values are written at 17 significant digits so a double stored as NUMERIC reads back unchanged;
// for example, table T with {1, 2.5, -1} gives "INSERT INTO T VALUES(1, 2.5, -1)".
template <std::size_t N>
std::string Insert(const char* table, const std::array<double, N>& row)
{
    std::ostringstream out;
    out.precision(17);
    out << "INSERT INTO " << table << " VALUES(";
    for (std::size_t i = 0; i < N; ++i)
        out << (i ? ", " : "") << row[i];
    out << ")";
    return out.str();
}

}  // namespace

std::vector<std::string> GainTables::Sql() const
{
    std::vector<std::string> sql{
        "CREATE TABLE M0_RxGain_TABLE(rxGainStep NUMERIC, rxGain NUMERIC, hiGain NUMERIC)",
        "CREATE TABLE M0_TxGain_TABLE(txGainStep NUMERIC, paGain NUMERIC, drvGain NUMERIC)",
        "CREATE TABLE RxGainPerPort_TABLE(TxPort NUMERIC, RxPort NUMERIC, Freq_start_MHz NUMERIC, "
        "Freq_stop_MHz NUMERIC, RxGain NUMERIC)",
        "CREATE TABLE TxGainPerPort_TABLE(TxPort NUMERIC, Freq_start_MHz NUMERIC, Freq_stop_MHz NUMERIC, "
        "TxGain NUMERIC, Optional NUMERIC)"};
    // Step s has rxGain s, and hiGain turns on from step 6; for example, step 7 gives (7, 7, 1).
    for (int step = 0; step <= 11; ++step)
        sql.push_back(
            Insert("M0_RxGain_TABLE", std::array<double, 3>{double(step), double(step), step >= 6 ? 1. : 0.}));
    // Integer division makes paGain 0 for steps 0 to 4, 1 for 5 to 9 and 2 for 10 to 14; for
    // example, step 12 gives (12, 2, 12).
    for (int step = 0; step <= 14; ++step)
        sql.push_back(Insert("M0_TxGain_TABLE", std::array<double, 3>{double(step), double(step / 5), double(step)}));
    // The default row has -1 in every key column and is inserted before the specific rows;
    // clearing rxDefaultRow leaves the table with no default at all.
    if (rxDefaultRow)
        sql.push_back(Insert("RxGainPerPort_TABLE", std::array<double, 5>{-1, -1, -1, -1, rxDefault}));
    for (const auto& row : rxRows)
        sql.push_back(Insert("RxGainPerPort_TABLE", row));
    if (txDefaultRow)
        sql.push_back(Insert("TxGainPerPort_TABLE", std::array<double, 5>{-1, -1, -1, txDefault, 0}));
    // TX rows carry four values, and the fifth column, Optional, is always written as 0.
    for (const auto& row : txRows)
        sql.push_back(Insert("TxGainPerPort_TABLE", std::array<double, 5>{row[0], row[1], row[2], row[3], 0}));
    return sql;
}

GainRig::GainRig(const std::string& policy)
{
    rows.modules.push_back(ChipTest::ModuleRow("M0_tr", "TRModule"));
    rows.modules.push_back(ChipTest::ModuleRow("M0_tx", "TxLineupModule"));
    // The base rows' ports are dropped, and ports 24 to 47 reuse indices 0 to 23; for example,
    // port 29 lands on index 5 of chip 0.
    rows.ports.clear();
    for (int p = 0; p < 48; ++p)
        rows.ports.emplace_back(std::to_string(p), "Port:Chip:0:" + std::to_string(p % 24));
    rows.sequencerCommands.push_back({"M0_RxGain", "RxGainCommand", "", "", ""});
    rows.sequencerCommands.push_back({"M0_TxGain", "TxGainCommand", "", "TxLineupModule=M0_tx", ""});
    General("GainPolicy", policy);
}

IInstrumentModel& GainRig::Build(const GainTables& tables)
{
    // The gain statements go after any sql the rig already holds, so they run after it.
    for (const std::string& statement : tables.Sql())
        sql.push_back(statement);
    return ChipRig::Build();
}

}  // namespace CommandTest
