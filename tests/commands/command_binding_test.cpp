// Rows a sequencer command cannot be bound with: the model build fails in the
// command's AcquireModelResources with a clear error instead of code that
// drives the wrong block or waits on the wrong line later.
#include <gtest/gtest.h>

#include <string>

#include "commands/CommandOps.h"
#include "modules/ChipGolden.h"

namespace {

// A single bad fixture: its name for the trace, its fixture lines, and the error text that must
// follow "model error ".
struct BindingCase {
    std::string name;
    std::string rows;  // fixture lines, see ChipGolden.h
    std::string error;
};

TEST(CommandBindingTest, BadRowsFailTheModelBuild)
{
    // Shared prefixes. The sync prefix already adds the GPIO module row, so the sync cases differ
    // only in their GPIO row and the command's parameters.
    const std::string sync = "module M0_gpio GpioModule\ncommand M0_MCSync MultichipSyncCommand ";
    const std::string power = "command M0_PowerManagement PowerManagementCommand ";
    // Each expected text is the error code, its description and a bracketed reason. The cases
    // cover a missing parameter, a module of the wrong class, a missing or malformed GPIO row,
    // pins outside 0 to 14, a missing or negative stabilization time, and a clock parameter
    // removed by an sql line.
    const BindingCase cases[] = {
        {"chip init without prefix", "command M0_MedusanInit MedusanInitCommand",
         "0xD (The requested parameter does not exist.) [ChipPrefix]"},
        {"chip init without its GPIO module",
         "module M1_Medusan MedusanModule\ncommand M1_MedusanInit MedusanInitCommand ChipPrefix=M1",
         "0xE004E (HWModule was not found.) [M1_Gpio]"},
        {"LED row on a module that is not a GPIO module",
         "gpio LED MedusanGpio:M0_chip:6\ncommand M0_Led LedOnCommand GpioFunctionalName=LED",
         "0xE004E (HWModule was not found.) [M0_chip is not a GPIO module]"},
        {"LED without a GPIO row", "command M0_Led LedOnCommand GpioFunctionalName=LED",
         "0x80004 (The provided HWAddress string is invalid.) [no GPIO row LED]"},
        {"LED row with a port address", "gpio LED Port:Chip:0:1\ncommand M0_Led LedOnCommand GpioFunctionalName=LED",
         "0x80003 (The provided HWAddress string is an invalid GpioHWAddress format.) [LED: Port:Chip:0:1]"},
        {"sync module that is not a GPIO module",
         "gpio MC_SYNC MedusanGpio:M0_gpio:3\ncommand M0_MCSync MultichipSyncCommand gpioModule=M0_chip",
         "0xE004E (HWModule was not found.) [M0_chip is not a GPIO module]"},
        {"sync without its module", "gpio MC_SYNC MedusanGpio:M0_gpio:3\ncommand M0_MCSync MultichipSyncCommand",
         "0xD (The requested parameter does not exist.) [gpioModule]"},
        {"sync pin 15", "gpio MC_SYNC MedusanGpio:M0_gpio:15\n" + sync + "gpioModule=M0_gpio",
         "0xE (Out of range) [MC_SYNC: GPIO pin 15 outside 0-14]"},
        {"sync pin -1", "gpio MC_SYNC MedusanGpio:M0_gpio:-1\n" + sync + "gpioModule=M0_gpio",
         "0xE (Out of range) [MC_SYNC: GPIO pin -1 outside 0-14]"},
        {"power without a stabilization time", power + "InterPageIdle=1;InterGroupIdle=1;AdcDacPowerOff=1",
         "0xD (The requested parameter does not exist.) [StabilizationTime_us]"},
        {"power with a negative stabilization time",
         power + "InterPageIdle=1;InterGroupIdle=1;AdcDacPowerOff=1;StabilizationTime_us=-1",
         "0xE (Out of range) [stabilization wait -1 us at 80 cycles/us]"},
        {"power without the sequencer clock",
         "sql DELETE FROM GeneralParametersTable WHERE ParamKey = 'DigitalPllCloclInMhz'\n" + power +
             "InterPageIdle=1;InterGroupIdle=1;AdcDacPowerOff=1;StabilizationTime_us=20",
         "0x3000F (The DB doesn't contain such a value.)"},
    };
    // All cases run in one test, so SCOPED_TRACE names the case that failed.
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's whole output must be that one error line, which means no operation
        // produces output once the model build fails.
        EXPECT_EQ(ChipTest::RunGoldenFixture(c.rows, CommandTest::CallCommandOperation),
                  std::string("model error ") + c.error + "\n");
    }
}

}  // namespace
