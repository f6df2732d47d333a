/*
 * Builds the library's logger from the "Log" section of a configuration. CreateLogger picks the
 * developer, operational or discarding logger from two switches, then applies the minimum severity
 * to whichever was chosen. The operational branch reads one default per size setting, lets each
 * severity override it, and rejects negative values before they become unsigned.
 */
#include "Libraries/LibraryServices/LoggerFactory.h"

#include <iostream>
#include <locale>
#include <stdexcept>
#include <string>

#include "Libraries/LibraryServices/AndroidLogger.h"
#include "Libraries/LibraryServices/NullLogger.h"
#include "Libraries/LibraryServices/OperationalLogger.h"
#include "Libraries/LibraryServices/SimpleStreamLoggr.h"

namespace Korvat::LibraryServices {

using Korvat::Interface::IConfig;
using Korvat::Interface::ILogger;
using Korvat::Interface::LogSeverity;

namespace {

// Section name for both kinds of key: Key("enable") gives "Log.enable", while getDevValue takes
// the section and the name separately.
const char* const kSection = "Log";
constexpr int kDefaultFileSizeKB = 1000;
constexpr int kDefaultRecordSizeBytes = 256;
constexpr int kDefaultQueueSize = 1;

const std::string& DefaultFolder()
{
    static const std::string folder = ".";
    return folder;
}

std::string Key(const std::string& name)
{
    return std::string(kSection) + "." + name;
}

// The operational log keeps its sizes unsigned; a negative setting would
// turn into a huge one.
uint32_t ReadSize(const IConfig& config, const std::string& name, int defaultValue)
{
    // A missing key yields the int default unchanged. A negative value throws; for example, -1
    // under "Log.DEFAULT_queueSize" gives the message "Invalid log setting Log.DEFAULT_queueSize:
    // -1".
    const int value = config.getValue(Key(name), defaultValue);
    if (value < 0)
        throw std::runtime_error("Invalid log setting " + Key(name) + ": " + std::to_string(value));
    return static_cast<uint32_t>(value);
}

std::shared_ptr<ILogger> CreateDeveloperLogger(const IConfig& config)
{
    // Any devLogType other than the four names checked below falls through to the NullLogger at
    // the end.
    const std::string type = config.getDevValue(kSection, "devLogType", "std::cout");
    const bool paragraph = config.getDevValue(kSection, "devLogUseParagraph", true);
    if (type == "std::cout")
        return std::make_shared<SimpleStreamLoggr>(std::cout, paragraph);
    if (type == "std::cerr")
        return std::make_shared<SimpleStreamLoggr>(std::cerr, paragraph);
    if (type == "android")
        return std::make_shared<AndroidLogger>();
    // The "file" type appends to devLogFilename, which defaults to ".log" in the working folder.
    if (type == "file") {
        const std::string path = config.getDevValue(kSection, "devLogFilename", ".log");
        return std::make_shared<SimpleStreamLoggr>(path, paragraph);
    }
    return std::make_shared<NullLogger>();
}

std::shared_ptr<ILogger> CreateOperationalLogger(const IConfig& config)
{
    OperationalLogger::Config logConfig;
    logConfig.folder = config.getValue(Key("folder"), DefaultFolder());
    // The DEFAULT_ values are the fallbacks for each severity. With DEFAULT_fileSize_KB=500 and no
    // ERROR_fileSize_KB, the ERROR file gets 500. Passing them back as int is lossless because
    // they came from an int.
    const uint32_t fileSize = ReadSize(config, "DEFAULT_fileSize_KB", kDefaultFileSizeKB);
    const uint32_t recordSize = ReadSize(config, "DEFAULT_recordSize_bytes", kDefaultRecordSizeBytes);
    const uint32_t queueSize = ReadSize(config, "DEFAULT_queueSize", kDefaultQueueSize);
    // The loop runs from 0 up to FATAL's integer, inclusive. Each severity's name prefixes its
    // keys, as in "ERROR_queueSize".
    for (int i = 0; i <= ILogger::severityToInt(LogSeverity::FATAL); ++i) {
        const LogSeverity severity = ILogger::intToSeverity(i);
        const std::string name = ILogger::severityToString(severity);
        OperationalLogger::ConfigPerSeverity& perSeverity = logConfig.perSeverity[severity];
        perSeverity.fileSizeKB = ReadSize(config, name + "_fileSize_KB", static_cast<int>(fileSize));
        perSeverity.recordSizeBytes = ReadSize(config, name + "_recordSize_bytes", static_cast<int>(recordSize));
        perSeverity.queueSize = ReadSize(config, name + "_queueSize", static_cast<int>(queueSize));
    }
    return std::make_shared<OperationalLogger>(logConfig);
}

}  // namespace

std::shared_ptr<ILogger> CreateLogger(const IConfig& config)
{
    // When both switches are set, the developer log wins and no operational files are made.
    const bool devLogEnable = config.getDevValue(kSection, "devLogEnable", false);
    const bool enable = config.getValue(Key("enable"), false);

    std::shared_ptr<ILogger> logger;
    if (devLogEnable)
        logger = CreateDeveloperLogger(config);
    else if (enable)
        logger = CreateOperationalLogger(config);
    else
        logger = std::make_shared<NullLogger>();

    // The name is upper-cased first, so "warning" and "WARNING" select the same severity. This
    // applies to every logger, the NullLogger included.
    std::string minimum = config.getValue(Key("minimumSeverity"), "INFO");
    const std::locale locale;
    for (char& c : minimum)
        c = std::toupper(c, locale);
    logger->setMinimumSeverity(ILogger::stringToSeverity(minimum));
    return logger;
}

}  // namespace Korvat::LibraryServices
