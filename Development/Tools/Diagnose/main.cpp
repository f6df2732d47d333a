#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "HostTests.h"
#include "LibraryTests.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/Library.h"
#include "Test.h"
#include "UsbDeviceTest.h"

using Korvat::Infra::FileSystem;

namespace {

constexpr const char* ARCHIVE_NAME = "korvat-diagnose.tar.gz";
constexpr const char* LOG_FOLDER_NAME = "korvat-logs";
constexpr const char* SETTINGS_ARCHIVE_NAME = "ProgramData.tar.gz";
constexpr const char* SETTINGS_NOT_OPENED = "Failed to open the settings folder ";
constexpr const char* NOT_BUSY = "Please make sure the file is not busy and available to write, and try again.";
constexpr const char* USAGE = "usage: SenvaroDiagnose [--config <library configuration file>]";

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The log folder is shared with the library and the program often runs as
// root, so a name planted in the temporary folder is never followed: an
// existing entry is used only when it is a real folder of ours.
std::string PrepareLogFolder(const std::string& tempFolder)
{
    const std::string folder = FileSystem::join_path(tempFolder, LOG_FOLDER_NAME);
    if (::mkdir(folder.c_str(), 0700) == 0)
        return folder;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const bool ours = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                      ::fchmod(fd, 0700) == 0;
    if (fd >= 0)
        ::close(fd);
    if (ours)
        return folder;
    std::string pattern = folder + ".XXXXXX";
    if (::mkdtemp(pattern.data()))
        return pattern;
    return folder;
}

// The settings archive's entry: the temporary folder's real path, relative.
std::string SettingsEntryName(const std::string& tempFolder)
{
    char resolved[PATH_MAX];
    std::string folder = ::realpath(tempFolder.c_str(), resolved) ? resolved : tempFolder;
    while (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);
    return folder.empty() ? SETTINGS_ARCHIVE_NAME : folder + "/" + SETTINGS_ARCHIVE_NAME;
}

void AppendSummaryRow(std::ostream& summary, const std::string& name, const std::string& status,
                      const std::string& reason)
{
    summary << std::left << std::setw(30) << name << std::setw(10) << status << reason << "\n";
}

}  // namespace

void pauseForUser()
{
    std::cout << "Press enter to continue ..." << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

// The settings folder the configuration names, read as the library reads it
// without starting its services there: they need a new log file in that
// folder, and a user who may read it but not write its logs still gets it
// packed. Empty when it is unknown, with the reason in `why`.
std::string getSenvaroDir(std::string& why)
{
    Korvat::Infra::PropertyTree tree;
    try {
        tree.Parse(Korvat::Diagnose::ConfigFilePath());
    } catch (const std::exception& e) {
        std::cout << "Failed to parse config file " << e.what() << std::endl;
        why = std::string("the configuration file could not be read: ") + e.what();
        return std::string();
    }
    try {
        return Korvat::LibraryServices::Library::SettingFolder(tree);
    } catch (const std::exception& e) {
        std::cout << "Failed to read the settings folder: " << e.what() << std::endl;
        why = std::string("the configuration does not name it: ") + e.what();
        return std::string();
    }
}

namespace {

// The settings folder as it was looked for: a relative one is the library's
// too, from the working folder, which a user may not have had in mind.
std::string SettingsFolderAsLookedFor(const std::string& settingsFolder)
{
    if (settingsFolder.front() == '/')
        return settingsFolder;
    char workingFolder[PATH_MAX];
    return settingsFolder + " in the working folder" +
           (::getcwd(workingFolder, sizeof workingFolder) ? std::string(" ") + workingFolder : std::string());
}

// Packs the settings folder into a temporary archive of the temporary
// folder, reporting failures on the console. Returns what the support archive
// will lack because of them (empty when nothing), and the temporary archive's
// path in `packedPath` when there is one to add.
std::string PackSettingsFolder(const std::string& tempFolder, const std::string& settingsFolder,
                               std::string& packedPath)
{
    std::string path = FileSystem::join_path(tempFolder, "ProgramData.XXXXXX");
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        std::cout << "Failed to create the temporary settings archive: " << why << std::endl;
        return "the settings folder (its temporary archive could not be created: " + why + ")";
    }
    ::close(fd);
    std::string why;
    const int packed = Korvat::Infra::WriteFolderArchive(path, settingsFolder, why);
    if (packed == Korvat::Infra::WRITE_ARCHIVE_FAILED) {
        std::cout << "Failed to pack the settings folder." << std::endl;
        ::unlink(path.c_str());
        return "the settings folder (it could not be packed; is the temporary folder full?)";
    }
    const std::string lookedFor = SettingsFolderAsLookedFor(settingsFolder);
    if (packed == Korvat::Infra::WRITE_ARCHIVE_FOLDER_UNOPENED) {
        std::cout << SETTINGS_NOT_OPENED << lookedFor << ": " << why << std::endl;
        ::unlink(path.c_str());
        return "the settings folder (it could not be opened: " + why + ")";
    }
    packedPath = path;
    if (packed == Korvat::Infra::WRITE_ARCHIVE_NO_FOLDER) {
        // Its empty archive still goes in, as for any folder not there.
        std::cout << SETTINGS_NOT_OPENED << lookedFor << ": " << why << std::endl;
        return "the settings folder (" + lookedFor + ": " + why + ")";
    }
    if (packed == Korvat::Infra::WRITE_ARCHIVE_FILES_LEFT_OUT) {
        std::cout << "Some files of the settings folder could not be packed." << std::endl;
        return "some files of the settings folder (they could not be read)";
    }
    return std::string();
}

// Adds the packed settings folder as one archive entry and removes its
// temporary archive; returns what the archive lacks when that fails.
std::string AddSettingsArchive(Korvat::Infra::ArchiveWriter& writer, const std::string& tempFolder,
                               const std::string& packedPath)
{
    std::string missing;
    try {
        writer.AddFile(packedPath, SettingsEntryName(tempFolder), Korvat::Infra::ARCHIVE_REGULAR_FILE, 0644);
    } catch (const std::exception& e) {
        std::cout << "Failed to add the settings archive: " << e.what() << std::endl;
        missing = std::string("the settings folder (") + e.what() + ")";
    } catch (...) {
        std::cout << "Failed to add the settings archive: unknown error" << std::endl;
        missing = "the settings folder (unknown error)";
    }
    ::unlink(packedPath.c_str());
    return missing;
}

// What the summary and the last words say of an archive that lacks a part.
std::string IncompleteArchiveText(const std::string& missing)
{
    return "The archive is incomplete: it lacks " + missing + ".";
}

int EndWithFileError(const std::string& archivePath, const std::string& error)
{
    std::cout << "Failed to create file: " << archivePath << std::endl;
    std::cout << "Error: " << error << std::endl;
    std::cout << NOT_BUSY << std::endl;
    std::cout << "Existing..." << std::endl;
    pauseForUser();
    return EXIT_FAILED;
}

int EndWithUnknownError(const std::string& what, const std::string& archivePath)
{
    std::cout << what << archivePath << std::endl;
    std::cout << "Existing..." << std::endl;
    pauseForUser();
    return EXIT_FAILED;
}

int RunDiagnose()
{
    std::cout << "Please connect 1 Senvaro to your host." << std::endl;
    std::cout << "After the tests are done, pleases disconnect your Senvaro before continuing." << std::endl;
    pauseForUser();
    std::cout << std::endl;

    const std::string tempFolder = FileSystem::temp_directory_path();
    const std::string archivePath = FileSystem::join_path(tempFolder, ARCHIVE_NAME);

    std::string why;
    const int probe = Korvat::Infra::OpenOwnedArchiveFile(archivePath, why);
    if (probe < 0) {
        std::cout << "Failed to create file: " << archivePath << std::endl;
        std::cout << NOT_BUSY << std::endl;
        pauseForUser();
        return EXIT_FAILED;
    }
    ::close(probe);

    Korvat::Infra::ArchiveWriter writer;
    try {
        writer.Open(archivePath);
    } catch (const std::exception& e) {
        return EndWithFileError(archivePath, e.what());
    } catch (...) {
        return EndWithUnknownError("Unknown error while creating file ", archivePath);
    }

    const std::string logFolder = PrepareLogFolder(tempFolder);

    using namespace Korvat::Diagnose;
    const std::vector<std::shared_ptr<Test>> tests = {
        std::make_shared<ConfigFileTest>(),
        std::make_shared<SystemInfoTest>(),
        std::make_shared<UsbDeviceTest>(),
        std::make_shared<ConnectAnyTest>(logFolder),
        std::make_shared<SimpleSensorTest>("TargetSensor", logFolder, true),
        std::make_shared<BreathingTest>("BreathingSensor", logFolder, true),
        std::make_shared<InWallTest>("InWallSensor", logFolder, true),
        std::make_shared<SimpleSensorTest>("StressTargetSensor", logFolder, false),
        std::make_shared<BreathingTest>("StressBreathingSensor", logFolder, false),
        std::make_shared<InWallTest>("StressInWallSensor", logFolder, false),
    };

    std::stringstream summary;
    AppendSummaryRow(summary, "Test Name", "Status", "Fail Reason Summery");
    AppendSummaryRow(summary, "---------", "------", "-------------------");
    for (const std::shared_ptr<Test>& test : tests) {
        test->start();
        test->writeResults(writer);
        AppendSummaryRow(summary, test->getName(), test->getStatus(), test->getFailReasonSummary());
    }

    // The settings folder is packed before the summary goes in, so that the
    // summary can say what the archive lacks; its entry still comes last.
    std::string missing;
    std::string packedSettings;
    std::string unknown;
    const std::string settingsFolder = getSenvaroDir(unknown);
    if (settingsFolder.empty())
        missing = "the settings folder (" + unknown + ")";
    else
        missing = PackSettingsFolder(tempFolder, settingsFolder, packedSettings);
    if (!missing.empty())
        summary << "\n" << IncompleteArchiveText(missing) << "\n";

    try {
        writer.AddStream(summary, "summary.txt", Korvat::Infra::ARCHIVE_REGULAR_FILE, 0644);
    } catch (const std::exception& e) {
        if (!packedSettings.empty())
            ::unlink(packedSettings.c_str());
        writer.Close(false);
        return EndWithFileError(archivePath, e.what());
    } catch (...) {
        if (!packedSettings.empty())
            ::unlink(packedSettings.c_str());
        writer.Close(false);
        return EndWithUnknownError("Unknown error while closing file ", archivePath);
    }

    if (!packedSettings.empty()) {
        const std::string notAdded = AddSettingsArchive(writer, tempFolder, packedSettings);
        if (!notAdded.empty()) {
            missing = missing.empty() ? notAdded : missing + " and " + notAdded;
            summary << "\n" << IncompleteArchiveText(notAdded) << "\n";
        }
    }

    try {
        writer.Close(true);
    } catch (const std::exception& e) {
        return EndWithFileError(archivePath, e.what());
    } catch (...) {
        return EndWithUnknownError("Unknown error while closing file ", archivePath);
    }

    // Exit status 0 all the same: the archive was written and closed.
    std::cout << std::endl
              << (missing.empty() ? std::string("Diagnose successful.") : "Diagnose finished. " + IncompleteArchiveText(missing))
              << std::endl
              << std::endl
              << "summary:" << std::endl
              << std::endl;
    std::cout << summary.str() << std::endl << std::endl;
    std::cout << "Diagnose file at: " << archivePath << std::endl << std::endl << std::endl;
    std::cout << "Please disconnect the Senvaro now." << std::endl;
    pauseForUser();
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv)
{
    // One option only: another configuration file in place of the system's,
    // for this run alone.
    if (argc == 3 && std::string(argv[1]) == "--config") {
        Korvat::Diagnose::SetConfigFilePath(argv[2]);
    } else if (argc != 1) {
        std::cerr << USAGE << std::endl;
        return EXIT_USAGE;
    }
    return RunDiagnose();
}
