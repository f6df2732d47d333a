// The diagnostic program run whole, each case in processes of its own: the
// real library on the simulated sensor, the real libusb, standard input at its
// end and a fresh temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "ArchiveReading.h"
#include "Libraries/API/SenvaroCApi/SenvaroAPI.h"
#include "Libraries/Infra/PropertyTree.h"
#include "support/OperationalLogReader.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

using DiagnoseTest::ArchiveMember;
using DiagnoseTest::FindMember;
using DiagnoseTest::MemberNames;
using DiagnoseTest::Noise;
using DiagnoseTest::RunCommand;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIAGNOSE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DIAGNOSE_SANITIZED 1
#endif
#if defined(DIAGNOSE_SANITIZED)
// The address sanitizer finds the main thread's stack through /proc and,
// without it, reports false overflows after every caught exception; and its
// runs take ten times as long, so the full disk is tried at fewer sizes.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

const std::string PROMPT = "Please connect 1 Senvaro to your host.\n"
                           "After the tests are done, pleases disconnect your Senvaro before continuing.\n"
                           "Press enter to continue ...\n\n";
const std::string NOT_BUSY = "Please make sure the file is not busy and available to write, and try again.\n";
const std::string PASSWORD = "s3cret-of-the-test";

struct ProgramRun {
    int status;
    std::string out, err;
};

ProgramRun RunProgram(const std::string& tmpdir, const std::string& arguments,
                      const std::string& workingFolder = ".")
{
    TempDir scratch;
    const auto result = RunCommand("cd '" + workingFolder + "' && TMPDIR='" + tmpdir + "' '" DIAGNOSE_PROGRAM "' " +
                                   arguments + " </dev/null 2>'" + scratch.file("err") + "'");
    return {result.status, result.output, TestSupport::ReadFile(scratch.file("err"))};
}

// The simulated sensor's settings folder with a developer password added to
// its configuration file.
std::string MakeSettings(const TempDir& dir)
{
    const std::string folder = dir.file("settings");
    EXPECT_EQ(RunCommand("'" DEMO_SETTINGS_GENERATOR "' '" + folder + "' 5 2>&1").status, 0);
    const std::string config = folder + "/senvaro.json";
    Korvat::Infra::PropertyTree tree;
    tree.Parse(config);
    tree.AddValue("DevMode.password", PASSWORD.c_str());
    tree.Serialize(config, Korvat::Infra::PropertyTree::FileType::Json);
    return config;
}

std::string Progress(uint32_t frames)
{
    std::string shown;
    for (uint32_t percent = 1; percent < 100; ++percent) {
        if ((percent * frames) % 100 != 0)
            continue;  // never reached by a whole frame index
        char text[16];
        std::snprintf(text, sizeof text, "\b\b\b\b%03u%%", percent);
        shown += text;
    }
    return shown;
}

const std::vector<std::pair<std::string, uint32_t>> TESTS = {
    {"ConfigFile", 0},         {"SystemInfo", 0},         {"UsbDevice", 0},           {"ConnectAny", 0},
    {"TargetSensor", 100},     {"BreathingSensor", 100},  {"InWallSensor", 50},       {"StressTargetSensor", 100},
    {"StressBreathingSensor", 100}, {"StressInWallSensor", 50},
};

// The members of a whole archive of a run on the simulated sensor; the
// settings archive's last when there is one.
std::vector<std::string> ExpectedMembers(const std::string& settingsEntry)
{
    const char* const logs[] = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
    std::vector<std::string> expected = {"ConfigFile/senvarosdk.conf", "ConfigFile/resultList.txt",
                                         "SystemInfo/localtime.txt",   "SystemInfo/CpuInfo.txt",
                                         "SystemInfo/GetMemoryInfo.txt", "SystemInfo/GetOsInfo.txt",
                                         "SystemInfo/GetPowerInfo.txt", "SystemInfo/resultList.txt",
                                         "UsbDevice/allDevice.txt",    "UsbDevice/main.txt",
                                         "UsbDevice/resultList.txt"};
    for (size_t t = 3; t < TESTS.size(); ++t) {
        expected.push_back(TESTS[t].first + "/main.txt");
        for (const char* severity : logs)
            expected.push_back(TESTS[t].first + "/logs/" + severity + ".log");
        expected.push_back(TESTS[t].first + "/resultList.txt");
    }
    expected.push_back("summary.txt");
    if (!settingsEntry.empty())
        expected.push_back(settingsEntry);
    return expected;
}

// The settings archive's entry: the temporary folder's real path, relative.
std::string SettingsEntry(const std::string& tmp)
{
    char resolved[PATH_MAX];
    EXPECT_NE(::realpath(tmp.c_str(), resolved), nullptr);
    return std::string(resolved).substr(1) + "/ProgramData.tar.gz";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::string MISSING_IMAGING_BLOCK =
    "The imaging block (Xalgo::ImagingBlock) is not part of this build of the library: the Imaging, "
    "ImagingSmallPairs, Sensor, SensorNarrow and WideBand profiles are unavailable";
const std::string MISSING_PIPELINES = "The imaging pipelines are not part of this build of the library: ";

enum class ImagingSupport { Missing, WithoutPipelines, Complete };

// What this build of the library does with a sensor-profile scan, asked of it
// directly on the simulated sensor; the program's summary must say the same.
ImagingSupport ProbeImaging(const std::string& config)
{
    ImagingSupport support = ImagingSupport::Complete;
    EXPECT_EQ(Senvaro_Initialize(config.c_str()), 0) << Senvaro_GetErrorString();
    EXPECT_EQ(Senvaro_ConnectAny(), 0) << Senvaro_GetErrorString();
    if (Senvaro_SetProfile(0x20000) != 0) {
        EXPECT_EQ(Senvaro_GetErrorString(), MISSING_IMAGING_BLOCK);
        support = ImagingSupport::Missing;
    } else {
        Senvaro_Start();
        Senvaro_Trigger();
        SensorTarget_struct* targets = nullptr;
        int32_t count = 0;
        if (Senvaro_GetSensorTargets(&targets, &count) != 0 &&
            std::string(Senvaro_GetErrorString()).find(MISSING_PIPELINES) != std::string::npos)
            support = ImagingSupport::WithoutPipelines;
        Senvaro_Stop();
    }
    Senvaro_Disconnect();
    Senvaro_Clean();
    return support;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it)(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && name[0] == '.')
            it.disable_recursion_pending();
        else if (it->is_regular_file() && !it->is_symlink())
            files.insert(std::filesystem::relative(it->path(), folder).string());
    }
    return files;
}

// What a run prints after its last test.
std::string ClosingText(const std::string& out)
{
    return out.substr(std::min(out.rfind("Done\n"), out.size()));
}

// A run whose archive lacks the settings folder for `why`: the console's
// `line` comes last before the closing words, which say what the archive
// lacks as the summary does. The summary is the archive's last member, or the
// one before an empty settings archive where `emptySettingsArchive`.
void ExpectSettingsNotPacked(const std::string& out, const std::string& tmp, const std::string& line,
                             const std::string& why, bool emptySettingsArchive = false)
{
    const std::string lacks = "The archive is incomplete: it lacks the settings folder (" + why + ").";
    const std::string closing = ClosingText(out);
    EXPECT_THAT(closing, testing::StartsWith("Done\n" + line + "\n\nDiagnose finished. " + lacks + "\n"));
    EXPECT_THAT(closing, testing::Not(testing::HasSubstr("Diagnose successful.")));
    auto members = DiagnoseTest::ReadArchive(tmp + "/korvat-diagnose.tar.gz");
    if (emptySettingsArchive) {
        ASSERT_FALSE(members.empty());
        EXPECT_EQ(members.back().name, SettingsEntry(tmp));
        EXPECT_TRUE(DiagnoseTest::ReadArchiveBytes(members.back().data).empty());
        members.pop_back();
    }
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.back().name, "summary.txt");
    EXPECT_THAT(members.back().data, testing::EndsWith("\n" + lacks + "\n"));
    EXPECT_THAT(closing, testing::HasSubstr(members.back().data));
}

}  // namespace

TEST(DiagnoseRunTest, RunsTheTenTestsOnTheSimulatedSensorAndWritesTheArchive)
{
    TempDir dir;
    const std::string config = MakeSettings(dir);
    const ImagingSupport imaging = ProbeImaging(config);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const ProgramRun run = RunProgram(tmp, "--config '" + config + "'");
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::string archivePath = tmp + "/korvat-diagnose.tar.gz";
    EXPECT_EQ(ModeOf(archivePath), 0600u);
    EXPECT_EQ(ModeOf(tmp + "/korvat-logs"), 0700u);
    const auto tar = RunCommand("tar -tvzf '" + archivePath + "' 2>&1 >/dev/null");
    EXPECT_EQ(tar.status, 0);
    EXPECT_EQ(tar.output, "") << "GNU tar lists it without a warning";

    const auto members = DiagnoseTest::ReadArchive(archivePath);
    const std::string settingsEntry = SettingsEntry(tmp);
    EXPECT_EQ(MemberNames(members), ExpectedMembers(settingsEntry));

    for (const ArchiveMember& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.fileType, 0100000u);
        EXPECT_EQ(m.permissions, 0644u);
        EXPECT_EQ(m.mtime, 0);
        EXPECT_EQ(m.uid, 0);
        EXPECT_EQ(m.gid, 0);
        if (m.name.find("/logs/") != std::string::npos) {
            const std::string copy = WriteFile(dir.file("log-copy/" + m.name.substr(m.name.rfind('/') + 1)), m.data);
            EXPECT_NO_THROW(TestSupport::ReadOperationalLog(copy));
        }
    }

    const std::string conf = FindMember(members, "ConfigFile/senvarosdk.conf")->data;
    EXPECT_THAT(conf, testing::HasSubstr("<redacted>"));
    EXPECT_THAT(conf, testing::Not(testing::HasSubstr(PASSWORD)));

    // The transcripts: result lines only count.
    const auto resultLines = [&](const std::string& test) {
        size_t n = 0;
        for (const std::string& line : Lines(FindMember(members, test + "/main.txt")->data))
            n += line.find(" result: ") != std::string::npos;
        return n;
    };
    EXPECT_EQ(Lines(FindMember(members, "ConnectAny/main.txt")->data).size(), 4u);
    const std::vector<size_t> counts = {411, 311, 212, 111, 111, 62};
    for (size_t t = 4; t < TESTS.size(); ++t)
        EXPECT_EQ(resultLines(TESTS[t].first), counts[t - 4]) << TESTS[t].first;
    EXPECT_THAT(FindMember(members, "UsbDevice/main.txt")->data, testing::StartsWith("libusb_init result: 0\n"));

    // The summary: the four first rows are fixed; the six scans read what
    // this build of the library does with a scan, asked of it directly.
    const std::string summary = FindMember(members, "summary.txt")->data;
    const auto rows = Lines(summary);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], "Test Name" + std::string(21, ' ') + "Status    Fail Reason Summery");
    EXPECT_EQ(rows[1], std::string(9, '-') + std::string(21, ' ') + "------    " + std::string(19, '-'));
    EXPECT_EQ(rows[2], "ConfigFile" + std::string(20, ' ') + "success   ");
    EXPECT_EQ(rows[3], "SystemInfo" + std::string(20, ' ') + "success   ");
    EXPECT_EQ(rows[4], "UsbDevice" + std::string(21, ' ') + "FAILED    Senvaro device not found");
    EXPECT_EQ(rows[5], "ConnectAny" + std::string(20, ' ') + "success   ");
    for (size_t t = 4; t < TESTS.size(); ++t) {
        const std::string& name = TESTS[t].first;
        SCOPED_TRACE(name);
        const std::string row = rows[t + 2];
        const std::string columns = name + std::string(30 - name.size(), ' ');
        const std::string transcript = FindMember(members, name + "/main.txt")->data;
        switch (imaging) {
        case ImagingSupport::Missing:
            EXPECT_EQ(row, columns + "FAILED    " + "Failed at Senvaro_SetProfile - " + MISSING_IMAGING_BLOCK);
            break;
        case ImagingSupport::WithoutPipelines:
            if (row != columns + "success   ") {
                EXPECT_THAT(row, testing::StartsWith(columns + "FAILED    Failed at Senvaro_"));
                EXPECT_THAT(row, testing::HasSubstr(" - " + MISSING_PIPELINES));
            }
            break;
        case ImagingSupport::Complete:
            EXPECT_EQ(row, columns + "success   ");
            EXPECT_THAT(transcript, testing::Not(testing::HasSubstr("Error string: ")));
            break;
        }
    }

    std::string console = PROMPT;
    for (const auto& [name, frames] : TESTS)
        console += "Running test " + name + " - ...." + (frames ? Progress(frames) : "") + "\b\b\b\bDone\n";
    console += "Copying files...\n\nDiagnose successful.\n\nsummary:\n\n" + summary + "\n\nDiagnose file at: " +
               archivePath + "\n\n\nPlease disconnect the Senvaro now.\nPress enter to continue ...\n";
    EXPECT_EQ(run.out, console);
    EXPECT_EQ(run.err, "");

    // The settings archive is itself an archive of the settings folder.
    const auto settings = DiagnoseTest::ReadArchiveBytes(FindMember(members, settingsEntry)->data);
    const auto names = MemberNames(settings);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), FilesBelow(dir.file("settings")));
    // The configuration lies inside the settings folder: no copy of it, in
    // the archive or in the settings archive, holds the developer password.
    for (const auto* list : {&members, &settings})
        for (const ArchiveMember& m : *list)
            EXPECT_THAT(m.data, testing::Not(testing::HasSubstr(PASSWORD))) << m.name;
    EXPECT_EQ(std::filesystem::directory_iterator(tmp) != std::filesystem::directory_iterator(), true);
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("korvat-diagnose.tar.gz", "korvat-logs"))
            << "the temporary settings archive is removed";
}

TEST(DiagnoseRunTest, RefusesOtherArgumentsWithAUsageLine)
{
    TempDir dir;
    for (const char* arguments : {"--bogus", "--config", "--config a b", "x"}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = RunProgram(dir.str(), arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "usage: SenvaroDiagnose [--config <library configuration file>]\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DiagnoseRunTest, AnArchiveThatCannotBeCreatedEndsTheRunBeforeAnyTest)
{
    TempDir dir, outside;
    const std::string target = WriteFile(outside.file("precious"), "keep me");
    std::filesystem::create_directories(dir.file("linked"));
    std::filesystem::create_symlink(target, dir.file("linked/korvat-diagnose.tar.gz"));
    for (const std::string& tmp : {dir.file("missing"), dir.file("linked")}) {
        SCOPED_TRACE(tmp);
        const ProgramRun run = RunProgram(tmp, "--config '" + dir.file("none.conf") + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, PROMPT + "Failed to create file: " + tmp + "/korvat-diagnose.tar.gz\n" + NOT_BUSY +
                               "Press enter to continue ...\n");
    }
    EXPECT_EQ(TestSupport::ReadFile(target), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(DiagnoseRunTest, ALinkPlantedAtTheLogFolderIsNotFollowed)
{
    TempDir dir, outside;
    WriteFile(outside.file("INFO.log"), "someone else's file");
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    std::filesystem::create_symlink(outside.str(), tmp + "/korvat-logs");
    const ProgramRun run = RunProgram(tmp, "--config '" + dir.file("none.conf") + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(FilesBelow(outside.str()), std::set<std::string>{"INFO.log"});
    EXPECT_EQ(TestSupport::ReadFile(outside.file("INFO.log")), "someone else's file");
    EXPECT_TRUE(std::filesystem::is_symlink(tmp + "/korvat-logs"));
}

// Where the configuration gives no settings folder (no file, no key, a value
// that the library reads as a comment only), or names one that is not there
// as the library would look for it, the run says why in one line and its
// closing words and summary say what the archive lacks. A folder that is not
// there still leaves its empty settings archive.
TEST(DiagnoseRunTest, ASettingsFolderTheConfigurationDoesNotGiveOrThatIsNotThereIsReportedAsNotPacked)
{
    TempDir dir;
    const std::string noFile = dir.file("missing.conf");
    const std::string cannotOpen = noFile + ": cannot open file: No such file or directory";
    const std::string plainFile = WriteFile(dir.file("plain"), "not a folder");
    std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
    std::filesystem::create_directories(dir.file("settings#2"));
    std::filesystem::create_directories(dir.file("beside/settings"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    const struct {
        const char* name;
        std::string config;
        std::string text;  // empty: the file is not there
        std::string line;  // empty: the run names the folder it looked for
        std::string why;
        std::string workingFolder = ".";
    } cases[] = {
        {"no configuration file", noFile, "", "Failed to parse config file " + cannotOpen,
         "the configuration file could not be read: " + cannotOpen},
        {"no key", dir.file("no-settings.json"), "{\"Log\": {\"enable\": \"0\"}}",
         "Failed to read the settings folder: Missing database path",
         "the configuration does not name it: Missing database path"},
        {"a value that is a comment", dir.file("commented.ini"), "[Setting]\npath = # to be set\n",
         "Failed to read the settings folder: Missing database path",
         "the configuration does not name it: Missing database path"},
        {"a folder that does not exist", dir.file("nowhere.ini"), "[Setting]\npath = " + dir.file("nowhere") + "\n", "",
         dir.file("nowhere") + ": does not exist"},
        {"a regular file", dir.file("file.ini"), "[Setting]\npath = " + plainFile + "\n", "",
         plainFile + ": is not a folder"},
        {"a link to nothing", dir.file("dangling.ini"), "[Setting]\npath = " + dir.file("dangling") + "\n", "",
         dir.file("dangling") + ": is a link to " + dir.file("gone") + ", which does not exist"},
        {"a relative path from another working folder", dir.file("beside/relative.ini"),
         "[Setting]\npath = settings\n", "",
         "settings in the working folder " + dir.file("elsewhere") + ": does not exist", dir.file("elsewhere")},
        {"a path cut where a comment begins", dir.file("hash.ini"),
         "[Setting]\npath = " + dir.file("settings#2") + "\n", "", dir.file("settings") + ": does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.text.empty())
            WriteFile(c.config, c.text);
        const std::string tmp = dir.file(std::string("tmp-") + c.name);
        std::filesystem::create_directories(tmp);
        const ProgramRun run = RunProgram(tmp, "--config '" + c.config + "'", c.workingFolder);
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("Copying files...")));
        const bool named = c.line.empty();
        ExpectSettingsNotPacked(run.out, tmp, named ? "Failed to open the settings folder " + c.why : c.line, c.why,
                                named);
        if (c.text.empty()) {
            const auto names = MemberNames(DiagnoseTest::ReadArchive(tmp + "/korvat-diagnose.tar.gz"));
            EXPECT_EQ(std::count(names.begin(), names.end(), "ConfigFile/senvarosdk.conf"), 0);
        }
    }
}

TEST(DiagnoseRunTest, AnArchiveThatCannotGrowEndsTheRunWithTheFileTextsInsteadOfAnAbort)
{
    TempDir dir;
    const std::string config = MakeSettings(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    // No file may grow past 1 KiB: the settings archive cannot be packed, and
    // the diagnostic archive fails at the latest when it is closed.
    const auto result = RunCommand("trap '' XFSZ; ulimit -f 1; TMPDIR='" + tmp + "' '" DIAGNOSE_PROGRAM
                                   "' --config '" + config + "' </dev/null 2>/dev/null");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, testing::HasSubstr("Failed to create file: " + tmp + "/korvat-diagnose.tar.gz\n"
                                                  "Error: Failed on function: archive_write_"));
    EXPECT_THAT(result.output, testing::EndsWith(NOT_BUSY + "Existing...\nPress enter to continue ...\n"));
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("Diagnose successful.")));
    if (result.output.find("archive_write_close") != std::string::npos) {
        EXPECT_THAT(result.output, testing::HasSubstr("Copying files...\nFailed to pack the settings folder.\n"
                                                      "Failed to create file: "));
    }
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("korvat-diagnose.tar.gz", "korvat-logs"))
            << "the temporary settings archive is removed";
}

TEST(DiagnoseRunTest, ASettingsFolderThatCannotBePackedLeavesAnArchiveThatSaysWhatItLacks)
{
    TempDir dir;
    const std::string config = MakeSettings(dir);
    // 6 MiB that gzip cannot shrink: its temporary archive outgrows the 4 MiB
    // that any file may reach here, while the diagnostic archive stays below.
    WriteFile(dir.file("settings/noise.bin"), Noise(6 << 20, 12345));
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const auto result = RunCommand("trap '' XFSZ; ulimit -f 8192; TMPDIR='" + tmp + "' '" DIAGNOSE_PROGRAM
                                   "' --config '" + config + "' </dev/null 2>/dev/null");
    const std::string lacks =
        "The archive is incomplete: it lacks the settings folder (it could not be packed; is the temporary folder "
        "full?).";
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.output, testing::HasSubstr("Copying files...\nFailed to pack the settings folder.\n\n"
                                                  "Diagnose finished. " + lacks + "\n"));
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("Diagnose successful.")));
    const auto members = DiagnoseTest::ReadArchive(tmp + "/korvat-diagnose.tar.gz");
    EXPECT_EQ(members.back().name, "summary.txt");
    EXPECT_THAT(members.back().data, testing::EndsWith("\n" + lacks + "\n"));
    EXPECT_THAT(result.output, testing::HasSubstr(members.back().data));
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("korvat-diagnose.tar.gz", "korvat-logs"))
            << "the temporary settings archive is removed";
}

namespace {

constexpr uid_t NOBODY = 65534;

// The program's command as the user nobody: the temporary folder `tmp`
// becomes nobody's, and the program and its library run from copies in
// `dir`, since the build may lie where nobody cannot reach (a clone in a
// private temporary folder). Empty, with the reason in `why`, where this test
// cannot switch users.
std::string ProgramAsNobody(const TempDir& dir, const std::string& tmp, std::string& why)
{
    if (::geteuid() != 0) {
        why = "not root: the program cannot run as another user";
        return std::string();
    }
    if (RunCommand("command -v setpriv >/dev/null").status != 0) {
        why = "running as root without setpriv: the program cannot run as another user";
        return std::string();
    }
    const std::string bin = dir.file("bin");
    std::filesystem::create_directories(bin);
    EXPECT_EQ(RunCommand("cp '" DIAGNOSE_PROGRAM "' '" + bin + "/' && cp -L \"$(ldd '" DIAGNOSE_PROGRAM
                         "' | awk '/libSenvaroAPI/ { print $3 }')\" '" + bin + "/'")
                  .status,
              0);
    EXPECT_EQ(::chown(tmp.c_str(), NOBODY, NOBODY), 0);
    const std::string id = std::to_string(NOBODY);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups env LD_LIBRARY_PATH='" + bin + "' '" + bin +
           "/SenvaroDiagnose'";
}

}  // namespace

// The settings folder as a user other than its owner sees it. The folder is
// found in the configuration without starting the library's services there
// (they would need a new log file in it): one the user may read is packed
// even where its logs cannot be written; one the user may not open, or whose
// configuration the user may not read, is reported as not packed, and why.
// Root opens anything, so as root the program runs as the user nobody; the
// cases of a folder of another owner need that.
TEST(DiagnoseRunTest, ASettingsFolderOfAnotherUserIsPackedWhereReadableAndOtherwiseReportedAsNotPacked)
{
    enum class Outcome { Packed, FolderUnopened, ConfigurationUnread };
    const struct {
        const char* name;
        mode_t mode;
        bool logsWritable;   // the folder's Logs/ becomes the runner's
        bool configOutside;  // the configuration is read from a copy beside the folder
        bool needsAnotherUser;
        Outcome outcome;
    } cases[] = {
        {"searchable only", 0111, true, false, false, Outcome::FolderUnopened},
        {"0755, its logs not writable", 0755, false, false, false, Outcome::Packed},
        {"0700 of root, the configuration beside it", 0700, false, true, true, Outcome::FolderUnopened},
        {"0700 of root, the configuration inside it", 0700, false, false, true, Outcome::ConfigurationUnread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string config = MakeSettings(dir);
        const std::string settings = dir.file("settings");
        if (c.configOutside)
            config = WriteFile(dir.file("senvaro.json"), TestSupport::ReadFile(config));
        const std::string tmp = dir.file("tmp");
        std::filesystem::create_directories(tmp);
        std::string why;
        std::string program = ProgramAsNobody(dir, tmp, why);
        if (program.empty()) {
            if (c.needsAnotherUser) {
                std::cout << "Case \"" << c.name << "\" skipped: " << why << std::endl;
                continue;
            }
            // The owner's own logs, made read-only, refuse a new log as another user's do.
            program = "'" DIAGNOSE_PROGRAM "'";
            if (!c.logsWritable) {
                ASSERT_EQ(::chmod((settings + "/Logs").c_str(), 0555), 0);
            }
        } else if (c.logsWritable) {
            ASSERT_EQ(::chown((settings + "/Logs").c_str(), NOBODY, NOBODY), 0);
        }
        ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(settings.c_str(), c.mode), 0);
        const auto result =
            RunCommand("TMPDIR='" + tmp + "' " + program + " --config '" + config + "' </dev/null 2>/dev/null");
        ::chmod(settings.c_str(), 0755);
        ::chmod((settings + "/Logs").c_str(), 0755);

        EXPECT_EQ(result.status, 0);
        const std::string cannotOpen = config + ": cannot open file: Permission denied";
        switch (c.outcome) {
        case Outcome::Packed: {
            EXPECT_THAT(ClosingText(result.output),
                        testing::StartsWith("Done\nCopying files...\n\nDiagnose successful.\n"));
            const auto members = DiagnoseTest::ReadArchive(tmp + "/korvat-diagnose.tar.gz");
            EXPECT_THAT(FindMember(members, "summary.txt")->data, testing::Not(testing::HasSubstr("incomplete")));
            EXPECT_EQ(members.back().name, SettingsEntry(tmp));
            if (members.back().name == SettingsEntry(tmp)) {
                const auto names = MemberNames(DiagnoseTest::ReadArchiveBytes(members.back().data));
                EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), FilesBelow(settings));
            }
            break;
        }
        case Outcome::FolderUnopened:
            ExpectSettingsNotPacked(result.output, tmp,
                                    "Failed to open the settings folder " + settings + ": Permission denied",
                                    "it could not be opened: Permission denied");
            break;
        case Outcome::ConfigurationUnread:
            ExpectSettingsNotPacked(result.output, tmp, "Failed to parse config file " + cannotOpen,
                                    "the configuration file could not be read: " + cannotOpen);
            break;
        }
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("korvat-diagnose.tar.gz", "korvat-logs"))
                << "the temporary settings archive is removed";
    }
}

// An empty TMPDIR names no folder: the files go to /tmp, not to the root.
TEST(DiagnoseRunTest, AnEmptyTemporaryFolderVariableMeansTmp)
{
    TempDir dir;
    const ProgramRun run = RunProgram("", "--config '" + dir.file("none.conf") + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, testing::HasSubstr("\nDiagnose file at: /tmp/korvat-diagnose.tar.gz\n"));
}

TEST(DiagnoseRunTest, ASecondRunOverwritesTheArchiveAndReusesItsOwnLogFolder)
{
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp + "/korvat-logs");
    ASSERT_EQ(::chmod((tmp + "/korvat-logs").c_str(), 0755), 0);
    const std::string archivePath = WriteFile(tmp + "/korvat-diagnose.tar.gz", std::string(100000, 'x'));
    ASSERT_EQ(::chmod(archivePath.c_str(), 0644), 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(RunProgram(tmp, "--config '" + dir.file("none.conf") + "'").status, 0);
        EXPECT_EQ(DiagnoseTest::ReadArchive(archivePath).back().name, "summary.txt");
        EXPECT_EQ(ModeOf(archivePath), 0600u);
        EXPECT_EQ(ModeOf(tmp + "/korvat-logs"), 0700u);
        size_t entries = 0;
        for (auto it = std::filesystem::directory_iterator(tmp); it != std::filesystem::directory_iterator(); ++it)
            ++entries;
        EXPECT_EQ(entries, 2u) << "no fresh log folder beside the reused one";
    }
}

namespace {

// The closing texts of a run whose archive could not be written.
void ExpectNoArchiveNamed(const DiagnoseTest::CommandResult& result, const std::string& tmp)
{
    const std::string archivePath = tmp + "/korvat-diagnose.tar.gz";
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("Diagnose file at: ")));
    const auto lines = Lines(result.output);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 5], "Failed to create file: " + archivePath);
    EXPECT_THAT(lines[lines.size() - 4], testing::StartsWith("Error: "));
    EXPECT_THAT(result.output, testing::EndsWith(NOT_BUSY + "Existing...\nPress enter to continue ...\n"));
    EXPECT_FALSE(std::filesystem::exists(archivePath));
}

}  // namespace

// A temporary folder on a disk that fills while the archive is written, at
// sizes that cut the archive at every stage; removing the temporary
// settings archive frees room again before the archive's end is written.
// Every archive named is whole; otherwise the run says it has none.
TEST(DiagnoseRunTest, AFullTemporaryDiskNeverLeavesACutArchiveNamed)
{
    TempDir dir;
    const std::string config = MakeSettings(dir);
    WriteFile(dir.file("settings/noise.bin"), Noise(400 << 10, 400));
    size_t named = 0, refused = 0;
    for (size_t kib = 600; kib <= 1300; kib += SANITIZED ? 300 : 100) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        TestSupport::SmallDisk disk(TestSupport::SmallDisk::Kind::Tmpfs, kib << 10);
        if (!disk.ready())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const auto result = RunCommand("TMPDIR='" + disk.str() + "' '" DIAGNOSE_PROGRAM "' --config '" + config +
                                       "' </dev/null 2>/dev/null");
        const std::string archivePath = disk.file("korvat-diagnose.tar.gz");
        if (result.output.find("\nDiagnose file at: " + archivePath + "\n") == std::string::npos) {
            ++refused;
            ExpectNoArchiveNamed(result, disk.str());
            continue;
        }
        ++named;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(RunCommand("gzip -t '" + archivePath + "' 2>&1").status, 0);
        const bool lacksSettings = result.output.find("it lacks the settings folder") != std::string::npos;
        std::vector<DiagnoseTest::ArchiveMember> members;
        ASSERT_NO_THROW(members = DiagnoseTest::ReadArchive(archivePath));
        EXPECT_EQ(MemberNames(members), ExpectedMembers(lacksSettings ? "" : SettingsEntry(disk.str())));
        EXPECT_EQ(FindMember(members, "summary.txt")->data.find("it lacks the settings folder") != std::string::npos,
                  lacksSettings);
    }
    EXPECT_GT(named, 0u);
    EXPECT_GT(refused, 0u);
}

// The temporary folder goes while the archive is written into it: the file
// written has no name any more, and the run names none. The configuration
// file is a FIFO so that the run is held, with its archive open, while the
// folder is removed.
TEST(DiagnoseRunTest, ATemporaryFolderRemovedDuringTheRunNamesNoArchive)
{
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string config = dir.file("senvaro.json");
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    DiagnoseTest::CommandResult result;
    int releaser = -1;
    std::thread run([&] {
        result = RunCommand("TMPDIR='" + tmp + "' '" DIAGNOSE_PROGRAM "' --config '" + config +
                            "' </dev/null 2>/dev/null");
        // A run that never read its configuration must not hold the test.
        releaser = ::open(config.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    });
    // Opening the write end waits for the first reader: the archive is open.
    const int held = ::open(config.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::filesystem::remove_all(tmp);
    WriteFile(dir.file("plain.json"), "{\"Log\": {\"enable\": \"0\"}}");
    std::filesystem::rename(dir.file("plain.json"), config);
    ::close(held);
    run.join();
    if (releaser >= 0)
        ::close(releaser);
    ExpectNoArchiveNamed(result, tmp);
    EXPECT_THAT(result.output, testing::HasSubstr("was removed or replaced while it was written"));
}

namespace {

// /proc out of sight of the programs this test runs: an empty tmpfs over it
// in a mount namespace of the test's own thread.
class HiddenProc {
public:
    HiddenProc()
    {
        ready_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") == 0;
    }
    ~HiddenProc()
    {
        if (ready_)
            ::umount2("/proc", MNT_DETACH);
    }
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

}  // namespace

// A settings folder of odd files: a configuration past a mebibyte, a
// password that is an object, copies the library does not read, a file that
// reads both as INI and as JSON, a chain of a thousand folders; and a configuration that holds copies too. With /proc
// in sight and without, the run ends well and no member of the archive, or of
// the archive inside it, holds the password.
TEST(DiagnoseRunTest, NoOddSettingsFileEndsTheRunOrLeaksThePassword)
{
    TempDir dir;
    const std::string config = MakeSettings(dir);
    // Copies the library does not read, beside the one it does.
    std::string text = TestSupport::ReadFile(config);
    text.insert(text.find('{') + 1, "\"DevMode.password\": \"" + PASSWORD + "\", \"Old\": {\"DevMode\": [{\"password\": \"" +
                                         PASSWORD + "\"}]}, \"DevMode\": {\"password\": {\"v\": \"" + PASSWORD +
                                         "\"}},");
    WriteFile(config, text);
    const std::string settings = dir.file("settings");
    WriteFile(settings + "/large.json",
              "{\"Log\": {\"pad\": \"" + std::string(3 << 19, 'x') + "\"}, \"DevMode\": {\"password\": \"" +
                  PASSWORD + "\"}}");
    WriteFile(settings + "/object.json", "{\"DevMode\":{\"password\":{\"v\":\"" + PASSWORD + "\"}}}");
    WriteFile(settings + "/array.json", "{\"DevMode\":{\"password\":[\"" + PASSWORD + "\"]}}");
    WriteFile(settings + "/commented.json", "// old\n{\"DevMode\": {\"password\": \"" + PASSWORD + "\"}}\n");
    // Read as INI by the library and whole as JSON too: both readings' copies go.
    WriteFile(settings + "/both.conf", "/*=\n[DevMode]\npassword=" + PASSWORD + "\nend=*/\n{\"DevMode\": {\"password\": \"" +
                                           PASSWORD + "=\"}}\n");
    WriteFile(settings + "/copies.ini",
              "[DevMode]\npassword=a\n[DevMode]\npassword=" + PASSWORD + "\nDevMode.password=" + PASSWORD + "\n");
    DiagnoseTest::MakeFolderChain(settings, 1000, "deep.ini", "[DevMode]\npassword=" + PASSWORD + "\n");

    for (const bool hideProc : {false, true}) {
        SCOPED_TRACE(hideProc ? "/proc hidden" : "/proc in sight");
        std::unique_ptr<HiddenProc> hidden;
        if (hideProc) {
            if (SANITIZED)
                continue;
            hidden = std::make_unique<HiddenProc>();
            if (!hidden->ready()) {
                std::cout << "/proc cannot be hidden here\n";
                continue;
            }
        }
        const std::string tmp = dir.file(hideProc ? "tmp-hidden" : "tmp");
        std::filesystem::create_directories(tmp);
        const ProgramRun run = RunProgram(tmp, "--config '" + config + "'");
        hidden.reset();
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("\nDiagnose successful.\n"));
        const auto all = DiagnoseTest::UnpackAll(DiagnoseTest::ReadArchive(tmp + "/korvat-diagnose.tar.gz"));
        std::string deepest;
        for (int level = 0; level < 1000; ++level)
            deepest += "d/";
        for (const std::string& name : {std::string("large.json"), std::string("object.json"),
                                        std::string("copies.ini"), std::string("both.conf"), deepest + "deep.ini"})
            EXPECT_NE(FindMember(all, name), nullptr) << name;
        for (const ArchiveMember& m : all)
            EXPECT_EQ(m.data.find(PASSWORD), std::string::npos) << m.name;
    }
    DiagnoseTest::RemoveFolderChain(settings);
}
