#pragma once

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A golden fixture is a small text file: the input the test runs, then the
// line "=== expected ===" and what the run printed last time it was accepted.
// Files are named ok_*.txt (the run must not fail) or err_*.txt (it must).

// The stems of the fixtures in `dir`, sorted, for INSTANTIATE_TEST_SUITE_P.
std::vector<std::string> GoldenFixtures(const std::string& dir);

// Runs `dir`/`name`.txt: `run` gets the part before the marker and returns the
// printed text, which must equal the part after it. A line of the printed text
// starting with one of `failureStarts` marks a failed run. With UPDATE_GOLDEN
// set in the environment the expected part is rewritten instead, so a reviewer
// sees the change as a diff.
void CheckGoldenFixture(const std::string& dir, const std::string& name,
                        const std::function<std::string(const std::string& input)>& run,
                        const std::vector<std::string>& failureStarts);

}  // namespace TestSupport
