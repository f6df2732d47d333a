/*
 * Builds the device test database from model rows, chip tables and SQL scripts, and writes it into
 * a folder together with its globals and signature. DeviceModelRows, DeviceChipTables,
 * DeviceInitTableSql and DeviceCommandTablesSql each build one part. DeviceContent gathers those
 * parts into a DeviceSetContent. MakeDeviceSet writes globals.db, then <name>.db through
 * MakeModelDb, then the chip tables and the SQL scripts in list order, and signs last. Chip
 * objects are named under ChipPrefix, so every per-board loop here and in the sweep fixtures must
 * build the same prefix for the same index.
 */
#include "dbfixtures/DeviceDb.h"

#include <cstdio>

namespace DbFixtures {

namespace {

// "M000_" for chip 0: the prefix the sweep builder looks a chip's objects up by.
std::string ChipPrefix(int chip)
{
    // For chip 7 this gives "M007_". snprintf never writes past the eight bytes, so a larger index
    // is cut short rather than overrunning.
    char text[8];
    std::snprintf(text, sizeof text, "M%03d_", chip);
    return text;
}

// The chip-0 external synthesizer's parameters, one ";"-separated list of Key=Value pairs placed
// in the module row unchanged.
constexpr const char* kExternalSynthParams =
    "RFSource=2;PostInitDelayInUs=10;SynRFOEGpioName=SYN_RF_OE;ChipEnableGpioNumber=10;ClockGpioNumber=11;"
    "DataOutGpioNumber=12;DataInGpioNumber=13;ClockWaitTimeHighInCycles=2;ClockWaitTimeLowInCycles=3;"
    "ClockWaitTimeRecoveryInCycles=5;StReg0=4000007;StReg1=5000000;StReg2=3000000;StReg3=7FFFFFF;"
    "StReg4=1234567;StReg5=2ABCDEF;StReg6=0FEDCBA;StReg7=1082004;StReg8=5555555;StReg9=7654321";

}  // namespace

// Only modules, aliases, ports, one device command and one sequencer command are filled; every
// other model table is created empty by MakeModelDb.
ModelRows OneChipBoardRows()
{
    ModelRows rows;
    rows.modules = {{"A_chip", "MedusanModule", "Register=10", "Medusan:Chip:0", ""}};
    rows.aliases = {{"Chip", "T"}};
    rows.ports = {{"1", "Port:Chip:0:1"}};
    rows.deviceCommands = {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "ResetPin=2", ""}};
    rows.sequencerCommands = {{"S_led", "LedOnCommand", "", "", ""}};
    return rows;
}

// For each board i the loop appends nine modules, one alias, 24 ports and seven sequencer
// commands; rows shared by the device are added once afterwards. With boards = 2, board 1 gets
// alias "B1", modules at "Medusan:B1:0", and logical ports 24 to 47 on "Port:B1:0:0" to ":23".
ModelRows DeviceModelRows(int boards)
{
    ModelRows rows;
    for (int i = 0; i < boards; ++i) {
        const std::string alias = "B" + std::to_string(i);
        const std::string at = "Medusan:" + alias + ":0";
        const std::string p = ChipPrefix(i);
        rows.modules.insert(
            rows.modules.end(),
            {{p + "Medusan", "MedusanModule", "", at, ""},
             {p + "Gpio", "GpioModule", "", at, ""},
             {p + "TR", "TRModule", "", at, ""},
             {p + "TxLineup", "TxLineupModule", "", at, ""},
             {p + "RxLineupModule", "MedusanRxLineupModule", "", at, ""},
             {p + "AnalogSynth", "MedusanAnalogSynthModule", "RFSource=2;SynthMode=0", at, ""},
             {p + "DigitalSynth1", "MedusanDigitalSynthModule", "RFSource=0;TxLineupModuleName=" + p + "TxLineup", at,
              ""},
             {p + "DigitalSynth2", "MedusanDigitalSynthModule", "RFSource=1;TxLineupModuleName=" + p + "TxLineup", at,
              ""},
             {p + "InternalSynth", "MedusanInternalSynthModule",
              "NCOStartBandFrequencyInMHz=100;NCOBandWidthFrequencyInMHz=200;MedusanAnalogSynthModuleName=" + p +
                  "AnalogSynth;MedusanDigitalSynthModuleName=" + p + "DigitalSynth1",
              at, ""}});
        rows.aliases.emplace_back(alias, "T");
        for (int port = 0; port < 24; ++port)
            rows.ports.emplace_back(std::to_string(24 * i + port), "Port:" + alias + ":0:" + std::to_string(port));
        // ChipPrefix takes p without its "_" (substr(0, 4) of "M001_" is "M001"), and only board
        // 0's MCSync is the master.
        rows.sequencerCommands.insert(
            rows.sequencerCommands.end(),
            {{p + "MedusanInit", "MedusanInitCommand", "", "ChipPrefix=" + p.substr(0, 4), ""},
             {p + "MCSync", "MultichipSyncCommand", "", "gpioModule=" + p + "Gpio;isMaster=" + (i == 0 ? "1" : "0"),
              ""},
             {p + "TuneFrequency", "TuneFrequencyCommand", "",
              "MedusanAnalogSynthModuleName=" + p + "AnalogSynth;TxLineupModuleName=" + p +
                  "TxLineup;NCOStartBandFrequencyInMHz=10;NCOBandWidthFrequencyInMHz=100",
              ""},
             {p + "RxGain", "RxGainCommand", "", "", ""},
             {p + "TxGain", "TxGainCommand", "", "TxLineupModule=" + p + "TxLineup", ""},
             {p + "RxLineup", "MedusanRxLineupCommand", "",
              "RX_Lineup=" + p + "RxLineupModule;MultiChipCyclesAmbiguity=0", ""},
             {p + "PowerManagement", "PowerManagementCommand", "",
              "InterPageIdle=1;InterGroupIdle=0;AdcDacPowerOff=1;StabilizationTime_us=20", ""}});
    }
    rows.modules.insert(rows.modules.end(),
                        {{"Timer", "TimerModule", "", "Medusan:B0:0", ""},
                         {"M000_ExtSynth", "ExternalSynthSTModule", kExternalSynthParams, "Medusan:B0:0", ""},
                         {"MeduGpioHWModule", "GpioModule", "", "Medusan:B0:0", ""},
                         {"M000_RfSwitch", "SPDTSwitchModule", "SwitchGpio=5", "Medusan:B0:0", ""},
                         {"TempSensor", "TempSensorModule", "", "Medusan:B0:0", ""}});
    // The device-wide tune commands name chip 0's synthesizers and "SetPortState" by AppID, so
    // they rely on board 0's rows from the loop.
    rows.sequencerCommands.insert(
        rows.sequencerCommands.end(),
        {{"SetPortState", "SetPortStateCommand", "", "", ""},
         {"LedOn", "LedOnCommand", "", "GpioFunctionalName=CHIP_LED", ""},
         {"M000_NewTuneFrequency", "NewTuneFrequencyCommand", "", "Synth1=M000_AnalogSynth;Synth2=M000_DigitalSynth1",
          ""},
         {"M000_CombinedTuneFrequency", "CombinedTuneFrequencyCommand", "",
          "RFSource1Synth=M000_DigitalSynth1;RFSource2Synth=M000_DigitalSynth2;PortStateCommand=SetPortState", ""},
         {"M000_InternalTuneFrequency", "InternalTuneFrequencyCommand", "",
          "NCOStartBandFrequencyInMHz=100;NCOBandWidthFrequencyInMHz=200;AnalogSynth=M000_AnalogSynth;"
          "DigitalSynth1=M000_DigitalSynth1;DigitalSynth2=M000_DigitalSynth2;PortStateCommand=SetPortState;"
          "TxLineupModuleName=M000_TxLineup",
          ""},
         {"M000_MultiBandTuneFrequency", "MultiBandTuneFrequencyCommand", "", "", ""}});
    rows.deviceCommands = {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "UseExternalSynth=0", ""}};
    // "CHIP_LED" is the row LedOn names and "SYN_RF_OE" the one M000_ExtSynth names; the last
    // three pins sit on the M000_Gpio module.
    rows.gpios = {{"ENABLE_DVDD", "CypressGpio:*:1", "0", "1"},     {"ENABLE_AVDD", "CypressGpio:*:2", "0", "1"},
                  {"MED0_RESETN", "CypressGpio:*:3", "1", "1"},     {"EN_DC2DC_STA", "CypressGpio:*:4", "0", "1"},
                  {"HW_PD_STA", "CypressGpio:*:5", "1", "1"},       {"HW_PD_STB", "CypressGpio:*:6", "1", "1"},
                  {"CHIP_LED", "MedusanGpio:M000_Gpio:7", "1", "1"}, {"MC_SYNC", "MedusanGpio:M000_Gpio:3", "0", "1"},
                  {"SYN_RF_OE", "MedusanGpio:M000_Gpio:4", "0", "1"}};
    // Chip defaults go first so that every row appended after them can replace one of their keys
    // when the list is merged.
    rows.generalParameters = ChipGeneralParameters();
    const char* sram[] = {"Read2WriteTurnaroundCycles", "ReadSetupCycles",  "ReadStrobeCycles",  "ReadHoldCycles",
                          "Write2ReadTurnaroundCycles", "WriteSetupCycles", "WriteStrobeCycles", "WriteHoldCycles"};
    // SRAM key i gets an "_Init" count of i + 1 and a "_Normal" count of i + 11. ReadSetupCycles
    // (i = 1) thus has 2 and 12, and WriteHoldCycles has 8 and 18.
    for (int i = 0; i < 8; ++i) {
        rows.generalParameters.emplace_back(std::string(sram[i]) + "_Init", std::to_string(i + 1));
        rows.generalParameters.emplace_back(std::string(sram[i]) + "_Normal", std::to_string(i + 11));
    }
    const auto lineup = RxLineupGeneralParameters();
    rows.generalParameters.insert(rows.generalParameters.end(), lineup.begin(), lineup.end());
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

// One script: the shared band, the external synthesizer's init table, then two gain tables per
// board under its prefix, e.g. "M001_RxGain_TABLE".
std::string DeviceCommandTablesSql(int boards)
{
    // The sweep tables (SweepDb.h) hold the same band and may come first.
    std::string sql = "CREATE TABLE IF NOT EXISTS MultiBandFrequencyRangeTable(StartFrequencyInMHz NUMERIC "
                      "PRIMARY KEY, EndFrequencyInMHz NUMERIC, TuneFrequencyCommandAppID TEXT);"
                      "INSERT OR IGNORE INTO MultiBandFrequencyRangeTable VALUES(2000, 12000, 'M000_TuneFrequency');";
    // The external synthesizer's init values: the chips' init rows.
    sql += "CREATE TABLE MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);";
    // Only the init rows of DefaultChipTables() are copied. MedusanInitTable has no IF NOT EXISTS,
    // so this script must run once per file.
    for (const auto& [name, value] : DefaultChipTables().init)
        sql += "INSERT INTO MedusanInitTable VALUES('" + name + "', '" + value + "');";
    for (int i = 0; i < boards; ++i) {
        const std::string p = ChipPrefix(i);
        sql += "CREATE TABLE " + p + "RxGain_TABLE(rxGainStep INTEGER PRIMARY KEY, rxGain INTEGER, hiGain INTEGER);";
        sql += "CREATE TABLE " + p + "TxGain_TABLE(txGainStep INTEGER PRIMARY KEY, paGain INTEGER, drvGain INTEGER);";
        // Step s: receive code s, high gain from step 6; transmit
        // power-amplifier code s / 5 and driver code (s mod 5) x 3.
        for (int step = 0; step < 12; ++step)
            sql += "INSERT INTO " + p + "RxGain_TABLE VALUES(" + std::to_string(step) + ", " + std::to_string(step) +
                   ", " + (step >= 6 ? "1" : "0") + ");";
        // Worked rows: transmit step 13 stores paGain 13 / 5 = 2 and drvGain 13 % 5 * 3 = 9.
        // Receive step 7 stores rxGain 7 and hiGain 1.
        for (int step = 0; step < 15; ++step)
            sql += "INSERT INTO " + p + "TxGain_TABLE VALUES(" + std::to_string(step) + ", " +
                   std::to_string(step / 5) + ", " + std::to_string(step % 5 * 3) + ");";
    }
    return sql;
}

// The sweep fixtures write their own values for several of these keys later, and those replace the
// ones here.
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

// Board i's chip tables are built for the same alias "B<i>" that the model rows give board i.
std::vector<ChipTables> DeviceChipTables(int boards)
{
    std::vector<ChipTables> tables;
    for (int i = 0; i < boards; ++i)
        tables.push_back(DefaultChipTables("B" + std::to_string(i)));
    return tables;
}

// The table name is always chip 0's, whatever rows are passed.
std::string DeviceInitTableSql(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string sql = "CREATE TABLE M000_MedusanInitTable(InitParamName TEXT, InitParamAddressAndValue TEXT);";
    for (const auto& [name, value] : rows)
        sql += "INSERT INTO M000_MedusanInitTable VALUES('" + name + "', '" + value + "');";
    return sql;
}

// Board 2 of device "dev" gets "dev-B2".
std::string DeviceBoardUid(const std::string& name, int i)
{
    return name + "-B" + std::to_string(i);
}

// MakeDeviceSet runs the sql list in this order; the sweep fixtures append further scripts that
// run after these two.
DeviceSetContent DeviceContent(int boards)
{
    return DeviceSetContent{DeviceModelRows(boards), DeviceChipTables(boards),
                            {DeviceInitTableSql(), DeviceCommandTablesSql(boards)}};
}

std::string MakeDeviceSet(const std::string& folder, const std::string& name, int boards)
{
    return MakeDeviceSet(folder, name, boards, DeviceContent(boards));
}

std::string MakeDeviceSet(const std::string& folder, const std::string& name, int boards,
                          const DeviceSetContent& content)
{
    // Globals come first. The DELETE before the INSERT keeps one VIDPIDList row when the same
    // folder is built twice.
    const std::string globals = MakeGlobals(folder);
    ExecSql(globals, "CREATE TABLE IF NOT EXISTS GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                     "DELETE FROM GeneralParametersTable WHERE ParamKey = 'VIDPIDList';"
                     "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
    // A single board gets no virtual-instrument row. For "dev" with three boards, USB_UIDs becomes
    // "dev-B0;dev-B1;dev-B2", and INSERT OR REPLACE on the UID key overwrites the row on a
    // rebuild.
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
    // MakeModelDb creates the file and its model tables. The chip tables and scripts then run
    // against it in list order, so a later script can rely on tables made by earlier steps.
    const std::string path = MakeModelDb(folder, name, content.rows);
    for (const ChipTables& tables : content.chips)
        AddChipTables(path, tables);
    for (const std::string& sql : content.sql)
        ExecSql(path, sql);
    // Signing is last because SignFile signs the file's contents; any later write to <name>.db
    // needs signing again.
    MakeSignedSet(folder, name);
    return path;
}

}  // namespace DbFixtures
