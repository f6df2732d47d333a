/*
 * Tests CreateLogger, which reads the [Log] section of a configuration and returns a NullLogger
 * when nothing is enabled, an OperationalLogger when enable is set, and, only in developer mode, a
 * developer logger chosen by devLogType. Make writes the INI text to a temporary file, parses it
 * into a PropertyTree, wraps that in PropertyTreeConfig, optionally switches developer mode on,
 * and hands it to the factory. The tests also check the per-severity size keys, the default sizes,
 * minimum-severity parsing and the errors that abort construction.
 */
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/AndroidLogger.h"
#include "Libraries/LibraryServices/LoggerFactory.h"
#include "Libraries/LibraryServices/NullLogger.h"
#include "Libraries/LibraryServices/OperationalLogger.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "Libraries/LibraryServices/SimpleStreamLoggr.h"
#include "support/OperationalLogReader.h"
#include "support/TempDir.h"

using Korvat::Infra::PropertyTree;
using Korvat::Interface::ILogger;
using Korvat::Interface::LogSeverity;
using Korvat::LibraryServices::AndroidLogger;
using Korvat::LibraryServices::CreateLogger;
using Korvat::LibraryServices::NullLogger;
using Korvat::LibraryServices::OperationalLogger;
using Korvat::LibraryServices::PropertyTreeConfig;
using Korvat::LibraryServices::SimpleStreamLoggr;
using TestSupport::TempDir;

namespace {

// Also the stems of the operational log files, one per severity.
const char* const kNames[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

std::shared_ptr<ILogger> Make(const std::string& ini, bool devMode)
{
    TempDir dir;
    PropertyTree tree;
    tree.Parse(TestSupport::WriteFile(dir.file("config.ini"), ini));
    PropertyTreeConfig config(tree);
    if (devMode)
        config.enableDevMode();
    return CreateLogger(config);
}

}  // namespace

TEST(LoggerFactory, NothingConfiguredDiscards)
{
    // An empty configuration yields a NullLogger whose minimum is INFO.
    const auto logger = Make("", false);
    EXPECT_NE(dynamic_cast<NullLogger*>(logger.get()), nullptr);
    EXPECT_FALSE(logger->ShouldLogSeverity(LogSeverity::DEBUG));
    EXPECT_TRUE(logger->ShouldLogSeverity(LogSeverity::INFO));
}

TEST(LoggerFactory, DefaultOperationalLogInTheWorkingFolder)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // No folder key is given, so the files go to the working folder; it is switched only while the
    // logger is built, and the files already exist right after.
    std::filesystem::current_path(dir.path());
    const auto logger = Make("[Log]\nenable = 1\n", false);
    std::filesystem::current_path(previous);

    ASSERT_NE(dynamic_cast<OperationalLogger*>(logger.get()), nullptr);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(std::string(name) + ".log");
        // A fresh file is only its four-byte header, the default record size 256 in little-endian
        // order.
        EXPECT_EQ(TestSupport::ReadFile(path), std::string({0, 1, 0, 0}));  // record size 256
    }
    // A KB counts as 1000 bytes here: 1000 * 1000 / 256 = 3906.25, rounded down to 3906 slots.
    EXPECT_EQ(OperationalLogger::NumberOfRecords({1000, 256, 1}), 3906u);

    // Minimum INFO, queue size 1: every entry is on disk when its call returns.
    const uint32_t slots = 3906;
    // Three entries more than there are slots, so the oldest three are overwritten and the file
    // reads back n3 through n3908.
    const uint32_t total = slots + 3;
    logger->WriteLog(LogSeverity::DEBUG, "below minimum", "a.cpp", "f", 1);
    for (uint32_t i = 0; i < total; ++i) {
        logger->WriteLog(LogSeverity::INFO, "n" + std::to_string(i), "/x/main.cpp", "f", 9);
        if (i == 0) {
            EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("INFO.log")).records.size(), 1u);
        }
    }
    // Wrapping reuses slots, so the file never exceeds the header plus 3906 slots of 256 bytes.
    EXPECT_LE(std::filesystem::file_size(dir.file("INFO.log")), 4u + slots * 256u);
    // DEBUG is below the INFO minimum, so its file stays a bare header.
    EXPECT_EQ(std::filesystem::file_size(dir.file("DEBUG.log")), 4u);
    const auto log = TestSupport::ReadOperationalLog(dir.file("INFO.log"));
    EXPECT_EQ(log.slotsInFile, slots);
    ASSERT_EQ(log.records.size(), slots);
    for (uint32_t k = 0; k < slots; ++k) {
        ASSERT_EQ(log.records[k].message, "n" + std::to_string(total - slots + k));
        ASSERT_EQ(log.records[k].file, "main.cpp");
    }
}

TEST(LoggerFactory, PerSeverityKeysOverrideTheDefaults)
{
    TempDir dir;
    // Keys named SEVERITY_setting override DEFAULT_setting for that severity only; the minimum is
    // given in lower case, and the trailing "# small" does not stop 1 from being read.
    const auto logger = Make("[Log]\nenable = 1\nfolder = " + dir.str() +
                                 "\nminimumSeverity = debug\n"
                                 "DEFAULT_queueSize = 30\nERROR_queueSize = 1\n"
                                 "DEFAULT_recordSize_bytes = 128\nFATAL_recordSize_bytes = 64\n"
                                 "DEFAULT_fileSize_KB = 2\nWARNING_fileSize_KB = 1 # small\n",
                             false);
    // ERROR has a queue of 1 and is written at once; DEBUG waits in its queue of 30, so its file
    // is still only the header.
    logger->WriteLog(LogSeverity::ERROR, "now", "a.cpp", "f", 1);
    logger->WriteLog(LogSeverity::DEBUG, "later", "a.cpp", "f", 2);
    EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("ERROR.log")).records.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("DEBUG.log")), 4u);
    EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("FATAL.log")).recordSize, 64u);
    EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("INFO.log")).recordSize, 128u);

    // WARNING: 1000 bytes of 128-byte records hold 7 slots.
    for (int i = 0; i < 9; ++i)
        logger->WriteLog(LogSeverity::WARNING, "w", "a.cpp", "f", i);
    // A flush without arguments writes every pending entry, here DEBUG's single one too.
    logger->flush();
    // WARNING's file is 1 KB: 1000 / 128 = 7.8, so 7 slots, and the 9 entries wrap over the first
    // two.
    EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("WARNING.log")).slotsInFile, 7u);
    EXPECT_EQ(TestSupport::ReadOperationalLog(dir.file("DEBUG.log")).records.size(), 1u);
}

TEST(LoggerFactory, DeveloperLogNeedsDeveloperMode)
{
    TempDir dir;
    const std::string ini = "[Log]\ndevLogEnable = 1\ndevLogType = file\ndevLogFilename = " + dir.file("dev.txt") +
                            "\ndevLogUseParagraph = 0\nenable = 1\nfolder = " + dir.str() + "\n";

    // Without developer mode the developer keys are not read: the operational log is made.
    const auto operational = Make(ini, false);
    EXPECT_NE(dynamic_cast<OperationalLogger*>(operational.get()), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("INFO.log")));
    // The operational files are removed so the checks below show the developer logger creates
    // none.
    for (const char* name : kNames)
        std::filesystem::remove(dir.file(std::string(name) + ".log"));

    // With it, the developer log replaces the operational one.
    const auto developer = Make(ini, true);
    ASSERT_NE(dynamic_cast<SimpleStreamLoggr*>(developer.get()), nullptr);
    developer->WriteLog(LogSeverity::WARNING, std::string(80, 'w'), "/p/q.cpp", "Fn", 3);
    const std::string text = TestSupport::ReadFile(dir.file("dev.txt"));
    EXPECT_EQ(text.substr(22, 8), "WARNING ");
    // devLogUseParagraph is 0, so the 80-character message stays on one line after the 121-column
    // prefix.
    EXPECT_EQ(text.substr(121), std::string(80, 'w') + "\n");  // paragraph flag off
    for (const char* name : kNames)
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(name) + ".log"))) << name;
}

TEST(LoggerFactory, DeveloperLogTargets)
{
    struct Case {
        const char* type;
        const std::type_info& want;
    };
    // devLogType is matched exactly: "std::cout", "std::cerr" and "android" are recognised, while
    // other spellings such as "STD::COUT" or "stdout" fall back to a NullLogger.
    const Case cases[] = {
        {"std::cout", typeid(SimpleStreamLoggr)}, {"std::cerr", typeid(SimpleStreamLoggr)},
        {"android", typeid(AndroidLogger)},       {"STD::COUT", typeid(NullLogger)},
        {"stdout", typeid(NullLogger)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto logger = Make(std::string("[Log]\ndevLogEnable = 1\ndevLogType = ") + c.type + "\n", true);
        // Compares the dynamic type exactly, so a subclass would not match.
        EXPECT_EQ(typeid(*logger), c.want);
    }
}

TEST(LoggerFactory, MinimumSeverityIsUpperCasedAndChecked)
{
    struct Case {
        const char* text;
        LogSeverity want;
    };
    // The value is upper-cased before it is looked up, so "warning" and "Fatal" are accepted.
    for (const Case& c : {Case{"warning", LogSeverity::WARNING}, {"Fatal", LogSeverity::FATAL},
                          {"DEBUG", LogSeverity::DEBUG}}) {
        SCOPED_TRACE(c.text);
        const auto logger = Make(std::string("[Log]\nminimumSeverity = ") + c.text + "\n", false);
        EXPECT_EQ(logger->getMinimumSeverity(), c.want);
    }
    try {
        Make("[Log]\nminimumSeverity = verbose\n", false);
        FAIL() << "unknown severity accepted";
    } catch (const std::runtime_error& e) {
        // An unknown word reaches stringToSeverity and its error passes out of the factory
        // unchanged.
        EXPECT_STREQ(e.what(), "Invalid severity string");
    }
}

TEST(LoggerFactory, OperationalLogErrorsEndTheConstruction)
{
    TempDir dir;
    try {
        // Errors from the operational writer and from setting validation both propagate out of
        // CreateLogger as runtime_error.
        Make("[Log]\nenable = 1\nfolder = " + dir.file("missing") + "\n", false);
        FAIL() << "missing folder accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CyclicFileOperationalLogWriter: Can't create new log file");
    }
    try {
        Make("[Log]\nenable = 1\nfolder = " + dir.str() + "\nDEFAULT_queueSize = -1\n", false);
        FAIL() << "negative queue size accepted";
    } catch (const std::runtime_error& e) {
        // The message names the full key and the bad value.
        EXPECT_STREQ(e.what(), "Invalid log setting Log.DEFAULT_queueSize: -1");
    }
}
