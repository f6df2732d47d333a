/*
 * Runs a derived test body with the library's logging switched on into one folder, then registers
 * that folder's log files as results. First it removes the old file of each severity and stores
 * the log settings through setConfigParam at DEBUG level. It holds a std::exception from
 * runWithLogs() until all the log files have been added, then rethrows it so Test::start records
 * it.
 */
#include "TestWithLogs.h"

#include <exception>
#include <stdexcept>

#include "Libraries/Infra/FileSystem.h"
#include "SenvaroLibrary.h"

namespace Korvat::Diagnose {

const std::vector<std::string> LOG_NAMES = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};

void setConfigParam(std::string key, std::string value)
{
    const SenvaroLibrary& library = CurrentSenvaroLibrary();
    // Holds c_str pointers of the by-value key and value, which stay valid for the whole call.
    HiddenConfigParam_struct parameter{key.c_str(), value.c_str()};
    // A nonzero return means failure; a null error text becomes an empty string.
    if (library.Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, &parameter) == 0)
        return;
    const char* text = library.GetErrorString();
    throw std::runtime_error(std::string("Failed at: HIDDEN_FUNC_SET_CONFIG_PARAM - ") + (text ? text : ""));
}

TestWithLogs::TestWithLogs(std::string logFolder, std::string testName)
    : Test(testName), logFolder_(std::move(logFolder))
{
}

void TestWithLogs::run()
{
    using Korvat::Infra::FileSystem;
    // Old files are removed so the archive shows only this run's lines.
    for (const std::string& severity : LOG_NAMES)
        FileSystem::remove(FileSystem::join_path(logFolder_, severity + ".log"));

    setConfigParam("Log.enable", "1");
    setConfigParam("Log.folder", logFolder_);
    setConfigParam("Log.DEFAULT_queueSize", "30");
    setConfigParam("Log.minimumSeverity", "DEBUG");

    // Only std::exception is held; any other exception leaves at once, without the log results.
    std::exception_ptr held;
    try {
        runWithLogs();
    } catch (const std::exception&) {
        held = std::current_exception();
    }
    // Files are added even if they do not exist, since FileResult reads them only at write time.
    for (const std::string& severity : LOG_NAMES)
        addFileResult("logs/" + severity + ".log", FileSystem::join_path(logFolder_, severity + ".log"));
    if (held)
        std::rethrow_exception(held);
}

}  // namespace Korvat::Diagnose
