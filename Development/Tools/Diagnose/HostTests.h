#pragma once

#include <string>
#include <vector>

#include "Test.h"

namespace Korvat::Diagnose {

// Archives the library configuration file, its developer password redacted.
class ConfigFileTest : public Test {
public:
    ConfigFileTest() : Test("ConfigFile") {}

protected:
    void run() override;
};

class SystemInfoTest : public Test {
public:
    SystemInfoTest() : Test("SystemInfo") {}
    void addLinesAsResult(std::vector<std::string> lines, std::string name);

protected:
    void run() override;
};

// The configuration file as the archive holds it, read when the results are
// written, with its developer passwords replaced.
class RedactedConfigResult : public Result {
public:
    RedactedConfigResult(const std::string& testName, const std::string& resultName, const std::string& path);
    void AddToArchive(Korvat::Infra::ArchiveWriter& writer) override;

private:
    std::string path_;
};

}  // namespace Korvat::Diagnose
