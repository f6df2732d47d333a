// Initialisation from a configuration file or a settings folder, refusals of
// a second initialisation, roll-back of a failed one, and clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ApiCallFrame.h"
#include "demo_settings/DemoSettings.h"
#include "Libraries/LibraryServices/Error.h"
#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"
#include "support/TempDir.h"

using namespace SessionTest;

namespace {

// Returns the first n characters of text, or all of it when it is shorter, so an error message can
// be compared with a fixed prefix whatever detail follows it.
std::string StartsWith(const char* text, size_t n)
{
    return std::string(text).substr(0, n);
}

// The tracker's threshold factor the library read from the folder's device
// database, found from what a threshold of 40 reaches the tracker as.
double TrackerFactorSeenThrough(const SettingsFolder& settings, StandIns& standIns)
{
    // The factor is recovered as tracker threshold / (40 / 100); with a factor of 2.5 the tracker
    // receives 1.0, and 1.0 / 0.4 gives back 2.5.
    constexpr double threshold = 40;
    // Stays -1 when an assertion in the lambda stops it early, so a failed step never matches the
    // positive factors the tests expect.
    double factor = -1;
    // A lambda lets ASSERT_OK return from just these steps, so Senvaro_Clean below still runs and
    // the next initialisation does not meet a leftover session.
    [&] {
        ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
        ASSERT_OK(Senvaro_SetThreshold(threshold));
        factor = standIns.trackers->back()->params.threshold / (threshold / 100);
    }();
    EXPECT_OK(Senvaro_Clean());
    return factor;
}

// Other programs, each initialising and cleaning up over `config` `rounds`
// times; all start together. Returns what they printed (their failures) and
// notes any that did not end well.
std::string RunProgramsTogether(int programs, const std::string& config, int rounds)
{
    // The child's process id and the parent's ends of its two pipes: in writes to the child's
    // standard input, out reads its standard output.
    struct Program {
        pid_t pid = -1;
        int in = -1, out = -1;
    };
    std::vector<Program> running;
    const std::string roundsText = std::to_string(rounds);
    for (int k = 0; k < programs; ++k) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // After the dup2 actions the child closes all four originals and keeps only its standard
        // input and output.
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        // Copied into a writable array because argv takes char*; the path comes from the build.
        char program[] = SENVARO_INIT_CLEAN_WORKER;
        char* argv[] = {program, const_cast<char*>(config.c_str()), const_cast<char*>(roundsText.c_str()), nullptr};
        Program p;
        if (posix_spawn(&p.pid, program, &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + std::string(program));
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends, so once the child exits nothing writes to out and
        // the read loop below reaches end of file.
        close(in[0]);
        close(out[1]);
        p.in = in[1];
        p.out = out[0];
        running.push_back(p);
    }
    // Every program is spawned before any is released; each worker blocks reading one byte from
    // its standard input, so all begin their rounds together.
    for (const Program& p : running) {
        (void)!write(p.in, "go", 1);
        close(p.in);
    }
    std::string printed;
    for (const Program& p : running) {
        char buffer[4096];
        // Reads a program's whole output, then waits for it; programs are collected one after
        // another in spawn order.
        for (ssize_t n; (n = read(p.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<size_t>(n));
        close(p.out);
        int status = 0;
        waitpid(p.pid, &status, 0);
        // The worker exits 0 even when calls fail, printing them instead; a bad argument count
        // (2), a missing start byte (3) or a signal is noted here.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            printed += "program " + std::to_string(p.pid) + " ended with status " + std::to_string(status) + "\n";
    }
    // Empty only when no program printed a failure and every one exited with 0.
    return printed;
}

}  // namespace

TEST(ApiInitialise, SecondInitialisationIsRefusedAndTheFirstKeepsWorking)
{
    // The fixture has already initialised the library and left it disconnected.
    ApiFixture api;
    const std::string config = api.settings.WriteIniConfig("again.ini");
    // Both entry points are refused with the same message, and the connect after them shows the
    // first session is untouched.
    EXPECT_REFUSED(Senvaro_Initialize(config.c_str()), "Senvaro_Initialize was called twice without Senvaro_Clean");
    EXPECT_REFUSED(Senvaro_SetSettingsFolder(api.settings.folder().c_str()),
                   "Senvaro_Initialize was called twice without Senvaro_Clean");
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_CONNECTED);
}

TEST(ApiInitialise, UnreadableConfigurationIsRefusedAndLeavesNothing)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string prefix = "Failed to parse config file ";
    // A missing file and a null path take the same route: parsing fails and no library object is
    // left behind.
    for (const char* path : {"/nonexistent/senvaro.ini", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path ? path : "null");
        EXPECT_EQ(Senvaro_Initialize(path), SENVARO_RESULT_FAILURE);
        EXPECT_EQ(StartsWith(Senvaro_GetErrorString(), prefix.size()), prefix) << Senvaro_GetErrorString();
        EXPECT_EQ(SenvaroApi::g_library.load(), nullptr);
    }
    // A null settings folder fails as well, again without creating the library.
    EXPECT_EQ(Senvaro_SetSettingsFolder(nullptr), SENVARO_RESULT_FAILURE);
    EXPECT_EQ(SenvaroApi::g_library.load(), nullptr);

    // A good configuration afterwards initialises, so the failures left nothing that blocks it.
    const std::string config = settings.WriteIniConfig("good.ini");
    EXPECT_OK(Senvaro_Initialize(config.c_str()));
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiInitialise, FailedSessionConstructionRollsBackTheServices)
{
    StandIns standIns;
    // The device-accessor factory throws, so session construction fails after the services were
    // made; its message becomes the refusal text.
    standIns.Install(nullptr, [](std::shared_ptr<Korvat::Interface::IDeviceAccessor>&) {
        throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), "no device accessor here");
    });
    SettingsFolder settings;
    EXPECT_REFUSED(Senvaro_SetSettingsFolder(settings.folder().c_str()), "no device accessor here");
    // All three global services are reset to null by the roll-back.
    EXPECT_EQ(SenvaroApi::g_library.load(), nullptr);
    EXPECT_EQ(SenvaroApi::g_recorderFactory.load(), nullptr);
    EXPECT_EQ(SenvaroApi::g_korvatApi.load(), nullptr);
    // Clean is refused, which shows no half-built initialisation remains.
    EXPECT_REFUSED(Senvaro_Clean(), "Senvaro library is not initialized");

    standIns.Install();
    const std::string config = settings.WriteIniConfig("good.ini");
    EXPECT_OK(Senvaro_Initialize(config.c_str()));
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiInitialise, ASimulatedModelThatIsNoPlainNameIsRefusedAsAConfigurationError)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("bad_model.ini");
    std::string text = TestSupport::ReadFile(config);
    // 14 is the length of "SimModel=kHome"; the path-like value must be refused before any library
    // object exists.
    text.replace(text.find("SimModel=kHome"), 14, "SimModel=../kHome");
    TestSupport::WriteFile(config, text);
    EXPECT_REFUSED(Senvaro_Initialize(config.c_str()),
                   "Configuration value DeviceAccessor.SimModel \"../kHome\" is not a model name: letters, digits "
                   "and _ only");
    EXPECT_EQ(SenvaroApi::g_library.load(), nullptr);

    EXPECT_OK(Senvaro_Initialize(settings.WriteIniConfig("good.ini").c_str()));
    EXPECT_OK(Senvaro_Clean());
}

// The demo settings know no board ids: the devices on USB are the library's,
// and none is selected.
TEST(ApiInitialise, WithoutTheSimulatedDeviceTheUsbDevicesAreListed)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string usbConfig = settings.folder() + "/" + DemoSettings::USB_CONFIG_FILE_NAME;
    // Covers both entry points: the settings folder alone and the USB configuration file inside
    // it.
    for (bool folderAlone : {true, false}) {
        SCOPED_TRACE(folderAlone ? "settings folder" : usbConfig);
        ASSERT_OK(folderAlone ? Senvaro_SetSettingsFolder(settings.folder().c_str())
                              : Senvaro_Initialize(usbConfig.c_str()));
        char list[16];
        // Prefilling with 'x' shows exactly what was written: an empty list writes only the
        // terminator at list[0] and leaves list[1] as it was.
        std::fill(std::begin(list), std::end(list), 'x');
        ASSERT_OK(Senvaro_GetInstrumentsList(sizeof list, list));
        EXPECT_EQ(list[0], '\0');
        EXPECT_EQ(list[1], 'x');
        EXPECT_REFUSED(Senvaro_ConnectAny(), "No available devices have been found");
        EXPECT_OK(Senvaro_Clean());
    }
}

TEST(ApiInitialise, CleanBeforeInitialisationFailsAndInitialisationStillWorks)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    // Clean before any initialisation is refused and must not spoil the initialisations that
    // follow.
    EXPECT_REFUSED(Senvaro_Clean(), "Senvaro library is not initialized");
    const std::string config = settings.WriteIniConfig("good.ini");
    // Three cycles show that after each clean-up the library initialises and connects again from
    // the same file.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_DISCONNECTED);
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_Clean());
        EXPECT_EQ(ApiFixture::Status(), SENVARO_STATUS_NOT_INITIALIZED);
    }
    // The text of the last failure survives clean-up.
    EXPECT_STREQ(Senvaro_GetErrorString(), "Senvaro library is not initialized");
}

TEST(ApiInitialise, GeneratedConfigurationInitialises)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    // The configuration file the settings folder generates itself, rather than one written by
    // WriteIniConfig.
    ASSERT_OK(Senvaro_Initialize(settings.configFile().c_str()));
    char list[256] = {};
    ASSERT_OK(Senvaro_GetInstrumentsList(sizeof list, list));
    // The simulated device is the one instrument listed.
    EXPECT_STREQ(list, "0\t\n");
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    // Start and Trigger run one frame through the sensor profile before clean-up.
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    EXPECT_OK(Senvaro_Clean());
}

// The databases belong to one initialisation: after clean-up the next one
// reads its own settings folder, also after a failed attempt.
TEST(ApiInitialise, EachInitialisationReadsItsOwnSettingsFolder)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder first;
    SettingsFolder second;
    first.SetProfileParameter("Tracker", "thresholdFactor", "2.5");
    second.SetProfileParameter("Tracker", "thresholdFactor", "4");
    // Alternating folders shows each initialisation reads its own database, not one kept from
    // before.
    EXPECT_DOUBLE_EQ(TrackerFactorSeenThrough(first, standIns), 2.5);
    EXPECT_DOUBLE_EQ(TrackerFactorSeenThrough(second, standIns), 4.0);
    EXPECT_DOUBLE_EQ(TrackerFactorSeenThrough(first, standIns), 2.5);

    // An empty directory has no databases, so initialising from it fails and must leave no library
    // behind.
    TestSupport::TempDir withoutDatabases;
    EXPECT_EQ(Senvaro_SetSettingsFolder(withoutDatabases.str().c_str()), SENVARO_RESULT_FAILURE);
    EXPECT_EQ(SenvaroApi::g_library.load(), nullptr);
    EXPECT_DOUBLE_EQ(TrackerFactorSeenThrough(second, standIns), 4.0);
}

// Editors on some systems begin a UTF-8 file with a byte-order mark.
TEST(ApiInitialise, AConfigurationThatBeginsWithAByteOrderMarkIsReadAsWithout)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    // The mark is prepended both to an INI file and to the generated configuration.
    for (const std::string& config : {settings.WriteIniConfig("marked.ini"), settings.configFile()}) {
        SCOPED_TRACE(config);
        // EF BB BF is the UTF-8 byte-order mark.
        TestSupport::WriteFile(config, "\xEF\xBB\xBF" + TestSupport::ReadFile(config));
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        // The first section's keys (the simulated device, the settings folder) hold.
        char list[256] = {};
        EXPECT_OK(Senvaro_GetInstrumentsList(sizeof list, list));
        EXPECT_STREQ(list, "0\t\n");
        EXPECT_OK(Senvaro_ConnectAny());
        EXPECT_OK(Senvaro_Clean());
    }
}

// Programs that start together on one settings folder each replace the
// operational logs that the others made a moment before; none of them may
// fail for it, and the logs left behind stay readable.
TEST(ApiInitialise, ProgramsStartingTogetherOnOneSettingsFolderAllSucceed)
{
    SettingsFolder settings;
    struct Case {
        const char* name;
        std::string extraIni;
    };
    // Records of other sizes than the default let a log shared by two
    // writers show in its decoding.
    for (const Case& c : {Case{"default logs", ""}, Case{"small records, queued", "DEFAULT_recordSize_bytes=64\n"
                                                                              "DEFAULT_queueSize=3\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string config = settings.WriteIniConfig("together.ini");
        std::string text = TestSupport::ReadFile(config);
        // The extra keys go first in the [Log] section; 6 is the length of "[Log]\n". The default
        // case inserts nothing.
        text.replace(text.find("[Log]\n"), 6, "[Log]\n" + c.extraIni);
        TestSupport::WriteFile(config, text);
        // Eight programs of forty rounds each; an empty result means every call of every round
        // succeeded.
        EXPECT_EQ(RunProgramsTogether(8, config, 40), "");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(settings.logFolder()))
            left.push_back(entry.path().filename().string());
        // Sorted because directory_iterator gives no fixed order.
        std::sort(left.begin(), left.end());
        // Exactly the five operational logs remain, with no other files left in the log folder.
        EXPECT_EQ(left, (std::vector<std::string>{"DEBUG.log", "ERROR.log", "FATAL.log", "INFO.log", "WARNING.log"}));
        for (const std::string& name : left) {
            SCOPED_TRACE(name);
            // Each remaining log must decode without an exception, however the writers overlapped.
            EXPECT_NO_THROW(TestSupport::ReadOperationalLog(settings.logFolder() + "/" + name));
        }
    }
}
