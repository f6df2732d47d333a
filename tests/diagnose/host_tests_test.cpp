/*
 * Checks the host-level diagnose tests: SystemInfo's time formatting and its reading of OS, CPU,
 * memory and battery sources, and ConfigFileTest's archived, redacted copy of the configuration.
 * Each diagnose test is started with its console output discarded. Its results are then written to
 * a gzip tar in a TempDir, and the archive is read back so member names and contents can be
 * compared. SystemInfo::SetRootPrefix and SetConfigFilePath are process-wide settings, so each
 * test sets them before building the diagnose test that reads them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ArchiveReading.h"
#include "HostTests.h"
#include "SystemInfo.h"
#include "support/TempDir.h"

using DiagnoseTest::FindMember;
using DiagnoseTest::MemberNames;
using Korvat::Infra::SystemInfo;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// start() must come before writeResults(), because writeResults only archives what the run
// collected. The writer is closed before ReadArchive so the read sees the finished archive.
std::vector<DiagnoseTest::ArchiveMember> RunAndRead(Korvat::Diagnose::Test& test, const TempDir& dir)
{
    testing::internal::CaptureStdout();
    test.start();
    testing::internal::GetCapturedStdout();
    Korvat::Infra::ArchiveWriter writer;
    writer.Open(dir.file("host.tar.gz"));
    test.writeResults(writer);
    writer.Close(true);
    return DiagnoseTest::ReadArchive(dir.file("host.tar.gz"));
}

// These are the six labels GetPowerInfo emits, three per battery, BAT0 before BAT1. With no
// battery files present it returns exactly these. In the report each label is followed by a line
// holding the file's content, or by an empty line.
const std::string POWER_LABELS[] = {
    "/sys/class/power_supply/BAT0/status :",      "/sys/class/power_supply/BAT0/capacity :",
    "/sys/class/power_supply/BAT0/voltage_now :", "/sys/class/power_supply/BAT1/status :",
    "/sys/class/power_supply/BAT1/capacity :",    "/sys/class/power_supply/BAT1/voltage_now :",
};

}  // namespace

// TZ is set to UTC so local time equals UTC and the expected texts hold on any host. The setting
// stays in the process environment for the tests that follow.
TEST(SystemInfoTest, LocalTimeIsWrittenWithoutLeadingZerosDayBeforeMonth)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::time_t when;
        std::string text;
    };
    // Fields are not zero-padded and the day comes before the month. 1486112707 is 9:05:07 on 3
    // February 2017 in UTC and shows as 9:5:7 and 3/2/2017. The other two cases are the first and
    // last second of 2017, bounding hours and days.
    for (const Case& c : {Case{1486112707, "time: 9:5:7. date: 3/2/2017"},
                          Case{1483228800, "time: 0:0:0. date: 1/1/2017"},
                          Case{1514764799, "time: 23:59:59. date: 31/12/2017"}}) {
        EXPECT_EQ(SystemInfo::GetFormattedLocalTime(c.when), c.text);
    }
    // The no-argument form reads the current time, so only the shape of the text is checked.
    EXPECT_THAT(SystemInfo::GetFormattedLocalTime(), testing::MatchesRegex("time: [0-9]+:[0-9]+:[0-9]+\\. date: "
                                                                           "[0-9]+/[0-9]+/[0-9]+"));
}

TEST(SystemInfoTest, HostReportsComeFromTheSourcesUnderTheRootPrefix)
{
    TempDir root;
    // proc/version is written without a line end, and its archived copy gains one. cpuinfo and
    // meminfo are copied unchanged, trailing blank line included.
    WriteFile(root.file("proc/version"), "Linux version 6.1 (builder)");  // no line end
    WriteFile(root.file("proc/cpuinfo"), "processor\t: 0\nmodel name\t: test cpu\n\n");
    WriteFile(root.file("proc/meminfo"), "MemTotal: 1024 kB\nMemFree: 512 kB\n");
    WriteFile(root.file("sys/class/power_supply/BAT0/status"), "Discharging\n");
    WriteFile(root.file("sys/class/power_supply/BAT0/capacity"), "87\n");
    WriteFile(root.file("sys/class/power_supply/BAT0/voltage_now"), "12100000\n");
    SystemInfo::SetRootPrefix(root.str());

    Korvat::Diagnose::SystemInfoTest test;
    const auto members = RunAndRead(test, root);
    // resultList.txt comes last; the other members follow the order in which the diagnose test
    // adds them.
    EXPECT_EQ(MemberNames(members),
              (std::vector<std::string>{"SystemInfo/localtime.txt", "SystemInfo/CpuInfo.txt",
                                        "SystemInfo/GetMemoryInfo.txt", "SystemInfo/GetOsInfo.txt",
                                        "SystemInfo/GetPowerInfo.txt", "SystemInfo/resultList.txt"}));
    EXPECT_EQ(test.getStatus(), "success");
    EXPECT_EQ(FindMember(members, "SystemInfo/GetOsInfo.txt")->data, "Linux version 6.1 (builder)\n");
    EXPECT_EQ(FindMember(members, "SystemInfo/CpuInfo.txt")->data, "processor\t: 0\nmodel name\t: test cpu\n\n");
    EXPECT_EQ(FindMember(members, "SystemInfo/GetMemoryInfo.txt")->data, "MemTotal: 1024 kB\nMemFree: 512 kB\n");
    // Only BAT0 has files, so each BAT1 label is followed by an empty line.
    EXPECT_EQ(FindMember(members, "SystemInfo/GetPowerInfo.txt")->data,
              POWER_LABELS[0] + "\nDischarging\n" + POWER_LABELS[1] + "\n87\n" + POWER_LABELS[2] + "\n12100000\n" +
                  POWER_LABELS[3] + "\n" + POWER_LABELS[4] + "\n" + POWER_LABELS[5] + "\n");
    EXPECT_THAT(FindMember(members, "SystemInfo/localtime.txt")->data, testing::StartsWith("time: "));
}

TEST(SystemInfoTest, AHostWithoutSourcesGivesEmptyReportsAndTheBatteryLabels)
{
    TempDir root;
    SystemInfo::SetRootPrefix(root.str());
    // With nothing under the root each reader returns an empty string, and GetSystemType returns 1
    // for this empty root.
    EXPECT_TRUE(SystemInfo::GetOsInfo().empty());
    EXPECT_TRUE(SystemInfo::GetCpuInfo().empty());
    EXPECT_TRUE(SystemInfo::GetMemoryInfo().empty());
    EXPECT_EQ(SystemInfo::GetPowerInfo(), std::vector<std::string>(std::begin(POWER_LABELS), std::end(POWER_LABELS)));
    EXPECT_EQ(SystemInfo::GetSystemType(), 1);

    Korvat::Diagnose::SystemInfoTest test;
    const auto members = RunAndRead(test, root);
    // An empty report is still archived, as a member of size zero, and it does not fail the test.
    EXPECT_EQ(FindMember(members, "SystemInfo/CpuInfo.txt")->size, 0);
    EXPECT_EQ(test.getStatus(), "success");
}

TEST(ConfigFileTestTest, TheArchivedConfigurationHasItsDeveloperPasswordRedacted)
{
    struct Case {
        std::string name, text;
        std::vector<std::string> present;  // texts the archived copy must hold
    };
    // The copy is archived as ConfigFile/senvarosdk.conf whatever the source file is called, and
    // both JSON and INI input are accepted. The JSON case is compared as exact text, so the
    // rewritten JSON must match the input's layout except for the password value.
    const std::vector<Case> cases = {
        {"json", "{\"Setting\": {\"path\": \"/opt/s\"}, \"DevMode\": {\"password\": \"hunter2\"}}",
         {"{\"Setting\": {\"path\": \"/opt/s\"}, \"DevMode\": {\"password\": \"<redacted>\"}}"}},
        {"ini", "[Setting]\npath=/opt/s\n[DevMode]\npassword=hunter2\n", {"password=<redacted>", "path=/opt/s"}},
        {"ini-without-password", "[Setting]\npath=/opt/s\n", {"path=/opt/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Korvat::Diagnose::SetConfigFilePath(WriteFile(dir.file("senvaro.conf"), c.text));
        Korvat::Diagnose::ConfigFileTest test;
        const auto members = RunAndRead(test, dir);
        EXPECT_EQ(test.getStatus(), "success");
        ASSERT_EQ(MemberNames(members),
                  (std::vector<std::string>{"ConfigFile/senvarosdk.conf", "ConfigFile/resultList.txt"}));
        const std::string& copy = members[0].data;
        EXPECT_THAT(copy, testing::Not(testing::HasSubstr("hunter2")));
        for (const std::string& text : c.present)
            EXPECT_THAT(copy, testing::HasSubstr(text));
        // Redacting must not add a DevMode section that the input lacked.
        if (c.name == "ini-without-password") {
            EXPECT_THAT(copy, testing::Not(testing::HasSubstr("DevMode")));
        }
    }
}

TEST(ConfigFileTestTest, AMissingOrUnreadableConfigurationGetsNoEntryButTheTestSucceeds)
{
    struct Case {
        std::string name;
        const char* text;  // null: no file
        std::string failure;
    };
    // A missing file fails at opening and an unparseable one at parsing. Either way no copy is
    // archived, the failure is recorded only in resultList.txt, and the status stays success.
    for (const Case& c : {Case{"missing", nullptr, "Failed to open file to write to archive: "},
                          Case{"neither", "not a configuration\n", "Failed to parse config file "}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("senvaro.conf");
        if (c.text)
            WriteFile(path, c.text);
        Korvat::Diagnose::SetConfigFilePath(path);
        Korvat::Diagnose::ConfigFileTest test;
        const auto members = RunAndRead(test, dir);
        EXPECT_EQ(test.getStatus(), "success");
        ASSERT_EQ(MemberNames(members), std::vector<std::string>{"ConfigFile/resultList.txt"});
        const std::string line = "Diagnose result: ConfigFile/senvarosdk.conf: Failed to write diagnose result, reason: " +
                                 c.failure;
        EXPECT_THAT(members[0].data, testing::StartsWith("Test: ConfigFile\n" + line));
        // Only for the missing file is the whole reason known in advance: the fixed text followed
        // by the path.
        if (!c.text) {
            EXPECT_EQ(members[0].data, "Test: ConfigFile\n" + line + path + "\n");
        }
    }
}
