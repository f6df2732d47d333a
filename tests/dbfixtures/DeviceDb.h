#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dbfixtures/ChipDb.h"

// The device database that starts and stops over software boards, one chip
// per board, with every hardware-module and command class the registry
// knows. Chip c has the prefix P = "M" + c in three digits + "_" ("M000_"),
// under which the sweep builder looks its objects up. Documented values:
// - boards aliased "B0", "B1", … (all "T", so they take the device's boards
//   in order); every module of chip c at "Medusan:B<c>:0";
// - modules of every chip: P"Medusan" (MedusanModule), P"Gpio" (GpioModule),
//   P"TR" (TRModule), P"TxLineup" (TxLineupModule), P"RxLineupModule"
//   (MedusanRxLineupModule), P"AnalogSynth" (RFSource 2, SynthMode 0),
//   P"DigitalSynth1" and P"DigitalSynth2" (MedusanDigitalSynthModule, RF
//   sources 0 and 1 over P"TxLineup"), P"InternalSynth" (NCO band 100 MHz
//   wide 200, over P"AnalogSynth" and P"DigitalSynth1"); on chip 0 only:
//   "Timer" (TimerModule), "M000_ExtSynth" (ExternalSynthSTModule, RF output
//   enable "SYN_RF_OE", SPI pins 10 to 13, StReg0-9 as the module tests),
//   "M000_RfSwitch" (SPDTSwitchModule, pin 5 of the GPIO module
//   "MeduGpioHWModule" it requires) and "TempSensor";
// - logical ports 24c + p on port p of chip c ("Port:B<c>:0:<p>");
// - sequencer commands of every chip: P"MedusanInit" (ChipPrefix P without
//   "_"), P"MCSync" (gpioModule P"Gpio", master on chip 0, pin row
//   "MC_SYNC"), P"TuneFrequency" (TuneFrequencyCommand over P"AnalogSynth"
//   and P"TxLineup", NCO start 10, width 100), P"RxGain", P"TxGain" (TX
//   lineup P"TxLineup"),
//   P"RxLineup" (over P"RxLineupModule", ambiguity 0, decimated, ADC0) and
//   P"PowerManagement" (InterPageIdle 1, InterGroupIdle 0, AdcDacPowerOff 1,
//   StabilizationTime_us 20); once: "SetPortState", "LedOn" (row
//   "CHIP_LED"), "M000_NewTuneFrequency" (Synth1 M000_AnalogSynth, Synth2
//   M000_DigitalSynth1), "M000_CombinedTuneFrequency" (M000_DigitalSynth1
//   and 2, port states "SetPortState"), "M000_InternalTuneFrequency" (NCO
//   start 100, width 200, M000_AnalogSynth, M000_DigitalSynth1 and 2,
//   "SetPortState", TX lineup M000_TxLineup) and
//   "M000_MultiBandTuneFrequency";
// - the device command "M000_DeviceInitCommand" (external synthesizer off);
// - GPIO rows: controller pins (all "CypressGpio:*:<pin>", direction 1)
//   ENABLE_DVDD 1 (init 0), ENABLE_AVDD 2 (0), MED0_RESETN 3 (1),
//   EN_DC2DC_STA 4 (0), HW_PD_STA 5 (1), HW_PD_STB 6 (1); chip pins on
//   M000_Gpio: CHIP_LED 7 (1), MC_SYNC 3 (0), SYN_RF_OE 4 (0);
// - general parameters: ControllerNumAddressLines 24, paramBoardInitDelay 5,
//   the "_Init" SRAM counts 1 to 8 and the "_Normal" ones 11 to 18,
//   DigitalPllCloclInMhz 640, GainPolicy 3, DigitalGainSeperation_Enable 0,
//   FixedValLineup0/1 100 and 200, SeqCodeBackwardCompetability 1, the
//   chip modules' keys (ChipGeneralParameters) and the receive lineup's
//   limits (RxLineupGeneralParameters: TPT_per_stream_desired_Mhz 1,
//   N_averaging_max 16, N_window_min 64, N_window_max_desired 1024,
//   N_window_max_absolute 4096, m_cicDecimationRatio 2 to 128, IF_rolloff
//   0.8, IF_tolerance 0.1, RBW_Mhz 0.001 to 1, FixedWindow CIC 4 and window
//   256); "CheckPllLockingStatus" absent;
// - tables: M000_MedusanInitTable "4112:0001" and "40E2:0009";
//   MedusanInitTable (the external synthesizer's) the chips' 14 init rows;
//   MultiBandFrequencyRangeTable one band 2000 to 12000 MHz served by
//   "M000_TuneFrequency"; per chip P"RxGain_TABLE" (steps 0 to 11: rxGain
//   the step, hiGain 1 from step 6) and P"TxGain_TABLE" (steps 0 to 14:
//   paGain step / 5, drvGain (step mod 5) x 3).
// The sweep builder's parameters, per-port gains and profiles go on top of
// this (SweepDb.h).
namespace DbFixtures {

ModelRows DeviceModelRows(int boards);
// The smallest model a device accessor starts: chip module "A_chip" on the
// templated alias "Chip", its port 1, the device-init command (reset pin 2)
// and one LED sequencer command.
ModelRows OneChipBoardRows();
// The lineup limits every receive-lineup command requires (values above).
std::vector<std::pair<std::string, std::string>> RxLineupGeneralParameters();
// The band and gain-step tables above, as SQL.
std::string DeviceCommandTablesSql(int boards);
std::vector<ChipTables> DeviceChipTables(int boards);
// The chip-init table of the device command, as SQL.
std::string DeviceInitTableSql(const std::vector<std::pair<std::string, std::string>>& rows = {
                                   {"RF1.BIAS1_CFG1_LONET_CFG1", "4112:0001"}, {"RF1.LOGEN_RF1RF2_DAC_REF", "40E2:0009"}});

// Descriptor 3 (the UID) of board `i` (from 0) of a generated device of
// several boards: "<name>-B<i>".
std::string DeviceBoardUid(const std::string& name, int i);

// The whole set in `folder`: globals.db listing the software boards' ids
// (1111:2222) and <name>.db for a device of `boards` boards, signed last
// (MakeSignedSet). A test that changes a value signs again.
// One board: the connection manager makes the device of a board whose type
// (descriptor 5) is <name>. Several: globals.db also gets the
// VirtualInstruments_TABLE row (UID and Name <name>, USB_UIDs the boards'
// DeviceBoardUid texts joined by ";"), so the boards of those UIDs, whatever
// their type, make one device <name>.
std::string MakeDeviceSet(const std::string& folder, const std::string& name, int boards = 1);

// What MakeDeviceSet writes into <name>.db: the model rows, each board's chip
// tables and further SQL, run in that order.
struct DeviceSetContent {
    ModelRows rows;
    std::vector<ChipTables> chips;
    std::vector<std::string> sql;
};
// The device above.
DeviceSetContent DeviceContent(int boards);
// The same set with other content.
std::string MakeDeviceSet(const std::string& folder, const std::string& name, int boards,
                          const DeviceSetContent& content);

}  // namespace DbFixtures
