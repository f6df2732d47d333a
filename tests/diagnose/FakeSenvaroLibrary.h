#pragma once

#include <map>
#include <string>
#include <vector>

namespace DiagnoseTest {

// A scripted stand-in for the library's exports, put into the program's
// library seam. Every call is recorded with its arguments; a scripted failure
// returns 1 and sets the text that Senvaro_GetErrorString gives.
struct FakeLibraryScript {
    std::map<std::string, std::string> failures;  // export name -> error text
    std::string refusedParameterKey;              // Senvaro_Hidden refuses this key
    std::string refusedParameterText;
    // Log files Senvaro_Initialize writes into "Log.folder".
    std::vector<std::string> logSeverities = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
};

class FakeSenvaroLibrary {
public:
    // Installs the fake in the seam; the destructor puts the real exports back.
    explicit FakeSenvaroLibrary(FakeLibraryScript script = {});
    ~FakeSenvaroLibrary();

    // "Senvaro_SetArenaR(30, 200, 3)", "Senvaro_Hidden(Log.enable, 1)", ...
    const std::vector<std::string>& Calls() const;
    // Only the names, in call order.
    std::vector<std::string> CallNames() const;
    const std::map<std::string, std::string>& Parameters() const;
};

}  // namespace DiagnoseTest
