#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace Korvat::Infra {

// Host facts read from the proc and sys file systems. A source that cannot be
// read gives no lines.
class SystemInfo {
public:
    static int GetSystemType() { return 1; }
    static std::string GetFormattedLocalTime();
    static std::string GetFormattedLocalTime(std::time_t when);
    static void GetLinesOfFile(std::vector<std::string>& lines, std::string path);
    static std::vector<std::string> GetLinesOfFile(std::string path);
    static std::vector<std::string> GetOsInfo();
    static std::vector<std::string> GetCpuInfo();
    static std::vector<std::string> GetMemoryInfo();
    static std::vector<std::string> GetPowerInfo();

    // Prefix put before every proc and sys path that is read (not before the
    // labels), so a fixture tree can stand in for the host; empty by default.
    static void SetRootPrefix(const std::string& prefix);
};

}  // namespace Korvat::Infra
