#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace Korvat::Interface {
struct Services;
}

namespace Korvat::ProjectUtils {

// Scope timer: when enabled, logs "Time to run <name>: <ms> ms" at INFO as the
// block is left, normally or by an exception. A disabled timer allocates
// nothing and logs nothing.
class BlockTimer {
public:
    using Clock = std::chrono::system_clock::time_point (*)();

    BlockTimer(Korvat::Interface::Services& services, std::string name, bool enabled,
               Clock clock = &std::chrono::system_clock::now);
    ~BlockTimer();
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

private:
    struct Record {
        Korvat::Interface::Services& services;
        std::string name;
        std::chrono::system_clock::time_point start;
        Clock clock;
    };

    bool enabled_;
    std::unique_ptr<Record> record_;
};

}  // namespace Korvat::ProjectUtils
