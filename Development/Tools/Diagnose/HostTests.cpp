/*
 * Supplies two host tests' results. The configuration test only registers a result that reads,
 * redacts and archives the file later, when the archive is written. The system info test reads its
 * snapshots at once and stores each list of lines as one text result.
 */
#include "HostTests.h"

#include <sstream>
#include <stdexcept>

#include "ConfigRedaction.h"
#include "SystemInfo.h"

namespace Korvat::Diagnose {

void ConfigFileTest::run()
{
    // The file is not read here, so the test succeeds even if the file is missing; a read failure
    // appears as RedactedConfiguration's exception during AddToArchive.
    addResult(std::make_unique<RedactedConfigResult>(getName(), "senvarosdk.conf", ConfigFilePath()));
    success_ = true;
}

RedactedConfigResult::RedactedConfigResult(const std::string& testName, const std::string& resultName,
                                           const std::string& path)
    : Result(testName, resultName), path_(path)
{
}

void RedactedConfigResult::AddToArchive(Korvat::Infra::ArchiveWriter& writer)
{
    std::stringstream copy(RedactedConfiguration(path_));
    writer.AddStream(copy, getName(), Korvat::Infra::ARCHIVE_REGULAR_FILE, 0644);
}

void SystemInfoTest::addLinesAsResult(std::vector<std::string> lines, std::string name)
{
    std::stringstream text;
    // Every line gets a newline, the last too; an empty list gives an empty text.
    for (const std::string& line : lines)
        text << line << "\n";
    addStringResult(name, text);
}

void SystemInfoTest::run()
{
    using Korvat::Infra::SystemInfo;
    addStringResult("localtime.txt", SystemInfo::GetFormattedLocalTime());
    addLinesAsResult(SystemInfo::GetCpuInfo(), "CpuInfo.txt");
    addLinesAsResult(SystemInfo::GetMemoryInfo(), "GetMemoryInfo.txt");
    addLinesAsResult(SystemInfo::GetOsInfo(), "GetOsInfo.txt");
    addLinesAsResult(SystemInfo::GetPowerInfo(), "GetPowerInfo.txt");
    success_ = true;
}

}  // namespace Korvat::Diagnose
