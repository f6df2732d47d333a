#include "dbfixtures/DeviceDb.h"

namespace DbFixtures {

ModelRows DeviceModelRows(int boards)
{
    ModelRows rows;
    for (int i = 0; i < boards; ++i) {
        const std::string alias = "B" + std::to_string(i);
        rows.modules.push_back({"M" + std::to_string(i) + "_chip", "MedusanModule", "", "Medusan:" + alias + ":0", ""});
        rows.aliases.emplace_back(alias, "T");
        rows.ports.emplace_back(std::to_string(i + 1), "Port:" + alias + ":0:1");
    }
    rows.sequencerCommands = {{"S_test", "RecordingSequencerCommand", "", "", ""}};
    rows.deviceCommands = {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "UseExternalSynth=0", ""}};
    rows.gpios = {{"ENABLE_DVDD", "CypressGpio:*:1", "0", "1"},  {"ENABLE_AVDD", "CypressGpio:*:2", "0", "1"},
                  {"MED0_RESETN", "CypressGpio:*:3", "1", "1"},  {"EN_DC2DC_STA", "CypressGpio:*:4", "0", "1"},
                  {"HW_PD_STA", "CypressGpio:*:5", "1", "1"},    {"HW_PD_STB", "CypressGpio:*:6", "1", "1"},
                  {"CHIP_LED", "MedusanGpio:*:7", "1", "1"}};
    rows.generalParameters = ChipGeneralParameters();
    const char* sram[] = {"Read2WriteTurnaroundCycles", "ReadSetupCycles",  "ReadStrobeCycles",  "ReadHoldCycles",
                          "Write2ReadTurnaroundCycles", "WriteSetupCycles", "WriteStrobeCycles", "WriteHoldCycles"};
    for (int i = 0; i < 8; ++i) {
        rows.generalParameters.emplace_back(std::string(sram[i]) + "_Init", std::to_string(i + 1));
        rows.generalParameters.emplace_back(std::string(sram[i]) + "_Normal", std::to_string(i + 11));
    }
    // Later rows win: the device's clock replaces the chip modules' default.
    rows.generalParameters.insert(rows.generalParameters.end(),
                                  {{"ControllerNumAddressLines", "24"},
                                   {"paramBoardInitDelay", "5"},
                                   {"DigitalPllCloclInMhz", "640"},
                                   {"GainPolicy", "3"},
                                   {"DigitalGainSeperation_Enable", "0"},
                                   {"DigitalGainSeperation_FixedValLineup0", "100"},
                                   {"DigitalGainSeperation_FixedValLineup1", "200"}});
    return rows;
}

std::vector<std::pair<std::string, std::string>> RxLineupGeneralParameters()
{
    return {{"TPT_per_stream_desired_Mhz", "1"},
            {"N_averaging_max", "16"},
            {"N_window_min", "64"},
            {"N_window_max_desired", "1024"},
            {"N_window_max_absolute", "4096"},
            {"m_cicDecimationRatio_max", "128"},
            {"m_cicDecimationRatio_min", "2"},
            {"IF_rolloff", "0.8"},
            {"IF_tolerance", "0.1"},
            {"RBW_Mhz_min", "0.001"},
            {"RBW_Mhz_max", "1"},
            {"FixedWindow_cicDecimationRatio", "4"},
            {"FixedWindow_recording_N_window", "256"}};
}

std::vector<ChipTables> DeviceChipTables(int boards)
{
    std::vector<ChipTables> tables;
    for (int i = 0; i < boards; ++i)
        tables.push_back(DefaultChipTables("B" + std::to_string(i)));
    return tables;
}

std::string DeviceInitTableSql(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string sql = "CREATE TABLE M000_MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);";
    for (const auto& [name, value] : rows)
        sql += "INSERT INTO M000_MedusanInitTable VALUES('" + name + "', '" + value + "');";
    return sql;
}

std::string DeviceBoardUid(const std::string& name, int i)
{
    return name + "-B" + std::to_string(i);
}

std::string MakeDeviceSet(const std::string& folder, const std::string& name, int boards)
{
    const std::string globals = MakeGlobals(folder);
    ExecSql(globals, "CREATE TABLE IF NOT EXISTS GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                     "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
    if (boards > 1) {
        std::string usbUids;
        for (int i = 0; i < boards; ++i)
            usbUids += (i > 0 ? ";" : "") + DeviceBoardUid(name, i);
        // The columns as the device reader creates them.
        ExecSql(globals, "CREATE TABLE IF NOT EXISTS VirtualInstruments_TABLE (UID TEXT, Name TEXT, "
                         "Capabilities TEXT, USB_UIDs TEXT, Status NUMERIC, ProcessID NUMERIC, PRIMARY KEY (UID));"
                         "INSERT OR REPLACE INTO VirtualInstruments_TABLE VALUES('" +
                             name + "', '" + name + "', '', '" + usbUids + "', 3, 0);");
    }
    const std::string path = MakeModelDb(folder, name, DeviceModelRows(boards));
    for (const ChipTables& tables : DeviceChipTables(boards))
        AddChipTables(path, tables);
    ExecSql(path, DeviceInitTableSql());
    MakeSignedSet(folder, name);
    return path;
}

}  // namespace DbFixtures
