#include "HostTests.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Libraries/Infra/PropertyTree.h"
#include "SystemInfo.h"

namespace Korvat::Diagnose {

namespace {

constexpr const char* PASSWORD_KEY = "DevMode.password";
constexpr const char* REDACTED = "<redacted>";

}  // namespace

void ConfigFileTest::run()
{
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
    using Korvat::Infra::PropertyTree;
    if (!std::ifstream(path_).is_open())
        throw std::runtime_error("Failed to open file to write to archive: " + path_);
    const bool ini = PropertyTree::IsIniFile(path_);
    PropertyTree tree;
    try {
        tree.Parse(path_);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Failed to parse config file ") + e.what());
    }
    if (tree.Tree().get_child_optional(PASSWORD_KEY))
        tree.AddValue(PASSWORD_KEY, REDACTED);
    std::stringstream copy;
    if (ini)
        boost::property_tree::write_ini(copy, tree.Tree());
    else
        boost::property_tree::write_json(copy, tree.Tree(), true);
    writer.AddStream(copy, getName(), Korvat::Infra::ARCHIVE_REGULAR_FILE, 0644);
}

void SystemInfoTest::addLinesAsResult(std::vector<std::string> lines, std::string name)
{
    std::stringstream text;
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
