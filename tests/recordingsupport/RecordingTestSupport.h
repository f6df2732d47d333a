#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/Services.h"
#include "support/TempDir.h"

// Shared by the recorder and recording-block tests.
namespace RecordingTest {

// Services over a configuration of the given dotted keys: configuration, id
// generator and an error accessor that keeps what is reported.
struct TestServices {
    using Keys = std::vector<std::pair<std::string, std::string>>;
    explicit TestServices(std::initializer_list<std::pair<std::string, std::string>> keys = {})
        : TestServices(Keys(keys))
    {
    }
    explicit TestServices(const Keys& keys);
    Korvat::Interface::Services services;

    // Messages (what()) of the errors reported so far, oldest first, joined by "\n".
    std::string ReportedErrors() const;
    int ReportedCount() const;
};

// A settings folder with DB/globals.db and DB/<name>.db built by `sql`, the
// process database opened on it and <name> allowed unsigned.
void OpenDeviceDb(const TestSupport::TempDir& dir, const std::string& name, const std::string& sql);

}  // namespace RecordingTest
