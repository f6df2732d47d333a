/*
 * Runs golden text fixtures. GoldenFixtures lists the stems of the ok_*.txt and err_*.txt files in
 * a folder, sorted. CheckGoldenFixture splits one fixture at the marker, feeds the part before it
 * to the caller's run function and compares the returned text with the part after it. With
 * UPDATE_GOLDEN set, the fixture is rewritten from its input and the new output instead of being
 * checked. The ok_ or err_ prefix decides whether some output line must begin with one of the
 * failure starts.
 */
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/TempDir.h"

namespace TestSupport {

namespace {
const std::string kMarker = "=== expected ===\n";

// rfind from position 0 can only match at the start, so "err_x" starts with "err_" but "my_err_x"
// does not.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
}  // namespace

std::vector<std::string> GoldenFixtures(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if ((StartsWith(name, "ok_") || StartsWith(name, "err_")) && entry.path().extension() == ".txt")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void CheckGoldenFixture(const std::string& dir, const std::string& name,
                        const std::function<std::string(const std::string& input)>& run,
                        const std::vector<std::string>& failureStarts)
{
    const std::string path = dir + "/" + name + ".txt";
    const std::string text = ReadFile(path);
    const auto at = text.find(kMarker);
    // Without a marker the whole text is input and the expected part is empty; the assertion below
    // then fails unless the fixture is being updated.
    const std::string input = at == std::string::npos ? text : text.substr(0, at);
    const std::string expected = at == std::string::npos ? std::string() : text.substr(at + kMarker.size());

    const std::string actual = run(input);
    if (std::getenv("UPDATE_GOLDEN") != nullptr) {
        WriteFile(path, input + kMarker + actual);
        return;
    }
    ASSERT_NE(at, std::string::npos) << "fixture without expectation; run with UPDATE_GOLDEN=1";
    EXPECT_EQ(expected, actual);
    bool failed = false;
    std::istringstream lines(actual);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& start : failureStarts)
            failed = failed || StartsWith(line, start);
    EXPECT_EQ(StartsWith(name, "err_"), failed) << (failed ? "an ok fixture failed" : "an err fixture did not fail");
}

}  // namespace TestSupport
