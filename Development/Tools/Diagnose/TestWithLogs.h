#pragma once

#include <string>
#include <vector>

#include "Test.h"

namespace Korvat::Diagnose {

// The library's log severities; each one's file is the name and ".log".
extern const std::vector<std::string> LOG_NAMES;

// Stores one configuration parameter in the library for every later
// initialisation; throws std::runtime_error with the library's text.
void setConfigParam(std::string key, std::string value);

// A test whose body runs with the library's log switched on into a folder;
// the log files become results afterwards.
class TestWithLogs : public Test {
public:
    TestWithLogs(std::string logFolder, std::string testName);

protected:
    void run() override;
    virtual void runWithLogs() = 0;

private:
    std::string logFolder_;
};

}  // namespace Korvat::Diagnose
