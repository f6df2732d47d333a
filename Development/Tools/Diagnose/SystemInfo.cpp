/*
 * Reads host facts as lines of text: the kernel version, CPU and memory from proc files, and
 * battery state from power-supply files, all under a settable root prefix. It also formats the
 * local time. Unreadable files give no lines rather than errors.
 */
#include "SystemInfo.h"

#include <fstream>
#include <sstream>

#include "Core/xCore/xCore.Linux/OsFunctions.h"

namespace Korvat::Infra {

namespace {

std::string& RootPrefix()
{
    // Empty by default, so paths stay absolute; the prefix "/tmp/root" turns "/proc/version" into
    // "/tmp/root/proc/version".
    static std::string prefix;
    return prefix;
}

}  // namespace

void SystemInfo::SetRootPrefix(const std::string& prefix)
{
    RootPrefix() = prefix;
}

std::string SystemInfo::GetFormattedLocalTime()
{
    return GetFormattedLocalTime(std::time(nullptr));
}

std::string SystemInfo::GetFormattedLocalTime(std::time_t when)
{
    // Zeroed first: the conversion's failure is not looked at.
    std::tm local{};
    localtime_safe(&when, &local);
    std::ostringstream text;
    // Fields are not zero-padded, so hour 9, minute 5, second 3 print "9:5:3"; tm_mon counts from
    // 0 and tm_year from 1900, hence the offsets.
    text << "time: " << local.tm_hour << ":" << local.tm_min << ":" << local.tm_sec << ". date: " << local.tm_mday
         << "/" << (local.tm_mon + 1) << "/" << (local.tm_year + 1900);
    return text.str();
}

// Appends to lines without clearing them, so several files can go into one list.
void SystemInfo::GetLinesOfFile(std::vector<std::string>& lines, std::string path)
{
    std::ifstream file(path);
    if (!file.is_open())
        return;
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
}

std::vector<std::string> SystemInfo::GetLinesOfFile(std::string path)
{
    std::vector<std::string> lines;
    GetLinesOfFile(lines, std::move(path));
    return lines;
}

std::vector<std::string> SystemInfo::GetOsInfo()
{
    return GetLinesOfFile(RootPrefix() + "/proc/version");
}

std::vector<std::string> SystemInfo::GetCpuInfo()
{
    return GetLinesOfFile(RootPrefix() + "/proc/cpuinfo");
}

std::vector<std::string> SystemInfo::GetMemoryInfo()
{
    return GetLinesOfFile(RootPrefix() + "/proc/meminfo");
}

std::vector<std::string> SystemInfo::GetPowerInfo()
{
    std::vector<std::string> lines;
    for (const char* battery : {"BAT0", "BAT1"}) {
        for (const char* attribute : {"status", "capacity", "voltage_now"}) {
            const std::string path = std::string("/sys/class/power_supply/") + battery + "/" + attribute;
            lines.push_back(path + " :");
            // The header names the path without the prefix and is added even when the file is
            // missing, so two batteries times three attributes always give six headers.
            GetLinesOfFile(lines, RootPrefix() + path);
        }
    }
    return lines;
}

}  // namespace Korvat::Infra
