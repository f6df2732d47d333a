#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dbfixtures/ChipDb.h"

// The device database that starts and stops over software boards: one chip
// per board, the device-init command "M000_DeviceInitCommand" (external
// synthesizer off) and the test-support sequencer command "S_test" (register
// it with ModelTest's scoped registry override). Documented values:
// - boards aliased "B0", "B1", … (all "T", so they take the device's boards
//   in order), chips "M<i>_chip" at "Medusan:B<i>:0";
// - controller pins (all "CypressGpio:*:<pin>", direction 1): ENABLE_DVDD 1
//   (init 0), ENABLE_AVDD 2 (0), MED0_RESETN 3 (1), EN_DC2DC_STA 4 (0),
//   HW_PD_STA 5 (1), HW_PD_STB 6 (1); a chip pin row "CHIP_LED"
//   ("MedusanGpio:*:7");
// - general parameters: ControllerNumAddressLines 24, paramBoardInitDelay 5,
//   the "_Init" SRAM counts 1 to 8 and the "_Normal" ones 11 to 18,
//   DigitalPllCloclInMhz 640, GainPolicy 3, DigitalGainSeperation_Enable 0,
//   FixedValLineup0/1 100 and 200, SeqCodeBackwardCompetability 1;
//   "CheckPllLockingStatus" absent;
// - M000_MedusanInitTable: "4112:0001" and "40E2:0009".
namespace DbFixtures {

ModelRows DeviceModelRows(int boards);
// The lineup limits every receive-lineup command requires (values above).
std::vector<std::pair<std::string, std::string>> RxLineupGeneralParameters();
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

}  // namespace DbFixtures
