/*
 * Checks the USB diagnostic against a scripted fake of the libusb calls and, in one case, against
 * the real library. Each test builds a FakeUsbScript, usually by editing SensorScript, hands the
 * fake to RunUsbTest, and inspects three outputs: the status and failure summary, the text entries
 * written to a gzip archive under the UsbDevice folder, and the ordered list of calls the fake
 * recorded. The expected call lists pin which libusb steps run. They also pin that each acquired
 * list, descriptor and handle is released, including when a step fails partway.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "ArchiveReading.h"
#include "FakeUsb.h"
#include "UsbDeviceTest.h"
#include "support/TempDir.h"

using DiagnoseTest::Descriptor;
using DiagnoseTest::FakeUsb;
using DiagnoseTest::FakeUsbDevice;
using DiagnoseTest::FakeUsbScript;
using DiagnoseTest::FindMember;
using DiagnoseTest::MemberNames;
using Korvat::Diagnose::SENSOR_PRODUCT_ID;
using Korvat::Diagnose::SENSOR_VENDOR_ID;
using TestSupport::TempDir;

namespace {

// Results of one diagnostic run. The archive members keep their full paths, and the helpers below
// add or strip the UsbDevice prefix.
struct UsbOutcome {
    std::string status, summary;
    std::vector<DiagnoseTest::ArchiveMember> members;
    std::vector<std::string> calls;
    std::string Text(const std::string& result) const
    {
        // A missing entry yields a marker string instead of a null pointer, so a failed EXPECT_EQ
        // prints a readable difference rather than crashing.
        const auto* m = FindMember(members, "UsbDevice/" + result);
        return m ? m->data : "(no entry)";
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& m : members)
            names.push_back(m.name.substr(m.name.find('/') + 1));
        return names;
    }
};

// Runs the diagnostic once and reads back what it archived. start must come before writeResults,
// and the writer must be closed before the archive file is read back.
UsbOutcome RunUsbTest(std::shared_ptr<Korvat::Diagnose::UsbApi> usb)
{
    TempDir dir;
    Korvat::Diagnose::UsbDeviceTest test(usb);
    // The diagnostic prints while running. Capturing and discarding stdout keeps the test output
    // quiet without changing what is archived.
    testing::internal::CaptureStdout();
    test.start();
    testing::internal::GetCapturedStdout();
    Korvat::Infra::ArchiveWriter writer;
    writer.Open(dir.file("usb.tar.gz"));
    test.writeResults(writer);
    writer.Close(true);
    // The calls field is left empty here; tests read the recorded calls straight from the fake.
    return {test.getStatus(), test.getFailReasonSummary(), DiagnoseTest::ReadArchive(dir.file("usb.tar.gz")), {}};
}

// A readable device with both sensor ids and speed 3, which the expected output reports as high
// speed.
FakeUsbDevice Sensor()
{
    return {Descriptor(SENSOR_VENDOR_ID, SENSOR_PRODUCT_ID), 3, false};
}

FakeUsbScript SensorScript()
{
    // These are static because the config descriptor holds raw pointers to them, and the script
    // returned by value must still point at live memory when the fake uses it.
    static uint8_t extra[] = {0x09, 0x21, 0x0a, 0xff};
    static libusb_interface interfaces[2] = {};
    interfaces[0].num_altsetting = 1;
    interfaces[1].num_altsetting = 2;
    FakeUsbScript s;
    // The sensor sits second, at index 1, behind a device with other ids, so the scan must skip a
    // non-matching device. This is why the speed call is recorded as get_device_speed:1.
    s.devices = {{Descriptor(0x1d6b, 0x0002), 3, false}, Sensor()};
    // Each config field gets a distinct value, so each line of senvaroConfigDesc.txt can be traced
    // to one field.
    s.config.bLength = 9;
    s.config.bDescriptorType = 2;
    s.config.wTotalLength = 300;
    s.config.bNumInterfaces = 2;
    s.config.bConfigurationValue = 1;
    s.config.iConfiguration = 4;
    s.config.bmAttributes = 0x80;
    s.config.MaxPower = 250;
    s.config.interface = interfaces;
    s.config.extra = extra;
    s.config.extra_length = 4;
    // Only indices 1 and 2 return text, and index 3 fails with -9. The expected strings file shows
    // every other index up to 15 as empty.
    s.strings = {{1, "Maker"}, {2, "Sensor board"}};
    s.stringErrors = {{3, -9}};
    return s;
}

std::string Hex(uint16_t v)
{
    char text[8];
    // %x prints lowercase hex without padding, so 0x0002 becomes "2". Eight bytes hold the at most
    // four hex digits of a uint16_t plus the terminator.
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

}  // namespace

TEST(UsbDeviceTestTest, ASensorIsDumpedWithItsSpeedDescriptorsAndStrings)
{
    auto usb = std::make_shared<FakeUsb>(SensorScript());
    const UsbOutcome o = RunUsbTest(usb);
    EXPECT_EQ(o.status, "success");
    // Entries appear in the order they were written, with resultList.txt last.
    EXPECT_EQ(o.Names(), (std::vector<std::string>{"allDevice.txt", "senvaroDeviceSpeed.txt", "senvaroDesc.txt",
                                                   "senvaroConfigDesc.txt", "senvaroStrings.txt", "main.txt",
                                                   "resultList.txt"}));
    // Every enumerated device gets a line, not only the sensor.
    EXPECT_EQ(o.Text("allDevice.txt"), "Vendor:Device = 1d6b:2\nVendor:Device = " + Hex(SENSOR_VENDOR_ID) + ":" +
                                           Hex(SENSOR_PRODUCT_ID) + "\n");
    EXPECT_EQ(o.Text("senvaroDeviceSpeed.txt"), "Device Speed: 3\nMeaning: LIBUSB_SPEED_HIGH (480 MBit/s) USB 2.0");
    EXPECT_EQ(o.Text("senvaroDesc.txt"), "bLength:            18\n"
                                         "bDescriptorType:    1\n"
                                         "bcdUSB:\t         200\n"
                                         "bDeviceClass:       255\n"
                                         "bDeviceSubClass:    0\n"
                                         "bMaxPacketSize0:    64\n"
                                         "idVendor:           " + Hex(SENSOR_VENDOR_ID) + "\n"
                                         "idProduct:          " + Hex(SENSOR_PRODUCT_ID) + "\n"
                                         "bcdDevice:          256\n"
                                         "iManufacturer:      1\n"
                                         "iProduct:           2\n"
                                         "iSerialNumber:      3\n"
                                         "bNumConfigurations: 1\n");
    // Extra bytes are printed back to back in hex without zero padding, so 0x09 shows as 9 and
    // 0x0a as a, giving six characters for four bytes.
    EXPECT_EQ(o.Text("senvaroConfigDesc.txt"), "bLength:             9\n"
                                               "bDescriptorType:     2\n"
                                               "wTotalLength:        300\n"
                                               "bConfigurationValue: 1\n"
                                               "iConfiguration:      4\n"
                                               "bmAttributes:        128\n"
                                               "MaxPower (in 2mA):   250\n"
                                               "bNumInterfaces:      2\n"
                                               "    interface #0 num of altsetting: 1\n"
                                               "    interface #1 num of altsetting: 2\n"
                                               "Extra Desc len:    4\n"
                                               "Extra Desc:        921aff\n");
    // Sixteen string indices, 0 through 15, are read. A failure shows the libusb error code in
    // place of the text and does not stop the loop.
    std::string strings = "String #0: \nString #1: Maker\nString #2: Sensor board\nString #3: Error reading string: -9\n";
    for (int i = 4; i < 16; ++i)
        strings += "String #" + std::to_string(i) + ": \n";
    EXPECT_EQ(o.Text("senvaroStrings.txt"), strings);
    // One line per libusb step with its return value. For the device list the value is the number
    // of devices, 2 here.
    EXPECT_EQ(o.Text("main.txt"), "libusb_init result: 0\nlibusb_get_device_list result: 2\n"
                                  "libusb_get_active_config_descriptor result: 0\nlibusb_open result: 0\n");
    // Device descriptors are read once per device during the scan and once more for the chosen
    // sensor. The config descriptor is freed before the device is opened, and the handle is closed
    // before the list is freed and libusb exits.
    EXPECT_THAT(usb->calls, testing::ElementsAre("init", "get_device_list", "get_device_descriptor",
                                                 "get_device_descriptor", "get_device_speed:1",
                                                 "get_device_descriptor", "get_active_config_descriptor",
                                                 "free_config_descriptor", "open", "close", "free_device_list:1",
                                                 "exit"));
}

// Each case breaks one step of an otherwise healthy script and checks how far the run got. results
// lists the entries written before resultList.txt, and mainLines counts the steps logged in
// main.txt.
TEST(UsbDeviceTestTest, EachFailingStepAddsItsResultsReleasesWhatItHoldsAndNamesTheCause)
{
    struct Case {
        std::string name;
        std::function<void(FakeUsbScript&)> script;
        std::vector<std::string> results;
        size_t mainLines;
        std::string summary;
        std::vector<std::string> releases;  // the calls after the last libusb step
    };
    const std::vector<std::string> beforeConfig = {"allDevice.txt", "senvaroDeviceSpeed.txt", "senvaroDesc.txt"};
    const std::vector<Case> cases = {
        {"init", [](FakeUsbScript& s) { s.initResult = LIBUSB_ERROR_OTHER; }, {"main.txt"}, 1, "LibUsb fail", {}},
        {"list", [](FakeUsbScript& s) { s.listFails = true; }, {"main.txt"}, 2, "LibUsb fail", {"exit"}},
        {"no device", [](FakeUsbScript& s) { s.devices.clear(); }, {"allDevice.txt", "main.txt"}, 2,
         "Senvaro device not found", {"free_device_list:1", "exit"}},
        {"config", [](FakeUsbScript& s) { s.configResult = LIBUSB_ERROR_NOT_FOUND; },
         {"allDevice.txt", "senvaroDeviceSpeed.txt", "senvaroDesc.txt", "main.txt"}, 3, "LibUsb fail",
         {"free_device_list:1", "exit"}},
        {"open", [](FakeUsbScript& s) { s.openResult = LIBUSB_ERROR_ACCESS; },
         {"allDevice.txt", "senvaroDeviceSpeed.txt", "senvaroDesc.txt", "senvaroConfigDesc.txt", "main.txt"}, 4,
         "LibUsb fail", {"free_device_list:1", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbScript script = SensorScript();
        c.script(script);
        auto usb = std::make_shared<FakeUsb>(script);
        const UsbOutcome o = RunUsbTest(usb);
        EXPECT_EQ(o.status, "FAILED");
        EXPECT_EQ(o.summary, c.summary);
        std::vector<std::string> names = c.results;
        names.push_back("resultList.txt");
        EXPECT_EQ(o.Names(), names);
        const std::string main = o.Text("main.txt");
        // Counting newlines counts the logged steps. For example, the config case logs the init,
        // list and config results, three lines, and never reaches open.
        EXPECT_EQ(static_cast<size_t>(std::count(main.begin(), main.end(), '\n')), c.mainLines) << main;
        // Searches from the end for the last call that is neither exit nor a list release. base()
        // of that reverse iterator points just past it, so the slice holds only the trailing
        // release calls, and it is empty when nothing was released.
        const auto last = std::find_if(usb->calls.rbegin(), usb->calls.rend(), [](const std::string& call) {
            return call != "exit" && call.rfind("free_device_list", 0) != 0;
        });
        EXPECT_EQ(std::vector<std::string>(last.base(), usb->calls.end()), c.releases);
        // No case ends up holding an open handle, so close must not appear. In the open case the
        // open itself failed.
        EXPECT_EQ(std::count(usb->calls.begin(), usb->calls.end(), "close"), 0);
    }
}

TEST(UsbDeviceTestTest, OnlyADeviceWithBothIdsIsTheSensorAndTheLastOneIsExamined)
{
    FakeUsbScript script = SensorScript();
    FakeUsbDevice unreadable = Sensor();
    unreadable.descriptorReadFails = true;
    // Entries 0 and 3 match both ids, 1 and 2 match one id each, and 4 has both ids but an
    // unreadable descriptor. The scan keeps the last readable full match, entry 3.
    script.devices = {Sensor(),
                      {Descriptor(SENSOR_VENDOR_ID, SENSOR_PRODUCT_ID + 1), 3, false},
                      {Descriptor(SENSOR_VENDOR_ID + 1, SENSOR_PRODUCT_ID), 3, false},
                      Sensor(),
                      unreadable};
    // A speed with no known meaning gives an empty Meaning line and shows which sensor was chosen.
    script.devices[3].speed = 5;
    auto usb = std::make_shared<FakeUsb>(script);
    const UsbOutcome o = RunUsbTest(usb);
    EXPECT_EQ(o.status, "success");
    EXPECT_THAT(usb->calls, testing::Contains("get_device_speed:3"));
    EXPECT_EQ(o.Text("senvaroDeviceSpeed.txt"), "Device Speed: 5\nMeaning: ");
    const std::string all = o.Text("allDevice.txt");
    // All five devices are listed, mismatches included.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5);
    // The unreadable device is still listed, with zero ids.
    EXPECT_THAT(all, testing::EndsWith("Vendor:Device = 0:0\n"));
}

TEST(UsbDeviceTestTest, ConfigurationWithoutExtraBytesEndsItsLastLineAtTheLabel)
{
    FakeUsbScript script = SensorScript();
    // Both the length and the pointer are cleared, so no extra bytes are read.
    script.config.extra_length = 0;
    script.config.extra = nullptr;
    const UsbOutcome o = RunUsbTest(std::make_shared<FakeUsb>(script));
    EXPECT_THAT(o.Text("senvaroConfigDesc.txt"), testing::EndsWith("Extra Desc len:    0\nExtra Desc:        \n"));
}

TEST(UsbDeviceTestTest, TheRealLibusbWithoutASensorFindsNone)
{
    // Uses the installed libusb, so these expectations hold only where libusb initialises and no
    // sensor is attached.
    const UsbOutcome o = RunUsbTest(Korvat::Diagnose::RealUsbApi());
    EXPECT_EQ(o.status, "FAILED");
    EXPECT_EQ(o.summary, "Senvaro device not found");
    EXPECT_THAT(o.Text("main.txt"), testing::StartsWith("libusb_init result: 0\n"));
}
