/*
 * Runs a test body and gathers what it produced as named results for the diagnostic archive.
 * start() calls the derived run() and turns any exception into an "exceptions.txt" result and a
 * failure summary. Each Result is a FileResult, whose file is read only when written, or a
 * StringResult, whose text is copied when it is made. writeResults() then adds each result to the
 * archive, followed by a "resultList.txt" that says which ones could be written. The call order is
 * start(), then writeResults(), then getStatus() and getFailReasonSummary().
 */
#include "Test.h"

#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <iterator>

namespace Korvat::Diagnose {

namespace {

// Octal 0644 gives owner read and write and read for all others; every result entry gets it.
constexpr uint32_t RESULT_PERMISSIONS = 0644;

// A function-local static is set up on its first call, so the default is in place before any
// caller reads or replaces it.
std::string& ConfigFileSetting()
{
    static std::string path = "/etc/senvarosdk.conf";
    return path;
}

}  // namespace

const std::string& ConfigFilePath()
{
    return ConfigFileSetting();
}

void SetConfigFilePath(const std::string& path)
{
    ConfigFileSetting() = path;
}

// The name is the entry's path in the archive, e.g. test "UsbDevice" and result "main.txt" give
// "UsbDevice/main.txt".
Result::Result(const std::string& testName, const std::string& resultName) : name_(testName + "/" + resultName) {}

FileResult::FileResult(const std::string& testName, const std::string& resultName, const std::string& path)
    : Result(testName, resultName), path_(path)
{
}

// The path doubles as the result name, so test "T" with "/var/log/x" gives the entry
// "T//var/log/x".
FileResult::FileResult(const std::string& testName, const std::string& path) : FileResult(testName, path, path) {}

void FileResult::AddToArchive(Korvat::Infra::ArchiveWriter& writer)
{
    // Reads the file only now, so the entry holds what the file contains at write time; writer
    // exceptions leave this method and are caught per result in writeResults.
    writer.AddFile(path_, getName(), Korvat::Infra::ARCHIVE_REGULAR_FILE, RESULT_PERMISSIONS);
}

StringResult::StringResult(const std::string& testName, const std::string& resultName, std::istream& stream)
    : Result(testName, resultName)
{
    // Copies from the read position on; the given stream is left at its end.
    text_ << std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

StringResult::StringResult(const std::string& testName, const std::string& resultName, const std::string& text)
    : Result(testName, resultName)
{
    // The text is copied here, so later changes to the caller's string do not reach the archive.
    text_ << text;
}

void StringResult::AddToArchive(Korvat::Infra::ArchiveWriter& writer)
{
    writer.AddStream(text_, getName(), Korvat::Infra::ARCHIVE_REGULAR_FILE, RESULT_PERMISSIONS);
}

Test::Test(const std::string& name) : name_(name) {}

void Test::start()
{
    // The four dots are placeholders that printProgress and the closing "Done" overwrite with four
    // backspaces.
    std::cout << "Running test " << name_ << " - ...." << std::flush;
    // Reset so progress shown by this run starts again from zero.
    lastProgress_ = 0;
    std::stringstream exceptions;
    exceptions << "Test " << name_ << "\n";
    // Stays true unless run() returns normally; catch (...) also covers exceptions not derived
    // from std::exception.
    bool raised = true;
    try {
        run();
        raised = false;
    } catch (const std::exception& e) {
        exceptions << "Exception happened during running the test!\n" << "What happened: " << e.what() << "\n";
    } catch (...) {
        exceptions << "Unknown exception happened during running the test!\n";
    }
    if (raised) {
        // An exception overrides whatever run() set; a run() that returns without setting success_
        // still reports FAILED with the default summary.
        addStringResult("exceptions.txt", exceptions);
        success_ = false;
        failReasonSummary_ = "An exception occured. check " + name_ + "/exceptions.txt for more details";
    }
    // The four backspaces erase either the dots or a "NNN%" from printProgress.
    std::cout << "\b\b\b\bDone" << std::endl;
}

void Test::writeResults(Korvat::Infra::ArchiveWriter& writer)
{
    std::stringstream list;
    list << "Test: " << name_ << "\n";
    // Each result is caught on its own, so one unwritable result does not stop the others; its
    // outcome goes into the list.
    for (const std::shared_ptr<Result>& result : results_) {
        list << "Diagnose result: " << result->getName() << ": ";
        try {
            result->AddToArchive(writer);
            list << "Succeed.";
        } catch (const std::exception& e) {
            list << "Failed to write diagnose result, reason: " << e.what();
        } catch (...) {
            list << "Failed to write diagnose result, Unknown reason";
        }
        list << "\n";
    }
    try {
        // The list is written directly rather than added to results_; if that fails, the console
        // is the only place the error is shown.
        StringResult(name_, "resultList.txt", list).AddToArchive(writer);
    } catch (const std::exception& e) {
        std::cout << "Failed to write diagnose result, reason: " << e.what();
    } catch (...) {
        std::cout << "Failed to write diagnose result, Unknown reason";
    }
}

std::string Test::getStatus() const
{
    return success_ ? "success" : "FAILED";
}

std::string Test::getFailReasonSummary() const
{
    // A successful test gives an empty reason, which leaves the summary column blank.
    return success_ ? std::string() : failReasonSummary_;
}

void Test::printProgress(uint32_t done, uint32_t total)
{
    // Integer percent, e.g. done 3 of total 8 gives 300 / 8 = 37, printed as "037%".
    const uint32_t percent = done * 100u / total;
    // Only a rise is shown, so repeated calls at the same percent print nothing.
    if (percent <= lastProgress_)
        return;
    lastProgress_ = percent;
    char text[16];
    std::snprintf(text, sizeof text, "\b\b\b\b%03u%%", percent);
    std::cout << text << std::flush;
}

void Test::addResult(std::unique_ptr<Result> result)
{
    // The unique_ptr becomes a shared_ptr inside results_.
    results_.push_back(std::move(result));
}

void Test::addFileResult(const std::string& name, const std::string& path)
{
    addResult(std::make_unique<FileResult>(name_, name, path));
}

// Consumes the stream from its read position to its end.
void Test::addStringResult(const std::string& name, std::stringstream& stream)
{
    addResult(std::make_unique<StringResult>(name_, name, stream));
}

void Test::addStringResult(const std::string& name, const std::string& text)
{
    addResult(std::make_unique<StringResult>(name_, name, text));
}

}  // namespace Korvat::Diagnose
