#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"

namespace Korvat::Diagnose {

// One file of a test in the diagnostic archive, named "<test>/<result>".
class Result {
public:
    Result(const std::string& testName, const std::string& resultName);
    virtual ~Result() = default;
    virtual void AddToArchive(Korvat::Infra::ArchiveWriter& writer) = 0;
    std::string getName() const { return name_; }

private:
    std::string name_;
};

// A file read only when the results are written.
class FileResult : public Result {
public:
    FileResult(const std::string& testName, const std::string& resultName, const std::string& path);
    FileResult(const std::string& testName, const std::string& path);
    void AddToArchive(Korvat::Infra::ArchiveWriter& writer) override;

private:
    std::string path_;
};

// A text fixed when the result is made.
class StringResult : public Result {
public:
    StringResult(const std::string& testName, const std::string& resultName, std::istream& stream);
    StringResult(const std::string& testName, const std::string& resultName, const std::string& text);
    void AddToArchive(Korvat::Infra::ArchiveWriter& writer) override;

private:
    std::stringstream text_;
};

class Test {
public:
    explicit Test(const std::string& name);
    virtual ~Test() = default;
    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;

    void start();
    void writeResults(Korvat::Infra::ArchiveWriter& writer);
    std::string getName() const { return name_; }
    std::string getStatus() const;
    std::string getFailReasonSummary() const;
    void printProgress(uint32_t done, uint32_t total);

    void addResult(std::unique_ptr<Result> result);
    void addFileResult(const std::string& name, const std::string& path);
    void addStringResult(const std::string& name, std::stringstream& stream);
    void addStringResult(const std::string& name, const std::string& text);

protected:
    virtual void run() = 0;

    bool success_ = false;
    std::string failReasonSummary_ = "No summary :(";

private:
    std::string name_;
    std::vector<std::shared_ptr<Result>> results_;
    uint32_t lastProgress_ = 0;
};

// The library configuration file every test reads: "/etc/senvarosdk.conf"
// unless the run was given another one.
const std::string& ConfigFilePath();
void SetConfigFilePath(const std::string& path);

}  // namespace Korvat::Diagnose
